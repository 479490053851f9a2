/*
 * Implements gzip compression, and gzip-or-zlib decompression, of byte spans and of whole files.
 * Each class keeps a wrapper stream and a streamReady_ flag: setupStream creates the stream, the
 * byte methods refuse to work while it is not ready, and closeStream ends it and clears the flag.
 * The file-to-file helpers wrap a new compressor or decompressor in a ChunkProcessor made of
 * lambdas and pass it to processFile. processFile reads the source in 256 KiB chunks, feeds each
 * one through, writes what comes out and closes the stream on every exit. Errors reach the caller
 * through an optional platform::Error pointer.
 */
#include "http/HttpDataCompression.h"

#include "http/HttpRequestErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

// Size of each read from a source file (256 KiB); a read shorter than this means the file has
// ended, and that is what tells the compressor to finish.
constexpr std::size_t kFileChunk = 262144;
constexpr int kZStreamError = -2;  // zlib's Z_STREAM_ERROR: a stream used before it was set up

// Every failure in this file has this domain and RequestErrorCompression; only the description
// differs.
platform::Error compressionError(std::string description) {
    return platform::Error(kHttpRequestErrorDomain, RequestErrorCompression, std::move(description));
}

// Callers may pass a null error pointer, in which case the error is dropped.
void store(platform::Error* out, platform::Error error) {
    if (out) *out = std::move(error);
}

// A file descriptor closed when it goes out of scope.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so that each descriptor is closed exactly once.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// Keeps reading until length bytes have arrived or the file ends, retrying reads interrupted by a
// signal, so a count below length means end of file. Returns that count, or -1 with errno set on a
// read error.
ssize_t readFully(int fd, std::uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Retries interrupted and partial writes until all of data is written; returns false on the first
// write error and leaves errno for the caller.
bool writeFully(int fd, const HttpData& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What the file-to-file loop needs of a compressor or decompressor.
struct ChunkProcessor {
    const char* word;  // "Compression" or "Decompression"
    // processFile loops only while this returns true.
    std::function<bool()> ready;
    // Processes one chunk read from the source; isShort: shorter than a full chunk.
    std::function<std::optional<HttpData>(std::span<const std::uint8_t>, bool isShort, platform::Error*)>
        process;
    // Called at the zero-length read after full chunks only: output that finishes the stream.
    std::function<std::optional<HttpData>(platform::Error*)> finishAfterFullChunks;
    // Ends the stream. processFile calls it on every exit once the destination exists, and an
    // error from it fails a run that otherwise succeeded.
    std::function<std::optional<platform::Error>()> close;
};

bool processFile(const std::string& source, const std::string& destination, platform::Error* error,
                 const ChunkProcessor& processor) {
    const std::string word = processor.word;
    // The source is checked before the destination is created, so that a missing source leaves
    // whatever file is at the destination in place.
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        store(error, compressionError(word + " of " + source + " failed the file does not exist"));
        return false;
    }
    // The destination is truncated here, so any later failure leaves it empty or partly written.
    File output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!output.isOpen()) {
        store(error, compressionError(word + " of " + source +
                                      " failed because we were to create a file at " + destination));
        return false;
    }
    File input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    auto readFailure = [&](int errnoValue) {
        processor.close();
        store(error, compressionError(word + " of " + source +
                                      " failed because we were unable to read from the source data file")
                         .setUnderlyingError(platform::posixError(errnoValue, source)));
        return false;
    };
    // A source that passed stat but cannot be opened is reported as a read failure, and by then
    // the destination already exists.
    if (!input.isOpen()) return readFailure(errno);

    HttpData chunk(kFileChunk);
    // True when the last chunk read was full; only then does a zero-length read still owe the
    // stream its finish.
    bool sawFullChunk = false;
    while (processor.ready()) {
        ssize_t count = readFully(input.fd(), chunk.data(), chunk.size());
        if (count < 0) return readFailure(errno);
        std::optional<HttpData> produced;
        platform::Error chunkError;
        if (count == 0) {
            // Either the source was empty, or the previous short chunk already carried the finish.
            // E.g. 614400 bytes are read as 262144, 262144, then 90112 (short, so it finishes),
            // and the next read returns 0 and lands here.
            if (!sawFullChunk) break;
            // E.g. a source of exactly 524288 bytes gives two full chunks, and only this
            // zero-length read can end the stream.
            produced = processor.finishAfterFullChunks(&chunkError);
        } else {
            auto bytes = std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(count));
            bool isShort = static_cast<std::size_t>(count) < kFileChunk;
            sawFullChunk = !isShort;
            produced = processor.process(bytes, isShort, &chunkError);
        }
        // A missing result with an empty error domain is not a failure (zero input bytes give
        // nullopt without an error), so the loop goes on; only a set error stops it.
        if (!produced && !chunkError.domain().empty()) {
            processor.close();
            store(error, chunkError);
            return false;
        }
        if (produced && !writeFully(output.fd(), *produced)) {
            // errno is saved before close runs, because close may change it.
            int errnoValue = errno;
            processor.close();
            store(error, compressionError(
                             word + " of " + source +
                             " failed because we were unable to write to the destination data file at " +
                             destination)
                             .setUnderlyingError(platform::posixError(errnoValue, destination)));
            return false;
        }
        // The zero-length read was the end of the source, so the loop stops once its finishing
        // output is written.
        if (count == 0) break;
    }
    if (auto closeError = processor.close()) {
        store(error, *closeError);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- HttpDataCompressor

std::unique_ptr<HttpDataCompressor> HttpDataCompressor::compressor() {
    auto compressor = std::make_unique<HttpDataCompressor>();
    // The result of setupStream is not checked; a failed setup leaves streamReady() false, and
    // compressBytes then reports code -2.
    compressor->setupStream();
    return compressor;
}

std::optional<platform::Error> HttpDataCompressor::setupStream() {
    // Calling this again on a ready stream keeps the existing stream.
    if (streamReady_) return std::nullopt;
    stream_ = std::make_unique<platform::zlib::Deflater>(platform::zlib::Format::Gzip);
    // On a nonzero status the flag stays false, so later calls treat the stream as not ready.
    if (stream_->status() != 0) return deflateErrorWithCode(stream_->status());
    streamReady_ = true;
    return std::nullopt;
}

std::optional<platform::Error> HttpDataCompressor::closeStream() {
    if (!streamReady_) return std::nullopt;
    // The flag is cleared before end runs, so a second close returns nothing even when end failed.
    streamReady_ = false;
    int status = stream_->end();
    if (status != 0) return deflateErrorWithCode(status);
    return std::nullopt;
}

std::optional<HttpData> HttpDataCompressor::compressBytes(std::span<const std::uint8_t> bytes,
                                                          platform::Error* error, bool shouldFinish) {
    // Empty input returns before the readiness check, so it never reports an error.
    if (bytes.empty()) return std::nullopt;
    if (!streamReady_) {
        store(error, deflateErrorWithCode(kZStreamError));
        return std::nullopt;
    }
    HttpData out;
    // Half the input size is only a starting capacity for out.
    out.reserve(bytes.size() / 2);
    if (!stream_->deflate(bytes, out, shouldFinish)) {
        // A finished stream refuses more input without a zlib status of its own.
        store(error, deflateErrorWithCode(stream_->status() != 0 ? stream_->status() : kZStreamError));
        return std::nullopt;
    }
    return out;
}

std::optional<HttpData> HttpDataCompressor::compressData(std::span<const std::uint8_t> data,
                                                         platform::Error* error) {
    // Each call uses a new compressor that is finished in one deflate and discarded on return;
    // empty data gives nullopt with no error.
    return compressor()->compressBytes(data, error, true);
}

bool HttpDataCompressor::compressDataFromFile(const std::string& sourcePath,
                                              const std::string& destinationPath, platform::Error* error) {
    auto compressor = HttpDataCompressor::compressor();
    ChunkProcessor processor{
        "Compression",
        [&] { return compressor->streamReady(); },
        [&](std::span<const std::uint8_t> bytes, bool isShort, platform::Error* chunkError) {
            // A short chunk is the last one in the file, so isShort becomes the finish flag.
            return compressor->compressBytes(bytes, chunkError, isShort);
        },
        // Every chunk was full, so none carried the finish: the stream ends here instead of being
        // closed unfinished.
        [&](platform::Error* chunkError) -> std::optional<HttpData> {
            HttpData out;
            if (!compressor->stream_->deflate({}, out, true)) {
                store(chunkError, deflateErrorWithCode(compressor->stream_->status()));
                return std::nullopt;
            }
            return out;
        },
        [&] { return compressor->closeStream(); },
    };
    return processFile(sourcePath, destinationPath, error, processor);
}

platform::Error HttpDataCompressor::deflateErrorWithCode(int code) {
    // The cast to short matches the %hi format; a code of -2 gives "Compression of data failed
    // with code -2".
    return compressionError("Compression of data failed with code " +
                            std::to_string(static_cast<short>(code)));
}

// ---------------------------------------------------------------- HttpDataDecompressor

std::unique_ptr<HttpDataDecompressor> HttpDataDecompressor::decompressor() {
    auto decompressor = std::make_unique<HttpDataDecompressor>();
    decompressor->setupStream();
    return decompressor;
}

std::optional<platform::Error> HttpDataDecompressor::setupStream() {
    if (streamReady_) return std::nullopt;
    // Format::Auto lets the header of the data choose between gzip and zlib.
    stream_ = std::make_unique<platform::zlib::Inflater>(platform::zlib::Format::Auto);
    if (stream_->status() != 0) return inflateErrorWithCode(stream_->status());
    streamReady_ = true;
    return std::nullopt;
}

std::optional<platform::Error> HttpDataDecompressor::closeStream() {
    if (!streamReady_) return std::nullopt;
    streamReady_ = false;
    int status = stream_->end();
    if (status != 0) return inflateErrorWithCode(status);
    return std::nullopt;
}

std::optional<HttpData> HttpDataDecompressor::uncompressBytes(std::span<const std::uint8_t> bytes,
                                                              platform::Error* error) {
    // As with compression, empty input gives nullopt before any readiness check.
    if (bytes.empty()) return std::nullopt;
    if (!streamReady_) {
        store(error, inflateErrorWithCode(kZStreamError));
        return std::nullopt;
    }
    HttpData out;
    // Room for text's usual ratio of four or more, so that most chunks inflate without moving; the
    // wrapper grows the rest by 16 KiB at least.
    out.reserve(bytes.size() * 4);
    if (!stream_->inflate(bytes, out)) {
        store(error, inflateErrorWithCode(stream_->status()));
        return std::nullopt;
    }
    return out;
}

std::optional<HttpData> HttpDataDecompressor::uncompressData(std::span<const std::uint8_t> data,
                                                             platform::Error* error) {
    // The whole input goes through one inflate call on a new decompressor, which is discarded on
    // return.
    return decompressor()->uncompressBytes(data, error);
}

bool HttpDataDecompressor::uncompressDataFromFile(const std::string& sourcePath,
                                                  const std::string& destinationPath,
                                                  platform::Error* error) {
    auto decompressor = HttpDataDecompressor::decompressor();
    ChunkProcessor processor{
        "Decompression",
        [&] { return decompressor->streamReady(); },
        [&](std::span<const std::uint8_t> bytes, bool, platform::Error* chunkError) {
            return decompressor->uncompressBytes(bytes, chunkError);
        },
        [](platform::Error*) -> std::optional<HttpData> { return HttpData(); },
        [&] { return decompressor->closeStream(); },
    };
    return processFile(sourcePath, destinationPath, error, processor);
}

platform::Error HttpDataDecompressor::inflateErrorWithCode(int code) {
    return compressionError("Decompression of data failed with code " +
                            std::to_string(static_cast<short>(code)));
}
