// Sockets as the network layer uses them: an owned descriptor, an IPv4 or IPv6 address with its
// port, and a non-blocking TCP connect. Name lookup is in Resolver.h, TLS in Tls.h.
#pragma once

#include "platform/Error.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// A file descriptor closed when its owner goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// An IPv4 or IPv6 socket address.
class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(const sockaddr* address, socklen_t length);

    // A numeric address ("127.0.0.1", "::1", with no brackets) and a port; nullopt for anything else.
    static std::optional<SocketAddress> fromNumeric(std::string_view address, int port);
    // The loopback address of IPv4 with a port.
    static SocketAddress loopback(int port);

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }
    int family() const { return storage_.ss_family; }
    int port() const;
    void setPort(int port);
    // "127.0.0.1" or "::1" (no port, no brackets).
    std::string addressText() const;
    // Raw address bytes (4 or 16) in network order.
    std::string addressBytes() const;

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

// Whether text is a numeric IPv4 or IPv6 address.
bool isNumericAddress(std::string_view text);

void setNonBlocking(int fd);

// Starts a TCP connection without waiting: a descriptor whose connect is under way (or done), or an
// error. Completion shows as POLLOUT; connectResult() then tells how it went.
std::optional<UniqueFd> startConnect(const SocketAddress& address, Error* error);
// 0 when the connection started by startConnect is up, else the errno of its failure.
int connectResult(int fd);

}  // namespace platform::net
