// A queue for a batch of HTTP requests: at most four run at once, one delegate hears of all of them
// through configurable callbacks, their upload and download progress are summed for one progress
// receiver each, and (by default) one failure cancels the rest of the batch. A new queue is suspended
// so that a batch can be assembled and started together with go(); with showAccurateProgress each GET
// added before go() gets a HEAD request at priority 10 that runs first, so the batch's download total
// is known before its bodies arrive.
//
// Requests added report to the queue besides their own delegates (HttpRequest::setQueue) on the main
// thread. They do not own it: destroying the queue (on the main thread) detaches every request it
// ever held and cancels those still waiting or running.
#pragma once

#include "http/HttpRequest.h"

#include <atomic>
#include <functional>
#include <memory>

class HttpNetworkQueue : public HttpQueueDelegate {
public:
    using RequestCallback = std::function<void(HttpRequestDelegate&, HttpRequest&)>;
    using HeadersCallback = std::function<void(HttpRequestDelegate&, HttpRequest&, const HttpHeaders&)>;
    using RedirectCallback =
        std::function<void(HttpRequestDelegate&, HttpRequest&, const platform::net::Url&)>;
    using QueueCallback = std::function<void(HttpRequestDelegate&, HttpNetworkQueue&)>;

    // Suspended, four wide, cancelling the batch on a failure.
    HttpNetworkQueue();
    ~HttpNetworkQueue() override;
    HttpNetworkQueue(const HttpNetworkQueue&) = delete;
    HttpNetworkQueue& operator=(const HttpNetworkQueue&) = delete;
    static std::shared_ptr<HttpNetworkQueue> queue();

    // Adds a request (anything else throws HttpException "AttemptToAddInvalidRequest").
    void addOperation(const std::shared_ptr<platform::Operation>& operation);
    // Adds request as a HEAD request at priority 10 that counts in no total.
    void addHEADOperation(const std::shared_ptr<platform::Operation>& operation);
    // Starts what was added.
    void go();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Cancels everything, forgets the delegate, progress receivers and callbacks (all but the redirect
    // callback) and suspends the queue.
    void reset();
    // Zeroes the byte counters, then cancels every request.
    void cancelAllOperations();
    std::size_t operationCount() const;
    void setMaxConcurrentOperationCount(int count);
    // A queue of the same configuration (delegate, callbacks, progress receivers, flags, userInfo);
    // no requests and no counts.
    std::shared_ptr<HttpNetworkQueue> copy() const;

    // --- What the requests call (main thread) ---
    void requestStarted(HttpRequest& request) override;
    void requestDidReceiveResponseHeaders(HttpRequest& request, const HttpHeaders& headers) override;
    void requestWillRedirectToURL(HttpRequest& request, const platform::net::Url& url) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void authenticationNeededForRequest(HttpRequest& request) override;
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override;
    void requestDidReceiveBytes(HttpRequest& request, std::int64_t amount) override;
    void requestDidSendBytes(HttpRequest& request, std::int64_t amount) override;
    void requestIncrementDownloadSizeBy(HttpRequest& request, std::int64_t amount) override;
    void requestIncrementUploadSizeBy(HttpRequest& request, std::int64_t amount) override;
    // Credentials are asked of the delegate when it answers; redirects are confirmed through the
    // delegate only when a redirect callback is set.
    bool respondsTo(Method method) const override;

    // --- Configuration ---
    HttpRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(HttpRequestDelegate* delegate) { delegate_ = delegate; }
    HttpProgressDelegate* uploadProgressDelegate() const { return uploadProgressDelegate_; }
    // Keeps the receiver (not owned) and sets it to 0.
    void setUploadProgressDelegate(HttpProgressDelegate* delegate);
    HttpProgressDelegate* downloadProgressDelegate() const { return downloadProgressDelegate_; }
    void setDownloadProgressDelegate(HttpProgressDelegate* delegate);
    bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_; }
    void setShouldCancelAllRequestsOnFailure(bool cancel) { shouldCancelAllRequestsOnFailure_ = cancel; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool accurate) { showAccurateProgress_ = accurate; }
    const platform::Value::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(platform::Value::Dictionary userInfo) { userInfo_ = std::move(userInfo); }

    RequestCallback requestDidStartSelector;
    HeadersCallback requestDidReceiveResponseHeadersSelector;
    RedirectCallback requestWillRedirectSelector;
    RequestCallback requestDidFinishSelector;
    RequestCallback requestDidFailSelector;
    QueueCallback queueDidFinishSelector;

    // --- Counts ---
    // Requests added and not yet finished or failed.
    int requestsCount() const { return requestsCount_; }
    std::uint64_t bytesUploadedSoFar() const { return bytesUploadedSoFar_; }
    std::uint64_t totalBytesToUpload() const { return totalBytesToUpload_; }
    std::uint64_t bytesDownloadedSoFar() const { return bytesDownloadedSoFar_; }
    std::uint64_t totalBytesToDownload() const { return totalBytesToDownload_; }
    void setBytesUploadedSoFar(std::uint64_t bytes) { bytesUploadedSoFar_ = bytes; }
    void setTotalBytesToUpload(std::uint64_t bytes) { totalBytesToUpload_ = bytes; }
    void setBytesDownloadedSoFar(std::uint64_t bytes) { bytesDownloadedSoFar_ = bytes; }
    void setTotalBytesToDownload(std::uint64_t bytes) { totalBytesToDownload_ = bytes; }

private:
    static std::shared_ptr<HttpRequest> asRequest(const std::shared_ptr<platform::Operation>& operation);
    // What the requests hold: this queue, not owned.
    std::shared_ptr<HttpQueueDelegate> unownedSelf();
    void attach(const std::shared_ptr<HttpRequest>& request);
    static void resetProgress(HttpProgressDelegate* receiver);
    static void sendProgress(HttpProgressDelegate* receiver, std::uint64_t soFar, std::uint64_t total);

    platform::OperationQueue operations_;
    std::vector<std::weak_ptr<HttpRequest>> attached_;  // every request given this queue
    platform::Value::Dictionary userInfo_;
    HttpProgressDelegate* uploadProgressDelegate_ = nullptr;
    HttpProgressDelegate* downloadProgressDelegate_ = nullptr;
    HttpRequestDelegate* delegate_ = nullptr;
    int requestsCount_ = 0;
    std::atomic<std::uint64_t> bytesUploadedSoFar_{0};
    std::atomic<std::uint64_t> totalBytesToUpload_{0};
    std::atomic<std::uint64_t> bytesDownloadedSoFar_{0};
    std::atomic<std::uint64_t> totalBytesToDownload_{0};
    bool shouldCancelAllRequestsOnFailure_ = true;
    bool showAccurateProgress_ = false;
};
