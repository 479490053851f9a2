/*
 * Wraps a platform operation queue that accepts only HttpRequests, sums the batch's byte totals
 * and open request count, and relays each request event to the delegate through the optional
 * callbacks. addOperation builds each body to add its length to the upload total and, with
 * accurate progress, puts a HEAD request ahead of each GET added while suspended. Requests hold
 * the queue through a non-owning pointer, and attached_ lets the destructor clear it first.
 * requestsCount_ falling to zero in requestFinished or requestFailed marks the batch's end.
 */
#include "http/HttpNetworkQueue.h"

#include "http/HttpException.h"

#include <algorithm>

namespace {

constexpr platform::QueuePriority kHEADRequestPriority{10};

}  // namespace

HttpNetworkQueue::HttpNetworkQueue() {
    operations_.setMaxConcurrentOperationCount(4);
    operations_.setSuspended(true);
}

HttpNetworkQueue::~HttpNetworkQueue() {
    // Requests that outlive the queue are given no queue, so none calls back through the
    // non-owning pointer after the queue is destroyed.
    for (const auto& weak : attached_)
        if (auto request = weak.lock()) request->setQueue(nullptr);
    // operations_ goes next: it cancels what is left and waits for the running requests to end.
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::queue() {
    return std::make_shared<HttpNetworkQueue>();
}

std::shared_ptr<HttpQueueDelegate> HttpNetworkQueue::unownedSelf() {
    // The aliasing constructor with an empty owner gives a pointer to this that shares no
    // ownership, so requests holding it never keep the queue alive.
    return std::shared_ptr<HttpQueueDelegate>(std::shared_ptr<HttpQueueDelegate>(), this);
}

std::shared_ptr<HttpRequest> HttpNetworkQueue::asRequest(
    const std::shared_ptr<platform::Operation>& operation) {
    // dynamic_pointer_cast yields null for a null operation or any non-HttpRequest, which is then
    // rejected by throwing.
    auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
    if (!request)
        throw HttpException("AttemptToAddInvalidRequest",
                            "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    return request;
}

void HttpNetworkQueue::attach(const std::shared_ptr<HttpRequest>& request) {
    // Expired entries are pruned first so the list does not grow with every request that has
    // already been destroyed.
    std::erase_if(attached_, [](const std::weak_ptr<HttpRequest>& weak) { return weak.expired(); });
    attached_.push_back(request);
    request->setQueue(unownedSelf());
}

// ---------------------------------------------------------------- Adding and running

void HttpNetworkQueue::addOperation(const std::shared_ptr<platform::Operation>& operation) {
    // asRequest throws before any count changes, so a rejected operation leaves requestsCount_ and
    // the totals untouched.
    auto request = asRequest(operation);
    ++requestsCount_;
    if (showAccurateProgress_) {
        request->buildPostBody();
        if (request->requestMethod() == "GET" && operations_.isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            // The GET cannot start until its HEAD request has finished.
            request->addDependency(head);
            if (request->shouldResetDownloadProgress()) {
                resetProgress(downloadProgressDelegate_);
                request->setShouldResetDownloadProgress(false);
            }
        }
        request->buildPostBody();
        // postLength() is read after the body is built; e.g. a 2000-byte body adds 2000 to the
        // upload total.
        totalBytesToUpload_ += request->postLength();
    } else {
        // Without accurate progress each request adds 1 to both totals, so three requests give
        // totals of 3 each.
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    // The flag is cleared after one reset, so the upload receiver is zeroed once for that request.
    if (request->shouldResetUploadProgress()) {
        resetProgress(uploadProgressDelegate_);
        request->setShouldResetUploadProgress(false);
    }
    // The request is told the queue's progress mode, matching how its totals were counted above.
    request->setShowAccurateProgress(showAccurateProgress_);
    // The request is given the queue before the operation queue can start it.
    attach(request);
    operations_.addOperation(request);
}

void HttpNetworkQueue::addHEADOperation(const std::shared_ptr<platform::Operation>& operation) {
    auto request = std::dynamic_pointer_cast<HttpRequest>(operation);
    if (!request) return;
    request->setRequestMethod("HEAD");
    // This request adds nothing to requestsCount_ or the byte totals here.
    request->setQueuePriority(kHEADRequestPriority);
    request->setShowAccurateProgress(true);
    attach(request);
    operations_.addOperation(request);
}

void HttpNetworkQueue::go() {
    operations_.setSuspended(false);
}

void HttpNetworkQueue::setSuspended(bool suspended) {
    operations_.setSuspended(suspended);
}

bool HttpNetworkQueue::isSuspended() const {
    return operations_.isSuspended();
}

void HttpNetworkQueue::reset() {
    cancelAllOperations();
    delegate_ = nullptr;
    uploadProgressDelegate_ = nullptr;
    downloadProgressDelegate_ = nullptr;
    requestDidStartSelector = nullptr;
    requestDidReceiveResponseHeadersSelector = nullptr;
    requestDidFailSelector = nullptr;
    requestDidFinishSelector = nullptr;
    queueDidFinishSelector = nullptr;
    // Suspended again, so requests added afterwards wait for go().
    operations_.setSuspended(true);
}

void HttpNetworkQueue::cancelAllOperations() {
    // The counters are zeroed before cancelling, so the next batch's progress starts from zero.
    bytesUploadedSoFar_ = 0;
    totalBytesToUpload_ = 0;
    bytesDownloadedSoFar_ = 0;
    totalBytesToDownload_ = 0;
    operations_.cancelAllOperations();
}

std::size_t HttpNetworkQueue::operationCount() const {
    return operations_.operationCount();
}

void HttpNetworkQueue::setMaxConcurrentOperationCount(int count) {
    operations_.setMaxConcurrentOperationCount(count);
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::copy() const {
    // The new queue comes from the constructor, so it is suspended with zero counts and four-wide
    // concurrency, not the source's current state.
    auto queue = HttpNetworkQueue::queue();
    queue->delegate_ = delegate_;
    queue->requestDidStartSelector = requestDidStartSelector;
    queue->requestDidReceiveResponseHeadersSelector = requestDidReceiveResponseHeadersSelector;
    queue->requestWillRedirectSelector = requestWillRedirectSelector;
    queue->requestDidFinishSelector = requestDidFinishSelector;
    queue->requestDidFailSelector = requestDidFailSelector;
    queue->queueDidFinishSelector = queueDidFinishSelector;
    queue->uploadProgressDelegate_ = uploadProgressDelegate_;
    queue->downloadProgressDelegate_ = downloadProgressDelegate_;
    queue->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    queue->showAccurateProgress_ = showAccurateProgress_;
    queue->userInfo_ = userInfo_;
    return queue;
}

// ---------------------------------------------------------------- Events of the requests

void HttpNetworkQueue::requestStarted(HttpRequest& request) {
    if (delegate_ && requestDidStartSelector) requestDidStartSelector(*delegate_, request);
}

void HttpNetworkQueue::requestDidReceiveResponseHeaders(HttpRequest& request, const HttpHeaders& headers) {
    if (delegate_ && requestDidReceiveResponseHeadersSelector)
        requestDidReceiveResponseHeadersSelector(*delegate_, request, headers);
}

void HttpNetworkQueue::requestWillRedirectToURL(HttpRequest& request, const platform::net::Url& url) {
    if (delegate_ && requestWillRedirectSelector) requestWillRedirectSelector(*delegate_, request, url);
}

void HttpNetworkQueue::requestFinished(HttpRequest& request) {
    // The count drops before the callbacks, so the last request to end sees zero and triggers
    // queueDidFinishSelector.
    --requestsCount_;
    if (delegate_ && requestDidFinishSelector) requestDidFinishSelector(*delegate_, request);
    if (requestsCount_ == 0 && delegate_ && queueDidFinishSelector) queueDidFinishSelector(*delegate_, *this);
}

void HttpNetworkQueue::requestFailed(HttpRequest& request) {
    --requestsCount_;
    if (delegate_ && requestDidFailSelector) requestDidFailSelector(*delegate_, request);
    if (requestsCount_ == 0 && delegate_ && queueDidFinishSelector) queueDidFinishSelector(*delegate_, *this);
    // Checked after the callbacks: e.g. with three requests, the first failure leaves two and
    // cancels them; the last one failing leaves none and cancels nothing.
    if (shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0) cancelAllOperations();
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& request) {
    if (delegate_ && delegate_->respondsTo(Method::AuthenticationNeeded))
        delegate_->authenticationNeededForRequest(request);
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& request) {
    if (delegate_ && delegate_->respondsTo(Method::ProxyAuthenticationNeeded))
        delegate_->proxyAuthenticationNeededForRequest(request);
}

bool HttpNetworkQueue::respondsTo(Method method) const {
    switch (method) {
        case Method::AuthenticationNeeded:
        case Method::ProxyAuthenticationNeeded:
            // Credential requests are answered only when the delegate itself does; other methods
            // fall to the base class.
            return delegate_ && delegate_->respondsTo(method);
        case Method::WillRedirect:
            return delegate_ && requestWillRedirectSelector;
        default:
            return HttpQueueDelegate::respondsTo(method);
    }
}

// ---------------------------------------------------------------- Progress

void HttpNetworkQueue::resetProgress(HttpProgressDelegate* receiver) {
    if (receiver) receiver->setProgress(0);
}

void HttpNetworkQueue::sendProgress(HttpProgressDelegate* receiver, std::uint64_t soFar,
                                    std::uint64_t total) {
    if (!receiver) return;
    // Until a total is known the batch has done nothing; amounts taken back never make it more than done.
    double fraction =
        total == 0 ? 0.0 : std::min(1.0, static_cast<double>(soFar) / static_cast<double>(total));
    // E.g. 250 of 1000 bytes sends 0.25; 1200 of 1000 sends 1.0.
    receiver->setProgress(static_cast<float>(fraction));
}

void HttpNetworkQueue::setUploadProgressDelegate(HttpProgressDelegate* delegate) {
    uploadProgressDelegate_ = delegate;
    resetProgress(delegate);
}

void HttpNetworkQueue::setDownloadProgressDelegate(HttpProgressDelegate* delegate) {
    downloadProgressDelegate_ = delegate;
    resetProgress(delegate);
}

void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest&, std::int64_t amount) {
    // A negative amount wraps to a large unsigned value whose addition subtracts modulo 2^64, so
    // -100 lowers the count by 100.
    bytesDownloadedSoFar_ += static_cast<std::uint64_t>(amount);
    sendProgress(downloadProgressDelegate_, bytesDownloadedSoFar_, totalBytesToDownload_);
}

void HttpNetworkQueue::requestDidSendBytes(HttpRequest&, std::int64_t amount) {
    bytesUploadedSoFar_ += static_cast<std::uint64_t>(amount);
    sendProgress(uploadProgressDelegate_, bytesUploadedSoFar_, totalBytesToUpload_);
}

void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t amount) {
    // The same unsigned wrap lets a negative amount shrink the total, which raises the fraction
    // sendProgress reports.
    totalBytesToDownload_ += static_cast<std::uint64_t>(amount);
}

void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest&, std::int64_t amount) {
    totalBytesToUpload_ += static_cast<std::uint64_t>(amount);
}
