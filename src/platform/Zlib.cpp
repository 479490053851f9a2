/*
 * Wraps zlib's z_stream for streaming inflation and deflation, plus one-call helpers. Each
 * Inflater and Deflater owns a Stream whose destructor ends the zlib stream only if init
 * succeeded; reset() replaces it, which also ends any earlier stream. Each call hands zlib the
 * caller's input at most UINT_MAX bytes at a time, appends output to a vector trimmed to what zlib
 * wrote, and latches the first failure in error_ and status_, after which calls return false until
 * reset().
 */
#include "platform/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace platform::zlib {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// zlib's convention: adding 16 selects a gzip wrapper, adding 32 detects zlib or gzip from the
// header when inflating, and a negative value means raw deflate.
int windowBits(Format format) {
    switch (format) {
        case Format::Zlib:
            return MAX_WBITS;
        case Format::Gzip:
            return MAX_WBITS + 16;
        case Format::Raw:
            return -MAX_WBITS;
        case Format::Auto:
            return MAX_WBITS + 32;
    }
    return MAX_WBITS;
}

std::string messageOf(const z_stream& z, int status) {
    if (z.msg != nullptr) return z.msg;
    return "zlib status " + std::to_string(status);
}

}  // namespace

struct Inflater::Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
        if (open) inflateEnd(&z);
    }
};

Inflater::Inflater(Format format) : format_(format) {
    reset();
}

Inflater::~Inflater() = default;

void Inflater::reset() {
    // The Stream is replaced before init, so a failed inflateInit2 leaves open false and the
    // destructor skips inflateEnd.
    stream_ = std::make_unique<Stream>();
    finished_ = false;
    error_.clear();
    status_ = 0;
    int status = inflateInit2(&stream_->z, windowBits(format_));
    if (status != Z_OK) {
        error_ = messageOf(stream_->z, status);
        status_ = status;
        return;
    }
    stream_->open = true;
}

bool Inflater::inflate(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    if (!error_.empty()) return false;
    if (finished_) return true;
    z_stream& z = stream_->z;
    for (;;) {
        if (z.avail_in == 0 && !input.empty()) {
            // avail_in is a uInt, so larger input is handed over in UINT_MAX-byte pieces, each
            // once zlib has taken all of the previous one.
            std::size_t take = std::min<std::size_t>(input.size(), UINT_MAX);
            z.next_in = const_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(take);
            input = input.subspan(take);
        }
        // The output takes whatever room the vector already has, at least one chunk, so that large
        // inflations run in few calls.
        std::size_t before = out.size();
        // E.g. an empty vector gets 16384 bytes of room; one with size 20000 and capacity 100000
        // gets 80000.
        std::size_t window = std::min<std::size_t>(std::max(kChunk, out.capacity() - before), UINT_MAX);
        out.resize(before + window);
        z.next_out = out.data() + before;
        z.avail_out = static_cast<uInt>(window);
        int status = ::inflate(&z, Z_NO_FLUSH);
        // Shrinks back to what zlib wrote; the capacity stays for the next round.
        out.resize(before + window - z.avail_out);
        if (status == Z_STREAM_END) {
            finished_ = true;
            return true;
        }
        // Z_BUF_ERROR only means no progress was possible this round, so it is not treated as a
        // failure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error_ = messageOf(z, status);
            status_ = status;
            return false;
        }
        // Room left in the output means zlib holds nothing back: with no input left, wait for more.
        if (z.avail_out > 0 && z.avail_in == 0 && input.empty()) return true;
    }
}

int Inflater::end() {
    if (!stream_->open) return Z_OK;
    // Cleared first so the Stream destructor does not end the stream a second time.
    stream_->open = false;
    return inflateEnd(&stream_->z);
}

struct Deflater::Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
        if (open) deflateEnd(&z);
    }
};

Deflater::Deflater(Format format, int level)
    : format_(format == Format::Auto ? Format::Zlib : format), level_(level) {
    reset();
}

Deflater::~Deflater() = default;

void Deflater::reset() {
    stream_ = std::make_unique<Stream>();
    finished_ = false;
    error_.clear();
    status_ = 0;
    // 8 is zlib's default memLevel, and a level of -1 is Z_DEFAULT_COMPRESSION.
    int status = deflateInit2(&stream_->z, level_, Z_DEFLATED, windowBits(format_), 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        error_ = messageOf(stream_->z, status);
        status_ = status;
        return;
    }
    stream_->open = true;
}

bool Deflater::deflate(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, bool finish) {
    if (!error_.empty()) return false;
    // After the end a call succeeds only if it brings no more data.
    if (finished_) return input.empty();
    z_stream& z = stream_->z;
    for (;;) {
        if (z.avail_in == 0 && !input.empty()) {
            std::size_t take = std::min<std::size_t>(input.size(), UINT_MAX);
            z.next_in = const_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(take);
            input = input.subspan(take);
        }
        // Z_FINISH is sent only once all input is with zlib, and then repeated each round until
        // zlib reports the end of the stream.
        bool last = finish && input.empty();
        std::size_t before = out.size();
        out.resize(before + kChunk);
        z.next_out = out.data() + before;
        z.avail_out = static_cast<uInt>(kChunk);
        int status = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        out.resize(before + kChunk - z.avail_out);
        if (status == Z_STREAM_END) {
            finished_ = true;
            return true;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error_ = messageOf(z, status);
            status_ = status;
            return false;
        }
        // Without finishing, stop once the input is taken and zlib has room left (nothing pending).
        if (!last && z.avail_in == 0 && input.empty() && z.avail_out > 0) return true;
    }
}

int Deflater::end() {
    if (!stream_->open) return Z_OK;
    stream_->open = false;
    return deflateEnd(&stream_->z);
}

std::optional<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> input, Format format,
                                                 std::size_t maxOutput, std::string* error) {
    Inflater inflater(format);
    std::vector<std::uint8_t> out;
    // Fed in slices so that a bomb is stopped near the limit, not after it has filled memory.
    while (!input.empty() && !inflater.finished()) {
        // Each slice is at most kChunk bytes, so the output can pass maxOutput only by what one
        // slice inflates to before the check below stops it.
        auto slice = input.first(std::min<std::size_t>(input.size(), kChunk));
        input = input.subspan(slice.size());
        if (!inflater.inflate(slice, out)) {
            if (error) *error = inflater.error();
            return std::nullopt;
        }
        if (out.size() > maxOutput) {
            if (error) *error = "inflated data exceeds the limit";
            return std::nullopt;
        }
    }
    // Covers empty input too; bytes after the stream's end are ignored, since the loop stops once
    // finished.
    if (!inflater.finished()) {
        if (error) *error = "compressed data ends early";
        return std::nullopt;
    }
    return out;
}

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> input, Format format, int level) {
    Deflater deflater(format, level);
    std::vector<std::uint8_t> out;
    deflater.deflate(input, out, true);
    return out;
}

}  // namespace platform::zlib
