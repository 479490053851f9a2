/*
 * Wraps the POSIX socket layer: UniqueFd owns a descriptor and closes it on reset or reassignment,
 * SocketAddress holds an IPv4 or IPv6 address with its port in fixed storage, and startConnect
 * with connectResult begin a non-blocking TCP connect and read its outcome once the socket is
 * ready.
 */
#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Guarded so that a self-move does not close the descriptor it is about to keep.
    if (this != &other) reset(other.release());
    return *this;
}

// Hands the descriptor to the caller, who must close it; this object then closes nothing.
int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

SocketAddress::SocketAddress(const sockaddr* address, socklen_t length) {
    // Lengths beyond the storage are clipped, so oversized input is truncated rather than overrun.
    length_ = std::min<socklen_t>(length, sizeof storage_);
    std::memcpy(&storage_, address, length_);
}

std::optional<SocketAddress> SocketAddress::fromNumeric(std::string_view address, int port) {
    std::string text(address);
    SocketAddress result;
    sockaddr_in v4{};
    // IPv4 is tried first; text that fits neither family, such as a host name, gives nullopt.
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        // The cast takes the port modulo 65536, so 70000 becomes 4464.
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        return SocketAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        return SocketAddress(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
    return std::nullopt;
}

SocketAddress SocketAddress::loopback(int port) {
    // The literal always parses, so the dereference always has a value.
    return *fromNumeric("127.0.0.1", port);
}

int SocketAddress::port() const {
    // Ports are kept in network byte order and converted on the way out; other families report 0.
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

void SocketAddress::setPort(int port) {
    auto value = htons(static_cast<std::uint16_t>(port));
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = value;
    // Families other than IPv4 and IPv6 are left unchanged.
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = value;
}

std::string SocketAddress::addressText() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buffer, sizeof buffer);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buffer,
                  sizeof buffer);
    // Empty for other families, since the buffer starts zeroed.
    return buffer;
}

std::string SocketAddress::addressBytes() const {
    // The raw address in network byte order, 4 bytes for IPv4 or 16 for IPv6, without the port.
    if (family() == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr;
        return std::string(reinterpret_cast<const char*>(&a), 4);
    }
    if (family() == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
        return std::string(reinterpret_cast<const char*>(&a), 16);
    }
    return {};
}

bool isNumericAddress(std::string_view text) {
    // The port plays no part; only whether the text parses matters.
    return SocketAddress::fromNumeric(text, 0).has_value();
}

void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    // A failed F_GETFL leaves the descriptor as it was.
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::optional<UniqueFd> startConnect(const SocketAddress& address, Error* error) {
    // Non-blocking and close-on-exec from creation, so an exec'd program never inherits it.
    UniqueFd fd(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        if (error) *error = posixError(errno, "socket");
        return std::nullopt;
    }
    int one = 1;
    // Requests are small writes answered at once: no waiting for more bytes to fill a segment.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // EINPROGRESS means the connect is under way, not failed; the caller waits for the socket to
    // become writable and then asks connectResult.
    if (::connect(fd.get(), address.get(), address.length()) != 0 && errno != EINPROGRESS) {
        if (error) *error = posixError(errno, "connect to " + address.addressText());
        return std::nullopt;
    }
    return fd;
}

int connectResult(int fd) {
    int value = 0;
    socklen_t length = sizeof value;
    // SO_ERROR holds 0 after a successful connect or the errno of a failed one; a failing
    // getsockopt reports its own errno instead.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return errno;
    return value;
}

}  // namespace platform::net
