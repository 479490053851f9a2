// Gzip for HTTP bodies: HttpDataCompressor makes gzip data (request bodies), HttpDataDecompressor
// inflates gzip or zlib data (responses) chunk by chunk, in one call, or file to file in bounded
// memory. Both sit on the platform's zlib wrapper (platform/Zlib.h); failures are errors of
// kHttpRequestErrorDomain with RequestErrorCompression, never exceptions.
#pragma once

#include "platform/Error.h"
#include "platform/Zlib.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

using HttpData = std::vector<std::uint8_t>;

class HttpDataCompressor {
public:
    // A compressor whose stream is ready.
    static std::unique_ptr<HttpDataCompressor> compressor();

    // Starts the gzip deflate stream; nothing when it is ready already.
    std::optional<platform::Error> setupStream();
    // Ends the stream; an error when zlib reports one (a stream that was fed but never finished).
    std::optional<platform::Error> closeStream();
    bool streamReady() const { return streamReady_; }

    // Compresses one chunk (the last one with shouldFinish). Zero bytes give nullopt and no error;
    // a failure gives nullopt with the error stored in *error when error is given.
    std::optional<HttpData> compressBytes(std::span<const std::uint8_t> bytes, platform::Error* error,
                                          bool shouldFinish);

    static std::optional<HttpData> compressData(std::span<const std::uint8_t> data, platform::Error* error);
    // Gzips a file into another, 256 KiB at a time.
    static bool compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                     platform::Error* error);
    // "Compression of data failed with code %hi".
    static platform::Error deflateErrorWithCode(int code);

private:
    std::unique_ptr<platform::zlib::Deflater> stream_;
    bool streamReady_ = false;
};

class HttpDataDecompressor {
public:
    // A decompressor whose stream is ready; it takes gzip or zlib data, told by the header.
    static std::unique_ptr<HttpDataDecompressor> decompressor();

    std::optional<platform::Error> setupStream();
    std::optional<platform::Error> closeStream();
    bool streamReady() const { return streamReady_; }

    // Inflates one chunk; bytes after the end of the compressed stream are ignored. Zero bytes give
    // nullopt and no error.
    std::optional<HttpData> uncompressBytes(std::span<const std::uint8_t> bytes, platform::Error* error);

    static std::optional<HttpData> uncompressData(std::span<const std::uint8_t> data, platform::Error* error);
    static bool uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                       platform::Error* error);
    // "Decompression of data failed with code %hi".
    static platform::Error inflateErrorWithCode(int code);

private:
    std::unique_ptr<platform::zlib::Inflater> stream_;
    bool streamReady_ = false;
};
