// The system's one zlib wrapper: gzip, zlib and raw deflate streams, inflated or deflated in chunks
// (HTTP bodies as they arrive, particle textures, archives) or in one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::zlib {

enum class Format {
    Zlib,  // RFC 1950 header and Adler-32
    Gzip,  // RFC 1952 header and CRC-32
    Raw,   // RFC 1951 data alone
    Auto,  // inflating only: zlib or gzip, told by the header
};

// Inflates one stream fed in chunks. After an error every call fails again until reset().
class Inflater {
public:
    explicit Inflater(Format format);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends what input inflates to out. Input after the end of the stream is ignored.
    // False on damaged data (error() says why).
    bool inflate(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);
    bool finished() const { return finished_; }
    const std::string& error() const { return error_; }
    // zlib's status code of the failure (Z_DATA_ERROR...), 0 while there is none.
    int status() const { return status_; }
    // Ends the stream now and answers zlib's status for that (0 when fine); reset() starts anew.
    int end();
    void reset();

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    Format format_;
    bool finished_ = false;
    std::string error_;
    int status_ = 0;
};

// Deflates one stream fed in chunks; the last chunk is given with finish = true.
class Deflater {
public:
    explicit Deflater(Format format, int level = -1);  // -1: zlib's default level
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool deflate(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, bool finish);
    bool finished() const { return finished_; }
    const std::string& error() const { return error_; }
    // zlib's status code of the failure, 0 while there is none.
    int status() const { return status_; }
    // Ends the stream now and answers zlib's status for that: Z_DATA_ERROR (-3) when data was
    // deflated but the stream never finished. reset() starts anew.
    int end();
    void reset();

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    Format format_;
    int level_;
    bool finished_ = false;
    std::string error_;
    int status_ = 0;
};

// The whole stream inflated; nullopt when it is damaged, incomplete, or would exceed maxOutput bytes.
std::optional<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> input, Format format,
                                                 std::size_t maxOutput = 256u << 20,
                                                 std::string* error = nullptr);
std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> input, Format format, int level = -1);

}  // namespace platform::zlib
