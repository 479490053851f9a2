// The chunked transfer coding, trailers included, as a response body arrives: fed whole and in small
// pieces, the decoder must stop at the same byte with the same data.
#include "net/HttpParsing.h"

#include "FuzzText.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

struct Decoded {
    std::size_t consumed = 0;
    std::vector<std::uint8_t> data;
    bool done = false;
    bool failed = false;
};

Decoded decodeChunked(std::span<const std::uint8_t> bytes, std::size_t piece) {
    platform::net::ChunkedDecoder decoder;
    Decoded result;
    while (result.consumed < bytes.size() && !decoder.done() && !decoder.failed()) {
        const std::size_t length = std::min(piece, bytes.size() - result.consumed);
        const std::size_t used = decoder.decode(bytes.subspan(result.consumed, length), result.data);
        result.consumed += used;
        if (used < length) break;
    }
    decoder.trailers();
    result.done = decoder.done();
    result.failed = decoder.failed();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const Decoded whole = decodeChunked(bytes, size);
    const Decoded pieces = decodeChunked(bytes, fuzzing::pieceSizeOf(size));
    if (whole.done != pieces.done || whole.failed != pieces.failed) std::abort();
    if (!whole.failed && (whole.consumed != pieces.consumed || whole.data != pieces.data)) std::abort();
    return 0;
}
