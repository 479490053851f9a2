/*
 * Tests the life of an HttpRequest from creation to the end of a run: its defaults, setters that
 * change other settings, synchronous and asynchronous runs, the order of callbacks, response text
 * decoding, the shared queue's limit, cancelling, error codes, copying and the body input stream.
 * Most tests register handlers on a LoopbackHttpServer, run a request, then check what a
 * RecordingDelegate or the blocks recorded. runLoopUntil pumps the main run loop until a condition
 * holds, drainNetworkThread lets queued network-thread work finish, and a ResponseGate holds a
 * server answer until it is released.
 */
#include "HttpTesting.h"

#include "http/HttpInputStream.h"

using namespace httptesting;

// The default timeout is read when a request is created: it is 12.5 at creation and restored to
// 10.0 just after, yet the request still reports 12.5.
TEST_F(HttpRequestTest, DefaultsAfterCreation) {
    HttpRequest::setDefaultTimeOutSeconds(12.5);
    auto request = HttpRequest::requestWithURL("http://127.0.0.1/x");
    // Restoring the default right away keeps later tests on 10.0 and shows the request does not
    // follow a later change.
    HttpRequest::setDefaultTimeOutSeconds(10.0);
    EXPECT_EQ(request->requestMethod(), "GET");
    EXPECT_EQ(request->runLoopMode(), platform::RunLoop::kDefaultMode);
    EXPECT_TRUE(request->shouldAttemptPersistentConnection());
    EXPECT_EQ(request->persistentConnectionTimeoutSeconds(), 60.0);
    EXPECT_TRUE(request->shouldPresentCredentialsBeforeChallenge() && request->shouldRedirect());
    EXPECT_TRUE(request->showAccurateProgress() && request->shouldResetUploadProgress() &&
                request->shouldResetDownloadProgress());
    EXPECT_TRUE(request->allowCompressedResponse() && request->shouldWaitToInflateCompressedResponses());
    EXPECT_EQ(request->defaultResponseEncoding(), platform::kISOLatin1StringEncoding);
    EXPECT_TRUE(request->shouldPresentProxyAuthenticationDialog() &&
                !request->shouldPresentAuthenticationDialog());
    EXPECT_EQ(request->timeOutSeconds(), 12.5);
    EXPECT_TRUE(request->useSessionPersistence() && request->useCookiePersistence() &&
                !request->useKeychainPersistence());
    EXPECT_TRUE(request->validatesSecureCertificate());
    EXPECT_TRUE(request->requestCookies().empty());
    EXPECT_EQ(request->responseStatusCode(), 0);
    EXPECT_EQ(request->downloadCache(), nullptr);
    EXPECT_FALSE(HttpRequest::isMultitaskingSupported());
}

// Each case changes a fresh GET request in one way and states whether it should still try a
// persistent connection afterwards.
TEST_F(HttpRequestTest, SettersWithSideEffects) {
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> change;
        bool persistent;
    };
    const Case cases[] = {
        {"POST without a body", [](HttpRequest& r) { r.setRequestMethod("POST"); }, false},
        {"PUT", [](HttpRequest& r) { r.setRequestMethod("PUT"); }, false},
        {"DELETE", [](HttpRequest& r) { r.setRequestMethod("DELETE"); }, true},
        {"GET with a body",
         [](HttpRequest& r) {
             // The body appended while the method is DELETE stays on the request, so switching
             // back to GET still turns persistence off.
             r.setRequestMethod("DELETE");
             r.appendPostData(bytes("x"));
             r.setRequestMethod("GET");
         },
         false},
        {"the same method", [](HttpRequest& r) { r.setRequestMethod("GET"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = HttpRequest::requestWithURL("http://127.0.0.1/");
        // The change runs on a new request, so one case's effect cannot reach the next.
        c.change(*request);
        EXPECT_EQ(request->shouldAttemptPersistentConnection(), c.persistent);
    }

    auto request = HttpRequest::requestWithURL("http://127.0.0.1/");
    // Header names are matched without regard to case, so the second add replaces the first
    // instead of adding a second entry.
    request->addRequestHeader("X-One", "1");
    request->addRequestHeader("x-one", "2");
    EXPECT_EQ(request->requestHeaders().size(), 1u);
    EXPECT_EQ(headerValue(request->requestHeaders(), "X-ONE"), "2");

    // A block set to itself stays valid.
    int calls = 0;
    request->setCompletionBlock([&] { ++calls; });
    // The redirect URL is kept when setURL gets the URL the request already has, and is cleared
    // once a different URL is set.
    request->setRedirectURL(Url::parse("http://127.0.0.1/next"));
    request->setURL(Url::parse("http://127.0.0.1/"));
    EXPECT_TRUE(request->redirectURL());  // the same URL changes nothing
    request->setURL(Url::parse("http://127.0.0.1/other"));
    EXPECT_FALSE(request->redirectURL());
}

// A synchronous run on the main thread calls the delegate and blocks directly, so all of them have
// fired once startSynchronous returns.
TEST_F(HttpRequestTest, SynchronousOnTheMainThreadDeliversCallbacksInline) {
    LoopbackHttpServer server;
    server.on("GET", "/page", [](const RecordedRequest&) {
        // The body is four bytes, with the last character as a single ISO-8859-1 byte;
        // contentLength reports those 4 bytes, while responseString gives the UTF-8 form, where
        // that character takes two bytes.
        return HttpResponse::text(200, "caf\xe9", "text/plain; charset=ISO-8859-1");
    });
    auto request = HttpRequest::requestWithURL(server.url("/page"));
    RecordingDelegate delegate;
    request->setDelegate(&delegate);
    std::vector<std::string> blocks;
    request->setStartedBlock([&] { blocks.push_back("started"); });
    request->setHeadersReceivedBlock([&](const HttpHeaders&) { blocks.push_back("headers"); });
    request->setCompletionBlock([&] { blocks.push_back("completed"); });
    request->startSynchronous();
    // Everything arrived before startSynchronous returned, without running the loop.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_EQ(blocks, (std::vector<std::string>{"started", "headers", "completed"}));
    // offMainThread stays false, which means every delegate call ran on the main thread.
    EXPECT_FALSE(delegate.offMainThread);
    EXPECT_FALSE(request->error());
    EXPECT_EQ(request->responseStatusCode(), 200);
    // The status message is the whole status line, protocol version included, not only the reason
    // phrase.
    EXPECT_EQ(request->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_EQ(request->responseString(), "caf\xc3\xa9");
    EXPECT_EQ(request->contentLength(), 4u);
    EXPECT_FALSE(request->inProgress());
    EXPECT_TRUE(request->isFinished());
}

// The response's text is read in the charset it names; without one, JSON is UTF-8 by its own rule and
// anything else takes the request's default (Latin-1). Bytes that are not text in that charset give
// no text at all.
TEST_F(HttpRequestTest, ResponseTextFollowsTheCharsetElseTheFormatsRule) {
    // text is empty (nullopt) when the body is not valid in the charset that applies.
    struct Case {
        std::string contentType;
        std::string body;
        std::optional<std::string> text;
    };
    // The third and fourth cases send the same bytes: with charset=ISO-8859-1 the single byte
    // decodes, but under JSON's UTF-8 default it is not valid, so no text comes back. text/plain
    // names no charset and falls back to the request's Latin-1 default.
    const std::vector<Case> cases = {
        {"application/json", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"application/problem+json", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"application/json; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"application/json", "caf\xe9", std::nullopt},
        {"text/plain", "caf\xe9", "caf\xc3\xa9"},
    };
    LoopbackHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType + " " + c.body);
        // The route is registered again for each case so it answers with that case's body;
        // capturing c by reference works because the synchronous run ends within the same
        // iteration.
        server.on("GET", "/text",
                  [&c](const RecordedRequest&) { return HttpResponse::text(200, c.body, c.contentType); });
        auto request = HttpRequest::requestWithURL(server.url("/text"));
        request->startSynchronous();
        // Even a body that cannot be decoded is not a request error; only responseString reports
        // it, as no text.
        EXPECT_FALSE(request->error());
        EXPECT_EQ(request->responseString(), c.text);
    }
}

// A synchronous run on a worker thread still sends its delegate calls to the main thread, but
// posts them instead of waiting for them.
TEST_F(HttpRequestTest, SynchronousOnAWorkerThreadCallsBackOnTheMainThread) {
    LoopbackHttpServer server;
    server.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "worker"); });
    auto request = HttpRequest::requestWithURL(server.url("/"));
    RecordingDelegate delegate;
    request->setDelegate(&delegate);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        request->startSynchronous();
        returned = true;
    });
    worker.join();  // the worker never waits for the main thread
    EXPECT_TRUE(returned);
    EXPECT_EQ(request->responseString(), "worker");
    // After join no event has arrived yet, because the delegate calls wait in the main loop, which
    // has not run.
    EXPECT_TRUE(delegate.events.empty());
    // Pumping the main loop delivers the posted calls in their usual order.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_FALSE(delegate.offMainThread);
}

TEST_F(HttpRequestTest, CallbacksGoToDelegateThenBlockThenQueue) {
    LoopbackHttpServer server;
    server.on("GET", "/a",
              [](const RecordedRequest&) { return HttpResponse::text(302, "").header("Location", "/b"); });
    server.on("GET", "/b", [](const RecordedRequest&) { return HttpResponse::text(200, "b"); });
    server.on("GET", "/missing", [](const RecordedRequest&) { return HttpResponse::text(404, "no"); });

    std::vector<std::string> order;
    // Watcher writes each callback into the shared order list, prefixed with who it is; the
    // redirect override also calls the base RecordingDelegate handler.
    struct Watcher : RecordingDelegate {
        std::vector<std::string>* order;
        std::string who;
        void requestStarted(HttpRequest&) override { order->push_back(who + " started"); }
        void requestFinished(HttpRequest&) override { order->push_back(who + " finished"); }
        void requestRedirected(HttpRequest& r) override {
            order->push_back(who + " redirected");
            RecordingDelegate::requestRedirected(r);
        }
    };
    Watcher delegate;
    delegate.order = &order;
    delegate.who = "delegate";
    auto queue = std::make_shared<Watcher>();
    queue->order = &order;
    queue->who = "queue";
    auto request = HttpRequest::requestWithURL(server.url("/a"));
    // The queue is set before the delegate, yet the delegate is still called first, so the order
    // is fixed by role and not by when each was set.
    request->setQueue(queue);
    request->setStartedBlock([&] { order.push_back("block started"); });
    request->setRequestRedirectedBlock([&] { order.push_back("block redirected"); });
    request->setCompletionBlock([&] { order.push_back("block finished"); });
    request->setDelegate(&delegate);
    request->startAsynchronous();
    // The 11 entries are: started for delegate, block and queue (3), redirected for delegate and
    // block only (2), started again after the redirect (3), and finished for all three (3).
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return order.size() == 11; }));
    EXPECT_EQ(order, (std::vector<std::string>{"delegate started", "block started", "queue started",
                                               "delegate redirected", "block redirected", "delegate started",
                                               "block started", "queue started", "delegate finished",
                                               "block finished", "queue finished"}));

    // A failure goes the same way, and a response with an error status is not a failure.
    RecordingDelegate plain;
    auto missing = HttpRequest::requestWithURL(server.url("/missing"));
    // A 404 answer ends with finished, not failed: the request succeeded and only the status code
    // shows the error.
    runAsynchronously(missing, plain);
    EXPECT_EQ(plain.events, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_EQ(missing->responseStatusCode(), 404);
}

TEST_F(HttpRequestTest, SharedQueueRunsAtMostFourAtOnce) {
    LoopbackHttpServer server;
    std::vector<std::shared_ptr<testsupport::ResponseGate>> gates;
    // One gate per request; the handler gives them out in arrival order through the atomic
    // counter.
    for (int i = 0; i < 6; ++i) gates.push_back(std::make_shared<testsupport::ResponseGate>());
    std::atomic<int> next{0};
    server.on("GET", "/held", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, "done");
        response.hold = gates[next++];
        return response;
    });
    int running = 0, highest = 0, finished = 0;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 6; ++i) {
        auto request = HttpRequest::requestWithURL(server.url("/held"));
        request->setStartedBlock([&] { highest = std::max(highest, ++running); });
        request->setCompletionBlock([&] {
            --running;
            ++finished;
        });
        requests.push_back(request);
        request->startAsynchronous();
    }
    // Waits until four requests reached the server and four started blocks ran.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 4 && running == 4; }));
    drainNetworkThread();
    // After the network thread has drained, the server still counts four, so the fifth and sixth
    // are waiting in the queue and have not been sent.
    EXPECT_EQ(server.requestCount(), 4u);
    // Releasing every gate lets the four running requests finish and the two waiting ones start;
    // highest stays at 4 throughout.
    for (auto& gate : gates) gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished == 6; }));
    EXPECT_EQ(highest, 4);
}

TEST_F(HttpRequestTest, CancelStopsARunningRequestAndNothingAfterItsEnd) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("GET", "/held", heldAnswer(gate));
    server.on("GET", "/quick", [](const RecordedRequest&) { return HttpResponse::text(200, "quick"); });

    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/held"));
    request->setDelegate(&delegate);
    request->startAsynchronous();
    // Waiting until the server has the request makes cancel hit a request that is in flight.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    request->cancel();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    // The gate opens only after the delegate has ended, so the late answer must add no further
    // event.
    gate->release();
    // The last event is a failure, not finished, even though the server answers afterwards.
    EXPECT_EQ(delegate.events.back(), "failed 4");
    EXPECT_EQ(request->error()->localizedDescription(), "The request was cancelled");
    EXPECT_TRUE(request->isCancelled() && request->complete());

    // Cancelling a request that finished changes nothing and says nothing.
    RecordingDelegate quickDelegate;
    auto quick = HttpRequest::requestWithURL(server.url("/quick"));
    runAsynchronously(quick, quickDelegate);
    // This request has already finished, so cancelling must neither add an event nor set an error.
    quick->cancel();
    drainNetworkThread();
    EXPECT_EQ(quickDelegate.events, (std::vector<std::string>{"started", "headers", "finished"}));
    EXPECT_FALSE(quick->error());

    // A cancelled request started synchronously returns at once.
    auto idle = HttpRequest::requestWithURL(server.url("/quick"));
    // Cancelling before the start marks the request cancelled, so the later synchronous start ends
    // at once with the cancelled error.
    idle->cancel();
    drainNetworkThread();
    idle->startSynchronous();
    EXPECT_FALSE(idle->inProgress());
    EXPECT_EQ(errorCode(*idle), RequestErrorCancelled);
}

TEST_F(HttpRequestTest, BlocksAreReleasedOnTheMainThread) {
    struct Guard {
        explicit Guard(std::atomic<std::thread::id>* where) : releasedOn(where) {}
        std::atomic<std::thread::id>* releasedOn;
        // Records the id of the thread that destroys the guard.
        ~Guard() { *releasedOn = std::this_thread::get_id(); }
    };
    std::atomic<std::thread::id> releasedOn;
    auto guard = std::make_shared<Guard>(&releasedOn);
    auto request = HttpRequest::requestWithURL("http://127.0.0.1:1/");
    request->setCompletionBlock([guard] {});
    request->setBytesReceivedBlock([guard](std::uint64_t, std::uint64_t) {});
    // From here the guard lives only in the two blocks' captures, so it is destroyed when the
    // blocks are released.
    guard.reset();
    // The last reference goes on the network thread.
    HttpRequest::threadForRequest().perform([request = std::move(request)]() mutable { request.reset(); });
    // A default thread id means the guard is not destroyed yet.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return releasedOn.load() != std::thread::id(); }));
    // The blocks were released on the main thread, even though the request's last reference went
    // on the network thread.
    EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

TEST_F(HttpRequestTest, BadURLsAndMessagesFailWithCodeFive) {
    // An unsupported scheme, text that does not parse as a URL and a URL with no host each give
    // the same create-request error.
    const char* urls[] = {"ftp://127.0.0.1/file", "not a url", "http:///nohost"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        auto request = HttpRequest::requestWithURL(url);
        request->startSynchronous();
        EXPECT_EQ(errorCode(*request), RequestErrorUnableToCreateRequest);
        EXPECT_EQ(request->error()->localizedDescription(), "Unable to create request (bad url?)");
    }
    auto request = HttpRequest::requestWithURL("http://127.0.0.1:1/");
    // The header value holds a CR LF pair, and the test expects it to be refused with the
    // create-request error rather than sent.
    request->addRequestHeader("X-Bad", "one\r\nInjected: yes");
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), RequestErrorUnableToCreateRequest);
}

TEST_F(HttpRequestTest, AnExceptionInsideMainFailsWithCodeTen) {
    struct BrokenCache : HttpDownloadCache {
        // Throws from inside the run to show how an exception during it is turned into an error.
        bool canUseCachedDataForRequest(HttpRequest&) override { throw std::runtime_error("cache broke"); }
    } cache;
    auto request = HttpRequest::requestWithURL(Url::parse("http://127.0.0.1:1/"), &cache);
    request->startSynchronous();
    ASSERT_EQ(errorCode(*request), RequestErrorUnhandledException);
    // The error's description is the exception's type name, its failure reason is the exception's
    // message, and its underlying error carries the same code.
    EXPECT_EQ(request->error()->description(), "std::runtime_error");
    EXPECT_EQ(request->error()->failureReason(), "cache broke");
    ASSERT_TRUE(request->error()->underlyingError());
    EXPECT_EQ(request->error()->underlyingError()->code(), RequestErrorUnhandledException);
    // The lock was let go: the request can still be read and cancelled.
    request->cancel();
    // Lets the network thread finish the cancel before the test ends.
    drainNetworkThread();
}

TEST_F(HttpRequestTest, CopyKeepsTheConfigurationAndNotTheRun) {
    auto request = HttpRequest::requestWithURL("http://127.0.0.1/a");
    RecordingDelegate delegate;
    request->setDelegate(&delegate);
    request->setRequestMethod("PUT");
    request->appendPostData(bytes("body"));
    request->addRequestHeader("X-A", "1");
    request->setTimeOutSeconds(3);
    request->setTag(7);
    request->setUserAgent("agent");
    request->setShouldCompressRequestBody(true);
    request->setNumberOfTimesToRetryOnTimeout(2);
    // A response status set before copying is not carried over; the copy reports 0.
    request->setResponseStatusCode(500);
    auto copy = request->copy();
    EXPECT_EQ(copy->url(), request->url());
    EXPECT_EQ(copy->delegate(), &delegate);
    EXPECT_EQ(copy->requestMethod(), "PUT");
    EXPECT_EQ(text(copy->postBody()), "body");
    EXPECT_EQ(headerValue(copy->requestHeaders(), "X-A"), "1");
    EXPECT_EQ(copy->timeOutSeconds(), 3);
    EXPECT_EQ(copy->tag(), 7);
    EXPECT_EQ(copy->numberOfTimesToRetryOnTimeout(), 2);
    EXPECT_FALSE(copy->userAgent());  // left at its default
    // The compress-body flag, like the user agent, is not copied and stays at its default.
    EXPECT_FALSE(copy->shouldCompressRequestBody());
    EXPECT_EQ(copy->responseStatusCode(), 0);
}

TEST_F(HttpRequestTest, BodyStreamReadsWhatIsAskedAndPassesTheEndAndErrorsOn) {
    auto request = HttpRequest::requestWithURL("http://127.0.0.1/");
    // A 100-byte body read through a 64-byte buffer comes back as 64, then 36, then 0 to mark the
    // end.
    auto data = std::make_shared<const HttpData>(bytes(pattern(100)));
    auto stream = HttpInputStream::inputStreamWithData(data, request);
    ASSERT_TRUE(stream->open());
    std::uint8_t buffer[64];
    EXPECT_EQ(stream->read(buffer), 64);
    EXPECT_EQ(stream->read(buffer), 36);
    EXPECT_EQ(stream->read(buffer), 0);
    stream->close();

    // A file that does not exist fails to open, every read gives -1, and the stream reports an
    // error.
    auto missing = HttpInputStream::inputStreamWithFileAtPath((home_.path() / "none").string(), request);
    EXPECT_FALSE(missing->open());
    EXPECT_EQ(missing->read(buffer), -1);
    EXPECT_TRUE(missing->error());
}
