/*
 * Reports engine errors. print_error formats and writes a message and returns its length, while
 * the die functions write the message and throw FatalError carrying the exit status.
 * write_error_message does both the formatting and the writing; die converts its text to UTF-8 for
 * the exception.
 */
#include "engine/core/Error.h"

#include "engine/core/Utf8.h"
#include "engine/core/VaListEnd.h"

namespace engine {

namespace {

[[noreturn]] void die(int status, const char* format, va_list ap) {
    throw FatalError(status, utf16_to_utf8(write_error_message(format, ap)));
}

}  // namespace

FatalError::FatalError(int status, const std::string& message)
    : std::runtime_error(message), status_(status) {}

int print_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    // The count is in UTF-16 code units of the text written.
    return static_cast<int>(write_error_message(format, ap).size());
}

void die_with_message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    die(1, format, ap);
}

void die_with_code(int status, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    die(status, format, ap);
}

void die_out_of_memory(const char* function_name) {
    // A null name is printed as "(null)". Status 2 separates memory exhaustion from the status 1
    // of die_with_message.
    die_with_code(2, "Not enough memory in %s\n", function_name != nullptr ? function_name : "(null)");
}

}  // namespace engine
