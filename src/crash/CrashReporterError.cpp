/*
 * Builds a CrashReporterErrorDomain error from code and description, with cause attached as its
 * underlying error when non-null.
 */
#include "crash/CrashReporterError.h"

namespace crash {

platform::Error crashReporterError(CrashReporterError code, std::string description,
                                   const platform::Error* cause) {
    platform::Error error(kCrashReporterErrorDomain, code, std::move(description));
    if (cause) error.setUnderlyingError(*cause);
    return error;
}

}  // namespace crash
