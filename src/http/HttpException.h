// The exceptions of the HTTP library: a name that says what went wrong (callers match on it) and a
// message for people. Thrown for misuse and for folders the download cache cannot use; request
// failures are never exceptions (they are platform::Error values of HttpRequestErrors.h).
#pragma once

#include <stdexcept>
#include <string>

class HttpException : public std::runtime_error {
public:
    HttpException(std::string name, const std::string& message)
        : std::runtime_error(message), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    std::string message() const { return what(); }

private:
    std::string name_;
};
