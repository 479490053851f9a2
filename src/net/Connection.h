// One TCP connection of the client streams, plain or with TLS on it, and the process-wide pool of
// idle connections kept alive between requests. A connection is idle (pooled) only after a
// complete keep-alive exchange, and is taken back only by a stream of the same key.
#pragma once

#include "net/Socket.h"
#include "net/Tls.h"
#include "platform/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::net {

class Connection {
public:
    using Io = TlsSession::Io;

    explicit Connection(UniqueFd fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_.get(); }
    // A number given to each connection the process opens, from 1.
    long serial() const { return serial_; }

    void startTls(std::unique_ptr<TlsSession> session) { tls_ = std::move(session); }
    TlsSession* tls() const { return tls_.get(); }

    // Non-blocking: Done with count > 0, WantRead or WantWrite to wait, Closed at the peer's end,
    // Failed with a stream error.
    Io read(std::span<std::uint8_t> buffer, std::size_t& count, Error* error);
    Io write(std::span<const std::uint8_t> bytes, std::size_t& count, Error* error);
    bool hasPendingBytes() const { return tls_ && tls_->hasPendingBytes(); }

private:
    UniqueFd fd_;
    std::unique_ptr<TlsSession> tls_;
    long serial_;
};

// Idle connections by key. Thread-safe.
class ConnectionPool {
public:
    // Keeps an idle connection; the oldest idle ones are closed beyond kMaxIdle.
    static void give(const std::string& key, std::unique_ptr<Connection> connection);
    // The most recently kept idle connection of key, or nullptr.
    static std::unique_ptr<Connection> take(const std::string& key);
    // Closes the idle connections whose key starts with prefix (every one for "").
    static void closeIdle(const std::string& prefix = {});
    static std::size_t idleCount();

    static constexpr std::size_t kMaxIdle = 32;
};

}  // namespace platform::net
