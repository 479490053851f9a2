/*
 * Holds an error as a value: a domain and code, optional description and failure reason, a shared
 * underlying error and a dictionary of extra values. The setters return the error itself so calls
 * chain, and the text methods compose these parts for logs and for people. posixError builds one
 * from an errno value using the standard library's message for it.
 */
#include "platform/Error.h"

#include <system_error>

namespace platform {

Error::Error(std::string domain, long code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

std::string Error::localizedDescription() const {
    if (!description_.empty()) return description_;
    // Fallback from domain and code: domain "X" with code 5 reads "The operation couldn't be
    // completed. (X error 5.)".
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

Error& Error::setDescription(std::string text) {
    description_ = std::move(text);
    return *this;
}

Error& Error::setFailureReason(std::string text) {
    failureReason_ = std::move(text);
    return *this;
}

Error& Error::setUnderlyingError(Error error) {
    // Held through a shared pointer to const, so copies of this error share the chain rather than
    // duplicating it.
    underlying_ = std::make_shared<const Error>(std::move(error));
    return *this;
}

Error& Error::setUserInfo(Value::Dictionary info) {
    userInfo_ = std::move(info);
    return *this;
}

Error& Error::setUserInfoValue(const std::string& key, Value value) {
    userInfo_[key] = std::move(value);
    return *this;
}

std::string Error::debugDescription() const {
    std::string text = domain_ + " " + std::to_string(code_) + ": " + localizedDescription();
    if (!failureReason_.empty()) text += " (" + failureReason_ + ")";
    // Recurses down the chain, each level adding its own domain, code and text after " <- ".
    if (underlying_) text += " <- " + underlying_->debugDescription();
    return text;
}

std::string Error::oneLine() const {
    std::string text = localizedDescription();
    // The reason is added only when the description does not already contain it, so it is never
    // shown twice.
    if (!failureReason_.empty() && text.find(failureReason_) == std::string::npos)
        text += ": " + failureReason_;
    return text;
}

Error posixError(int errnoValue, std::string_view what) {
    // The generic category gives the system's text for the errno value; a non-empty what is put
    // before it as "what: text".
    std::string description = std::error_code(errnoValue, std::generic_category()).message();
    if (!what.empty()) description = std::string(what) + ": " + description;
    return Error(kPosixErrorDomain, errnoValue, std::move(description));
}

}  // namespace platform
