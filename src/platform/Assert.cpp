/*
 * Builds the exception for a failed check, whose what() text is the message followed by "
 * (file:line)", logs that text as an error and throws it.
 */
#include "platform/Assert.h"

#include "platform/Log.h"

namespace platform {

AssertionFailure::AssertionFailure(std::string message, const char* file, int line)
    : std::logic_error(message + " (" + file + ":" + std::to_string(line) + ")"),
      message_(std::move(message)),
      file_(file),
      line_(line) {}

void assertionFailed(const std::string& message, const char* file, int line) {
    AssertionFailure failure(message, file, line);
    log(LogLevel::Error, failure.what());
    throw failure;
}

}  // namespace platform
