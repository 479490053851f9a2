/*
 * Formats one crash-log line into a fixed buffer without allocating, then writes it to standard
 * error. The text, dec and hex appenders each stop one byte short of kCapacity, so emit always has
 * room for the line break. emit then refills the buffer with the prefix, so one object can write
 * several lines.
 */
#include "crash/CrashLog.h"

#include <unistd.h>
#include <cerrno>

namespace crash {

CrashLogLine::CrashLogLine() {
    text("[CrashReport] ");
}

CrashLogLine& CrashLogLine::text(const char* text) {
    while (*text && length_ < kCapacity - 1) buffer_[length_++] = *text++;
    return *this;
}

CrashLogLine& CrashLogLine::dec(std::int64_t value) {
    char digits[24];
    std::size_t count = 0;
    // Negate through unsigned arithmetic so that the smallest value does not overflow.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) digits[count++] = '-';
    while (count && length_ < kCapacity - 1) buffer_[length_++] = digits[--count];
    return *this;
}

CrashLogLine& CrashLogLine::hex(std::uint64_t value) {
    char digits[16];
    std::size_t count = 0;
    // The do-while writes "0x0" for zero. Digits are stored least significant first and copied
    // back reversed, so a cut line keeps the leading digits.
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value);
    text("0x");
    while (count && length_ < kCapacity - 1) buffer_[length_++] = digits[--count];
    return *this;
}

void CrashLogLine::emit() {
    buffer_[length_++] = '\n';
    int saved = errno;  // logging must not change the errno its caller reads next
    writeFully(STDERR_FILENO, buffer_, length_);
    errno = saved;
    length_ = 0;
    text("[CrashReport] ");
}

bool writeFully(int fd, const void* bytes, std::size_t length) {
    auto* next = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = write(fd, next, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves the cursor forward by the bytes written and the loop writes the
        // rest.
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace crash
