// Reading HTTP/1.1 off the wire (RFC 9112): the head of a request or response, parsed as its bytes
// arrive; how its body is framed; and the chunked transfer coding. Used by HttpReadStream and by the
// loopback test servers.
#pragma once

#include "net/HttpMessage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::net {

// Parses one message head fed in pieces. Bytes after the head are left to the caller.
class HttpHeadParser {
public:
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxFields = 200;

    enum class Status { NeedMore, Complete, Failed };

    explicit HttpHeadParser(HttpMessage::Kind kind) : kind_(kind) {}

    // Takes bytes up to the end of the head; answers how many it took.
    std::size_t feed(std::span<const std::uint8_t> bytes);
    Status status() const { return status_; }
    // What was wrong, once Failed.
    const std::string& error() const { return error_; }
    // The parsed head, once Complete.
    const HttpMessage& message() const { return message_; }
    HttpMessage takeMessage() { return std::move(message_); }
    // Ready for the next head on the same connection.
    void reset();
    // Ready for the final head after an interim one (1xx). The heads of one answer, and the blank lines
    // before them, count together against kMaxHeadBytes: a peer sending interim answers or blank lines
    // without end would otherwise hold its reader for ever.
    void continueAfterInterim();

private:
    bool parse();
    bool fail(std::string why);

    HttpMessage::Kind kind_;
    Status status_ = Status::NeedMore;
    std::string head_;
    std::size_t taken_ = 0;  // bytes taken since reset(), blank lines and interim heads included
    std::string error_;
    HttpMessage message_;
};

// How the body of a message is delimited.
struct BodyFraming {
    enum class Kind { None, Length, Chunked, UntilClose };
    Kind kind = Kind::None;
    std::uint64_t length = 0;  // for Length
};

// The framing of a response to a request with requestMethod. nullopt, with *error set, when the
// lengths are not decimal, disagree, or come with a transfer coding.
std::optional<BodyFraming> responseFraming(const HttpMessage& response, std::string_view requestMethod,
                                           std::string* error);
// The framing of a request's body, as a server reads it (no body when nothing says there is one).
std::optional<BodyFraming> requestFraming(const HttpMessage& request, std::string* error);

// Decodes the chunked transfer coding, trailers included.
class ChunkedDecoder {
public:
    // Appends the data of input to out; answers the bytes consumed, which stop at the end of the
    // body (done()) or at malformed input (failed()).
    std::size_t decode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    const std::string& error() const { return error_; }
    const std::vector<HeaderField>& trailers() const { return trailers_; }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done, Failed };
    bool takeLine(std::span<const std::uint8_t> input, std::size_t& at, std::string& line, bool& complete);
    bool sizeLine(const std::string& line);
    bool trailerLine(const std::string& line);
    bool fail(std::string why);

    State state_ = State::Size;
    std::string line_;
    std::uint64_t remaining_ = 0;
    std::size_t trailerBytes_ = 0;
    std::vector<HeaderField> trailers_;
    std::string error_;
};

// The size line of a chunk of size bytes ("1a\r\n"); a size of 0 starts the last chunk.
std::string chunkHeader(std::size_t size);

}  // namespace platform::net
