// What the loopback test servers share: a listening socket on 127.0.0.1 (port 0: the system picks),
// an accepting poll thread, one thread per connection, and a bounded life. Every wait of a server
// thread ends when the server stops or its lifetime runs out, and a server takes a bounded number of
// connections, so a test that goes wrong fails instead of hanging. LoopbackHttpServer.h and
// LoopbackProxies.h build on it; runLoopUntil() drives a client's run loop against them.
#pragma once

#include "net/HttpParsing.h"
#include "platform/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace testsupport {

class LoopbackServer;

// A point a server thread waits at until the test lets it go (a held response).
class ResponseGate {
public:
    ResponseGate();
    ~ResponseGate();
    ResponseGate(const ResponseGate&) = delete;
    ResponseGate& operator=(const ResponseGate&) = delete;

    void release();
    int fd() const { return fd_; }  // readable once released

private:
    int fd_;
};

// One accepted connection, plain or TLS, read and written with waits bounded by the server's life.
class Channel {
public:
    Channel(int fd, LoopbackServer& server);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The server side of a TLS handshake; false when it failed (the peer is told by an alert).
    bool acceptTls(SSL_CTX* context);
    // The common name of the client's certificate ("" without one).
    std::string peerCommonName() const;

    // Bytes read (> 0), 0 at the peer's end, on stop or time-out, -1 on an error.
    long read(std::uint8_t* buffer, std::size_t size);
    bool writeAll(std::string_view bytes);
    // Waits for the gate; false when the server stopped first.
    bool waitFor(const ResponseGate& gate);
    // Waits until the client at the other end, a socket of this very process, has read everything
    // written so far; false when it is gone, is not in this process, or the server stopped first.
    bool waitUntilReadByPeer();
    // Ends the connection with a reset (RST) instead of a close.
    void reset();
    // Ends the connection in order: TLS close_notify, then a close that lets the peer read first.
    void close();
    int fd() const { return fd_; }

private:
    bool wait(short events);

    int fd_;
    SSL* ssl_ = nullptr;
    LoopbackServer& server_;
};

// An HTTP message read off a channel: its head and its body, unframed.
struct ReadMessage {
    platform::net::HttpMessage head;
    std::vector<std::uint8_t> body;
};
// For a body that delimits itself: given the bytes received so far, the length of the whole body once
// it is in, nullopt while more is needed.
using BodyEnd = std::function<std::optional<std::size_t>(std::span<const std::uint8_t> received)>;
// Picks the bodies read by their own end mark instead of their HTTP framing: an empty BodyEnd for
// the others.
using BodyEndSelector = std::function<BodyEnd(const platform::net::HttpMessage& head)>;

// Reads one request (kind Request) or the response to requestMethod. pending holds bytes read past
// the previous message. nullopt at a clean end or on malformed input (*error says which).
std::optional<ReadMessage> readHttpMessage(Channel& channel, std::vector<std::uint8_t>& pending,
                                           platform::net::HttpMessage::Kind kind,
                                           std::string_view requestMethod, std::string* error,
                                           const BodyEndSelector& selfDelimited = {});

class LoopbackServer {
public:
    struct Limits {
        std::chrono::seconds lifetime{120};  // real time after which every wait gives up
        int maxConnections = 1000;
    };

    virtual ~LoopbackServer();

    int port() const { return port_; }
    // Connections accepted so far.
    int connectionCount() const { return connections_; }
    // Stops accepting, ends every connection and joins the threads; the destructor calls it.
    void stop();

    bool stopping() const { return stopping_; }
    int stopFd() const { return stopFd_; }
    // Milliseconds left of the server's life (0 once over).
    int millisecondsLeft() const;
    // A connection to host (resolved through the resolver, overrides first) and port, or -1.
    int connectTo(const std::string& host, int port);
    // Copies bytes both ways between two connections until both ends are closed.
    void relay(Channel& a, Channel& b);

protected:
    explicit LoopbackServer(Limits limits);
    // Opens the listening socket and starts accepting; call at the end of the derived constructor.
    void start();
    // Serves one connection on its own thread; number counts from 1.
    virtual void serve(Channel& channel, int number) = 0;

private:
    void acceptLoop();

    Limits limits_;
    std::chrono::steady_clock::time_point deadline_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;  // guarded by mutex_
    std::vector<int> openFds_;          // guarded by mutex_; shut down on stop
    friend class Channel;
    void forget(int fd);
};

// Runs loop (the calling thread's) in mode until condition holds; false when it gave up after a
// bounded number of passes. The loop never moves virtual time while it waits on sockets: the servers
// wake it when they record something.
bool runLoopUntil(const std::function<bool()>& condition,
                  platform::RunLoop& loop = platform::RunLoop::current(),
                  std::string_view mode = platform::RunLoop::kDefaultMode);

}  // namespace testsupport
