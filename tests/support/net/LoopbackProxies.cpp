/*
 * Implements the HTTP forward proxy and the SOCKS5 proxy that tests connect through. The HTTP
 * proxy reads requests, records each one and wakes the run loop, then checks Proxy-Authorization
 * when a value is required, answering 407 with a Basic challenge otherwise. A CONNECT request
 * opens a tunnel to its target and relays bytes until it ends, which also ends the connection. Any
 * other request is forwarded as one request to the origin, and the answer is re-sent to the client
 * with a Content-Length of its own. The SOCKS5 proxy accepts only "no authentication" and the
 * CONNECT command, records each target, then relays.
 */
#include "support/net/LoopbackProxies.h"

#include "net/Socket.h"
#include "net/Url.h"

#include <arpa/inet.h>

namespace testsupport {

using platform::net::equalsIgnoringCase;
using platform::net::HttpMessage;

namespace {

// Reads until pending holds at least count bytes, leaving any bytes beyond count for the caller;
// returns false if a read ends or fails first.
bool readExactly(Channel& channel, std::vector<std::uint8_t>& pending, std::size_t count) {
    std::uint8_t buffer[512];
    while (pending.size() < count) {
        long n = channel.read(buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.insert(pending.end(), buffer, buffer + n);
    }
    return true;
}

// "host:port" or "[v6]:port".
bool splitAuthority(const std::string& authority, std::string& host, int& port) {
    // rfind takes the last colon, so IPv6 colons stay in the host: "[::1]:8080" gives host "::1"
    // and port 8080. A port atoi cannot read gives 0 and fails the port check.
    auto colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 == authority.size()) return false;
    host = authority.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = std::atoi(authority.c_str() + colon + 1);
    return !host.empty() && port > 0;
}

}  // namespace

// ---------------------------------------------------------------- LoopbackHttpProxy

LoopbackHttpProxy::LoopbackHttpProxy() : LoopbackHttpProxy(Options{}) {}

LoopbackHttpProxy::LoopbackHttpProxy(Options options)
    : LoopbackServer(options.limits), options_(std::move(options)) {
    start();
}

LoopbackHttpProxy::~LoopbackHttpProxy() {
    stop();
}

std::vector<RecordedRequest> LoopbackHttpProxy::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpProxy::record(RecordedRequest request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    if (options_.wake) options_.wake->wakeUp();
}

bool LoopbackHttpProxy::authorized(const RecordedRequest& request, Channel& channel) {
    // With no required value every request passes; otherwise the header must equal it exactly, and
    // a missing header fails.
    if (!options_.requiredAuthorization ||
        request.header("Proxy-Authorization") == options_.requiredAuthorization)
        return true;
    std::string body = "proxy authentication required";
    channel.writeAll("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"" +
                     options_.realm + "\"\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
    // The 407 leaves the connection open, so a client can retry on it with credentials.
    return false;
}

void LoopbackHttpProxy::serve(Channel& channel, int number) {
    std::vector<std::uint8_t> pending;
    while (!stopping()) {
        // With no error output, a malformed request ends the connection without a 400.
        auto message = readHttpMessage(channel, pending, HttpMessage::Kind::Request, {}, nullptr);
        if (!message) break;
        RecordedRequest request = RecordedRequest::from(std::move(*message), number);
        record(request);
        // After a CONNECT the loop always ends, whether the tunnel ran or the client was refused
        // with 407.
        if (request.method == "CONNECT") {
            if (authorized(request, channel)) tunnel(channel, request);
            break;
        }
        // A refused ordinary request is followed by reading the next request on the same
        // connection.
        if (!authorized(request, channel)) continue;
        if (!forward(channel, request)) break;
    }
    channel.close();
}

void LoopbackHttpProxy::tunnel(Channel& channel, const RecordedRequest& request) {
    std::string host;
    int port = 0;
    // An authority that does not split, or a failed connect, is answered with 502.
    int fd = splitAuthority(request.target, host, port) ? connectTo(host, port) : -1;
    if (fd < 0) {
        channel.writeAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    Channel origin(fd, *this);
    if (!channel.writeAll("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    relay(channel, origin);
}

bool LoopbackHttpProxy::forward(Channel& channel, const RecordedRequest& request) {
    auto url = platform::net::Url::parse(request.target);
    // Only absolute-form targets can be forwarded, so an origin-form "/path" gets 502.
    int fd = url && url->isAbsolute() ? connectTo(url->host(), url->effectivePort()) : -1;
    if (fd < 0) return channel.writeAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    Channel origin(fd, *this);
    // The request goes on in origin form and always as HTTP/1.1.
    std::string head = request.method + " " + url->requestTarget() + " HTTP/1.1\r\n";
    for (const auto& field : request.headers) {
        // The proxy's own headers and Connection are dropped, and "Connection: close" is added
        // below.
        if (equalsIgnoringCase(field.name, "Proxy-Authorization") ||
            equalsIgnoringCase(field.name, "Proxy-Connection") ||
            equalsIgnoringCase(field.name, "Connection"))
            continue;
        head += field.name + ": " + field.value + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!origin.writeAll(head + request.bodyText())) return false;
    std::vector<std::uint8_t> pending;
    // The request method is passed so that the answer to a HEAD request is read without a body.
    auto answer = readHttpMessage(origin, pending, HttpMessage::Kind::Response, request.method, nullptr);
    if (!answer) return channel.writeAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    // The answer goes back with a length of its own, so the client's connection stays usable.
    std::string reply = answer->head.statusLine() + "\r\n";
    // The body arrives already unframed, so the origin's Transfer-Encoding and Content-Length
    // would be wrong and are replaced by one new length.
    for (const auto& field : answer->head.headerFields()) {
        if (equalsIgnoringCase(field.name, "Transfer-Encoding") ||
            equalsIgnoringCase(field.name, "Content-Length") || equalsIgnoringCase(field.name, "Connection"))
            continue;
        reply += field.name + ": " + field.value + "\r\n";
    }
    reply += "Content-Length: " + std::to_string(answer->body.size()) + "\r\n\r\n";
    if (request.method != "HEAD") reply.append(answer->body.begin(), answer->body.end());
    return channel.writeAll(reply);
}

// ---------------------------------------------------------------- LoopbackSocks5Proxy

LoopbackSocks5Proxy::LoopbackSocks5Proxy(Limits limits) : LoopbackServer(limits) {
    start();
}

LoopbackSocks5Proxy::~LoopbackSocks5Proxy() {
    stop();
}

std::vector<LoopbackSocks5Proxy::Target> LoopbackSocks5Proxy::targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

void LoopbackSocks5Proxy::serve(Channel& channel, int) {
    std::vector<std::uint8_t> in;
    // Greeting: version, method count, methods. Only "no authentication" (0) is offered back.
    if (!readExactly(channel, in, 2) || in[0] != 5 || !readExactly(channel, in, 2 + in[1]))
        return channel.close();
    bool noAuthentication = false;
    for (std::size_t i = 2; i < 2u + in[1]; ++i) noAuthentication = noAuthentication || in[i] == 0;
    // Answers method 0 when it was offered and 0xff otherwise; with 0xff the connection then
    // closes.
    if (!channel.writeAll(std::string("\x05", 1) + (noAuthentication ? '\x00' : '\xff')) || !noAuthentication)
        return channel.close();
    // Drops the greeting so the request starts at in[0]; any request bytes already read are kept.
    in.erase(in.begin(), in.begin() + 2 + in[1]);

    // Request: version, command, reserved, address type, address, port.
    if (!readExactly(channel, in, 5)) return channel.close();
    // The address type in[3] sets the address length: 1 (IPv4) is 4 bytes, 4 (IPv6) is 16, and 3
    // (a name) is one length byte in[4] plus that many bytes. Any other type gives 0 and is
    // refused.
    std::size_t addressLength = in[3] == 1 ? 4 : in[3] == 4 ? 16 : in[3] == 3 ? 1u + in[4] : 0;
    auto reply = [&](char code) {
        return channel.writeAll(std::string("\x05", 1) + code +
                                std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
    };
    if (addressLength == 0 || in[1] != 1) {
        // Code 7 refuses a command other than CONNECT; code 8 refuses an unknown address type.
        reply(in[1] != 1 ? '\x07' : '\x08');
        return channel.close();
    }
    // Waits for the whole request: 4 fixed bytes, the address, then 2 port bytes.
    if (!readExactly(channel, in, 4 + addressLength + 2)) return channel.close();
    Target target;
    target.byName = in[3] == 3;
    if (target.byName) {
        // A name starts after its length byte, at offset 5; a binary address starts at offset 4.
        target.host.assign(in.begin() + 5, in.begin() + 5 + in[4]);
    } else {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(in[3] == 1 ? AF_INET : AF_INET6, in.data() + 4, text, sizeof text);
        target.host = text;
    }
    // The port is big-endian, so bytes 0x1F 0x90 give 8080.
    target.port = in[4 + addressLength] * 256 + in[4 + addressLength + 1];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
    }
    if (wake_) wake_->wakeUp();

    int fd = connectTo(target.host, target.port);
    if (fd < 0) {
        reply('\x05');  // connection refused
        return channel.close();
    }
    Channel origin(fd, *this);
    // Success is reported only after the origin connection is open.
    if (!reply('\x00')) return;
    relay(channel, origin);
    channel.close();
}

}  // namespace testsupport
