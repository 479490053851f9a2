/*
 * Implements the loopback HTTP server. On each accepted connection, serve first completes the TLS
 * handshake when a context exists, then reads requests one after another. It records each request,
 * wakes the test's run loop, picks a handler by method and path, and passes that handler's
 * response to respond. respond carries out the response's behaviours (hold, reset, endless stream,
 * coding, framing, truncation, pacing) and returns whether the connection may take another
 * request. The handlers, the fallback and the request log share one mutex, so a test can add
 * handlers or read requests while connections are being served.
 */
#include "support/net/LoopbackHttpServer.h"

#include "net/Url.h"
#include "platform/Zlib.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace testsupport {

using platform::net::equalsIgnoringCase;
using platform::net::HeaderField;
using platform::net::HttpMessage;

// find returns npos when there is no '?', and substr(0, npos) keeps the whole target, so "/a?b=1"
// gives "/a" and "/a" stays "/a".
std::string RecordedRequest::path() const {
    auto query = target.find('?');
    return target.substr(0, query);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // The first match wins, compared ignoring case, so a header sent twice yields only its first
    // value.
    for (const auto& field : headers)
        if (equalsIgnoringCase(field.name, name)) return field.value;
    return std::nullopt;
}

RecordedRequest RecordedRequest::from(ReadMessage message, int connection) {
    RecordedRequest request;
    request.method = message.head.method();
    request.target = message.head.target();
    request.version = message.head.version();
    request.headers = message.head.headerFields();
    request.body = std::move(message.body);
    request.connection = connection;
    return request;
}

HttpResponse HttpResponse::empty(int status) {
    HttpResponse response;
    response.status = status;
    // For example, 204 gives "OK" and 404 gives "Status 404".
    response.reason = status < 300 ? "OK" : "Status " + std::to_string(status);
    return response;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType) {
    HttpResponse response;
    response.status = status;
    // Unlike empty, only 200 gets "OK" here, so text(201, ...) carries "Status 201".
    response.reason = status == 200 ? "OK" : "Status " + std::to_string(status);
    response.body = std::move(body);
    response.headers.push_back({"Content-Type", std::move(contentType)});
    return response;
}

HttpResponse& HttpResponse::header(std::string name, std::string value) {
    // Returns *this so calls chain, as in HttpResponse::text(200, "x").header("ETag", "1").
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

std::shared_ptr<SSL_CTX> makeServerTlsContext(const CertificateFiles& certificate,
                                              const std::optional<std::filesystem::path>& clientCa) {
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The certificate and its key must both load, and a failed certificate load skips the key
    // load.
    bool ok = SSL_CTX_use_certificate_file(context.get(), certificate.certificateFile.c_str(),
                                           SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(context.get(), certificate.keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
    if (ok && clientCa) {
        ok = SSL_CTX_load_verify_locations(context.get(), clientCa->c_str(), nullptr) == 1;
        SSL_CTX_set_client_CA_list(context.get(), SSL_load_client_CA_file(clientCa->c_str()));
        // With a client CA, a peer that presents no certificate, or one that does not verify
        // against that CA, fails the handshake.
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    // Clears OpenSSL's error queue so errors left by these loads are not picked up by later
    // OpenSSL calls on this thread.
    ERR_clear_error();
    if (!ok) throw std::runtime_error("loopback server: cannot load its certificate");
    return context;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options)
    : LoopbackServer(options.limits), options_(std::move(options)) {
    // The context is built before start() because serve checks context_ on every connection.
    if (options_.tls) context_ = makeServerTlsContext(*options_.tls, options_.clientCa);
    fallback_ = [](const RecordedRequest&) { return HttpResponse::text(404, "not found"); };
    // start() comes last, after context_ and fallback_ are set, since connections can be served as
    // soon as it runs.
    start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Stops serving in this destructor, while handlers_ and requests_ still exist.
    stop();
}

std::string LoopbackHttpServer::url(std::string_view path, std::string_view host) const {
    return std::string(context_ ? "https" : "http") + "://" + std::string(host) + ":" +
           std::to_string(port()) + std::string(path);
}

void LoopbackHttpServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment replaces any earlier handler for the same method and path, which is why later
    // calls win.
    handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackHttpServer::setFallback(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

LoopbackHttpServer::Handler LoopbackHttpServer::handlerFor(const RecordedRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lookup order is the exact method and path, then the "" method for that path, then the
    // fallback. A copy of the handler is returned, so it runs after the lock is released and may
    // itself call on or requests.
    if (auto it = handlers_.find({request.method, request.path()}); it != handlers_.end()) return it->second;
    if (auto it = handlers_.find({"", request.path()}); it != handlers_.end()) return it->second;
    return fallback_;
}

void LoopbackHttpServer::serve(Channel& channel, int number) {
    if (context_ && !channel.acceptTls(context_.get())) {
        channel.close();
        return;
    }
    // Holds bytes read past the end of one request, such as a pipelined next request, for the next
    // readHttpMessage call.
    std::vector<std::uint8_t> pending;
    int served = 0;
    while (!stopping()) {
        std::string error;
        auto message =
            readHttpMessage(channel, pending, HttpMessage::Kind::Request, {}, &error, options_.selfDelimited);
        if (!message) {
            // Only a failed read that left an error text is answered with 400; an end of stream
            // without one just ends the loop.
            if (!error.empty()) channel.writeAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            break;
        }
        // Read from the head before it is moved into the request. HTTP/1.0 closes unless it asks
        // for keep-alive, and other versions close only on "Connection: close".
        bool clientCloses =
            message->head.headerFieldHasToken("Connection", "close") ||
            (message->head.isVersion10() && !message->head.headerFieldHasToken("Connection", "keep-alive"));
        RecordedRequest request = RecordedRequest::from(std::move(*message), number);
        request.clientCertificate = channel.peerCommonName();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The request is recorded before its handler runs, so a woken test sees it even while
            // its response is held.
            requests_.push_back(request);
        }
        if (options_.wake) options_.wake->wakeUp();

        HttpResponse response = handlerFor(request)(request);
        bool keepOpen = respond(channel, request, std::move(response));
        ++served;
        // For example, with closeAfterRequestsPerConnection 2, the connection ends after its
        // second request even if the client would keep it open.
        if (!keepOpen || clientCloses ||
            (options_.closeAfterRequestsPerConnection > 0 &&
             served >= options_.closeAfterRequestsPerConnection))
            break;
    }
    channel.close();
}

bool LoopbackHttpServer::respond(Channel& channel, const RecordedRequest& request, HttpResponse response) {
    // A hold without holdAfter blocks before anything is written; if the wait fails, the
    // connection ends.
    if (response.hold && !response.holdAfter && !channel.waitFor(*response.hold)) return false;
    // Without truncateAfter, a reset drops the connection before any byte is sent; with it, the
    // reset comes after writing, further down.
    if (response.reset && !response.truncateAfter) {
        channel.reset();
        return false;
    }
    if (!response.repeated.empty()) {
        sendEndless(channel, response);
        return false;  // the connection ends with the stream
    }
    std::string body = response.body;
    // body is a local copy, so coding leaves response.body untouched; Zlib is announced as
    // "deflate".
    if (response.coding != HttpResponse::Coding::Identity) {
        auto format = response.coding == HttpResponse::Coding::Gzip ? platform::zlib::Format::Gzip
                                                                    : platform::zlib::Format::Zlib;
        auto packed = platform::zlib::deflate(
            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), format);
        body.assign(packed.begin(), packed.end());
        response.headers.push_back(
            {"Content-Encoding", response.coding == HttpResponse::Coding::Gzip ? "gzip" : "deflate"});
    }

    // Framing the handler wrote itself (to send a malformed answer) is left as it is.
    bool ownFraming = false;
    for (const auto& field : response.headers)
        if (equalsIgnoringCase(field.name, "Content-Length") ||
            equalsIgnoringCase(field.name, "Transfer-Encoding"))
            ownFraming = true;
    std::string framed;
    // UntilClose sends the body unframed, and the false returned at the end closes the connection
    // to mark its end. NoBody matches none of the branches, so it sends no body and adds no
    // framing header.
    if (ownFraming || response.framing == HttpResponse::Framing::UntilClose) {
        framed = body;
    } else if (response.framing == HttpResponse::Framing::ContentLength) {
        response.headers.push_back({"Content-Length", std::to_string(body.size())});
        framed = body;
    } else if (response.framing == HttpResponse::Framing::Chunked) {
        response.headers.push_back({"Transfer-Encoding", "chunked"});
        std::size_t at = 0;
        // Each chunk takes the next size from chunkSizes and reuses the last one after that; an
        // empty list sends the whole body as one chunk. Sizes are clamped to the bytes left and to
        // at least 1, so a zero size cannot loop forever. For example, a 10-byte body with
        // chunkSizes {4} goes out as chunks of 4, 4 and 2; an empty body sends only the final zero
        // chunk.
        for (std::size_t i = 0; at < body.size(); ++i) {
            std::size_t size = response.chunkSizes.empty()
                                   ? body.size()
                                   : response.chunkSizes[std::min(i, response.chunkSizes.size() - 1)];
            size = std::max<std::size_t>(1, std::min(size, body.size() - at));
            framed += platform::net::chunkHeader(size) + body.substr(at, size) + "\r\n";
            at += size;
        }
        framed += "0\r\n";
        for (const auto& trailer : response.trailers) framed += trailer.name + ": " + trailer.value + "\r\n";
        framed += "\r\n";
    }

    // With an empty reason, the space after the status is left out too.
    std::string head = response.version + " " + std::to_string(response.status) +
                       (response.reason.empty() ? "" : " ") + response.reason + "\r\n";
    for (const auto& field : response.headers) head += field.name + ": " + field.value + "\r\n";
    head += "\r\n";
    // A HEAD answer keeps its headers, including the Content-Length of the full body, but sends no
    // body bytes.
    if (request.method == "HEAD") framed.clear();
    // Truncation counts framed bytes, so it can cut inside a chunk header.
    if (response.truncateAfter) framed.resize(std::min(framed.size(), *response.truncateAfter));
    // Each body byte waits until the peer has read it before the virtual clock advances; a failed
    // write or wait ends the connection.
    if (response.paceEachByte) {
        if (!channel.writeAll(head)) return false;
        for (char byte : framed) {
            if (!channel.writeAll(std::string_view(&byte, 1)) || !channel.waitUntilReadByPeer()) return false;
            platform::Clock::advance(*response.paceEachByte);
        }
    } else if (response.hold && response.holdAfter) {
        // For example, a 100-byte head, holdAfter 5 and 20 framed bytes send 105 bytes, wait for
        // the gate, then send the last 15. A holdAfter past the body's end sends the whole message
        // before the wait.
        const std::size_t first = head.size() + std::min(*response.holdAfter, framed.size());
        const std::string message = head + framed;
        if (!channel.writeAll(std::string_view(message).substr(0, first)) ||
            !channel.waitFor(*response.hold) || !channel.writeAll(std::string_view(message).substr(first)))
            return false;
    } else if (!channel.writeAll(head + framed)) {
        return false;
    }
    // The bytes are written, then read by the peer, and only then is the connection reset, so the
    // client receives the truncated part before the reset.
    if (response.reset) {
        channel.waitUntilReadByPeer();
        channel.reset();
        return false;
    }
    // The connection stays open only for a complete response whose end the client can find from
    // its framing.
    return !response.truncateAfter && !response.closeAfter &&
           response.framing != HttpResponse::Framing::UntilClose;
}

bool LoopbackHttpServer::sendEndless(Channel& channel, const HttpResponse& response) {
    // Unlike respond, this always puts a space before the reason, adds no coding or
    // Content-Length, and sends the handler's headers as they are.
    std::string head =
        response.version + " " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& field : response.headers) head += field.name + ": " + field.value + "\r\n";
    head += "Transfer-Encoding: chunked\r\n\r\n";
    if (!response.body.empty())
        head += platform::net::chunkHeader(response.body.size()) + response.body + "\r\n";
    if (!channel.writeAll(head)) return false;
    const std::string chunk =
        platform::net::chunkHeader(response.repeated.size()) + response.repeated + "\r\n";
    // Counts whole repetitions: 10 repeated bytes with repeatedUpTo 25 send three chunks (30
    // bytes), and repeatedUpTo 0 sends none.
    for (std::size_t sent = 0; sent < response.repeatedUpTo; sent += response.repeated.size())
        if (!channel.writeAll(chunk)) return false;
    return channel.writeAll("0\r\n\r\n");
}

}  // namespace testsupport
