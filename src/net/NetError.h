// Errors of the network streams. Each is a platform::Error of kStreamErrorDomain whose code is a
// StreamErrorClass, with the system's or TLS library's error underneath when there is one, so that
// callers act on the class (retry a lost connection, explain a TLS refusal) without reading errno.
#pragma once

#include "platform/Error.h"

#include <optional>
#include <string>

namespace platform::net {

inline constexpr const char* kStreamErrorDomain = "NetStreamErrorDomain";

enum class StreamErrorClass {
    ConnectionLost = 1,  // EPIPE, ECONNRESET, or the peer closed before the response was complete
    Refused = 2,         // no connection could be made to the server (or to the proxy)
    Unresolved = 3,      // the host name has no address
    Tls = 4,             // the secure connection failed or the peer's certificate was refused
    Protocol = 5,        // the peer's bytes are not HTTP as RFC 9112 frames it
    Proxy = 6,           // the proxy did not open the way to the server
};

Error streamError(StreamErrorClass errorClass, std::string description,
                  std::optional<Error> underlying = std::nullopt);
// The class of an error of kStreamErrorDomain; nullopt for other errors.
std::optional<StreamErrorClass> streamErrorClass(const Error& error);

}  // namespace platform::net
