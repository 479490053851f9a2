// Errors of the linguistic engine, one convention for all of it: functions answer status codes, and
// a fatal error (die_with_message, out of memory, a malformed file) throws FatalError carrying the
// exit status, which the tool runner returns; nothing in the engine ends the process. Messages are
// formatted with the u_printf rules onto the engine's standard-error text file by the error output
// that the text layer plugs in (write_error_message below), so a redirection of the standard-error
// slot (files/AbstractFile.h) captures them.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace engine {

class FatalError : public std::runtime_error {
public:
    FatalError(int status, const std::string& message);
    int status() const { return status_; }  // 1 for ordinary failures, 2 for memory exhaustion

private:
    int status_;
};

// Prints a message to the engine's standard error; returns the number of characters produced.
int print_error(const char* format, ...);

// Print the message, then throw FatalError with status 1 (or the given status).
[[noreturn]] void die_with_message(const char* format, ...);
[[noreturn]] void die_with_code(int status, const char* format, ...);

// "Not enough memory in %s\n" with the failing operation's name; status 2.
[[noreturn]] void die_out_of_memory(const char* function_name);

// The error output: formats a message with the u_printf rules, writes it to the engine's
// standard-error text file and returns the text written. The core knows no files: the text layer,
// which owns that file, defines it (text/ErrorOutput.cpp).
std::u16string write_error_message(const char* format, va_list args);

}  // namespace engine
