// What all requests share: the network thread, the shared queue, the persistent-connection records
// and their lock, the running-request count behind the activity indicator, the defaults (time-out,
// User-Agent, cache), the session cookies, the shared errors, and file helpers.
#include "http/HttpRequestInternal.h"

#include "net/Connection.h"
#include "net/Resolver.h"
#include "platform/Folders.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <thread>

using platform::Error;
using platform::RunLoop;
using namespace httprequest;

namespace httprequest {

ClassState& classState() {
    // Never destroyed: requests, records and callbacks may still refer to it while the process ends.
    static ClassState* state = new ClassState;
    return *state;
}

Error requestError(HttpRequestErrorType code, std::string description) {
    return Error(kHttpRequestErrorDomain, code, std::move(description));
}

Error fileError(std::string description, const Error& underlying) {
    return requestError(RequestErrorFileManagement, std::move(description)).setUnderlyingError(underlying);
}

std::string lowercase(std::string_view text) {
    return platform::net::asciiLowercase(text);
}

std::string originOf(const platform::net::Url& url) {
    return lowercase(url.scheme()) + "://" + lowercase(url.host()) + ":" +
           std::to_string(url.effectivePort());
}

}  // namespace httprequest

// ---------------------------------------------------------------- Network thread

namespace {

// The thread that runs asynchronous requests. It runs its loop for the life of the process and is
// stopped and joined when the process ends, before the state it uses is destroyed.
class NetworkThread {
public:
    NetworkThread() {
        // What the thread reaches is made first, so that it is destroyed after the thread is joined.
        // OpenSSL too: its clean-up at exit must come after the thread's last call (and after the
        // thread's own state in it is released, when the thread ends).
        OPENSSL_init_ssl(0, nullptr);
        // These calls force each facility's static state into existence now, before the thread
        // starts. Its destruction at exit therefore follows the NetworkThread's.
        platform::Clock::now();
        platform::net::ConnectionPool::idleCount();
        platform::net::Resolver::removeOverride("");
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        // The constructor blocks until run() has published its loop, so loop() never dereferences
        // a null pointer.
        ready_.wait(lock, [&] { return loop_ != nullptr; });
    }
    ~NetworkThread() {
        // exiting_ is set before the loop is stopped. The runUntil predicate and the outer while
        // in run() then both see it and end, so join returns.
        exiting_ = true;
        loop_->stop();
        thread_.join();
    }
    RunLoop& loop() { return *loop_; }

private:
    void run() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The loop is the one of the new thread itself, stored under mutex_ so that the wait
            // in the constructor sees it.
            loop_ = &RunLoop::current();
        }
        ready_.notify_all();
        while (!exiting_) loop_->runUntil([this] { return exiting_.load(); });
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    RunLoop* loop_ = nullptr;
    std::atomic<bool> exiting_{false};
    std::thread thread_;
};

}  // namespace

RunLoop& HttpRequest::threadForRequest(const HttpRequest*) {
    // classState is created before the thread, so the thread never finds it unmade.
    classState();
    // A function-local static, so the thread starts on the first call only and its construction is
    // thread-safe.
    static NetworkThread thread;
    return thread.loop();
}

platform::OperationQueue& HttpRequest::sharedQueue() {
    // Never destroyed: its workers only start requests, and nothing waits for them at exit.
    static platform::OperationQueue* queue = [] {
        auto* made = new platform::OperationQueue;
        // At most four requests start on the shared queue at the same time.
        made->setMaxConcurrentOperationCount(4);
        return made;
    }();
    return *queue;
}

// ---------------------------------------------------------------- Defaults

double HttpRequest::defaultTimeOutSeconds() {
    return classState().defaultTimeOutSeconds.load();
}

void HttpRequest::setDefaultTimeOutSeconds(double seconds) {
    classState().defaultTimeOutSeconds = seconds;
}

void HttpRequest::setDefaultUserAgentString(std::optional<std::string> userAgent) {
    auto& state = classState();
    std::lock_guard<std::mutex> lock(state.defaultsMutex);
    state.defaultUserAgent = std::move(userAgent);
}

HttpCacheDelegate* HttpRequest::defaultCache() {
    auto& state = classState();
    std::lock_guard<std::mutex> lock(state.defaultsMutex);
    return state.defaultCache;
}

void HttpRequest::setDefaultCache(HttpCacheDelegate* cache) {
    auto& state = classState();
    std::lock_guard<std::mutex> lock(state.defaultsMutex);
    state.defaultCache = cache;
}

// ---------------------------------------------------------------- Session cookies

std::vector<platform::net::Cookie> HttpRequest::sessionCookies() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.sessionCookiesLock);
    return state.sessionCookies;
}

void HttpRequest::setSessionCookies(std::vector<platform::net::Cookie> cookies) {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.sessionCookiesLock);
    // Every cookie remembered so far is deleted from the shared cookie storage first. The new list
    // is only remembered here and is not added to that storage.
    for (const auto& cookie : state.sessionCookies)
        platform::net::CookieStorage::sharedStorage().deleteCookie(cookie);
    state.sessionCookies = std::move(cookies);
}

void HttpRequest::addSessionCookie(const platform::net::Cookie& cookie) {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.sessionCookiesLock);
    auto& cookies = state.sessionCookies;
    // A cookie with the same identity is replaced, and the new one moves to the end of the list.
    auto same =
        std::find_if(cookies.begin(), cookies.end(), [&](const auto& c) { return c.sameIdentity(cookie); });
    if (same != cookies.end()) cookies.erase(same);
    cookies.push_back(cookie);
}

// ---------------------------------------------------------------- Activity indicator

bool HttpRequest::isNetworkInUse() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionsLock);
    // The count is read under connectionsLock, the same lock that guards the persistent-connection
    // pool.
    return state.runningRequestCount > 0;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionsLock);
    state.shouldUpdateNetworkActivityIndicator = update;
}

bool HttpRequest::isNetworkActivityIndicatorVisible() {
    return classState().networkActivityIndicatorVisible.load();
}

namespace {

void setNetworkActivityIndicatorVisible(bool visible) {
    auto& state = classState();
    // exchange returns the old value, so the observer is called only when visibility actually
    // changes. The observer runs while the plain activityObserverMutex is held.
    if (state.networkActivityIndicatorVisible.exchange(visible) == visible) return;
    std::lock_guard<std::mutex> lock(state.activityObserverMutex);
    if (state.networkActivityIndicatorObserver) state.networkActivityIndicatorObserver(visible);
}

}  // namespace

void HttpRequest::showNetworkActivityIndicator() {
    setNetworkActivityIndicatorVisible(true);
}

void HttpRequest::hideNetworkActivityIndicator() {
    setNetworkActivityIndicatorVisible(false);
}

void HttpRequest::setNetworkActivityIndicatorObserver(std::function<void(bool visible)> observer) {
    auto& state = classState();
    std::lock_guard<std::mutex> lock(state.activityObserverMutex);
    state.networkActivityIndicatorObserver = std::move(observer);
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay() {
    // The hide runs on the main loop 500 ms later, and only if the running count is still zero
    // then. A request that starts within the delay keeps the indicator shown.
    RunLoop::main().performAfterDelay(std::chrono::milliseconds(500),
                                      [] { hideNetworkActivityIndicatorIfNeeeded(); });
}

void HttpRequest::hideNetworkActivityIndicatorIfNeeeded() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionsLock);
    if (state.runningRequestCount == 0) hideNetworkActivityIndicator();
}

// ---------------------------------------------------------------- Persistent connections

void HttpRequest::expirePersistentConnections() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionsLock);
    auto now = platform::Clock::now();
    auto& pool = state.persistentConnectionsPool;
    for (auto it = pool.begin(); it != pool.end();) {
        auto& record = **it;
        // A record survives while a request uses it or while its expiry lies in the future. A
        // record with no expiry and no request is closed at once.
        if (record.request || (record.expires && *record.expires > now)) {
            ++it;
            continue;
        }
        if (record.stream) record.stream->close();
        // Idle connections kept under the record's id are closed as well, so none outlives its
        // record.
        platform::net::HttpReadStream::closeIdleConnections(record.id);
        // erase returns the next iterator, so the loop continues without skipping a record.
        it = pool.erase(it);
    }
}

std::size_t HttpRequest::persistentConnectionCount() {
    auto& state = classState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionsLock);
    return state.persistentConnectionsPool.size();
}

std::optional<long> HttpRequest::connectionID() const {
    std::lock_guard<std::recursive_mutex> lock(classState().connectionsLock);
    if (!connectionInfo_) return std::nullopt;
    return connectionInfo_->id;
}

// ---------------------------------------------------------------- Utilities

void HttpRequest::parseMimeType(std::string* mimeType, platform::StringEncoding* encoding,
                                const std::optional<std::string>& contentType) {
    // With no Content-Type, neither output is touched.
    if (!contentType) return;
    auto trim = [](std::string_view text) {
        auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return std::string();
        auto last = text.find_last_not_of(" \t\r\n");
        return std::string(text.substr(first, last - first + 1));
    };
    std::string_view value = *contentType;
    auto semicolon = value.find(';');
    // Without a semicolon, or with one as the first character, the whole trimmed value becomes the
    // MIME type. For example, ";charset=x" gives ";charset=x".
    if (semicolon == std::string_view::npos || semicolon == 0) {
        if (mimeType) *mimeType = trim(value);
        return;
    }
    if (mimeType) *mimeType = trim(value.substr(0, semicolon));
    std::string_view rest = value.substr(semicolon + 1);
    // The search is case-sensitive and finds "charset=" anywhere in the parameters. For
    // "text/html; charset=UTF-8 ; q=1", the MIME type is "text/html" and the name is "UTF-8".
    auto charset = rest.find("charset=");
    if (charset == std::string_view::npos) return;
    // 8 is the length of "charset=". The name ends at the next semicolon, or at the end of the
    // string.
    std::string_view name = rest.substr(charset + 8);
    name = name.substr(0, name.find(';'));
    // An unknown charset name, or a null encoding pointer, leaves the encoding unchanged.
    if (auto known = platform::StringEncodings::fromIANACharsetName(trim(name)); known && encoding)
        *encoding = *known;
}

bool HttpRequest::isJsonMimeType(std::string_view mimeType) {
    const std::string type = lowercase(mimeType);
    // The check ignores case. For example, "application/json" and "Application/vnd.api+JSON" both
    // count as JSON, but "text/json" does not.
    return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

bool HttpRequest::removeFileAtPath(const std::string& path, Error* error) {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    if (error)
        *error =
            fileError("Failed to delete file at path '" + path + "'", platform::posixError(errno, "unlink"));
    return false;
}

// ---------------------------------------------------------------- Shared errors

const Error& HttpRequest::timedOutError() {
    // Each shared error is built once, on first use, and the same object is returned on every
    // call.
    static const Error error = requestError(RequestErrorTimedOut, "The request timed out");
    return error;
}

const Error& HttpRequest::authenticationError() {
    static const Error error = requestError(RequestErrorAuthentication, "Authentication needed");
    return error;
}

const Error& HttpRequest::cancelledError() {
    static const Error error = requestError(RequestErrorCancelled, "The request was cancelled");
    return error;
}

const Error& HttpRequest::unableToCreateRequestError() {
    static const Error error =
        requestError(RequestErrorUnableToCreateRequest, "Unable to create request (bad url?)");
    return error;
}

const Error& HttpRequest::tooManyRedirectsError() {
    static const Error error =
        requestError(RequestErrorTooManyRedirects, "The request failed because it redirected too many times");
    return error;
}

// ---------------------------------------------------------------- Files

std::unique_ptr<HttpFileOutput> HttpFileOutput::open(const std::string& path, bool append, Error* error) {
    // A new file gets mode 0600. append keeps the existing bytes, and otherwise the file is
    // truncated.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) {
        if (error)
            *error = fileError("Failed to write to file at path '" + path + "'",
                               platform::posixError(errno, "open"));
        return nullptr;
    }
    return std::make_unique<HttpFileOutput>(fd, path);
}

HttpFileOutput::~HttpFileOutput() {
    ::close(fd_);
}

bool HttpFileOutput::write(std::span<const std::uint8_t> bytes, Error* error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried, and partial writes loop until every byte is written.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error)
                *error = fileError("Failed to write to file at path '" + path_ + "'",
                                   platform::posixError(errno, "write"));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string HttpRequest::newTemporaryFile() {
    std::string pattern = (platform::Folders::temporary() / "HttpRequest-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    // On failure the result is an empty path. On success the file stays on disk, empty, for the
    // caller to use and remove.
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}
