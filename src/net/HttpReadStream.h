// The client side of one HTTP/1.1 exchange as a read stream: it sends a request message (and a body
// stream when given) to the server, directly or through a proxy (HTTP forwarding, HTTPS through
// CONNECT, SOCKS5 without authentication), over TLS for https, and gives the response body,
// unframed but with its content coding kept, to whoever reads it. The stream runs on a run loop:
// after schedule() and open(), its client hears of bytes, the end, or an error as they happen.
// Kept-alive connections are shared through the ConnectionPool (Connection.h).
#pragma once

#include "net/HttpMessage.h"
#include "net/HttpParsing.h"
#include "net/InputStream.h"
#include "net/Resolver.h"
#include "net/Tls.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {

class Connection;

struct ProxySettings {
    enum class Type { None, Http, Socks5 };
    Type type = Type::None;
    std::string host;
    int port = 0;

    std::string key() const;
};

// The events a client hears, with the platform's stream event numbers.
enum class StreamEvent { HasBytesAvailable = 2, ErrorOccurred = 8, EndEncountered = 16 };

class HttpReadStream : public InputStream, public std::enable_shared_from_this<HttpReadStream> {
public:
    using Client = std::function<void(StreamEvent)>;

    // request: a request message made with HttpMessage::request (an http or https URL). Headers the
    // stream adds when missing: "Host"; "Transfer-Encoding: chunked" for a body of unknown length;
    // "Connection: close" when no persistent connection is attempted. "Proxy-Authorization" goes to
    // the proxy only: with an HTTP proxy and http it stays in the request, through a tunnel it is
    // sent on CONNECT, and it is never sent to an origin server.
    static std::shared_ptr<HttpReadStream> create(HttpMessage request,
                                                  std::unique_ptr<InputStream> body = nullptr);
    ~HttpReadStream() override;

    // --- Settings, before open() ---
    void setTlsSettings(TlsSettings settings) { tls_ = std::move(settings); }
    const TlsSettings& tlsSettings() const { return tls_; }
    void setProxy(ProxySettings proxy) { proxy_ = std::move(proxy); }
    const ProxySettings& proxy() const { return proxy_; }
    // On (the default): the connection may come from, and go back to, the pool of idle connections.
    void setAttemptPersistentConnection(bool attempt) { persistent_ = attempt; }
    // Streams share idle connections only when their ids are equal (and the rest of their key).
    void setPersistentConnectionId(std::optional<long> id) { connectionId_ = id; }
    std::optional<long> persistentConnectionId() const { return connectionId_; }
    // For a peer whose request body delimits itself and whose "Content-Length" is only a placeholder
    // (a framed stream ending with its own end mark): the body stream's end ends what is sent, short
    // of the length or not. The connection is then out of step with HTTP framing, so it never comes
    // from the pool and is closed after the exchange. Off by default: a short body is an error.
    void setBodyEndsItself(bool endsItself) { bodyEndsItself_ = endsItself; }
    bool bodyEndsItself() const { return bodyEndsItself_; }

    // The one callback; runs on the scheduled loop, never inside a call to the stream. The client
    // may read, close or drop the stream inside it.
    void setClient(Client client) { client_ = std::move(client); }

    // The stream works, and calls its client, only while scheduled. Scheduling again moves it.
    void schedule(RunLoop& loop, std::string_view mode = RunLoop::kDefaultMode);
    void unschedule();
    bool isScheduled() const { return loop_ != nullptr; }

    // --- InputStream ---
    bool open() override;
    // The body bytes received so far: the count, 0 at the end, -1 after an error, kWouldBlock when
    // more is on its way.
    long read(std::span<std::uint8_t> buffer) override;
    bool hasBytesAvailable() const override;
    // Stops the exchange. A connection already given back to the pool stays open there.
    void close() override;
    Status status() const override { return status_; }
    std::optional<Error> error() const override { return error_; }

    // --- What the exchange gave ---
    const HttpMessage& request() const { return request_; }
    // The response head, once it is complete (for a refused CONNECT, the proxy's answer).
    const std::optional<HttpMessage>& responseHeader() const { return response_; }
    // Bytes of the request body written to the connection so far.
    std::uint64_t requestBytesWrittenCount() const { return bodyBytesWritten_; }
    // Whether the exchange runs on a connection taken from the pool, and that connection's number.
    bool reusedConnection() const { return reused_; }
    long connectionSerial() const { return connectionSerial_; }

    // Closes idle pooled connections: those of one persistent-connection id, or all.
    static void closeIdleConnections(std::optional<long> persistentConnectionId = std::nullopt);

    struct Passkey {};
    HttpReadStream(Passkey, HttpMessage request, std::unique_ptr<InputStream> body);

private:
    enum class Phase {
        NotOpen,
        Starting,
        Resolving,
        Connecting,
        Socks,
        Tunnel,
        Handshake,
        Exchange,
        Done,
        Failed,
        Closed
    };
    enum class ReadResult { Data, Wait, Eof, Failed };
    enum class Flush { Done, Wait, Failed };

    bool prepare();
    std::string poolKey() const;

    void kick();
    void advance();
    bool step();
    bool start();
    bool stepConnecting();
    bool connected();
    bool stepSocks();
    bool stepTunnel();
    bool stepHandshake();
    bool stepExchange();
    void beginExchange();

    Flush flushOutput();
    bool fillOutput();
    void afterProxy();
    std::size_t socksReplyLength() const;
    ReadResult readSome();
    void consumeInput();
    bool acceptResponseHead(HttpMessage head, bool fromTunnel);
    void takeBody();
    void endOfInput();
    void finishExchange();
    void fail(Error error);
    void releaseResources();

    void updateSource();
    void deliverEvents();
    void notify(StreamEvent event);
    std::size_t bufferedBytes() const { return bodyBuffer_.size() - bodyOffset_; }
    bool backpressured() const;

    // Settings
    HttpMessage request_;
    std::unique_ptr<InputStream> body_;
    TlsSettings tls_;
    ProxySettings proxy_;
    bool persistent_ = true;
    bool bodyEndsItself_ = false;
    std::optional<long> connectionId_;
    Client client_;

    // Scheduling
    RunLoop* loop_ = nullptr;
    std::string mode_;
    std::shared_ptr<FileSource> source_;
    int sourceFd_ = -1;
    short sourceEvents_ = 0;
    bool kickPending_ = false;
    bool advancing_ = false;
    bool again_ = false;
    bool delivering_ = false;

    // What to send
    bool https_ = false;
    std::string host_;  // the origin server
    int port_ = 0;
    std::string connectHost_;  // where the TCP connection goes: the origin or the proxy
    int connectPort_ = 0;
    std::string head_;        // the request head as sent to the server (or forwarding proxy)
    std::string tunnelHead_;  // the CONNECT request, through an HTTP proxy to https
    bool chunkedBody_ = false;
    std::optional<std::uint64_t> declaredBodyLength_;
    bool requestSaysClose_ = false;

    // Connection
    Phase phase_ = Phase::NotOpen;
    Status status_ = Status::NotOpen;
    std::optional<Error> error_;
    std::shared_ptr<Resolver::Lookup> lookup_;
    std::vector<SocketAddress> addresses_;
    std::size_t addressIndex_ = 0;
    std::optional<Error> lastConnectError_;
    UniqueFd connectingFd_;
    std::unique_ptr<Connection> connection_;
    bool reused_ = false;
    long connectionSerial_ = 0;
    int socksStep_ = 0;
    bool wantRead_ = false;         // waiting for the socket to be readable
    bool wantWrite_ = false;        // waiting for the socket to be writable
    std::optional<Error> ioError_;  // the error of the last failed read or write

    // Sending
    std::string output_;
    std::size_t outputOffset_ = 0;
    std::uint64_t pendingBodyBytes_ = 0;  // body bytes inside output_
    bool sending_ = false;
    bool bodyDone_ = false;
    std::uint64_t bodyBytesRead_ = 0;
    std::uint64_t bodyBytesWritten_ = 0;
    bool sendFailed_ = false;  // a write failed: the answer, if one came, still counts

    // Receiving
    std::vector<std::uint8_t> input_;
    HttpHeadParser parser_{HttpMessage::Kind::Response};
    std::optional<HttpMessage> response_;
    BodyFraming framing_;
    ChunkedDecoder chunked_;
    std::uint64_t bodyRemaining_ = 0;
    bool bodyComplete_ = false;
    bool reusable_ = false;
    std::vector<std::uint8_t> bodyBuffer_;
    std::size_t bodyOffset_ = 0;

    // Events
    bool signalBytes_ = false;
    bool readDuringCallback_ = false;
    bool errorDelivered_ = false;
    bool endDelivered_ = false;
};

}  // namespace platform::net
