/*
 * Wraps one socket descriptor for non-blocking reads and writes, handing them to a TLS session
 * once startTls has given one. Plain socket errors other than would-block and interrupt become
 * ConnectionLost stream errors. The idle pool is a single deque, oldest first, behind one mutex.
 * give appends to it, take removes the newest entry for a key, and closeIdle removes entries by
 * key prefix.
 */
#include "net/Connection.h"

#include "net/NetError.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

namespace platform::net {
namespace {

// Starts at 1 and is shared by every thread; the atomic increment keeps serials distinct.
std::atomic<long> nextSerial{1};

Error lostError(int errnoValue) {
    return streamError(StreamErrorClass::ConnectionLost, "The network connection was lost",
                       posixError(errnoValue));
}

struct Pool {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::unique_ptr<Connection>>> idle;  // oldest first
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

Connection::Connection(UniqueFd fd) : fd_(std::move(fd)), serial_(nextSerial++) {}

Connection::~Connection() = default;

Connection::Io Connection::read(std::span<std::uint8_t> buffer, std::size_t& count, Error* error) {
    count = 0;
    if (tls_) return tls_->read(buffer, count, error);
    for (;;) {
        ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return Io::Done;
        }
        // recv returning 0 is the peer's orderly shutdown, not an error.
        if (n == 0) return Io::Closed;
        // An interrupted call is retried rather than reported.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantRead;
        if (error) *error = lostError(errno);
        return Io::Failed;
    }
}

Connection::Io Connection::write(std::span<const std::uint8_t> bytes, std::size_t& count, Error* error) {
    count = 0;
    if (tls_) {
        Io io = tls_->write(bytes, count, error);
        if (io != Io::Closed) return io;
        if (error) *error = lostError(EPIPE);  // the peer ended the session under a write
        return Io::Failed;
    }
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            count = static_cast<std::size_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantWrite;
        if (error) *error = lostError(errno);
        return Io::Failed;
    }
}

void ConnectionPool::give(const std::string& key, std::unique_ptr<Connection> connection) {
    // Declared before the lock, so it is destroyed after the lock is released, since locals are
    // destroyed in reverse order.
    std::unique_ptr<Connection> dropped;  // closed outside the lock
    std::lock_guard<std::mutex> lock(pool().mutex);
    pool().idle.emplace_back(key, std::move(connection));
    if (pool().idle.size() > kMaxIdle) {
        dropped = std::move(pool().idle.front().second);
        pool().idle.pop_front();
    }
}

std::unique_ptr<Connection> ConnectionPool::take(const std::string& key) {
    std::lock_guard<std::mutex> lock(pool().mutex);
    auto& idle = pool().idle;
    // The search runs from the newest end, so the most recently returned connection of the key is
    // reused first.
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->first != key) continue;
        auto connection = std::move(it->second);
        // std::next(it).base() is the forward iterator to the same element that the reverse
        // iterator it points at.
        idle.erase(std::next(it).base());
        return connection;
    }
    return nullptr;
}

void ConnectionPool::closeIdle(const std::string& prefix) {
    std::deque<std::pair<std::string, std::unique_ptr<Connection>>> closing;
    std::lock_guard<std::mutex> lock(pool().mutex);
    auto& idle = pool().idle;
    for (auto it = idle.begin(); it != idle.end();) {
        // An empty prefix matches every key.
        if (it->first.compare(0, prefix.size(), prefix) == 0) {
            closing.push_back(std::move(*it));
            it = idle.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t ConnectionPool::idleCount() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    return pool().idle.size();
}

}  // namespace platform::net
