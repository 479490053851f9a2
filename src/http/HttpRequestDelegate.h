// What a request tells the objects that watch it, on the main thread: HttpRequestDelegate hears of
// the exchange (start, headers, redirects, the end, body data, credentials wanted), HttpProgressDelegate
// of its progress, and HttpQueueDelegate is both, for a queue that runs requests (HttpRequest.h).
// Every method has an empty default. A delegate declares through respondsTo() which of the methods
// that change what the request does it answers: a delegate that answers willRedirect confirms each
// redirect, one that answers didReceiveData takes the body over, one that answers the credential
// methods is asked for credentials.
#pragma once

#include "http/HttpHeaders.h"
#include "net/Url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class HttpRequest;

class HttpRequestDelegate {
public:
    enum class Method {
        RequestStarted,
        DidReceiveResponseHeaders,
        WillRedirect,
        RequestFinished,
        RequestFailed,
        RequestRedirected,
        DidReceiveData,
        AuthenticationNeeded,
        ProxyAuthenticationNeeded,
    };

    virtual ~HttpRequestDelegate() = default;

    virtual void requestStarted(HttpRequest&) {}
    virtual void requestDidReceiveResponseHeaders(HttpRequest&, const HttpHeaders&) {}
    // The request waits until it is sent redirectToURL().
    virtual void requestWillRedirectToURL(HttpRequest&, const platform::net::Url&) {}
    virtual void requestFinished(HttpRequest&) {}
    virtual void requestFailed(HttpRequest&) {}
    virtual void requestRedirected(HttpRequest&) {}
    virtual void requestDidReceiveData(HttpRequest&, std::span<const std::uint8_t>) {}
    virtual void authenticationNeededForRequest(HttpRequest&) {}
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) {}

    // Whether this delegate answers method. By default it answers the notifications (start,
    // headers, end, failure, redirect taken) and none of the methods that change the request's course.
    virtual bool respondsTo(Method method) const;
};

class HttpProgressDelegate {
public:
    virtual ~HttpProgressDelegate() = default;

    // The fraction done, 0 to 1.
    virtual void setProgress(float) {}
    // Amounts may be negative, to take progress back.
    virtual void requestDidReceiveBytes(HttpRequest&, std::int64_t) {}
    virtual void requestDidSendBytes(HttpRequest&, std::int64_t) {}
    virtual void requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t) {}
    virtual void requestIncrementUploadSizeBy(HttpRequest&, std::int64_t) {}
};

// A queue that runs requests and hears of them besides their own delegates (setQueue()).
class HttpQueueDelegate : public HttpRequestDelegate, public HttpProgressDelegate {};

// A configurable callback sent to the delegate: by default the protocol's method (sent when the
// delegate answers it), or any callable the caller sets (always sent: the caller knows its delegate).
template <class... Args>
class HttpDelegateSelector {
public:
    using Call = std::function<void(HttpRequestDelegate&, HttpRequest&, Args...)>;

    HttpDelegateSelector(HttpRequestDelegate::Method method, Call call)
        : call_(std::move(call)), method_(method) {}
    // A caller's own callback.
    HttpDelegateSelector(Call call) : call_(std::move(call)) {}  // NOLINT: set from any callable

    bool isAnsweredBy(const HttpRequestDelegate& delegate) const {
        return call_ && (!method_ || delegate.respondsTo(*method_));
    }
    void operator()(HttpRequestDelegate& delegate, HttpRequest& request, Args... args) const {
        call_(delegate, request, args...);
    }

private:
    Call call_;
    std::optional<HttpRequestDelegate::Method> method_;  // the protocol method it stands for
};
