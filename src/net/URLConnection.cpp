/*
 * Runs one HTTP request to its end on the run loop of the thread that created it, over an
 * HttpReadStream, and reports each step to the delegate. connectionWithRequest builds the first
 * exchange with startExchange, then keeps the connection alive through self_ and a repeating
 * status timer. Stream events arrive in onEvent, which reads the response head through takeHead,
 * follows redirects by closing the stream and starting a new exchange, passes body chunks on, and
 * ends with finish or fail. checkStatus runs on the timer: it reports body bytes sent and fails a
 * connection that has gone idle. Every ending goes through stop, and each delegate call is
 * followed by a running_ check, because the delegate may cancel inside it.
 */
#include "net/URLConnection.h"

#include "net/NetError.h"

#include <charconv>

namespace platform::net {
namespace {

// How often checkStatus runs; it also bounds how late a time-out is noticed, so an idle limit of 1
// s fails roughly between 1 s and 1.25 s after the last activity.
constexpr auto kStatusInterval = std::chrono::milliseconds(250);
// Redirects followed per connection; takeHead increments before comparing, so the 17th redirect
// fails with URLErrorHTTPTooManyRedirects.
constexpr int kMaxRedirects = 16;
// Bytes per read in onEvent, so each connectionDidReceiveData call gets at most this many.
constexpr std::size_t kReadChunk = 64 * 1024;

// Text that urlError uses when no description is given; codes without a case, URLErrorUnknown
// among them, get "unknown error".
std::string defaultDescription(long code) {
    switch (code) {
        case URLErrorCancelled:
            return "cancelled";
        case URLErrorTimedOut:
            return "The request timed out.";
        case URLErrorUnsupportedURL:
            return "unsupported URL";
        case URLErrorCannotFindHost:
            return "A server with the specified hostname could not be found.";
        case URLErrorCannotConnectToHost:
            return "Could not connect to the server.";
        case URLErrorNetworkConnectionLost:
            return "The network connection was lost.";
        case URLErrorHTTPTooManyRedirects:
            return "too many HTTP redirects";
        case URLErrorBadServerResponse:
            return "bad server response";
        case URLErrorZeroByteResource:
            return "zero byte resource";
        case URLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        default:
            return "unknown error";
    }
}

// Maps a stream failure to a URL error code; an error with no stream class counts as Protocol,
// which gives URLErrorBadServerResponse.
long urlCodeFor(const Error& streamFailure) {
    switch (streamErrorClass(streamFailure).value_or(StreamErrorClass::Protocol)) {
        case StreamErrorClass::ConnectionLost:
            return URLErrorNetworkConnectionLost;
        case StreamErrorClass::Refused:
        case StreamErrorClass::Proxy:
            return URLErrorCannotConnectToHost;
        case StreamErrorClass::Unresolved:
            return URLErrorCannotFindHost;
        case StreamErrorClass::Tls:
            return URLErrorSecureConnectionFailed;
        case StreamErrorClass::Protocol:
            return URLErrorBadServerResponse;
    }
    // Reached only for a class value outside the listed enumerators.
    return URLErrorUnknown;
}

// Lends the request's shared body stream to the one exchange that sends it.
class SharedBodyStream : public InputStream {
public:
    // Each call forwards to the shared stream, so the request keeps its own handle, which
    // redirectFor checks, while HttpReadStream owns this wrapper as a unique_ptr.
    explicit SharedBodyStream(std::shared_ptr<InputStream> stream) : stream_(std::move(stream)) {}
    bool open() override { return stream_->open(); }
    long read(std::span<std::uint8_t> buffer) override { return stream_->read(buffer); }
    bool hasBytesAvailable() const override { return stream_->hasBytesAvailable(); }
    void close() override { stream_->close(); }
    Status status() const override { return stream_->status(); }
    std::optional<Error> error() const override { return stream_->error(); }
    bool notifyWhenReadable(RunLoop& loop, std::string_view mode, std::function<void()> fn) override {
        return stream_->notifyWhenReadable(loop, mode, std::move(fn));
    }

private:
    std::shared_ptr<InputStream> stream_;
};

}  // namespace

// An empty description means none was given; a caller's text is kept, such as the stream error's
// description passed in by fail.
Error urlError(long code, std::string description) {
    return Error(kURLErrorDomain, code,
                 description.empty() ? defaultDescription(code) : std::move(description));
}

// ---------------------------------------------------------------- URLRequest

std::optional<URLRequest> URLRequest::requestWithURL(std::string_view text, double timeoutInterval) {
    std::optional<Url> url = Url::parse(text);
    if (!url || !url->isAbsolute() || url->host().empty()) return std::nullopt;
    const std::string scheme = asciiLowercase(url->scheme());
    if (scheme != "http" && scheme != "https") return std::nullopt;
    URLRequest request(std::move(*url));
    request.timeout_ = timeoutInterval;
    return request;
}

void URLRequest::setValueForHTTPHeaderField(std::string_view value, std::string_view field) {
    // Names match ignoring ASCII case, so setting "content-type" replaces the value of an existing
    // "Content-Type" and keeps the stored spelling. Only the first match is replaced, and a new
    // name is appended at the end.
    for (HeaderField& header : headers_) {
        if (equalsIgnoringCase(header.name, field)) {
            header.value = std::string(value);
            return;
        }
    }
    headers_.push_back({std::string(field), std::string(value)});
}

// Returns the value of the first field whose name matches ignoring case.
std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (const HeaderField& header : headers_)
        if (equalsIgnoringCase(header.name, field)) return header.value;
    return std::nullopt;
}

void URLRequest::setHTTPBody(std::vector<std::uint8_t> body) {
    body_ = std::move(body);
    // The two body forms exclude each other, because startExchange prefers the stream and a
    // leftover stream would hide these bytes.
    bodyStream_.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream) {
    bodyStream_ = std::move(stream);
    body_.clear();
}

URLRequest URLRequest::withURL(Url url) const {
    // Everything else is copied, including method, headers, body, time-out and TLS settings.
    URLRequest copy = *this;
    copy.url_ = std::move(url);
    return copy;
}

// ---------------------------------------------------------------- URLResponse

long long URLResponse::expectedContentLength() const {
    // Only a header that is wholly a non-negative decimal counts: "123" gives 123, while "12a",
    // "-5", " 12", an empty value or a missing header give -1.
    const std::optional<std::string> length = head_.headerField("Content-Length");
    long long value = -1;
    if (!length) return -1;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
    return ec == std::errc() && end == length->data() + length->size() && value >= 0 ? value : -1;
}

std::string URLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 200:
            return "no error";
        case 201:
            return "created";
        case 202:
            return "accepted";
        case 204:
            return "no content";
        case 301:
            return "moved permanently";
        case 302:
            return "found";
        case 303:
            return "see other";
        case 304:
            return "not modified";
        case 307:
            return "temporarily redirected";
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 408:
            return "request timed out";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        default:
            break;
    }
    // Codes without their own text fall back to their class: 418 gives "client error", 299 gives
    // "success", and 99 or 600 give "unknown".
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown";
}

// ---------------------------------------------------------------- URLConnection

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(URLRequest request,
                                                                    URLConnectionDelegate* delegate) {
    // The object must already be owned by a shared_ptr here, because startExchange takes
    // weak_from_this for the stream's callback.
    auto connection = std::make_shared<URLConnection>(Passkey{}, std::move(request), delegate);
    // A refused method or header gives nullptr before any self-reference or timer exists. An open
    // failure still returns the connection: its fail is posted to the loop and runs after running_
    // is set below.
    if (!connection->startExchange()) return nullptr;
    // self_ keeps the connection alive while it runs, even if the caller drops its pointer; stop
    // releases it.
    connection->self_ = connection;
    connection->running_ = true;
    connection->lastActivity_ = Clock::now();
    std::weak_ptr<URLConnection> weak = connection;
    // The timer captures only a weak pointer, so it never keeps the connection alive by itself; it
    // repeats until stop invalidates it.
    connection->statusTimer_ = Timer::create(kStatusInterval, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->checkStatus();
    });
    connection->loop_->addTimer(connection->statusTimer_);
    return connection;
}

// loop_ is the constructing thread's run loop; the stream, the timer and posted failures all go to
// it.
URLConnection::URLConnection(Passkey, URLRequest request, URLConnectionDelegate* delegate)
    : original_(request), current_(std::move(request)), delegate_(delegate), loop_(&RunLoop::current()) {}

URLConnection::~URLConnection() {
    // stop detaches the stream's client and invalidates the timer, so no later callback reaches
    // this object.
    stop();
}

// Builds a request message from current_ and opens a new stream for it. It is called first by
// connectionWithRequest and again by takeHead for each redirect. It returns false only when
// HttpMessage refuses the method, URL or a header; an open failure still returns true.
bool URLConnection::startExchange() {
    std::optional<HttpMessage> message = HttpMessage::request(current_.httpMethod(), current_.url());
    if (!message) return false;
    for (const HeaderField& header : current_.allHTTPHeaderFields())
        if (!message->setHeaderField(header.name, header.value)) return false;
    std::unique_ptr<InputStream> body;
    if (current_.httpBodyStream()) {
        body = std::make_unique<SharedBodyStream>(current_.httpBodyStream());
    } else if (!current_.httpBody().empty() || current_.httpMethod() == "POST" ||
               current_.httpMethod() == "PUT") {
        // A POST or PUT with no bytes still sends "Content-Length: 0" with an empty body; other
        // methods with no body send none.
        message->setHeaderField("Content-Length", std::to_string(current_.httpBody().size()));
        body = InputStream::withData(current_.httpBody());
    }
    stream_ = HttpReadStream::create(std::move(*message), std::move(body));
    stream_->setTlsSettings(current_.tlsSettings());
    // Only a body stream can end itself; a byte body is framed by the length header set above.
    stream_->setBodyEndsItself(current_.httpBodyStream() && current_.bodyStreamEndsItself());
    std::weak_ptr<URLConnection> weak = weak_from_this();
    // The weak capture keeps the stream from owning the connection, so events that arrive after
    // the connection is gone are dropped.
    stream_->setClient([weak](StreamEvent event) {
        if (auto self = weak.lock()) self->onEvent(event);
    });
    stream_->schedule(*loop_);
    // Reset for each exchange, so a redirected request's head and sent bytes are counted afresh.
    responseDelivered_ = false;
    bodyBytesReported_ = 0;
    if (!stream_->open()) {
        // Told on the loop's next pass, never inside the call that started the connection.
        const Error failure = stream_->error().value_or(urlError(URLErrorBadServerResponse));
        loop_->perform([weak, failure] {
            // running_ is checked again because the caller may cancel before the loop gets here.
            if (auto self = weak.lock(); self && self->running_) self->fail(failure);
        });
    }
    return true;
}

void URLConnection::onEvent(StreamEvent event) {
    if (!running_) return;
    // The strong reference keeps the object alive through delegate calls that may drop the last
    // outside reference.
    const std::shared_ptr<URLConnection> self = shared_from_this();  // the delegate may let go of us
    // Any stream event counts as activity for the idle time-out.
    lastActivity_ = Clock::now();
    // Body progress is reported first, so the delegate hears of sent bytes before the response
    // that follows them.
    reportBodyProgress();
    if (!running_) return;
    if (event == StreamEvent::ErrorOccurred) {
        fail(stream_->error().value_or(urlError(URLErrorUnknown)));
        return;
    }
    // The head is taken once per exchange, on the first event that finds it. False means the
    // delegate stopped the connection or a redirect replaced stream_, so this event belongs to the
    // old exchange.
    if (!responseDelivered_ && stream_->responseHeader() && !takeHead()) return;
    if (event == StreamEvent::HasBytesAvailable) {
        // Drains the stream in kReadChunk pieces until read returns 0 or less, checking running_
        // after each delegate call. The buffer is reused, so the span is valid only during the
        // call.
        std::vector<std::uint8_t> buffer(kReadChunk);
        for (;;) {
            const long n = stream_->read(buffer);
            if (n <= 0) break;
            if (delegate_)
                delegate_->connectionDidReceiveData(*this,
                                                    std::span(buffer.data(), static_cast<std::size_t>(n)));
            if (!running_) return;
        }
    } else if (event == StreamEvent::EndEncountered) {
        // A head not yet delivered was delivered above, if the stream had one, before the end is
        // reported.
        finish();
    }
}

bool URLConnection::takeHead() {
    // Copied because a redirect closes the stream that holds the head.
    const HttpMessage head = *stream_->responseHeader();
    if (std::optional<URLRequest> next = redirectFor(head)) {
        if (++redirects_ > kMaxRedirects) {
            fail(urlError(URLErrorHTTPTooManyRedirects));
            return false;
        }
        // Built while the old URL is still current_, so the response names the URL the redirect
        // came from.
        const URLResponse redirectResponse(current_.url(), head);
        // Clearing the client first keeps the closing stream from sending more events.
        stream_->setClient({});
        stream_->close();
        current_ = std::move(*next);
        // The delegate sees current_ already replaced; it may cancel here, and the running_ check
        // below honours that.
        if (delegate_) delegate_->connectionWillSendRequest(*this, current_, redirectResponse);
        // A new request that cannot be formed into a message fails as an unsupported URL.
        if (running_ && !startExchange()) fail(urlError(URLErrorUnsupportedURL));
        return false;
    }
    responseDelivered_ = true;
    if (delegate_) delegate_->connectionDidReceiveResponse(*this, URLResponse(current_.url(), head));
    // False when the delegate cancelled during connectionDidReceiveResponse.
    return running_;
}

// Decides whether head is a redirect to follow and builds the next request. nullopt delivers the
// response as it is: for other statuses, a missing or unresolvable "Location", or a target that is
// not http or https with a host.
std::optional<URLRequest> URLConnection::redirectFor(const HttpMessage& head) const {
    const int status = head.statusCode();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const std::optional<std::string> location = head.headerField("Location");
    if (!location) return std::nullopt;
    std::optional<Url> target = current_.url().resolve(*location);
    if (!target) return std::nullopt;
    const std::string scheme = asciiLowercase(target->scheme());
    if ((scheme != "http" && scheme != "https") || target->host().empty()) return std::nullopt;
    // 303 turns any method but HEAD into GET; 301 and 302 turn only POST into GET; 307 and 308
    // keep method and body. Example: a POST answered with 302 becomes a GET of the target that
    // keeps the old headers except Content-Type and Content-Length.
    const bool becomesGet = status == 303
                                ? current_.httpMethod() != "HEAD"
                                : (status == 301 || status == 302) && current_.httpMethod() == "POST";
    if (becomesGet) {
        // The fresh GET carries no body; only the time-out, TLS settings and headers are carried
        // over.
        URLRequest get = *URLRequest::requestWithURL(target->absoluteString(), current_.timeoutInterval());
        get.setTlsSettings(current_.tlsSettings());
        for (const HeaderField& header : current_.allHTTPHeaderFields())
            if (!equalsIgnoringCase(header.name, "Content-Type") &&
                !equalsIgnoringCase(header.name, "Content-Length"))
                get.setValueForHTTPHeaderField(header.value, header.name);
        return get;
    }
    // A body stream has been read: it cannot be sent again, so the redirect is answered as it is.
    if (current_.httpBodyStream()) return std::nullopt;
    // Same method, headers and byte body, sent again to the new URL.
    return current_.withURL(std::move(*target));
}

// Tells the delegate how many request bytes were written since the last report. Example: with 600
// reported and 1000 now written, it passes delta 400, total 1000, and expected equal to the byte
// body's size, or -1 for a stream. Nothing is passed when the count has not grown.
void URLConnection::reportBodyProgress() {
    if (!stream_ || !delegate_) return;
    const auto written = static_cast<std::int64_t>(stream_->requestBytesWrittenCount());
    if (written <= bodyBytesReported_) return;
    const std::int64_t expected =
        current_.httpBodyStream() ? -1 : static_cast<std::int64_t>(current_.httpBody().size());
    const std::int64_t delta = written - bodyBytesReported_;
    bodyBytesReported_ = written;
    // Sending counts as activity, so an upload that keeps making progress does not time out.
    lastActivity_ = Clock::now();
    delegate_->connectionDidSendBodyData(*this, delta, written, expected);
}

// On each timer tick, reports body progress, then fails with URLErrorTimedOut once nothing has
// been sent or received for timeoutInterval seconds. A time-out of 0 or less turns the check off.
void URLConnection::checkStatus() {
    if (!running_) return;
    // Keeps the object alive across the delegate call in reportBodyProgress.
    const std::shared_ptr<URLConnection> self = shared_from_this();
    reportBodyProgress();
    if (!running_) return;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(current_.timeoutInterval()));
    if (current_.timeoutInterval() > 0 && Clock::now() - lastActivity_ >= timeout)
        fail(urlError(URLErrorTimedOut));
}

void URLConnection::finish() {
    const std::shared_ptr<URLConnection> self = shared_from_this();
    // stop runs before the delegate call, so a cancel or release inside connectionDidFinishLoading
    // finds the connection already ended.
    stop();
    if (delegate_) delegate_->connectionDidFinishLoading(*this);
}

void URLConnection::fail(Error error) {
    const std::shared_ptr<URLConnection> self = shared_from_this();
    stop();
    // Errors from other domains are wrapped: the code comes from urlCodeFor, the description is
    // kept, and the original error becomes the underlying one. URL-domain errors pass unchanged.
    if (error.domain() != kURLErrorDomain) {
        Error mapped = urlError(urlCodeFor(error), error.description());
        mapped.setUnderlyingError(std::move(error));
        error = std::move(mapped);
    }
    if (delegate_) delegate_->connectionDidFailWithError(*this, error);
}

void URLConnection::cancel() {
    // The local copy keeps the object alive until stop returns, even when self_ held the last
    // reference. The delegate is not called.
    const std::shared_ptr<URLConnection> self = self_;  // lets go of itself at the end of this call
    stop();
}

// Can run more than once, since each step leaves nothing to undo a second time. Clearing running_
// first makes every pending event, posted failure and timer tick return early.
void URLConnection::stop() {
    running_ = false;
    if (statusTimer_) statusTimer_->invalidate();
    statusTimer_.reset();
    if (stream_) {
        stream_->setClient({});
        stream_->close();
    }
    // Releasing self_ last may drop the final reference, so callers that use the object afterwards
    // hold their own shared_ptr first.
    self_.reset();
}

}  // namespace platform::net
