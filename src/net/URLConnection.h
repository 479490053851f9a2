// The platform's URL loading as the speech client uses it: a URLRequest (URL, method, headers, body
// bytes or a body stream, time-out) and the URLConnection that runs it on the creating thread's run
// loop over an HttpReadStream (HttpReadStream.h), following redirects and telling its delegate of
// the response, the data as it arrives, the end or the failure, each redirect and the progress of
// the body sent. Failures are errors of kURLErrorDomain with the platform's codes.
#pragma once

#include "net/HttpMessage.h"
#include "net/HttpReadStream.h"
#include "net/InputStream.h"
#include "net/Tls.h"
#include "net/Url.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

enum URLErrorCode : long {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorZeroByteResource = -1014,
    URLErrorSecureConnectionFailed = -1200,
};

// An error of kURLErrorDomain; the description is the platform's text for code unless one is given.
Error urlError(long code, std::string description = {});

class URLRequest {
public:
    // A GET of an absolute http or https URL; nullopt for any other text.
    static std::optional<URLRequest> requestWithURL(std::string_view text, double timeoutInterval = 60);

    const Url& url() const { return url_; }
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    // Sets one header field, replacing one of that name.
    void setValueForHTTPHeaderField(std::string_view value, std::string_view field);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    const std::vector<HeaderField>& allHTTPHeaderFields() const { return headers_; }
    // The body as bytes (sent with its length), or as a stream read while sending (chunked); setting
    // one drops the other.
    void setHTTPBody(std::vector<std::uint8_t> body);
    const std::vector<std::uint8_t>& httpBody() const { return body_; }
    void setHTTPBodyStream(std::shared_ptr<InputStream> stream);
    const std::shared_ptr<InputStream>& httpBodyStream() const { return bodyStream_; }
    // The body stream carries its own end mark and its "Content-Length" is a placeholder: see
    // HttpReadStream::setBodyEndsItself.
    void setBodyStreamEndsItself(bool endsItself) { bodyEndsItself_ = endsItself; }
    bool bodyStreamEndsItself() const { return bodyEndsItself_; }
    // Seconds the connection may stay idle (nothing sent or received) before it fails.
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }
    // Certificate checks are on unless turned off here.
    const TlsSettings& tlsSettings() const { return tls_; }
    void setTlsSettings(TlsSettings settings) { tls_ = std::move(settings); }

    // The same request for another URL (a redirect).
    URLRequest withURL(Url url) const;

private:
    explicit URLRequest(Url url) : url_(std::move(url)) {}

    Url url_;
    std::string method_ = "GET";
    std::vector<HeaderField> headers_;
    std::vector<std::uint8_t> body_;
    std::shared_ptr<InputStream> bodyStream_;
    bool bodyEndsItself_ = false;
    double timeout_ = 60;
    TlsSettings tls_;
};

class URLResponse {
public:
    URLResponse(Url url, HttpMessage head) : url_(std::move(url)), head_(std::move(head)) {}

    const Url& url() const { return url_; }
    int statusCode() const { return head_.statusCode(); }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return head_.headerField(field);
    }
    const HttpMessage& head() const { return head_; }
    // "Content-Length", or -1 when the length is not known.
    long long expectedContentLength() const;

    // The platform's lower-case text for an HTTP status ("not found").
    static std::string localizedStringForStatusCode(int statusCode);

private:
    Url url_;
    HttpMessage head_;
};

class URLConnection;

// Every call is optional; all come on the connection's run loop, and the delegate may cancel or let
// go of the connection inside any of them.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    // A redirect is followed: request goes out next, in answer to redirectResponse.
    virtual void connectionWillSendRequest(URLConnection&, const URLRequest& /*request*/,
                                           const URLResponse& /*redirectResponse*/) {}
    virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
    virtual void connectionDidReceiveData(URLConnection&, std::span<const std::uint8_t>) {}
    // bytesWritten since the last call; totalExpected -1 for a body stream.
    virtual void connectionDidSendBodyData(URLConnection&, std::int64_t /*bytesWritten*/,
                                           std::int64_t /*totalBytesWritten*/,
                                           std::int64_t /*totalBytesExpectedToWrite*/) {}
    virtual void connectionDidFinishLoading(URLConnection&) {}
    virtual void connectionDidFailWithError(URLConnection&, const Error&) {}
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // Starts request at once on the calling thread's run loop; the connection keeps itself until it
    // ends or is cancelled. The delegate is not owned: it must outlive the connection or cancel it.
    // nullptr when the request cannot be sent (a method or header field the message refuses).
    static std::shared_ptr<URLConnection> connectionWithRequest(URLRequest request,
                                                                URLConnectionDelegate* delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Ends the exchange; the delegate hears nothing more.
    void cancel();
    bool isRunning() const { return running_; }
    const URLRequest& originalRequest() const { return original_; }
    const URLRequest& currentRequest() const { return current_; }

    struct Passkey {};
    URLConnection(Passkey, URLRequest request, URLConnectionDelegate* delegate);

private:
    bool startExchange();
    void onEvent(StreamEvent event);
    bool takeHead();  // false when the delegate ended the connection or a redirect replaced the stream
    std::optional<URLRequest> redirectFor(const HttpMessage& head) const;
    void reportBodyProgress();
    void checkStatus();
    void finish();
    void fail(Error error);
    void stop();

    URLRequest original_;
    URLRequest current_;
    URLConnectionDelegate* delegate_;  // not owned
    RunLoop* loop_;
    std::shared_ptr<HttpReadStream> stream_;
    std::shared_ptr<Timer> statusTimer_;
    std::shared_ptr<URLConnection> self_;  // while running
    Clock::time_point lastActivity_;
    std::int64_t bodyBytesReported_ = 0;
    int redirects_ = 0;
    bool responseDelivered_ = false;
    bool running_ = false;
};

}  // namespace platform::net
