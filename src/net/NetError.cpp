/*
 * Builds stream errors whose code is a StreamErrorClass and reads the class back, accepting only
 * codes 1 to 6 of the stream domain.
 */
#include "net/NetError.h"

namespace platform::net {

Error streamError(StreamErrorClass errorClass, std::string description, std::optional<Error> underlying) {
    Error error(kStreamErrorDomain, static_cast<long>(errorClass), std::move(description));
    if (underlying) error.setUnderlyingError(std::move(*underlying));
    return error;
}

std::optional<StreamErrorClass> streamErrorClass(const Error& error) {
    if (error.domain() != kStreamErrorDomain || error.code() < 1 || error.code() > 6) return std::nullopt;
    return static_cast<StreamErrorClass>(error.code());
}

}  // namespace platform::net
