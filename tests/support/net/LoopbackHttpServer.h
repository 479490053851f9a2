// An HTTP/1.1 server on 127.0.0.1 for tests of the network layer and everything above it (requests,
// authentication, caches, rate downloads, feedback). Handlers answer by method and path; each
// response can be fixed, chunked in given sizes, gzip or zlib coded, held until the test releases
// it, sent a byte per step of virtual time, truncated, reset, or followed by a close. Every request is
// recorded (method, target, headers, body, connection number) and wakes the test's run loop. Plain or TLS,
// optionally demanding a client certificate.
//
//     LoopbackHttpServer server;
//     server.on("GET", "/rates", [](const RecordedRequest&) { return HttpResponse::text(200, "..."); });
//     ... request server.url("/rates") ...; runLoopUntil([&] { return done; });
//     EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
#pragma once

#include "support/net/LoopbackServer.h"
#include "support/net/TestCertificateAuthority.h"

#include "net/HttpMessage.h"
#include "platform/Clock.h"

#include <map>

namespace testsupport {

struct RecordedRequest {
    std::string method;
    std::string target;  // as written on the request line
    std::string version;
    std::vector<platform::net::HeaderField> headers;
    std::vector<std::uint8_t> body;  // unframed
    int connection = 0;              // the server's number for the connection, from 1
    std::string clientCertificate;   // the common name of the client's certificate, "" without one

    // The path of the target, without the query.
    std::string path() const;
    std::optional<std::string> header(std::string_view name) const;
    std::string bodyText() const { return std::string(body.begin(), body.end()); }

    static RecordedRequest from(ReadMessage message, int connection);
};

struct HttpResponse {
    enum class Framing { ContentLength, Chunked, UntilClose, NoBody };
    enum class Coding { Identity, Gzip, Zlib };

    int status = 200;
    std::string reason = "OK";
    std::string version = "HTTP/1.1";                 // of the status line
    std::vector<platform::net::HeaderField> headers;  // besides those the framing and coding add
    std::string body;                                 // before coding
    Framing framing = Framing::ContentLength;
    std::vector<std::size_t> chunkSizes = {4096};  // chunk sizes in turn; the last one repeats
    std::vector<platform::net::HeaderField> trailers;
    Coding coding = Coding::Identity;
    std::shared_ptr<ResponseGate> hold;        // sent once the test releases it
    std::optional<std::size_t> holdAfter;      // with hold: the head and this many body bytes go first
    std::optional<std::size_t> truncateAfter;  // close after this many bytes of the (framed) body
    // Reset the connection instead of answering; with truncateAfter, instead of closing it once the
    // client has read those bytes.
    bool reset = false;
    bool closeAfter = false;  // close the connection after the response, without saying so
    // A slow server on virtual time: after the head, the (framed) body goes one byte at a time, and
    // once the client (of this process) has read each byte the virtual clock moves on by this much.
    std::optional<platform::Clock::duration> paceEachByte;
    // A server that never stops sending: after body, `repeated` goes again and again, chunked (the
    // head then says no length), until repeatedUpTo bytes of it went or the client is gone.
    std::string repeated;
    std::size_t repeatedUpTo = 0;

    static HttpResponse text(int status, std::string body, std::string contentType = "text/plain");
    // A response of that status without a body, as object stores answer ("OK" below 300).
    static HttpResponse empty(int status);
    HttpResponse& header(std::string name, std::string value);
};

class LoopbackHttpServer : public LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const RecordedRequest&)>;

    struct Options {
        std::optional<CertificateFiles> tls;            // serve https with this certificate
        std::optional<std::filesystem::path> clientCa;  // demand a client certificate of this CA
        int closeAfterRequestsPerConnection = 0;        // 0: connections stay open
        // The run loop to wake when a request is recorded; the creating thread's by default.
        platform::RunLoop* wake = &platform::RunLoop::current();
        Limits limits;
        // Requests whose bodies are read up to their own end mark, never waiting for the length
        // their head announces.
        BodyEndSelector selfDelimited;
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(Options options);
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:port/path" (https with TLS); another host name may be given for tests that
    // resolve names through the resolver's overrides.
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

    // Answers method ("" for any) and path (without the query) with handler; later calls win.
    void on(std::string method, std::string path, Handler handler);
    // Answers what no handler takes (404 "not found" until set).
    void setFallback(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;

protected:
    void serve(Channel& channel, int number) override;

private:
    Handler handlerFor(const RecordedRequest& request) const;
    // Sends response; false when the connection must end after it.
    bool respond(Channel& channel, const RecordedRequest& request, HttpResponse response);
    // Sends the head and body of response, then its repeated part as chunks; false when the client left.
    static bool sendEndless(Channel& channel, const HttpResponse& response);

    Options options_;
    std::shared_ptr<SSL_CTX> context_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    Handler fallback_;
    std::vector<RecordedRequest> requests_;
};

// The TLS context of a loopback server: the certificate, and when clientCa is given, a demand for
// a client certificate issued by it.
std::shared_ptr<SSL_CTX> makeServerTlsContext(const CertificateFiles& certificate,
                                              const std::optional<std::filesystem::path>& clientCa);

}  // namespace testsupport
