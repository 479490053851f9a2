// Programming-error checks. QV_ASSERT(cond, message) throws platform::AssertionFailure carrying
// the message and the source location, so that callers and tests can see which check failed.
// Recoverable failures never use this: they answer nil/0/false or go to QVErrorReporter.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class AssertionFailure : public std::logic_error {
public:
    AssertionFailure(std::string message, const char* file, int line);

    const std::string& message() const { return message_; }  // the message as given
    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string message_;
    std::string file_;
    int line_;
};

[[noreturn]] void assertionFailed(const std::string& message, const char* file, int line);

}  // namespace platform

#define QV_ASSERT(cond, message)                                                 \
    do {                                                                         \
        if (!(cond)) ::platform::assertionFailed((message), __FILE__, __LINE__); \
    } while (0)
