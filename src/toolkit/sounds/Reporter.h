// Builds the sound engine's error objects for one domain ("Sample Decoder", "Sound Initialization")
// and hands each to the caller's error slot, so that a failing step reads `reporter.errorWithCode(n)`.
#pragma once

#include "platform/Error.h"

#include <string>

class Reporter {
public:
    // A reporter for domain whose errors also go to *error (when error is not null).
    static Reporter forDomain(std::string domain, platform::Error* error);
    Reporter(std::string domain, platform::Error* error);

    const std::string& domain() const { return domain_; }

    platform::Error errorWithCode(long code) const;
    // An error whose localized description is description.
    platform::Error errorWithCode(long code, std::string description) const;

private:
    std::string domain_;
    platform::Error* error_;  // the caller's slot; may be null
};
