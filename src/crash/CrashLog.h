// One "[CrashReport] " line on standard error, formatted where nothing else is allowed: inside a
// signal handler. No allocation, no locale, no snprintf or strerror (neither is async-signal-safe):
// text, decimal and hexadecimal numbers go into a 128-byte stack buffer, written with one write().
// A line too long for the buffer is cut, and still ends with its line break.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crash {

class CrashLogLine {
public:
    CrashLogLine();
    CrashLogLine(const CrashLogLine&) = delete;
    CrashLogLine& operator=(const CrashLogLine&) = delete;

    CrashLogLine& text(const char* text);
    CrashLogLine& dec(std::int64_t value);
    CrashLogLine& hex(std::uint64_t value);  // "0x" and lower-case digits
    // Adds the line break and writes the line to file descriptor 2.
    void emit();

private:
    static constexpr std::size_t kCapacity = 128;
    char buffer_[kCapacity];
    std::size_t length_ = 0;  // bytes used; one byte is always kept for the line break
};

// Writes all of bytes to fd, retrying after EINTR and short writes. Async-signal-safe; false (with
// errno set) on any other error.
bool writeFully(int fd, const void* bytes, std::size_t length);

}  // namespace crash
