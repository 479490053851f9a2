// The batch queue: what it accepts, HEAD requests ahead of GETs for accurate totals, summed progress,
// the delegate's callbacks, cancelling the batch on a failure, reset and copies.
#include "HttpTesting.h"

#include "http/HttpException.h"
#include "http/HttpNetworkQueue.h"

using namespace httptesting;

namespace {

// Records the queue's callbacks as lines; progress as the receivers saw it.
struct BatchDelegate : RecordingDelegate {
    int queueFinished = 0;

    void attach(HttpNetworkQueue& queue) {
        queue.setDelegate(this);
        queue.requestDidStartSelector = [](HttpRequestDelegate& d, HttpRequest& r) {
            static_cast<BatchDelegate&>(d).events.push_back("started " + r.url()->path());
        };
        queue.requestDidFinishSelector = [](HttpRequestDelegate& d, HttpRequest& r) {
            static_cast<BatchDelegate&>(d).events.push_back("finished " + r.url()->path());
        };
        queue.requestDidFailSelector = [](HttpRequestDelegate& d, HttpRequest& r) {
            static_cast<BatchDelegate&>(d).events.push_back("failed " + r.url()->path() + " " +
                                                            std::to_string(errorCode(r)));
        };
        queue.queueDidFinishSelector = [](HttpRequestDelegate& d, HttpNetworkQueue&) {
            ++static_cast<BatchDelegate&>(d).queueFinished;
        };
    }
    int count(std::string_view prefix) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const std::string& e) { return e.starts_with(prefix); }));
    }
};

class HttpNetworkQueueTest : public HttpRequestTest {};

struct ProgressReceiver : HttpProgressDelegate {
    std::vector<float> values;
    void setProgress(float value) override { values.push_back(value); }
};

}  // namespace

TEST_F(HttpNetworkQueueTest, TakesRequestsOnly) {
    auto queue = HttpNetworkQueue::queue();
    try {
        queue->addOperation(platform::BlockOperation::create([] {}));
        ADD_FAILURE() << "a block was accepted";
    } catch (const HttpException& exception) {
        EXPECT_EQ(exception.name(), "AttemptToAddInvalidRequest");
        EXPECT_EQ(exception.message(),
                  "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    }
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_TRUE(queue->isSuspended());

    // A queue that goes lets go of its requests: none reports to it afterwards.
    auto request = HttpRequest::requestWithURL("http://127.0.0.1:1/");
    queue->addOperation(request);
    EXPECT_TRUE(request->queue());
    queue.reset();
    EXPECT_FALSE(request->queue());
    EXPECT_TRUE(request->isFinished());
}

TEST_F(HttpNetworkQueueTest, RunsHEADRequestsFirstForAccurateProgress) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    for (const char* path : {"/a", "/b"}) {
        std::string body(path[1] == 'a' ? 3000 : 5000, path[1]);
        server.on("HEAD", path, [gate, body](const RecordedRequest&) {
            auto response = HttpResponse::text(200, body);
            response.hold = gate;
            return response;
        });
        server.on("GET", path, [body](const RecordedRequest&) { return HttpResponse::text(200, body); });
    }
    auto queue = HttpNetworkQueue::queue();
    BatchDelegate delegate;
    delegate.attach(*queue);
    ProgressReceiver download;
    queue->setDownloadProgressDelegate(&download);
    queue->setShowAccurateProgress(true);
    auto a = HttpRequest::requestWithURL(server.url("/a"));
    auto b = HttpRequest::requestWithURL(server.url("/b"));
    a->setAllowCompressedResponse(false);
    b->setAllowCompressedResponse(false);
    queue->addOperation(a);
    queue->addOperation(b);
    ASSERT_EQ(a->dependencies().size(), 1u);
    auto head = std::static_pointer_cast<HttpRequest>(a->dependencies()[0]);
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(head->queuePriority(), platform::QueuePriority{10});
    EXPECT_EQ(queue->requestsCount(), 2);

    queue->go();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 2; }));
    for (const auto& request : server.requests()) EXPECT_EQ(request.method, "HEAD");
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.queueFinished == 1; }));
    drainNetworkThread();
    EXPECT_EQ(queue->totalBytesToDownload(), 8000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 8000u);
    ASSERT_FALSE(download.values.empty());
    EXPECT_FLOAT_EQ(download.values.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(download.values.begin(), download.values.end()));
    EXPECT_EQ(delegate.count("finished"), 2);
    EXPECT_EQ(delegate.count("started"), 2);  // the HEAD requests report nothing themselves
}

TEST_F(HttpNetworkQueueTest, CountsEachRequestOnceWithoutAccurateProgress) {
    LoopbackHttpServer server;
    server.setFallback([](const RecordedRequest&) { return HttpResponse::text(200, "ok"); });
    auto queue = HttpNetworkQueue::queue();
    BatchDelegate delegate;
    delegate.attach(*queue);
    ProgressReceiver upload, download;
    queue->setUploadProgressDelegate(&upload);
    queue->setDownloadProgressDelegate(&download);
    for (const char* path : {"/1", "/2", "/3"})
        queue->addOperation(HttpRequest::requestWithURL(server.url(path)));
    EXPECT_EQ(queue->totalBytesToDownload(), 3u);
    EXPECT_EQ(queue->totalBytesToUpload(), 3u);
    queue->go();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.queueFinished == 1; }));
    drainNetworkThread();
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 3u);
    EXPECT_FLOAT_EQ(download.values.back(), 1.0f);
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_EQ(delegate.queueFinished, 1);
}

TEST_F(HttpNetworkQueueTest, FailureCancelsTheRestOfTheBatch) {
    for (bool cancelOnFailure : {true, false}) {
        SCOPED_TRACE(cancelOnFailure);
        LoopbackHttpServer server;
        auto gate = std::make_shared<testsupport::ResponseGate>();
        server.on("GET", "/slow", heldAnswer(gate));
        server.on("GET", "/broken", [](const RecordedRequest&) {
            HttpResponse response;
            response.reset = true;
            return response;
        });
        auto queue = HttpNetworkQueue::queue();
        queue->setShouldCancelAllRequestsOnFailure(cancelOnFailure);
        BatchDelegate delegate;
        delegate.attach(*queue);
        for (const char* path : {"/slow", "/slow", "/broken"}) {
            auto request = HttpRequest::requestWithURL(server.url(path));
            request->setShouldAttemptPersistentConnection(false);
            queue->addOperation(request);
        }
        queue->go();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.count("failed /broken") == 1; }));
        if (!cancelOnFailure) {
            ASSERT_TRUE(testsupport::runLoopUntil([&] {
                auto requests = server.requests();
                return std::count_if(requests.begin(), requests.end(),
                                     [](const RecordedRequest& r) { return r.path() == "/slow"; }) == 2;
            }));
            gate->release();
        }
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.queueFinished == 1; }));
        gate->release();
        drainNetworkThread();
        EXPECT_EQ(delegate.count("failed /slow 4"), cancelOnFailure ? 2 : 0);
        EXPECT_EQ(delegate.count("finished /slow"), cancelOnFailure ? 0 : 2);
        EXPECT_EQ(delegate.queueFinished, 1);
        EXPECT_EQ(queue->requestsCount(), 0);
    }
}

TEST_F(HttpNetworkQueueTest, RedirectsThroughItsDelegate) {
    LoopbackHttpServer server;
    server.on("GET", "/old",
              [](const RecordedRequest&) { return HttpResponse::text(302, "").header("Location", "/new"); });
    server.on("GET", "/new", [](const RecordedRequest&) { return HttpResponse::text(200, "moved"); });
    server.on("GET", "/chosen", [](const RecordedRequest&) { return HttpResponse::text(200, "chosen"); });
    auto queue = HttpNetworkQueue::queue();
    BatchDelegate delegate;
    delegate.attach(*queue);
    EXPECT_FALSE(queue->respondsTo(HttpRequestDelegate::Method::WillRedirect));
    queue->requestWillRedirectSelector = [&](HttpRequestDelegate&, HttpRequest& request, const Url& url) {
        delegate.events.push_back("will redirect " + url.path());
        request.redirectToURL(*Url::parse(server.url("/chosen")));
    };
    EXPECT_TRUE(queue->respondsTo(HttpRequestDelegate::Method::WillRedirect));
    auto request = HttpRequest::requestWithURL(server.url("/old"));
    queue->addOperation(request);
    queue->go();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.queueFinished == 1; }));
    EXPECT_EQ(delegate.count("will redirect /new"), 1);
    EXPECT_EQ(request->responseString(), "chosen");

    // reset forgets the delegate, receivers and callbacks, but not the redirect callback.
    auto copy = queue->copy();
    EXPECT_EQ(copy->delegate(), &delegate);
    EXPECT_TRUE(copy->requestDidFinishSelector);
    queue->setShowAccurateProgress(true);
    queue->reset();
    EXPECT_EQ(queue->delegate(), nullptr);
    EXPECT_FALSE(queue->requestDidStartSelector || queue->requestDidFinishSelector ||
                 queue->requestDidFailSelector || queue->queueDidFinishSelector ||
                 queue->requestDidReceiveResponseHeadersSelector);
    EXPECT_TRUE(queue->requestWillRedirectSelector);
    EXPECT_TRUE(queue->isSuspended());
}

TEST_F(HttpNetworkQueueTest, ProgressStaysBetweenZeroAndOne) {
    auto queue = HttpNetworkQueue::queue();
    ProgressReceiver receiver;
    queue->setDownloadProgressDelegate(&receiver);
    auto request = HttpRequest::requestWithURL("http://127.0.0.1/");
    queue->requestDidReceiveBytes(*request, 5);  // no total yet
    queue->requestIncrementDownloadSizeBy(*request, 10);
    queue->requestDidReceiveBytes(*request, 5);
    queue->requestDidReceiveBytes(*request, 20);  // more than was announced
    EXPECT_EQ(receiver.values, (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
}
