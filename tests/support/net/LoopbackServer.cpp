/*
 * Implements the shared core of the loopback test servers. An accept thread polls the listening
 * socket together with an eventfd that stop() writes to, and gives each accepted descriptor to a
 * worker thread. The worker wraps it in a Channel and calls the derived serve(). Every blocking
 * step here (Channel waits, close, relay, connectTo) polls that stop eventfd as well and is
 * bounded by millisecondsLeft(), which drops to 0 once stop() begins or the lifetime deadline
 * passes. Channels call forget() before closing a descriptor, so stop() only shuts down sockets
 * still open. readHttpMessage builds on Channel::read to take one framed message.
 */
#include "support/net/LoopbackServer.h"

#include "net/Resolver.h"
#include "net/Socket.h"
#include "net/Tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {

using platform::net::BodyFraming;
using platform::net::HttpMessage;

// ---------------------------------------------------------------- ResponseGate

ResponseGate::ResponseGate() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ResponseGate::~ResponseGate() {
    ::close(fd_);
}

// Adds 1 to the eventfd counter, which makes the descriptor readable; waitFor only polls and never
// reads the counter, so a released gate stays open for every later wait.
void ResponseGate::release() {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(fd_, &one, sizeof one);
    (void)ignored;
}

// ---------------------------------------------------------------- Channel

Channel::Channel(int fd, LoopbackServer& server) : fd_(fd), server_(server) {
    // The socket is made non-blocking so that reads and writes return EAGAIN and then wait in
    // wait(), where a stop or the deadline can end them. TCP_NODELAY sends small writes such as a
    // head or a chunk at once instead of holding them back.
    int flags = fcntl(fd_, F_GETFL, 0);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// fd_ is -1 after reset() or close(), which have already forgotten and closed it. Otherwise
// forget() runs before close, so stop() cannot shut down a descriptor number that another socket
// has reused.
Channel::~Channel() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) {
        server_.forget(fd_);
        ::close(fd_);
    }
}

// Returns true only when the socket itself is ready. A stop signal, running out of time, or a poll
// error other than EINTR gives false. After each EINTR the remaining time is taken again, so the
// overall bound holds.
bool Channel::wait(short events) {
    pollfd fds[2] = {{fd_, events, 0}, {server_.stopFd(), POLLIN, 0}};
    for (;;) {
        int left = server_.millisecondsLeft();
        if (left <= 0) return false;
        int ready = ::poll(fds, 2, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents) return false;
        return true;
    }
}

// Drives a non-blocking handshake: WANT_READ or WANT_WRITE waits for the socket and retries. Any
// other error, or a wait that gives up, returns false with the OpenSSL error queue cleared so the
// next call on this thread does not see it. ssl_ stays set on failure, and the destructor frees
// it.
bool Channel::acceptTls(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    platform::net::attachSocket(ssl_, fd_);
    SSL_set_accept_state(ssl_);
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl_);
        if (result == 1) return true;
        int code = SSL_get_error(ssl_, result);
        if (code == SSL_ERROR_WANT_READ && wait(POLLIN)) continue;
        if (code == SSL_ERROR_WANT_WRITE && wait(POLLOUT)) continue;
        ERR_clear_error();
        return false;
    }
}

// The certificate comes from a get0 call and is not owned here, so nothing is freed. The buffer
// starts zeroed, so the result is "" when the subject has no common name; a longer name is cut to
// fit the 256 bytes.
std::string Channel::peerCommonName() const {
    if (!ssl_) return {};
    X509* certificate = SSL_get0_peer_certificate(ssl_);
    if (!certificate) return {};
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
    return name;
}

// With TLS, a close_notify (ZERO_RETURN) gives 0, and so does a WANT_READ whose wait gave up on
// stop or time-out; every other TLS failure gives -1. Without TLS, recv's 0 is the peer's end, and
// EAGAIN waits, returning 0 if the wait gives up.
long Channel::read(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        if (ssl_) {
            ERR_clear_error();
            std::size_t count = 0;
            if (SSL_read_ex(ssl_, buffer, size, &count) == 1) return static_cast<long>(count);
            int code = SSL_get_error(ssl_, 0);
            if (code == SSL_ERROR_WANT_READ && wait(POLLIN)) continue;
            if (code == SSL_ERROR_WANT_WRITE && wait(POLLOUT)) continue;
            ERR_clear_error();
            return code == SSL_ERROR_ZERO_RETURN || code == SSL_ERROR_WANT_READ ? 0 : -1;
        }
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait(POLLIN)) continue;
            return 0;
        }
        return -1;
    }
}

// Loops because send and SSL_write_ex may take only part of the bytes. MSG_NOSIGNAL makes a write
// to a closed peer fail with EPIPE, which returns false, instead of raising SIGPIPE. A TLS write
// can need to read first, so WANT_READ waits for POLLIN.
bool Channel::writeAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (ssl_) {
            ERR_clear_error();
            std::size_t count = 0;
            if (SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &count) == 1) {
                done += count;
                continue;
            }
            int code = SSL_get_error(ssl_, 0);
            if (code == SSL_ERROR_WANT_WRITE && wait(POLLOUT)) continue;
            if (code == SSL_ERROR_WANT_READ && wait(POLLIN)) continue;
            ERR_clear_error();
            return false;
        }
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT)) continue;
        return false;
    }
    return true;
}

// Returns true only when the gate is readable and stop has not been signalled. If both become
// ready in the same poll, stop wins and the held response is not sent.
bool Channel::waitFor(const ResponseGate& gate) {
    pollfd fds[2] = {{gate.fd(), POLLIN, 0}, {server_.stopFd(), POLLIN, 0}};
    for (;;) {
        int left = server_.millisecondsLeft();
        if (left <= 0) return false;
        int ready = ::poll(fds, 2, left);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && fds[0].revents && !fds[1].revents;
    }
}

namespace {

// A length of 0 marks a failed getsockname or getpeername. The address is zero-initialised before
// the call, so bytes the call does not fill compare equal.
sockaddr_storage addressOf(int fd, int (*get)(int, sockaddr*, socklen_t*), socklen_t& length) {
    sockaddr_storage address{};
    length = sizeof address;
    if (get(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) length = 0;
    return address;
}

// Compares raw bytes, so the family, the address and the port must all match. A zero length never
// matches, so a failed lookup on either side cannot pair two sockets.
bool sameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength) {
    return aLength != 0 && aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

// The descriptor of this process's socket connected to fd from the other end, or -1.
int peerInThisProcess(int fd) {
    socklen_t localLength = 0, remoteLength = 0;
    const auto local = addressOf(fd, ::getsockname, localLength);
    const auto remote = addressOf(fd, ::getpeername, remoteLength);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int other = std::atoi(entry.path().filename().c_str());
        struct stat info {};
        if (other == fd || ::fstat(other, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        socklen_t nameLength = 0, peerLength = 0;
        const auto name = addressOf(other, ::getsockname, nameLength);
        const auto peer = addressOf(other, ::getpeername, peerLength);
        if (sameAddress(name, nameLength, remote, remoteLength) &&
            sameAddress(peer, peerLength, local, localLength))
            return other;
    }
    return -1;
}

}  // namespace

bool Channel::waitUntilReadByPeer() {
    // First the peer's kernel has everything (nothing left unacknowledged here), then the peer's
    // reader has taken it. The peer is looked up afresh each time: its descriptor may be closed and
    // its number given to another socket meanwhile.
    while (!server_.stopping() && server_.millisecondsLeft() > 0) {
        int unsent = 0;
        int unread = 0;
        // SIOCOUTQ counts bytes this side sent that are not yet acknowledged. The peer's FIONREAD
        // count of queued, unread bytes is checked only once that count is 0; before then, bytes
        // still in flight would look as if they had been read. The loop spins with yield() and
        // ends only on success, failure, stop or the deadline.
        if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0) return false;
        if (unsent == 0) {
            const int peer = peerInThisProcess(fd_);
            if (peer < 0 || ::ioctl(peer, FIONREAD, &unread) != 0) return false;
            if (unread == 0) return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// SO_LINGER on with a zero timeout makes close() discard unsent data and send RST instead of FIN.
// No TLS close_notify is sent; ssl_ is freed later by the destructor.
void Channel::reset() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    server_.forget(fd_);
    ::close(fd_);
    fd_ = -1;
}

// SSL_shutdown is called once and only sends this side's close_notify; it does not wait for the
// peer's reply, because the drain below reads and discards whatever comes back.
void Channel::close() {
    if (fd_ < 0) return;
    if (ssl_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    // Half-close, then read what the peer still sends until it closes: closing with unread bytes
    // would reset the connection, and the peer could lose what was just written (an alert, a body).
    ::shutdown(fd_, SHUT_WR);
    std::uint8_t sink[4096];
    // The drain is bounded to 64 reads of up to 4096 bytes. Each poll lasts at most 2 s and never
    // runs past the lifetime. It ends early at the peer's end, on an error or on stop.
    for (int rounds = 0; rounds < 64; ++rounds) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {server_.stopFd(), POLLIN, 0}};
        int left = std::min(server_.millisecondsLeft(), 2000);
        if (left <= 0 || ::poll(fds, 2, left) <= 0 || fds[1].revents) break;
        ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
        if (n <= 0) break;
    }
    server_.forget(fd_);
    ::close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------- Reading messages

namespace {

// Reads more bytes into pending; false at the end.
bool readMore(Channel& channel, std::vector<std::uint8_t>& pending) {
    // read's 0 (end, stop, time-out) and -1 (error) both come back here as false, so callers
    // handle every ending the same way.
    std::uint8_t buffer[16384];
    long n = channel.read(buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.insert(pending.end(), buffer, buffer + n);
    return true;
}

}  // namespace

// pending may already hold the next whole message, so the parser is fed before anything is read.
// Only the bytes the parser consumed are erased; the rest stay for the body and for later
// pipelined messages. A parser failure sets *error, while running out of bytes returns nullopt and
// leaves *error untouched.
std::optional<ReadMessage> readHttpMessage(Channel& channel, std::vector<std::uint8_t>& pending,
                                           HttpMessage::Kind kind, std::string_view requestMethod,
                                           std::string* error, const BodyEndSelector& selfDelimited) {
    platform::net::HttpHeadParser parser(kind);
    for (;;) {
        std::size_t taken = parser.feed(pending);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        if (parser.status() == platform::net::HttpHeadParser::Status::Failed) {
            if (error) *error = parser.error();
            return std::nullopt;
        }
        if (parser.status() == platform::net::HttpHeadParser::Status::Complete) break;
        if (!readMore(channel, pending)) return std::nullopt;
    }
    ReadMessage message{parser.takeMessage(), {}};
    // A non-empty BodyEnd replaces HTTP framing. Bytes are read until end(pending) returns a
    // length. For example, if it returns 12, the first 12 bytes of pending become the body and the
    // rest stay pending.
    if (BodyEnd end = selfDelimited ? selfDelimited(message.head) : BodyEnd()) {
        std::optional<std::size_t> length;
        while (!(length = end(pending)))
            if (!readMore(channel, pending)) return std::nullopt;
        message.body.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*length));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*length));
        return message;
    }
    std::string why;
    // The response framing needs the request method because, for example, the response to a HEAD
    // has no body even when it carries a Content-Length.
    auto framing = kind == HttpMessage::Kind::Request
                       ? platform::net::requestFraming(message.head, &why)
                       : platform::net::responseFraming(message.head, requestMethod, &why);
    if (!framing) {
        if (error) *error = why;
        return std::nullopt;
    }
    switch (framing->kind) {
        case BodyFraming::Kind::None:
            break;
        case BodyFraming::Kind::Length:
            while (pending.size() < framing->length)
                if (!readMore(channel, pending)) return std::nullopt;
            message.body.assign(pending.begin(),
                                pending.begin() + static_cast<std::ptrdiff_t>(framing->length));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(framing->length));
            break;
        // The decoder consumes what it can and appends the decoded data to body. Bytes after the
        // final chunk and its trailers stay in pending.
        case BodyFraming::Kind::Chunked: {
            platform::net::ChunkedDecoder decoder;
            for (;;) {
                std::size_t taken = decoder.decode(pending, message.body);
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
                if (decoder.failed()) {
                    if (error) *error = decoder.error();
                    return std::nullopt;
                }
                if (decoder.done()) break;
                if (!readMore(channel, pending)) return std::nullopt;
            }
            break;
        }
        // Everything until read reports an end becomes the body. A stop or time-out ends it the
        // same way as the peer's close.
        case BodyFraming::Kind::UntilClose:
            while (readMore(channel, pending)) {
            }
            message.body = std::move(pending);
            pending.clear();
            break;
    }
    return message;
}

// ---------------------------------------------------------------- LoopbackServer

LoopbackServer::LoopbackServer(Limits limits)
    : limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.lifetime) {
    // The deadline is fixed when the server is constructed, so the lifetime counts from
    // construction, not from start(). stopFd_ is never read, so once written it stays readable and
    // wakes every poll that includes it.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

LoopbackServer::~LoopbackServer() {
    // Derived servers call stop() in their own destructors, before their members go away.
    stop();
    if (stopFd_ >= 0) ::close(stopFd_);
}

// Binding to port 0 lets the kernel choose a port, which getsockname reads back into port_. The
// socket is non-blocking, so a failed accept4 after a readiness report returns an error at once
// and the loop continues. The acceptor thread starts only after port_ is set. bind or listen
// failure throws.
void LoopbackServer::start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Example: with the deadline 90 500 ms ahead the result is 90500; once the deadline has passed,
// the negative difference is clamped to 0.
int LoopbackServer::millisecondsLeft() const {
    if (stopping_) return 0;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The loop ends after maxConnections accepts, on stop, or at the deadline; later clients are left
// in the backlog and never accepted. number is taken before the worker starts, so the first
// connection is 1. The descriptor and its worker are added under mutex_, so stop() sees both
// together.
void LoopbackServer::acceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (!stopping_ && connections_ < limits_.maxConnections) {
        int left = millisecondsLeft();
        if (left <= 0) break;
        int ready = ::poll(fds, 2, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents) break;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int number = ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd, number] {
            Channel channel(fd, *this);
            serve(channel, number);
        });
    }
}

// Addresses are tried in resolver order with a non-blocking connect, waiting until the socket is
// writable. A failed connect moves on to the next address, but a stop, time-out or poll failure
// gives -1 at once. On success the descriptor is taken out with release() and returned.
int LoopbackServer::connectTo(const std::string& host, int port) {
    auto answer = platform::net::Resolver::resolveNow(host, port);
    for (const auto& address : answer.addresses) {
        platform::Error ignored;
        auto fd = platform::net::startConnect(address, &ignored);
        if (!fd) continue;
        pollfd fds[2] = {{fd->get(), POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        int left = millisecondsLeft();
        if (left <= 0 || ::poll(fds, 2, left) <= 0 || fds[1].revents) return -1;
        if (platform::net::connectResult(fd->get()) == 0) return fd->release();
    }
    return -1;
}

// Reads use recv directly on both descriptors, and each chunk is written to the other side with
// writeAll. When one side ends or fails, the other side's write half is shut down and the ended
// side's pollfd is set to -1, which poll ignores. This lets a half-close pass through. The relay
// returns when both sides have ended, on stop, on time-out or when a write fails.
void LoopbackServer::relay(Channel& a, Channel& b) {
    Channel* channels[2] = {&a, &b};
    pollfd fds[3] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    std::uint8_t buffer[16384];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int left = millisecondsLeft();
        if (left <= 0) return;
        int ready = ::poll(fds, 3, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            Channel& other = *channels[1 - i];
            if (n <= 0) {
                ::shutdown(other.fd(), SHUT_WR);  // pass the end on
                fds[i].fd = -1;
                continue;
            }
            if (!other.writeAll(
                    std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n))))
                return;
        }
    }
}

// Removes every entry equal to fd, under the same lock stop() takes to shut descriptors down.
void LoopbackServer::forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(openFds_, fd);
}

// exchange() lets only the first caller proceed; later or concurrent callers return at once
// without waiting for the joins. The acceptor is joined before workers_ is taken, so no worker is
// added afterwards. Shutting down open sockets wakes workers blocked in I/O. The workers are
// joined outside the lock because each Channel destructor calls forget(), which takes mutex_.
void LoopbackServer::stop() {
    if (stopping_.exchange(true)) return;
    std::uint64_t one = 1;
    ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    (void)ignored;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

// ---------------------------------------------------------------- runLoopUntil

bool runLoopUntil(const std::function<bool()>& condition, platform::RunLoop& loop, std::string_view mode) {
    // A guard wakes the loop if the condition never comes, so that a broken test fails, not hangs.
    constexpr auto kGuard = std::chrono::seconds(60);
    // Caps the passes so the loop ends even when each runOnce returns at once and the guard never
    // fires.
    constexpr int kMaxPasses = 2'000'000;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> expired{false};
    // The guard thread waits up to kGuard on the condition variable. If finished is still false by
    // then, it sets expired and wakes the loop so that runOnce returns and the for loop stops.
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, kGuard, [&] { return finished; })) {
            expired = true;
            loop.wakeUp();
        }
    });
    bool met = false;
    for (int pass = 0; pass < kMaxPasses && !expired; ++pass) {
        if ((met = condition())) break;
        loop.runOnce(mode);
    }
    // One last check after giving up, so a condition that became true during the final pass still
    // counts.
    if (!met) met = condition();
    {
        // finished is set under the mutex before notifying, so the guard cannot miss it. The guard
        // is joined because it refers to these locals.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    guard.join();
    return met;
}

}  // namespace testsupport
