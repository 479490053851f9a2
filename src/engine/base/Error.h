// Error printers and fatal exits of the linguistic engine. Messages are formatted with the
// u_printf rules (base/UnicodePrintf.h) onto the engine's standard-error text file, so a
// redirection of the standard-error slot (files/AbstractFile.h) captures them. A fatal exit never
// ends the process: it throws FatalError carrying the exit status, which the tool runner returns.
#pragma once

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

}  // namespace engine
