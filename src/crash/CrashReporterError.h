// Errors of the crash library: platform::Error values in CrashReporterErrorDomain, and the exception
// thrown when the library is misused (enabling twice, registering the signal handler twice).
#pragma once

#include "platform/Error.h"

#include <stdexcept>
#include <string>

namespace crash {

inline constexpr const char* kCrashReporterErrorDomain = "CrashReporterErrorDomain";

enum CrashReporterError : long {
    CrashReporterErrorUnknown = 0,             // an object could not be made
    CrashReporterErrorOperatingSystem = 1,     // a system call failed; the POSIX error is underneath
    CrashReporterErrorCrashReportInvalid = 2,  // a report file that cannot be decoded
};

class CrashReporterException : public std::logic_error {
public:
    explicit CrashReporterException(const std::string& reason) : std::logic_error(reason) {}
};

// An error of the domain with code and description, over cause when one is given.
platform::Error crashReporterError(CrashReporterError code, std::string description,
                                   const platform::Error* cause = nullptr);

// Stores error in *out when out is not null (callers pass an optional out-parameter).
inline void populateError(platform::Error* out, platform::Error error) {
    if (out) *out = std::move(error);
}

}  // namespace crash
