// HTTP/1.1 message heads as the client reads a response and the test servers read a request: the
// bytes fed whole and in small pieces must end the same way; a complete head is asked for its fields
// and framing, written back, and the bytes after it are read as the body its framing names.
#include "net/HttpParsing.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using platform::net::BodyFraming;
using platform::net::ChunkedDecoder;
using platform::net::HttpHeadParser;
using platform::net::HttpMessage;

// Feeds bytes in pieces of `piece` until the head ends; answers the bytes taken.
std::size_t feedHead(HttpHeadParser& parser, std::span<const std::uint8_t> bytes, std::size_t piece) {
    std::size_t taken = 0;
    while (taken < bytes.size() && parser.status() == HttpHeadParser::Status::NeedMore) {
        const std::size_t length = std::min(piece, bytes.size() - taken);
        const std::size_t used = parser.feed(bytes.subspan(taken, length));
        taken += used;
        if (used < length) break;
    }
    return taken;
}

void readHead(HttpMessage::Kind kind, std::span<const std::uint8_t> bytes) {
    HttpHeadParser whole(kind);
    const std::size_t taken = feedHead(whole, bytes, bytes.size());
    HttpHeadParser pieces(kind);
    const std::size_t takenInPieces = feedHead(pieces, bytes, fuzzing::pieceSizeOf(bytes.size()));
    if (whole.status() != pieces.status()) std::abort();
    if (whole.status() != HttpHeadParser::Status::Complete) return;
    if (taken != takenInPieces) std::abort();

    const HttpMessage& message = whole.message();
    message.headerField("Content-Length");
    message.headerFieldValues("Set-Cookie");
    message.headerFieldHasToken("Connection", "close");
    message.serializeHead();
    if (!message.isRequest()) message.statusLine();

    std::string error;
    std::optional<BodyFraming> framing = message.isRequest()
                                             ? platform::net::requestFraming(message, &error)
                                             : platform::net::responseFraming(message, "GET", &error);
    if (!message.isRequest()) platform::net::responseFraming(message, "HEAD", &error);
    if (!framing || framing->kind != BodyFraming::Kind::Chunked) return;
    ChunkedDecoder decoder;
    std::vector<std::uint8_t> body;
    decoder.decode(bytes.subspan(taken), body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    readHead(HttpMessage::Kind::Response, bytes);
    readHead(HttpMessage::Kind::Request, bytes);
    return 0;
}
