// The request's life cycle: creation, the locked accessors, starting (asynchronous and synchronous),
// cancelling, the callbacks on the main thread, the results and copies.
#include "http/HttpRequest.h"

#include "http/HttpRequestInternal.h"
#include "net/NetError.h"

#include <algorithm>
#include <utility>

using platform::Error;
using platform::RunLoop;
using platform::net::Url;
using namespace httprequest;

// ---------------------------------------------------------------- Headers and delegates

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    // Folds only ASCII 'A'–'Z' to lower case before comparing, so "Content-Type" and
    // "content-type" are neither less than the other and a map using this comparator keeps them as
    // one key.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) < lower(y);
    });
}

// Header names that repeat, in any case, are merged into one entry: the first spelling stays as
// the key and later values are appended after ", ". For example, "Accept: a" then "accept: b"
// gives "Accept" → "a, b".
HttpHeaders headersOfMessage(const platform::net::HttpMessage& message) {
    HttpHeaders headers;
    for (const auto& field : message.headerFields()) {
        auto [it, inserted] = headers.emplace(field.name, field.value);
        if (!inserted) it->second += ", " + field.value;
    }
    return headers;
}

std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
    // The lookup uses the map's case-insensitive comparator, so "content-encoding" finds a
    // "Content-Encoding" entry.
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// The base delegate answers false for these four optional methods and true for every other, so
// callers that check first skip these four.
bool HttpRequestDelegate::respondsTo(Method method) const {
    switch (method) {
        case Method::WillRedirect:
        case Method::DidReceiveData:
        case Method::AuthenticationNeeded:
        case Method::ProxyAuthenticationNeeded:
            return false;
        default:
            return true;
    }
}

// ---------------------------------------------------------------- Creation

HttpRequest::HttpRequest(std::optional<Url> url)
    : didStartSelector(HttpRequestDelegate::Method::RequestStarted,
                       [](HttpRequestDelegate& d, HttpRequest& r) { d.requestStarted(r); }),
      didReceiveResponseHeadersSelector(HttpRequestDelegate::Method::DidReceiveResponseHeaders,
                                        [](HttpRequestDelegate& d, HttpRequest& r, const HttpHeaders& h) {
                                            d.requestDidReceiveResponseHeaders(r, h);
                                        }),
      willRedirectSelector(
          HttpRequestDelegate::Method::WillRedirect,
          [](HttpRequestDelegate& d, HttpRequest& r, const Url& u) { d.requestWillRedirectToURL(r, u); }),
      didFinishSelector(HttpRequestDelegate::Method::RequestFinished,
                        [](HttpRequestDelegate& d, HttpRequest& r) { d.requestFinished(r); }),
      didFailSelector(HttpRequestDelegate::Method::RequestFailed,
                      [](HttpRequestDelegate& d, HttpRequest& r) { d.requestFailed(r); }),
      didReceiveDataSelector(HttpRequestDelegate::Method::DidReceiveData,
                             [](HttpRequestDelegate& d, HttpRequest& r, std::span<const std::uint8_t> data) {
                                 d.requestDidReceiveData(r, data);
                             }) {
    classState();  // the class-wide state exists before the first request does
    // Class-wide defaults are read once, here, so changing them later affects only requests
    // created afterwards. The timeout set here replaces the field's own initial value.
    timeOutSeconds_ = defaultTimeOutSeconds();
    url_ = std::move(url);
    downloadCache_ = defaultCache();
}

HttpRequest::~HttpRequest() {
    // The exchange is over or abandoned: whatever it still holds goes, on whatever thread this is.
    deallocating_ = true;
    request_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    cancelLoad();
    if (statusTimer_) statusTimer_->invalidate();
    // The destructor may run on the network thread, so the blocks go through
    // releaseBlocksOnMainThread rather than being destroyed with the other members.
    releaseBlocksOnMainThread();
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::optional<Url> url) {
    // Requests must be owned by a shared_ptr: start, cancel, redirects and every callback call
    // shared_from_this, which throws std::bad_weak_ptr on a request that no shared_ptr owns.
    return std::make_shared<HttpRequest>(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::string_view url) {
    // An unparsable text gives an empty optional, so the request is still made, without a URL.
    return requestWithURL(Url::parse(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::optional<Url> url, HttpCacheDelegate* cache,
                                                         int cachePolicy) {
    auto request = requestWithURL(std::move(url));
    // This replaces the default cache that the constructor took.
    request->setDownloadCache(cache);
    request->setCachePolicy(cachePolicy);
    return request;
}

// ---------------------------------------------------------------- Locked accessors

void HttpRequest::addRequestHeader(const std::string& name, const std::string& value) {
    // This takes propertyMutex_, the same lock as requestHeaders(). insert_or_assign keeps the
    // key's first spelling: adding "Accept: a" then "ACCEPT: b" leaves the key "Accept" with the
    // value "b".
    std::lock_guard<std::mutex> lock(propertyMutex_);
    requestHeaders_.insert_or_assign(name, value);
}

std::optional<Url> HttpRequest::url() const {
    // The URL, method, delegates and queue are guarded by cancelledLock_, not by the property
    // mutex that the macro accessors use.
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return url_;
}

void HttpRequest::setURL(std::optional<Url> url) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // Setting an equal URL returns early, so the message already built and the authentication
    // state survive.
    if (url == url_) return;
    url_ = std::move(url);
    // Dropping the message makes the next attempt build one for the new URL. setRedirectURL takes
    // propertyMutex_ while cancelledLock_ is held, the same order as in setRequestMethod.
    request_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    setRedirectURL(std::nullopt);
}

std::string HttpRequest::requestMethod() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return requestMethod_;
}

void HttpRequest::setRequestMethod(std::string method) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    if (method == requestMethod_) return;
    requestMethod_ = std::move(method);
    // A body is either in-memory bytes that are not empty or a non-empty file path. This only ever
    // switches persistent connections off: setting "GET" after "POST" leaves them off, and
    // "DELETE" with a 10-byte body also turns them off.
    bool hasBody = (postBody() && !postBody()->empty()) || !postBodyFilePath().empty();
    if (requestMethod_ == "POST" || requestMethod_ == "PUT" || hasBody)
        shouldAttemptPersistentConnection_ = false;
}

// The delegate and progress delegates are stored as raw pointers under cancelledLock_. Callbacks
// read them again when they run, so clearing one stops later calls.
HttpRequestDelegate* HttpRequest::delegate() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return delegate_;
}

void HttpRequest::setDelegate(HttpRequestDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    delegate_ = delegate;
}

std::shared_ptr<HttpQueueDelegate> HttpRequest::queue() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return queue_;
}

// The queue, unlike the delegates, is held by shared_ptr, so the request keeps it alive.
void HttpRequest::setQueue(std::shared_ptr<HttpQueueDelegate> queue) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    queue_ = std::move(queue);
}

HttpProgressDelegate* HttpRequest::uploadProgressDelegate() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return uploadProgressDelegate_;
}

void HttpRequest::setUploadProgressDelegate(HttpProgressDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    uploadProgressDelegate_ = delegate;
}

HttpProgressDelegate* HttpRequest::downloadProgressDelegate() const {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    return downloadProgressDelegate_;
}

void HttpRequest::setDownloadProgressDelegate(HttpProgressDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    downloadProgressDelegate_ = delegate;
}

// ---------------------------------------------------------------- Running

void HttpRequest::startAsynchronous() {
    // The shared queue later calls start(); this needs shared ownership for the same reason as
    // requestWithURL.
    sharedQueue().addOperation(sharedFromThis());
}

RunLoop& HttpRequest::requestLoop() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // The loop is picked once, lazily. startSynchronous sets it first, so a synchronous request
    // stays on its caller's loop. Anything else, including a cancel or redirect before start,
    // fixes it to the network thread.
    if (!requestLoop_) requestLoop_ = &threadForRequest(this);
    return *requestLoop_;
}

void HttpRequest::start() {
    beginExecuting();
    inProgress_ = true;
    auto self = sharedFromThis();
    // The captured pointer keeps the request alive until main() has run on the request's loop.
    requestLoop().perform([self] { self->main(); });
}

void HttpRequest::startSynchronous() {
    RunLoop& loop = RunLoop::current();
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        // These are set together under the lock so that a cancel arriving from another thread sees
        // a synchronous request bound to this loop.
        synchronous_ = true;
        runLoopMode_ = kHttpRequestRunLoopMode;
        requestLoop_ = &loop;
        inProgress_ = true;
    }
    // A request cancelled or completed before this point runs nothing but still ends with
    // inProgress_ false. Otherwise main() runs here, and the loop turns only in the private mode
    // until completion, so other sources on this thread wait until then.
    if (!isCancelled() && !complete()) {
        beginExecuting();
        main();
        while (!complete()) loop.runOnce(kHttpRequestRunLoopMode);
    }
    inProgress_ = false;
}

void HttpRequest::cancel() {
    auto self = sharedFromThis();
    // This returns at once. The cancellation runs on the request's loop, so it never interleaves
    // with the request's own work there.
    requestLoop().perform([self] { self->cancelOnRequestThread(); });
}

void HttpRequest::cancelOnRequestThread() {
    std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
    // A request waiting for credentials has read its answer (complete) but has not ended.
    bool waitingForCredentials =
        authenticationNeeded_ != AuthenticationNeededNone && !error() && inProgress();
    // A second cancel finds isCancelled() true and does nothing, so the failure is reported once.
    // A complete request is left alone unless it is still waiting for credentials.
    if (isCancelled() || (complete() && !waitingForCredentials)) return;
    // This holds the request alive through failure, teardown and Operation::cancel, even if a
    // callback drops the caller's last reference.
    auto self = sharedFromThis();
    failWithError(cancelledError());
    setComplete(true);
    cancelLoad();
    Operation::cancel();
}

void HttpRequest::clearDelegatesAndCancel() {
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        delegate_ = nullptr;
        queue_.reset();
        uploadProgressDelegate_ = nullptr;
        downloadProgressDelegate_ = nullptr;
        // Everything is cleared before the cancel is queued, so the cancellation failure reaches
        // no delegate, queue or block.
        releaseBlocksOnMainThread();
    }
    cancel();
}

void HttpRequest::releaseBlocksOnMainThread() {
    // Blocks capture the caller's objects, which may belong to the main thread: they are let go there.
    struct Blocks {
        Block started, completion, failure, authentication, proxyAuthentication, redirected;
        HeadersBlock headers;
        ProgressBlock bytesReceived, bytesSent;
        SizeBlock downloadSize, uploadSize;
        DataBlock data;
    };
    // One shared object gathers every block, so a single posted task owns them all. Each
    // std::exchange leaves its member empty, so later callbacks find no block.
    auto blocks = std::make_shared<Blocks>();
    blocks->started = std::exchange(startedBlock_, nullptr);
    blocks->completion = std::exchange(completionBlock_, nullptr);
    blocks->failure = std::exchange(failureBlock_, nullptr);
    blocks->authentication = std::exchange(authenticationNeededBlock_, nullptr);
    blocks->proxyAuthentication = std::exchange(proxyAuthenticationNeededBlock_, nullptr);
    blocks->redirected = std::exchange(requestRedirectedBlock_, nullptr);
    blocks->headers = std::exchange(headersReceivedBlock_, nullptr);
    blocks->bytesReceived = std::exchange(bytesReceivedBlock_, nullptr);
    blocks->bytesSent = std::exchange(bytesSentBlock_, nullptr);
    blocks->downloadSize = std::exchange(downloadSizeIncrementedBlock_, nullptr);
    blocks->uploadSize = std::exchange(uploadSizeIncrementedBlock_, nullptr);
    blocks->data = std::exchange(dataReceivedBlock_, nullptr);
    if (RunLoop::isMainThread()) return;  // released when blocks goes, here
    // Moved, not copied: a copy left here could be the last one if the main thread ran first.
    RunLoop::main().perform([blocks = std::move(blocks)]() mutable { blocks.reset(); });
}

void HttpRequest::redirectToURL(const Url& url) {
    {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock_);
        // The URL is stored under the lock on the caller's thread. The redirect itself runs on the
        // request's loop.
        setRedirectURL(url);
    }
    auto self = sharedFromThis();
    requestLoop().perform([self] { self->performRedirect(); });
}

std::shared_ptr<HttpRequest> HttpRequest::HEADRequest() {
    // The HEAD request is a new request, not a copy: it takes only the shared settings. Its
    // mainRequest link is weak and makes requestStarted and the other senders report nothing.
    auto head = std::make_shared<HttpRequest>(url());
    head->setRequestMethod("HEAD");
    head->setMainRequest(sharedFromThis());
    copySharedSettingsTo(*head);
    return head;
}

void HttpRequest::copySharedSettingsTo(HttpRequest& other) const {
    // The whole header map is copied, including any "Authorization" or "Cookie" headers the caller
    // set.
    other.setRequestHeaders(requestHeaders());
    other.setRequestCookies(requestCookies());
    other.useCookiePersistence_ = useCookiePersistence_;
    other.useKeychainPersistence_ = useKeychainPersistence_;
    other.useSessionPersistence_ = useSessionPersistence_;
    other.allowCompressedResponse_ = allowCompressedResponse_;
    other.setUsername(username());
    other.setPassword(password());
    other.setDomain(domain());
    other.setProxyUsername(proxyUsername());
    other.setProxyPassword(proxyPassword());
    other.setProxyDomain(proxyDomain());
    other.setProxyHost(proxyHost());
    other.proxyPort_ = proxyPort_;
    other.setProxyType(proxyType());
    other.shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    other.shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    other.setTimeOutSeconds(timeOutSeconds());
    other.useHTTPVersionOne_ = useHTTPVersionOne_;
    other.validatesSecureCertificate_ = validatesSecureCertificate_;
    other.clientCertificateIdentity_ = clientCertificateIdentity_;
    other.setClientCertificates(clientCertificates());
    other.setPACurl(PACurl());
    other.shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    other.numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    other.maximumResponseDataSize_ = maximumResponseDataSize_;
    other.shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    // This overwrites whatever setRequestMethod decided on the target, so a copy keeps the
    // source's setting.
    other.shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    other.setPersistentConnectionTimeoutSeconds(persistentConnectionTimeoutSeconds());
}

std::shared_ptr<HttpRequest> HttpRequest::copy() const {
    // A plain HttpRequest is made here; copy() is virtual so a subclass can make its own type and
    // reuse copyConfigurationTo.
    auto request = std::make_shared<HttpRequest>(url());
    copyConfigurationTo(*request);
    return request;
}

// The URL comes from the constructor and the cache from defaultCache(). The blocks, the queue, the
// results and the header, redirect and data selectors are not copied.
void HttpRequest::copyConfigurationTo(HttpRequest& copy) const {
    copy.setDelegate(delegate());
    // The method is set while the copy has no body yet, so the body check in setRequestMethod sees
    // an empty body.
    copy.setRequestMethod(requestMethod());
    copy.setPostBody(postBody());
    copy.shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
    copy.setPostBodyFilePath(postBodyFilePath());
    copySharedSettingsTo(copy);
    copy.setDownloadDestinationPath(downloadDestinationPath());
    copy.setTemporaryFileDownloadPath(temporaryFileDownloadPath());
    copy.setUploadProgressDelegate(uploadProgressDelegate());
    copy.setDownloadProgressDelegate(downloadProgressDelegate());
    copy.setPostLength(postLength());
    // Copied with postLength, so the copy treats its body as already measured.
    copy.haveBuiltPostBody_ = haveBuiltPostBody_;
    copy.didStartSelector = didStartSelector;
    copy.didFinishSelector = didFinishSelector;
    copy.didFailSelector = didFailSelector;
    copy.shouldResetDownloadProgress_ = shouldResetDownloadProgress_;
    copy.shouldResetUploadProgress_ = shouldResetUploadProgress_;
    copy.showAccurateProgress_ = showAccurateProgress_;
    copy.defaultResponseEncoding_ = defaultResponseEncoding_;
    copy.allowResumeForFileDownloads_ = allowResumeForFileDownloads_;
    copy.setUserInfo(userInfo());
    copy.tag_ = tag_;
    copy.shouldRedirect_ = shouldRedirect_;
    copy.setAuthenticationScheme(authenticationScheme());
}

// ---------------------------------------------------------------- Results

bool HttpRequest::isResponseCompressed() const {
    auto headers = responseHeaders();
    if (!headers) return false;
    auto encoding = headerValue(*headers, "Content-Encoding");
    // Any value containing "gzip" counts, for example "x-gzip". "deflate" does not.
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::optional<HttpData> HttpRequest::responseData() const {
    // The body is inflated again on every call, and never stored inflated. A decompression failure
    // gives nullopt.
    auto raw = rawResponseData();
    if (raw && isResponseCompressed() && inflatesWhenAsked())
        return HttpDataDecompressor::uncompressData(*raw, nullptr);
    return raw;
}

std::optional<std::string> HttpRequest::responseString() const {
    auto data = responseData();
    // An empty body gives nullopt, not an empty string.
    if (!data || data->empty()) return std::nullopt;
    return platform::StringEncodings::decode(*data, responseEncoding_);
}

// ---------------------------------------------------------------- Main-thread callbacks

void HttpRequest::performOnMainThread(std::function<void(HttpRequest&)> fn) {
    auto self = sharedFromThis();
    // On the main thread fn runs before this returns. From any other thread it is queued, with the
    // request kept alive by the capture until it runs.
    if (RunLoop::isMainThread()) {
        fn(*self);
        return;
    }
    RunLoop::main().perform([self, fn = std::move(fn)] { fn(*self); });
}

void HttpRequest::performOnProgressTarget(Target target,
                                          std::function<void(HttpProgressDelegate&, HttpRequest&)> fn) {
    // The target is read when the call runs, so that one cleared in the meantime is not called.
    performOnMainThread([target, fn = std::move(fn)](HttpRequest& request) {
        std::shared_ptr<HttpQueueDelegate> queue;
        HttpProgressDelegate* receiver = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(request.cancelledLock_);
            if (target == Target::Queue)
                receiver = (queue = request.queue_).get();
            else
                receiver = target == Target::UploadProgressDelegate ? request.uploadProgressDelegate_
                                                                    : request.downloadProgressDelegate_;
        }
        if (receiver) fn(*receiver, request);
    });
}

void HttpRequest::requestStarted() {
    // HEAD requests made by HEADRequest, and requests that already failed, report nothing.
    if (mainRequest() || error()) return;
    performOnMainThread([](HttpRequest& r) {
        // The order is delegate, then block, then queue. Each is read when the call runs on the
        // main thread, so one cleared in the meantime is skipped.
        if (auto* delegate = r.delegate(); delegate && r.didStartSelector.isAnsweredBy(*delegate))
            r.didStartSelector(*delegate, r);
        if (r.startedBlock_) r.startedBlock_();
        if (auto queue = r.queue(); queue && queue->respondsTo(HttpRequestDelegate::Method::RequestStarted))
            queue->requestStarted(r);
    });
}

void HttpRequest::requestReceivedResponseHeaders(HttpHeaders headers) {
    if (mainRequest() || error()) return;
    // The headers are moved into the call, and the delegate, block and queue all get that one map.
    performOnMainThread([headers = std::move(headers)](HttpRequest& r) {
        if (auto* delegate = r.delegate();
            delegate && r.didReceiveResponseHeadersSelector.isAnsweredBy(*delegate))
            r.didReceiveResponseHeadersSelector(*delegate, r, headers);
        if (r.headersReceivedBlock_) r.headersReceivedBlock_(headers);
        if (auto queue = r.queue();
            queue && queue->respondsTo(HttpRequestDelegate::Method::DidReceiveResponseHeaders))
            queue->requestDidReceiveResponseHeaders(r, headers);
    });
}

void HttpRequest::requestWillRedirectToURL(Url url) {
    if (mainRequest() || error()) return;
    performOnMainThread([url = std::move(url)](HttpRequest& r) {
        // Redirects have no "will redirect" block, only the delegate and the queue.
        if (auto* delegate = r.delegate(); delegate && r.willRedirectSelector.isAnsweredBy(*delegate))
            r.willRedirectSelector(*delegate, r, url);
        if (auto queue = r.queue(); queue && queue->respondsTo(HttpRequestDelegate::Method::WillRedirect))
            queue->requestWillRedirectToURL(r, url);
    });
}

void HttpRequest::requestRedirected() {
    if (mainRequest() || error()) return;
    performOnMainThread([](HttpRequest& r) {
        // This asks the delegate directly; no selector, and no queue, is involved.
        if (auto* delegate = r.delegate();
            delegate && delegate->respondsTo(HttpRequestDelegate::Method::RequestRedirected))
            delegate->requestRedirected(r);
        if (r.requestRedirectedBlock_) r.requestRedirectedBlock_();
    });
}

void HttpRequest::reportFinished() {
    // Unlike the senders above, this calls on the current thread and checks neither mainRequest
    // nor error. The order is delegate, completion block, queue.
    if (auto* delegate = this->delegate(); delegate && didFinishSelector.isAnsweredBy(*delegate))
        didFinishSelector(*delegate, *this);
    if (completionBlock_) completionBlock_();
    if (auto queue = this->queue(); queue && queue->respondsTo(HttpRequestDelegate::Method::RequestFinished))
        queue->requestFinished(*this);
}

void HttpRequest::reportFailure() {
    // This mirrors reportFinished with the failure selector, block and queue method.
    if (auto* delegate = this->delegate(); delegate && didFailSelector.isAnsweredBy(*delegate))
        didFailSelector(*delegate, *this);
    if (failureBlock_) failureBlock_();
    if (auto queue = this->queue(); queue && queue->respondsTo(HttpRequestDelegate::Method::RequestFailed))
        queue->requestFailed(*this);
}

void HttpRequest::passOnReceivedData(HttpData data) {
    // Data is passed on even for HEAD or failed requests, since nothing is checked here. No queue
    // is told.
    performOnMainThread([data = std::move(data)](HttpRequest& r) {
        if (auto* delegate = r.delegate(); delegate && r.didReceiveDataSelector.isAnsweredBy(*delegate))
            r.didReceiveDataSelector(*delegate, r, data);
        if (r.dataReceivedBlock_) r.dataReceivedBlock_(data);
    });
}
