/*
 * Runs one HTTP/1.x request and receives its response without blocking, driven by a run loop.
 * `open` calls `prepare` to build the serialized head, then `advance` repeatedly calls `step`,
 * which moves `phase_` forward: Starting takes a pooled connection when one matches, or else goes
 * through Resolving, Connecting, an optional SOCKS or CONNECT stage, Handshake for https, then
 * Exchange and Done. Each blocked step records `wantRead_` or `wantWrite_`, and `updateSource`
 * turns those into a file-descriptor source whose callback calls `advance` again. Response body
 * bytes collect in `bodyBuffer_`; `read` drains it. `deliverEvents` reports bytes, error and end
 * to the client in that order.
 */
#include "net/HttpReadStream.h"

#include "net/Connection.h"
#include "net/NetError.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform::net {
namespace {

// Bytes requested from the connection per `readSome` call.
constexpr std::size_t kReadChunk = 64 * 1024;
// Upper bound on request-body bytes read from `body_` per `fillOutput` call, and so per chunk of a
// chunked body.
constexpr std::size_t kBodyChunk = 64 * 1024;
// Received body bytes kept for the client before the socket is left unread.
constexpr std::size_t kMaxBuffered = 512 * 1024;

// Turns the reply field of a SOCKS answer into text for the error message; codes outside 1 to 8
// give "unknown reply".
const char* socksReplyText(int code) {
    switch (code) {
        case 1:
            return "general failure";
        case 2:
            return "connection not allowed by its rules";
        case 3:
            return "network unreachable";
        case 4:
            return "host unreachable";
        case 5:
            return "connection refused";
        case 6:
            return "time to live expired";
        case 7:
            return "command not supported";
        case 8:
            return "address type not supported";
        default:
            return "unknown reply";
    }
}

Error proxyError(std::string description, std::optional<Error> underlying = std::nullopt) {
    return streamError(StreamErrorClass::Proxy, std::move(description), std::move(underlying));
}

Error protocolError(std::string description) {
    return streamError(StreamErrorClass::Protocol, std::move(description));
}

// A single buffer per thread, shared by `readSome` and `fillOutput`. Each copies what it read into
// `input_` or `output_` before returning, so neither leaves data in it.
std::vector<std::uint8_t>& scratchBuffer() {
    thread_local std::vector<std::uint8_t> buffer(std::max(kReadChunk, kBodyChunk));
    return buffer;
}

}  // namespace

// The key goes into `poolKey`, so connections made directly, through an HTTP proxy or through a
// SOCKS proxy are never mixed. The host is lowercased so case does not split the pool.
std::string ProxySettings::key() const {
    switch (type) {
        case Type::None:
            return "direct";
        case Type::Http:
            return "http-proxy:" + asciiLowercase(host) + ":" + std::to_string(port);
        case Type::Socks5:
            return "socks5:" + asciiLowercase(host) + ":" + std::to_string(port);
    }
    return "direct";
}

std::shared_ptr<HttpReadStream> HttpReadStream::create(HttpMessage request,
                                                       std::unique_ptr<InputStream> body) {
    // The stream must be owned by a `shared_ptr`, because `kick`, `advance` and the loop callbacks
    // use `weak_from_this` and `shared_from_this`.
    return std::make_shared<HttpReadStream>(Passkey{}, std::move(request), std::move(body));
}

HttpReadStream::HttpReadStream(Passkey, HttpMessage request, std::unique_ptr<InputStream> body)
    : request_(std::move(request)), body_(std::move(body)) {}

HttpReadStream::~HttpReadStream() {
    // Cancels an outstanding lookup, drops sockets and the run-loop source, and closes the request
    // body, as `close` and `fail` do.
    releaseResources();
}

void HttpReadStream::closeIdleConnections(std::optional<long> persistentConnectionId) {
    // The prefix matches the first component of `poolKey`, e.g. "7|" for persistent connection id
    // 7. Without an id, an empty prefix is passed.
    ConnectionPool::closeIdle(persistentConnectionId ? std::to_string(*persistentConnectionId) + "|"
                                                     : std::string());
}

// ---------------------------------------------------------------- Setting up

bool HttpReadStream::prepare() {
    const auto& url = request_.url();
    std::string scheme = url ? asciiLowercase(url->scheme()) : std::string();
    // A parsed request may have a relative URL with no host; only absolute http and https URLs can
    // be connected to.
    if (!request_.isRequest() || !url || (scheme != "http" && scheme != "https") || url->host().empty()) {
        fail(protocolError("The request has no http or https URL"));
        return false;
    }
    https_ = scheme == "https";
    host_ = url->host();
    port_ = url->effectivePort();
    // Proxy settings without a host or with a non-positive port are treated as a direct
    // connection.
    if (proxy_.type == ProxySettings::Type::None || proxy_.host.empty() || proxy_.port <= 0) proxy_ = {};
    bool viaProxy = proxy_.type != ProxySettings::Type::None;
    connectHost_ = viaProxy ? proxy_.host : host_;
    connectPort_ = viaProxy ? proxy_.port : port_;
    // Only plain http through an HTTP proxy is forwarded with an absolute target. https through
    // that proxy uses a CONNECT tunnel instead.
    bool forwarding = proxy_.type == ProxySettings::Type::Http && !https_;

    // The head as sent: "Host" first, then the caller's fields in their order.
    HttpMessage head = *HttpMessage::request(request_.method(), *url, request_.version());
    auto host = request_.headerField("Host");
    head.setHeaderField("Host", host ? *host : url->hostHeader());
    for (const auto& field : request_.headerFields())
        if (!equalsIgnoringCase(field.name, "Host")) head.addHeaderField(field.name, field.value);
    // The value is kept before it is removed from the head, because a tunnel sends it in the
    // CONNECT request instead.
    auto proxyAuthorization = request_.headerField("Proxy-Authorization");
    if (!forwarding) head.removeHeaderField("Proxy-Authorization");

    // This flag forces a non-persistent connection and "Connection: close". `fillOutput` also lets
    // such a body end before its Content-Length.
    if (bodyEndsItself_) {
        persistent_ = false;
        head.setHeaderField("Connection", "close");
    }
    // A caller's own Connection field is left as given. Otherwise "close" is added for
    // non-persistent requests, and "keep-alive" for persistent HTTP/1.0, which would close by
    // default.
    if (!head.headerField("Connection")) {
        if (!persistent_)
            head.setHeaderField("Connection", "close");
        else if (head.isVersion10())
            head.setHeaderField("Connection", "keep-alive");
    }
    // Recorded so `acceptResponseHead` never pools a connection whose request asked to close it.
    requestSaysClose_ = head.headerFieldHasToken("Connection", "close");

    if (body_) {
        // A declared length is trusted for sending: `fillOutput` reads no further than it and
        // fails if the body ends short.
        if (auto length = head.headerField("Content-Length")) {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
            if (ec != std::errc() || end != length->data() + length->size()) {
                fail(protocolError("The request's Content-Length is not a number: " + *length));
                return false;
            }
            declaredBodyLength_ = value;
        } else if (head.headerField("Transfer-Encoding")) {
            chunkedBody_ = head.headerFieldHasToken("Transfer-Encoding", "chunked");
        } else if (!head.isVersion10()) {
            head.setHeaderField("Transfer-Encoding", "chunked");
            chunkedBody_ = true;
        } else {
            fail(protocolError("A request body of unknown length needs HTTP/1.1"));
            return false;
        }
    }

    std::string target = url->requestTarget();
    if (forwarding) target = scheme + "://" + url->hostHeader() + target;
    head_ = head.serializeHead(target);

    if (proxy_.type == ProxySettings::Type::Http && https_) {
        // Builds the authority of the CONNECT request; an IPv6 host is bracketed, giving e.g.
        // "[::1]:443".
        std::string authority = (url->hostIsIpv6() ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
        tunnelHead_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        // This head is assembled by hand rather than through `HttpMessage`, so the value is
        // checked for CR, LF and NUL before being written.
        if (proxyAuthorization && HttpMessage::isAcceptableFieldValue(*proxyAuthorization))
            tunnelHead_ += "Proxy-Authorization: " + *proxyAuthorization + "\r\n";
        tunnelHead_ += "\r\n";
    }
    return true;
}

std::string HttpReadStream::poolKey() const {
    // A pooled connection is reused only when every component matches: the connection id (or "-"),
    // the scheme, the lowercased host, the port, the proxy key, and for https the TLS settings
    // key.
    return (connectionId_ ? std::to_string(*connectionId_) : std::string("-")) + "|" +
           (https_ ? "https" : "http") + "|" + asciiLowercase(host_) + "|" + std::to_string(port_) + "|" +
           proxy_.key() + "|" + (https_ ? tls_.key() : std::string());
}

// ---------------------------------------------------------------- Public operations

void HttpReadStream::schedule(RunLoop& loop, std::string_view mode) {
    // The old source belongs to the previous loop and mode, so it is dropped, and `kickPending_`
    // is cleared so `kick` posts on the new loop.
    if (source_) source_->invalidate();
    source_.reset();
    sourceFd_ = -1;
    loop_ = &loop;
    mode_ = std::string(mode);
    kickPending_ = false;
    kick();
}

void HttpReadStream::unschedule() {
    if (source_) source_->invalidate();
    source_.reset();
    sourceFd_ = -1;
    // With `loop_` null, `kick`, `advance` and `updateSource` do nothing until `schedule` is
    // called again.
    loop_ = nullptr;
}

bool HttpReadStream::open() {
    // A stream opens only once; a second `open`, or one after a failure, returns false.
    if (phase_ != Phase::NotOpen) return false;
    status_ = Status::Opening;
    if (!prepare()) {
        errorDelivered_ = true;  // told by the answer of open(), not by an event
        return false;
    }
    phase_ = Phase::Starting;
    kick();
    return true;
}

long HttpReadStream::read(std::span<std::uint8_t> buffer) {
    // A body cut short still hands over what came of it before the error.
    if ((status_ == Status::Error && bufferedBytes() == 0) || status_ == Status::Closed ||
        status_ == Status::NotOpen)
        return -1;
    std::size_t available = bufferedBytes();
    if (available == 0) {
        // An empty buffer means end of stream only after the body is complete and the exchange
        // finished; until then the caller is told to wait.
        if (!bodyComplete_ || phase_ != Phase::Done) return kWouldBlock;
        status_ = Status::AtEnd;
        return 0;
    }
    bool wasFull = backpressured();
    std::size_t count = std::min(available, buffer.size());
    std::memcpy(buffer.data(), bodyBuffer_.data() + bodyOffset_, count);
    bodyOffset_ += count;
    // A fully drained buffer is reset. Otherwise the consumed prefix is erased once it passes
    // `kMaxBuffered`, so read bytes do not pile up in front of unread ones.
    if (bodyOffset_ == bodyBuffer_.size()) {
        bodyBuffer_.clear();
        bodyOffset_ = 0;
    } else if (bodyOffset_ > kMaxBuffered) {
        bodyBuffer_.erase(bodyBuffer_.begin(),
                          bodyBuffer_.begin() + static_cast<std::ptrdiff_t>(bodyOffset_));
        bodyOffset_ = 0;
    }
    // Tells `deliverEvents` that the client read during its callback, so it is signalled again if
    // bytes remain.
    readDuringCallback_ = true;
    if (status_ == Status::Open) status_ = Status::Reading;
    // Reading from the socket stopped at the `kMaxBuffered` limit; once the client drains below
    // it, a kick resumes `stepExchange`.
    if (wasFull && !backpressured()) kick();
    return static_cast<long>(count);
}

bool HttpReadStream::hasBytesAvailable() const {
    return bufferedBytes() > 0;
}

void HttpReadStream::close() {
    // Closing twice is harmless; after the first call `read` returns -1.
    if (status_ == Status::Closed) return;
    phase_ = Phase::Closed;
    status_ = Status::Closed;
    releaseResources();
}

void HttpReadStream::releaseResources() {
    // Shared teardown for `close`, `fail` and the destructor. Each member is reset, so calling it
    // again is harmless.
    if (lookup_) lookup_->cancel();
    lookup_.reset();
    connectingFd_.reset();
    connection_.reset();
    if (source_) source_->invalidate();
    source_.reset();
    sourceFd_ = -1;
    if (body_) body_->close();
}

// ---------------------------------------------------------------- The run-loop machinery

void HttpReadStream::kick() {
    // At most one deferred `advance` is queued at a time. The weak pointer lets a stream released
    // before the callback runs be skipped rather than kept alive.
    if (!loop_ || kickPending_) return;
    kickPending_ = true;
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    loop_->perform(
        [weak] {
            if (auto self = weak.lock()) {
                self->kickPending_ = false;
                self->advance();
            }
        },
        mode_);
}

void HttpReadStream::advance() {
    if (!loop_) return;
    // A nested call from a callback only sets `again_`, and the running loop repeats its stepping
    // so no progress is lost.
    if (advancing_) {
        again_ = true;
        return;
    }
    auto self = shared_from_this();  // the client may drop the stream inside its callback
    advancing_ = true;
    do {
        again_ = false;
        // Interests are recomputed on each pass, so only what the last blocked step asked for
        // reaches `updateSource`.
        wantRead_ = wantWrite_ = false;
        while (step()) {
        }
    } while (again_);
    advancing_ = false;
    updateSource();
    deliverEvents();
}

void HttpReadStream::updateSource() {
    // Before a connection exists, the socket still connecting is watched.
    int fd = connection_ ? connection_->fd() : connectingFd_.get();
    short events = static_cast<short>((wantRead_ ? POLLIN : 0) | (wantWrite_ ? POLLOUT : 0));
    bool active = loop_ != nullptr && fd >= 0 && events != 0 && phase_ != Phase::Done &&
                  phase_ != Phase::Failed && phase_ != Phase::Closed;
    // An unchanged source is kept. Any change of fd or events replaces it, and an inactive stream
    // ends with no source.
    if (active && source_ && source_->isValid() && sourceFd_ == fd && sourceEvents_ == events) return;
    if (source_) source_->invalidate();
    source_.reset();
    sourceFd_ = -1;
    sourceEvents_ = 0;
    if (!active) return;
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    source_ = loop_->addFileDescriptor(
        fd, events,
        [weak](short) {
            if (auto self = weak.lock()) self->advance();
        },
        mode_);
    sourceFd_ = fd;
    sourceEvents_ = events;
}

void HttpReadStream::deliverEvents() {
    // Guards against a client callback that re-enters through `advance`, so events are never
    // delivered out of order.
    if (delivering_) return;
    auto self = shared_from_this();
    delivering_ = true;
    while (client_ && loop_ && status_ != Status::Closed) {
        // The bytes of a body cut short go first: the error says only that no more come.
        if (error_ && !(signalBytes_ && bufferedBytes() > 0)) {
            if (errorDelivered_) break;
            errorDelivered_ = true;
            notify(StreamEvent::ErrorOccurred);
            continue;
        }
        if (signalBytes_ && bufferedBytes() > 0) {
            signalBytes_ = false;
            readDuringCallback_ = false;
            notify(StreamEvent::HasBytesAvailable);
            // A client that read part of the bytes hears again of the rest.
            if (readDuringCallback_ && bufferedBytes() > 0) signalBytes_ = true;
            continue;
        }
        // End is reported once, only after the exchange is Done and the client drained every
        // buffered byte.
        if (phase_ == Phase::Done && bufferedBytes() == 0 && !endDelivered_) {
            endDelivered_ = true;
            status_ = Status::AtEnd;
            notify(StreamEvent::EndEncountered);
            continue;
        }
        break;
    }
    delivering_ = false;
}

void HttpReadStream::notify(StreamEvent event) {
    // Calling a copy keeps the callable alive even if the client replaces `client_` during the
    // call.
    Client client = client_;  // the client may replace or clear itself while it runs
    client(event);
}

// At or above this fill level, `stepExchange` stops reading the socket.
bool HttpReadStream::backpressured() const {
    return bufferedBytes() >= kMaxBuffered;
}

// ---------------------------------------------------------------- Phases

bool HttpReadStream::step() {
    // Returns true when the phase moved on or has more to do at once, and false when it must wait
    // for the socket, the resolver or the body.
    switch (phase_) {
        case Phase::Starting:
            return start();
        case Phase::Connecting:
            return stepConnecting();
        case Phase::Socks:
            return stepSocks();
        case Phase::Tunnel:
            return stepTunnel();
        case Phase::Handshake:
            return stepHandshake();
        case Phase::Exchange:
            return stepExchange();
        default:
            return false;
    }
}

bool HttpReadStream::start() {
    // A pooled connection skips resolving, connecting, proxy setup and TLS, and the request head
    // goes out at once.
    if (persistent_) {
        if (auto pooled = ConnectionPool::take(poolKey())) {
            connection_ = std::move(pooled);
            reused_ = true;
            connectionSerial_ = connection_->serial();
            beginExchange();
            return true;
        }
    }
    phase_ = Phase::Resolving;
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    lookup_ = Resolver::resolve(connectHost_, connectPort_, *loop_, mode_, [weak](Resolver::Answer answer) {
        auto self = weak.lock();
        // A callback arriving after the stream moved on, for example after close or failure, is
        // ignored.
        if (!self || self->phase_ != Phase::Resolving) return;
        self->lookup_.reset();
        if (answer.error) {
            self->fail(*answer.error);
        } else {
            self->addresses_ = std::move(answer.addresses);
            self->phase_ = Phase::Connecting;
        }
        self->advance();
    });
    // False, because stepping resumes only from the resolver callback.
    return false;
}

bool HttpReadStream::stepConnecting() {
    // Addresses are tried in resolver order. Each failure, immediate or reported once the socket
    // is writable, moves on to the next, and the last error is attached when all fail.
    for (;;) {
        if (!connectingFd_.valid()) {
            if (addressIndex_ >= addresses_.size()) {
                fail(streamError(
                    StreamErrorClass::Refused,
                    "Could not connect to " + connectHost_ + " on port " + std::to_string(connectPort_),
                    lastConnectError_));
                return true;
            }
            Error error;
            auto fd = startConnect(addresses_[addressIndex_++], &error);
            if (!fd) {
                lastConnectError_ = error;
                continue;
            }
            connectingFd_ = std::move(*fd);
        }
        pollfd ready{connectingFd_.get(), POLLOUT, 0};
        // A zero-timeout poll checks whether the nonblocking connect has finished; if not, the
        // step waits for writability.
        if (::poll(&ready, 1, 0) <= 0) {
            wantWrite_ = true;
            return false;
        }
        if (int result = connectResult(connectingFd_.get()); result != 0) {
            lastConnectError_ =
                posixError(result, "connect to " + addresses_[addressIndex_ - 1].addressText());
            connectingFd_.reset();
            continue;
        }
        connection_ = std::make_unique<Connection>(std::move(connectingFd_));
        connectionSerial_ = connection_->serial();
        return connected();
    }
}

bool HttpReadStream::connected() {
    // Clears anything left from an earlier stage before the proxy greeting or the request is
    // queued.
    output_.clear();
    outputOffset_ = 0;
    if (proxy_.type == ProxySettings::Type::Socks5) {
        phase_ = Phase::Socks;
        socksStep_ = 0;
        output_ = std::string("\x05\x01\x00", 3);  // version 5, one method: no authentication
        return true;
    }
    // The CONNECT head prepared in `prepare` is sent first, and the TLS handshake then runs inside
    // the tunnel.
    if (proxy_.type == ProxySettings::Type::Http && https_) {
        phase_ = Phase::Tunnel;
        output_ = tunnelHead_;
        return true;
    }
    afterProxy();
    return true;
}

void HttpReadStream::afterProxy() {
    if (https_)
        phase_ = Phase::Handshake;
    else
        beginExchange();
}

std::size_t HttpReadStream::socksReplyLength() const {
    // Five bytes are needed to see the address type and, for a name, its length. The reply is 4
    // header bytes, the address (4 bytes for type 1, 16 for type 4, a length byte plus the name
    // for type 3) and 2 port bytes. A name of 11 bytes gives 4 + 1 + 11 + 2 = 18.
    if (input_.size() < 5) return 5;
    switch (input_[3]) {
        case 1:
            return 4 + 4 + 2;
        case 4:
            return 4 + 16 + 2;
        case 3:
            return 4 + 1 + input_[4] + 2;
        default:
            return 5;
    }
}

bool HttpReadStream::stepSocks() {
    Flush flush = flushOutput();
    if (flush == Flush::Failed) {
        fail(proxyError("The connection to the SOCKS proxy was lost", ioError_));
        return true;
    }
    if (flush == Flush::Wait) return false;
    // The answer to the greeting is 2 bytes: the version and the chosen method.
    std::size_t needed = socksStep_ == 0 ? 2 : socksReplyLength();
    while (input_.size() < needed) {
        ReadResult result = readSome();
        if (result == ReadResult::Wait) return false;
        if (result != ReadResult::Data) {
            fail(proxyError("The SOCKS proxy ended the connection", ioError_));
            return true;
        }
        // The needed length depends on the bytes read, so it is recomputed after each read.
        needed = socksStep_ == 0 ? 2 : socksReplyLength();
    }
    if (socksStep_ == 0) {
        if (input_[0] != 5 || input_[1] != 0) {
            fail(proxyError(input_[0] != 5
                                ? "The proxy does not speak SOCKS version 5"
                                : "The SOCKS proxy wants an authentication that is not supported"));
            return true;
        }
        // The greeting answer is consumed; nothing else should follow it until the connect request
        // is answered.
        input_.erase(input_.begin(), input_.begin() + 2);
        // Names go to the proxy as names, so that it resolves them; numeric hosts as addresses.
        std::string request("\x05\x01\x00", 3);
        if (auto numeric = SocketAddress::fromNumeric(host_, port_)) {
            // The address type matches what `socksReplyLength` expects back: `\x01` with 4 bytes
            // for IPv4, `\x04` with 16 for IPv6.
            request += numeric->family() == AF_INET ? '\x01' : '\x04';
            request += numeric->addressBytes();
        } else {
            // The name's length travels in one byte, so longer names cannot be sent.
            if (host_.size() > 255) {
                fail(proxyError("The host name is too long for a SOCKS proxy"));
                return true;
            }
            request += '\x03';
            request += static_cast<char>(host_.size());
            request += host_;
        }
        // The port goes in network order, high byte first: 443 is sent as 0x01, 0xbb.
        request += static_cast<char>((port_ >> 8) & 0xff);
        request += static_cast<char>(port_ & 0xff);
        output_ = request;
        outputOffset_ = 0;
        socksStep_ = 1;
        // Returning true makes `advance` step again, which flushes the connect request and waits
        // for its reply.
        return true;
    }
    int type = input_[3];
    // Only address types 1, 3 and 4 were sized by `socksReplyLength`; any other type is refused
    // here.
    if (input_[0] != 5 || (type != 1 && type != 3 && type != 4)) {
        fail(proxyError("The SOCKS proxy's answer is malformed"));
        return true;
    }
    if (input_[1] != 0) {
        fail(proxyError(std::string("The SOCKS proxy could not reach the server: ") +
                        socksReplyText(input_[1])));
        return true;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(needed));
    // The proxy answers before the HTTP request goes out, so any extra byte here cannot belong to
    // the server's response.
    if (!input_.empty()) {
        fail(proxyError("The SOCKS proxy sent bytes before the request"));
        return true;
    }
    afterProxy();
    return true;
}

bool HttpReadStream::stepTunnel() {
    Flush flush = flushOutput();
    if (flush == Flush::Failed) {
        fail(proxyError("The connection to the proxy was lost", ioError_));
        return true;
    }
    if (flush == Flush::Wait) return false;
    // Bytes already in `input_` are fed first; reading happens only when the parser still needs
    // more.
    while (parser_.status() == HttpHeadParser::Status::NeedMore) {
        if (!input_.empty()) {
            std::size_t taken = parser_.feed(input_);
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
            continue;
        }
        ReadResult result = readSome();
        if (result == ReadResult::Wait) return false;
        if (result != ReadResult::Data) {
            fail(proxyError("The proxy ended the connection before answering CONNECT", ioError_));
            return true;
        }
    }
    if (parser_.status() == HttpHeadParser::Status::Failed) {
        fail(proxyError("The proxy's answer to CONNECT is not HTTP: " + parser_.error()));
        return true;
    }
    HttpMessage answer = parser_.takeMessage();
    int code = answer.statusCode();
    // An interim answer is dropped, and the parser keeps its byte count for the final one.
    if (code >= 100 && code < 200) {  // an interim answer; the real one follows
        parser_.continueAfterInterim();
        return true;
    }
    // Readies the parser for the response that later comes through the tunnel.
    parser_.reset();
    if (code >= 200 && code < 300) {
        // The server's bytes must not arrive before TLS starts; anything after the 2xx head is
        // refused.
        if (!input_.empty()) {
            fail(proxyError("The proxy sent bytes after opening the tunnel"));
            return true;
        }
        afterProxy();
        return true;
    }
    // The proxy refused the tunnel: its answer (a 407 with its challenge) is this stream's response.
    phase_ = Phase::Exchange;
    // With `sending_` false and `bodyDone_` true, neither the request head nor any body is written
    // on this connection.
    sending_ = false;
    bodyDone_ = true;
    // Framing is judged as for a CONNECT answer, and the connection is never pooled.
    if (acceptResponseHead(std::move(answer), true)) {
        reusable_ = false;
        takeBody();
    }
    return true;
}

bool HttpReadStream::stepHandshake() {
    Error error;
    // The TLS session is created once and kept on the connection; later calls only continue the
    // handshake.
    if (!connection_->tls()) {
        auto session = TlsSession::create(connection_->fd(), host_, tls_, &error);
        if (!session) {
            fail(error);
            return true;
        }
        connection_->startTls(std::move(session));
    }
    // The handshake is nonblocking: a want-read or want-write result is recorded for
    // `updateSource`, and the step waits.
    switch (connection_->tls()->handshake(&error)) {
        case TlsSession::Io::Done:
            beginExchange();
            return true;
        case TlsSession::Io::WantRead:
            wantRead_ = true;
            return false;
        case TlsSession::Io::WantWrite:
            wantWrite_ = true;
            return false;
        default:
            fail(error);
            return true;
    }
}

void HttpReadStream::beginExchange() {
    phase_ = Phase::Exchange;
    // The serialized head goes out first, and `fillOutput` follows it with body chunks.
    output_ = head_;
    outputOffset_ = 0;
    sending_ = true;
}

bool HttpReadStream::stepExchange() {
    while (sending_) {
        // When the output buffer is fully written, the body bytes it carried count as written, and
        // the buffer is refilled with the next chunk.
        if (outputOffset_ >= output_.size()) {
            bodyBytesWritten_ += pendingBodyBytes_;
            pendingBodyBytes_ = 0;
            if (!fillOutput()) break;
        }
        Flush flush = flushOutput();
        if (flush == Flush::Wait) break;
        // A failed write is not an error yet: the connection is marked unreusable and the response
        // is still read.
        if (flush == Flush::Failed) {
            // The server may have answered and closed: read what it sent before giving up.
            sending_ = false;
            sendFailed_ = true;
            reusable_ = false;
        }
    }
    // `fillOutput` may have failed the stream, and then there is nothing left to read.
    if (phase_ != Phase::Exchange) return true;
    // Bytes already in `input_` are delivered before more are read.
    if (response_ && !bodyComplete_) takeBody();
    // Reading stops while the client's buffer is full; `read` kicks the stream once it drains.
    while (phase_ == Phase::Exchange && !bodyComplete_ && !backpressured()) {
        ReadResult result = readSome();
        if (result == ReadResult::Data) {
            consumeInput();
        } else if (result == ReadResult::Eof) {
            endOfInput();
            break;
        } else if (result == ReadResult::Failed) {
            fail(*ioError_);
            break;
        } else {
            break;
        }
    }
    // The exchange finishes only after the whole response arrived and sending ended, whether it
    // completed or was stopped.
    if (phase_ == Phase::Exchange && bodyComplete_ && !sending_) finishExchange();
    return phase_ != Phase::Exchange;
}

HttpReadStream::Flush HttpReadStream::flushOutput() {
    while (outputOffset_ < output_.size()) {
        std::size_t count = 0;
        Error error;
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(output_.data()), output_.size())
                         .subspan(outputOffset_);
        // A TLS connection may need to read in order to write, so either interest can come back.
        switch (connection_->write(bytes, count, &error)) {
            case Connection::Io::Done:
                outputOffset_ += count;
                break;
            case Connection::Io::WantWrite:
                wantWrite_ = true;
                return Flush::Wait;
            case Connection::Io::WantRead:
                wantRead_ = true;
                return Flush::Wait;
            default:
                ioError_ = error;
                return Flush::Failed;
        }
    }
    return Flush::Done;
}

bool HttpReadStream::fillOutput() {
    output_.clear();
    outputOffset_ = 0;
    // With no body, or once the body is done, sending ends and `stepExchange` leaves its send
    // loop.
    if (!body_ || bodyDone_) {
        sending_ = false;
        return false;
    }
    // The request body is opened lazily, on the first refill after the head is sent.
    if (body_->status() == InputStream::Status::NotOpen && !body_->open()) {
        fail(body_->error() ? *body_->error() : protocolError("The request body cannot be read"));
        return false;
    }
    std::size_t want = kBodyChunk;
    // Reads never go past the declared length: with 100000 declared and 65536 sent, the next read
    // asks for 34464 bytes.
    if (declaredBodyLength_)
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *declaredBodyLength_ - bodyBytesRead_));
    long count = 0;
    auto& buffer = scratchBuffer();
    if (want > 0) count = body_->read(std::span(buffer.data(), want));
    // If the body cannot say when it becomes readable, a kick polls it again on the next loop
    // turn.
    if (count == InputStream::kWouldBlock) {
        // A body still being written: wait for its writer rather than spin the loop.
        std::weak_ptr<HttpReadStream> weak = weak_from_this();
        const bool told = loop_ && body_->notifyWhenReadable(*loop_, mode_, [weak] {
            if (auto self = weak.lock()) self->advance();
        });
        if (!told) kick();
        return false;
    }
    if (count < 0) {
        fail(body_->error() ? *body_->error() : protocolError("The request body cannot be read"));
        return false;
    }
    if (count == 0) {
        // A body that ends short of its declared length is an error unless `bodyEndsItself_` is
        // set.
        if (declaredBodyLength_ && bodyBytesRead_ < *declaredBodyLength_ && !bodyEndsItself_) {
            fail(protocolError("The request body is shorter than its Content-Length"));
            return false;
        }
        bodyDone_ = true;
        body_->close();
        if (!chunkedBody_) {
            sending_ = false;
            return false;
        }
        // The last chunk, a zero size with no trailers, ends a chunked body.
        output_ = "0\r\n\r\n";
        return true;
    }
    auto n = static_cast<std::size_t>(count);
    bodyBytesRead_ += n;
    pendingBodyBytes_ = n;
    // Each read becomes one chunk: 26 bytes are sent as "1a\r\n", the data, then "\r\n".
    if (chunkedBody_) output_ = chunkHeader(n);
    output_.append(reinterpret_cast<const char*>(buffer.data()), n);
    if (chunkedBody_) output_ += "\r\n";
    // Reaching the declared length ends the body without waiting for a read that returns 0.
    if (declaredBodyLength_ && bodyBytesRead_ == *declaredBodyLength_) {
        bodyDone_ = true;
        body_->close();
    }
    return true;
}

HttpReadStream::ReadResult HttpReadStream::readSome() {
    auto& buffer = scratchBuffer();
    std::size_t count = 0;
    Error error;
    switch (connection_->read(std::span(buffer.data(), kReadChunk), count, &error)) {
        case Connection::Io::Done:
            // Read bytes are appended to `input_`, where the parser and `takeBody` consume them
            // from the front.
            input_.insert(input_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
            return ReadResult::Data;
        case Connection::Io::WantRead:
            wantRead_ = true;
            return ReadResult::Wait;
        case Connection::Io::WantWrite:
            wantWrite_ = true;
            return ReadResult::Wait;
        case Connection::Io::Closed:
            return ReadResult::Eof;
        case Connection::Io::Failed:
            ioError_ = error;
            return ReadResult::Failed;
    }
    return ReadResult::Failed;
}

void HttpReadStream::consumeInput() {
    // The loop continues after an interim head, because the final head may already be in `input_`.
    while (phase_ == Phase::Exchange && !response_ && !input_.empty()) {
        std::size_t taken = parser_.feed(input_);
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
        if (parser_.status() == HttpHeadParser::Status::Failed) {
            fail(protocolError("The server's answer is not HTTP: " + parser_.error()));
            return;
        }
        if (parser_.status() == HttpHeadParser::Status::NeedMore) return;
        HttpMessage head = parser_.takeMessage();
        int code = head.statusCode();
        // 101 is not skipped but taken as the final head, so `acceptResponseHead` frames its body.
        if (code >= 100 && code < 200 && code != 101) {  // interim answers are skipped
            parser_.continueAfterInterim();
            continue;
        }
        // A full reset lets a pooled connection start its next response with a fresh byte count.
        parser_.reset();
        if (!acceptResponseHead(std::move(head), false)) return;
    }
    if (phase_ == Phase::Exchange && response_ && !bodyComplete_) takeBody();
}

bool HttpReadStream::acceptResponseHead(HttpMessage head, bool fromTunnel) {
    std::string why;
    // For a tunnel refusal the method is "CONNECT", so only a HEAD request suppresses the body by
    // method.
    auto framing = responseFraming(head, fromTunnel ? "CONNECT" : request_.method(), &why);
    if (!framing) {
        fail(protocolError("The server's answer is framed wrongly: " + why));
        return false;
    }
    framing_ = *framing;
    bodyRemaining_ = framing_.length;
    // An HTTP/1.1 answer stays open unless it says "close"; an HTTP/1.0 answer stays open only
    // with "keep-alive".
    bool keepAlive = !head.headerFieldHasToken("Connection", "close") &&
                     (!head.isVersion10() || head.headerFieldHasToken("Connection", "keep-alive"));
    // A body that ends at close uses up the connection, and a tunnel answer's connection cannot
    // carry another request.
    reusable_ = !fromTunnel && persistent_ && keepAlive && !requestSaysClose_ && !sendFailed_ &&
                framing_.kind != BodyFraming::Kind::UntilClose;
    if (sending_) {
        // Answered before the whole request was sent: the rest is not sent, the connection not reused.
        sending_ = false;
        reusable_ = false;
    }
    response_ = std::move(head);
    if (status_ == Status::Opening) status_ = Status::Open;
    // No body, or a length of 0, completes the response here, and no read waits for one.
    if (framing_.kind == BodyFraming::Kind::None ||
        (framing_.kind == BodyFraming::Kind::Length && framing_.length == 0))
        bodyComplete_ = true;
    return true;
}

void HttpReadStream::takeBody() {
    // Compared after decoding, so the client is signalled only when new body bytes arrived.
    std::size_t before = bufferedBytes();
    switch (framing_.kind) {
        case BodyFraming::Kind::Length: {
            // Only bytes of this body move to `bodyBuffer_`; any excess stays in `input_` and
            // keeps `finishExchange` from pooling the connection.
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bodyRemaining_, input_.size()));
            bodyBuffer_.insert(bodyBuffer_.end(), input_.begin(),
                               input_.begin() + static_cast<std::ptrdiff_t>(take));
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(take));
            bodyRemaining_ -= take;
            if (bodyRemaining_ == 0) bodyComplete_ = true;
            break;
        }
        case BodyFraming::Kind::Chunked: {
            // The decoder consumes only up to the end of the chunked body, and trailing bytes stay
            // in `input_`.
            std::size_t taken = chunked_.decode(input_, bodyBuffer_);
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
            if (chunked_.failed()) {
                fail(protocolError("The server's chunked body is malformed: " + chunked_.error()));
                return;
            }
            if (chunked_.done()) bodyComplete_ = true;
            break;
        }
        case BodyFraming::Kind::UntilClose:
            // With no length, all received bytes belong to the body until the peer closes.
            bodyBuffer_.insert(bodyBuffer_.end(), input_.begin(), input_.end());
            input_.clear();
            break;
        case BodyFraming::Kind::None:
            bodyComplete_ = true;
            break;
    }
    if (bufferedBytes() > before) signalBytes_ = true;
}

void HttpReadStream::endOfInput() {
    if (!response_) {
        // When sending had already failed, that write error is reported in preference to a generic
        // lost-connection error.
        fail(sendFailed_ && ioError_ ? *ioError_
                                     : streamError(StreamErrorClass::ConnectionLost,
                                                   "The server closed the connection before answering"));
        return;
    }
    if (framing_.kind == BodyFraming::Kind::UntilClose) {
        // For a close-delimited body, end of input is the normal end, and the connection cannot be
        // reused.
        bodyComplete_ = true;
        reusable_ = false;
        return;
    }
    if (!bodyComplete_)
        fail(streamError(StreamErrorClass::ConnectionLost,
                         "The connection ended before the response was complete"));
}

void HttpReadStream::finishExchange() {
    phase_ = Phase::Done;
    if (body_) body_->close();
    // Only a connection whose exchange ended exactly where the response did can serve another.
    bool clean =
        reusable_ && !sendFailed_ && input_.empty() && connection_ && !connection_->hasPendingBytes();
    if (clean)
        ConnectionPool::give(poolKey(), std::move(connection_));
    else
        connection_.reset();
    if (source_) source_->invalidate();
    source_.reset();
    sourceFd_ = -1;
}

void HttpReadStream::fail(Error error) {
    // Only the first error is kept; later failures, and failures after close, change nothing.
    if (phase_ == Phase::Failed || phase_ == Phase::Closed) return;
    error_ = std::move(error);
    status_ = Status::Error;
    phase_ = Phase::Failed;
    releaseResources();
}

}  // namespace platform::net
