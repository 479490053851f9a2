/*
 * Implements the two in-process InputStream kinds and the factories that make them. One streams a
 * shared, immutable byte vector from an offset; the other wraps a read-only file descriptor opened
 * by open() and closed by close() or the destructor. Both walk the status from NotOpen through
 * Open and Reading to AtEnd. Only the file stream records an error: it sets the Error status,
 * which close() keeps.
 */
#include "net/InputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::net {
namespace {

class DataInputStream : public InputStream {
public:
    explicit DataInputStream(std::shared_ptr<const std::vector<std::uint8_t>> data)
        : data_(std::move(data)) {}

    // Only the first call opens; once closed, the stream cannot be opened again and this answers
    // false.
    bool open() override {
        if (status_ == Status::NotOpen) status_ = Status::Open;
        return status_ == Status::Open;
    }
    long read(std::span<std::uint8_t> buffer) override {
        if (status_ != Status::Open && status_ != Status::Reading && status_ != Status::AtEnd) return -1;
        // offset_ never passes data_->size(), so the subtraction cannot wrap. With 10 bytes and a
        // 4-byte buffer, reads return 4, 4, 2, then 0, and the status stays AtEnd.
        std::size_t count = std::min(buffer.size(), data_->size() - offset_);
        if (count > 0) std::memcpy(buffer.data(), data_->data() + offset_, count);
        offset_ += count;
        status_ = offset_ == data_->size() ? Status::AtEnd : Status::Reading;
        return static_cast<long>(count);
    }
    bool hasBytesAvailable() const override { return offset_ < data_->size(); }
    void close() override { status_ = Status::Closed; }
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return std::nullopt; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    std::size_t offset_ = 0;
    Status status_ = Status::NotOpen;
};

class FileInputStream : public InputStream {
public:
    explicit FileInputStream(std::string path) : path_(std::move(path)) {}
    ~FileInputStream() override { close(); }

    bool open() override {
        // A second call opens nothing and answers true only while the status is still Open, so it
        // answers false once reading has begun.
        if (status_ != Status::NotOpen) return status_ == Status::Open;
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return failWith(errno);
        status_ = Status::Open;
        return true;
    }
    long read(std::span<std::uint8_t> buffer) override {
        // A stream that was never opened, failed to open, or was closed has no descriptor and
        // reads -1.
        if (fd_ < 0) return -1;
        for (;;) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failWith(errno);
                return -1;
            }
            // A zero-byte read into an empty buffer says nothing about the end, so only a
            // non-empty buffer that got 0 bytes means AtEnd.
            status_ = n == 0 && !buffer.empty() ? Status::AtEnd : Status::Reading;
            return static_cast<long>(n);
        }
    }
    bool hasBytesAvailable() const override { return status_ == Status::Open || status_ == Status::Reading; }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // An earlier failure keeps its Error status so that error() still explains it after
        // closing.
        if (status_ != Status::Error) status_ = Status::Closed;
    }
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

private:
    // Returns false so that open() can answer with it directly.
    bool failWith(int errnoValue) {
        error_ = posixError(errnoValue, path_);
        status_ = Status::Error;
        return false;
    }

    std::string path_;
    int fd_ = -1;
    Status status_ = Status::NotOpen;
    std::optional<Error> error_;
};

}  // namespace

std::unique_ptr<InputStream> InputStream::withData(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    return std::make_unique<DataInputStream>(std::move(data));
}

std::unique_ptr<InputStream> InputStream::withData(std::vector<std::uint8_t> data) {
    // Moves the bytes into a shared const vector and builds the stream over that.
    return withData(std::make_shared<const std::vector<std::uint8_t>>(std::move(data)));
}

std::unique_ptr<InputStream> InputStream::withFile(const std::string& path) {
    return std::make_unique<FileInputStream>(path);
}

}  // namespace platform::net
