// An I/O error as the network, audio, file and feedback layers report it: a domain and a code, a
// description a person can read, and optionally why it failed, the error underneath and extra values.
// Errors are values; the underlying error is shared so that chains copy cheaply.
#pragma once

#include "platform/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Error {
public:
    Error() = default;
    Error(std::string domain, long code, std::string description = {});

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    // The text to show; the domain and code when nothing better was given.
    std::string localizedDescription() const;
    const std::string& description() const { return description_; }
    const std::string& failureReason() const { return failureReason_; }
    // The error this one was built on, or nullptr.
    const std::shared_ptr<const Error>& underlyingError() const { return underlying_; }
    // Extra values by key (a dictionary; empty when none was given).
    const Value::Dictionary& userInfo() const { return userInfo_; }

    Error& setDescription(std::string text);
    Error& setFailureReason(std::string text);
    Error& setUnderlyingError(Error error);
    Error& setUserInfo(Value::Dictionary info);
    Error& setUserInfoValue(const std::string& key, Value value);

    // "domain code: description (reason)", underlying errors after " <- ", for logs and tests.
    std::string debugDescription() const;
    // "description: reason", for a line a person reads: no domain or code of ours.
    std::string oneLine() const;

    bool is(std::string_view domain, long code) const { return domain_ == domain && code_ == code; }

private:
    std::string domain_;
    long code_ = 0;
    std::string description_;
    std::string failureReason_;
    std::shared_ptr<const Error> underlying_;
    Value::Dictionary userInfo_;
};

// The domain of errors reported by the operating system (errno values as codes).
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

// An error of kPosixErrorDomain for errnoValue, described by the system's text for it.
Error posixError(int errnoValue, std::string_view what = {});

}  // namespace platform
