/*
 * Builds platform errors tagged with the reporter's domain. When the caller gave a slot, each
 * error is also copied there before being returned, so a failing step can both report and return
 * it.
 */
#include "toolkit/sounds/Reporter.h"

Reporter Reporter::forDomain(std::string domain, platform::Error* error) {
    return Reporter(std::move(domain), error);
}

Reporter::Reporter(std::string domain, platform::Error* error) : domain_(std::move(domain)), error_(error) {}

platform::Error Reporter::errorWithCode(long code) const {
    return errorWithCode(code, {});
}

// Every overload comes here, so the slot is written exactly once per error made.
platform::Error Reporter::errorWithCode(long code, std::string description) const {
    platform::Error error(domain_, code, std::move(description));
    if (error_) *error_ = error;
    return error;
}
