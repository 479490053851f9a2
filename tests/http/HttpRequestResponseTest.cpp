/*
 * Tests HttpRequest against a LoopbackHttpServer whose routes, registered with server.on before
 * any request is made, return prepared HttpResponse values. Requests run either with
 * startSynchronous or through runAsynchronously with a RecordingDelegate that records what the
 * request reported. The cases cover chunked and empty bodies, deferred versus on-the-fly gzip
 * inflation, downloads into a destination file, resumed downloads, data taken over by a delegate
 * or a block, answers from a response cache, and HEAD twins made for a main request. The fixture
 * supplies home_ and temporary_ directories and helpers such as pattern, text and errorCode.
 */
#include "HttpTesting.h"

#include "platform/Zlib.h"

using namespace httptesting;

namespace {

// Builds a 200 text response marked for gzip coding, so the server sends body compressed; the /gz
// routes in two tests share it.
HttpResponse gzipped(std::string body) {
    auto response = HttpResponse::text(200, std::move(body));
    response.coding = HttpResponse::Coding::Gzip;
    return response;
}

}  // namespace

TEST_F(HttpRequestTest, BodiesWithoutALengthAndEmptyOnes) {
    LoopbackHttpServer server;
    server.on("GET", "/chunked", [](const RecordedRequest&) {
        auto response = HttpResponse::text(200, pattern(70000));
        // Chunked framing sends no Content-Length, so the request can learn the size only by
        // counting what it reads.
        response.framing = HttpResponse::Framing::Chunked;
        response.chunkSizes = {1000, 7};
        return response;
    });
    server.on("GET", "/empty", [](const RecordedRequest&) { return HttpResponse::text(204, ""); });
    auto chunked = HttpRequest::requestWithURL(server.url("/chunked"));
    chunked->startSynchronous();
    EXPECT_EQ(chunked->contentLength(), 70000u);  // the bytes read, with no Content-Length
    EXPECT_EQ(chunked->responseString(), pattern(70000));
    // With no announced length the request cannot know the total in advance, so progress is not
    // reported as accurate.
    EXPECT_FALSE(chunked->showAccurateProgress());

    auto empty = HttpRequest::requestWithURL(server.url("/empty"));
    empty->startSynchronous();
    EXPECT_FALSE(empty->error());
    // A 204 with no body gives no response string at all, std::nullopt rather than an empty
    // string.
    EXPECT_EQ(empty->responseString(), std::nullopt);
    EXPECT_EQ(empty->responseStatusCode(), 204);
}

TEST_F(HttpRequestTest, GzipBodiesAreInflatedWhenAskedOrOnTheFly) {
    LoopbackHttpServer server;
    const std::string body = pattern(100000);
    server.on("GET", "/gz", [&](const RecordedRequest&) { return gzipped(body); });

    auto lazy = HttpRequest::requestWithURL(server.url("/gz"));
    lazy->startSynchronous();
    ASSERT_TRUE(lazy->isResponseCompressed());
    // Waiting to inflate is the default, so the raw data holds the compressed bytes; the
    // 100000-byte pattern compresses well, which makes it smaller than body.
    EXPECT_LT(lazy->rawResponseData()->size(), body.size());  // kept as it came
    EXPECT_EQ(text(lazy->responseData()), body);
    // Asking twice must give the same bytes, which shows that inflating does not consume or
    // replace the raw data.
    EXPECT_EQ(text(lazy->responseData()), body);  // inflated again, the same
    EXPECT_EQ(lazy->responseString(), body);

    auto eager = HttpRequest::requestWithURL(server.url("/gz"));
    // Inflating while reading leaves rawResponseData holding the inflated body, while
    // totalBytesRead still counts the compressed bytes from the wire.
    eager->setShouldWaitToInflateCompressedResponses(false);
    eager->startSynchronous();
    EXPECT_EQ(text(eager->rawResponseData()), body);
    EXPECT_LT(eager->totalBytesRead(), body.size());  // the bytes read are the compressed ones

    // A body that says gzip but is not fails while it is read on the fly.
    server.on("GET", "/bad", [](const RecordedRequest&) {
        // The header is set by hand, so the body is plain text that only claims to be gzip.
        return HttpResponse::text(200, "not gzip at all").header("Content-Encoding", "gzip");
    });
    auto bad = HttpRequest::requestWithURL(server.url("/bad"));
    bad->setShouldWaitToInflateCompressedResponses(false);
    bad->startSynchronous();
    EXPECT_EQ(errorCode(*bad), RequestErrorCompression);
}

TEST_F(HttpRequestTest, DownloadsToAFileReplaceTheDestinationOnlyOnSuccess) {
    LoopbackHttpServer server;
    const std::string body = pattern(300000);
    server.on("GET", "/file", [&](const RecordedRequest&) { return HttpResponse::text(200, body); });
    server.on("GET", "/gz", [&](const RecordedRequest&) { return gzipped(body); });
    server.on("GET", "/moved", [](const RecordedRequest&) {
        return HttpResponse::text(302, "REDIRECT BODY").header("Location", "/file");
    });
    server.on("GET", "/empty", [](const RecordedRequest&) { return HttpResponse::text(200, ""); });
    server.on("GET", "/cut", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, body);
        response.truncateAfter = 1000;
        return response;
    });
    struct Case {
        const char* path;
        bool waitToInflate;
        std::string expected;  // the destination afterwards
    };
    // Both /gz cases must leave the inflated body in the file; /moved must leave the body of
    // /file, not the redirect's own body; /empty must overwrite with an empty file; /cut stops
    // after 1000 bytes and must leave the old content untouched.
    const Case cases[] = {
        {"/file", true, body},  {"/gz", true, body},  {"/gz", false, body},
        {"/moved", true, body}, {"/empty", true, ""}, {"/cut", true, "old content"},
    };
    auto destination = home_.path() / "download.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.waitToInflate ? "" : " inflated on the fly"));
        // Rewritten on every pass so each case starts from the same destination, which makes the
        // failing /cut case meaningful.
        writeFile(destination, "old content");
        auto request = HttpRequest::requestWithURL(server.url(c.path));
        request->setDownloadDestinationPath(destination.string());
        request->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
        request->startSynchronous();
        // Comparing as a bool keeps the failure message to the first 40 characters instead of
        // printing 300000 bytes.
        EXPECT_EQ(readFile(destination) == c.expected, true) << readFile(destination).substr(0, 40);
        // A download into a file keeps no body in memory, whether it succeeded or failed.
        EXPECT_FALSE(request->rawResponseData());
        // The temporary file must be gone after success and after failure alike.
        EXPECT_EQ(temporaryFileCount(), 0u);
    }
}

TEST_F(HttpRequestTest, AResumedDownloadRestartsWhenTheServerIgnoresTheRange) {
    LoopbackHttpServer server;
    // This handler ignores Range and always answers 200 with the whole ten bytes, so the request
    // must throw the partial file away and start again.
    server.on("GET", "/big", [](const RecordedRequest&) { return HttpResponse::text(200, "0123456789"); });
    auto partial = temporary_ / "partial";
    // Five bytes already on disk make the request ask for the rest with a Range header starting at
    // byte 5.
    writeFile(partial, "01234");
    auto destination = home_.path() / "big.txt";
    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/big"));
    request->setAllowResumeForFileDownloads(true);
    request->setDownloadDestinationPath(destination.string());
    request->setTemporaryFileDownloadPath(partial.string());
    request->setDownloadProgressDelegate(&delegate);
    runAsynchronously(request, delegate);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=5-");
    EXPECT_EQ(readFile(destination), "0123456789");  // not "012340123456789"
    // Once the restart is detected the partial size is reset to zero.
    EXPECT_EQ(request->partialDownloadSize(), 0u);
    drainNetworkThread();
    EXPECT_EQ(delegate.downloadSize, 10);  // 15 announced, then the 5 of the partial file taken back
}

TEST_F(HttpRequestTest, DataTakenOverByTheDelegateIsNotKept) {
    LoopbackHttpServer server;
    server.on("GET", "/stream",
              [](const RecordedRequest&) { return HttpResponse::text(200, pattern(50000)); });
    RecordingDelegate delegate;
    // Marking DidReceiveData as answered makes the delegate take over the body, so the request
    // keeps none of it.
    delegate.answered.insert(HttpRequestDelegate::Method::DidReceiveData);
    auto request = HttpRequest::requestWithURL(server.url("/stream"));
    runAsynchronously(request, delegate);
    EXPECT_EQ(delegate.received, pattern(50000));
    // The raw data buffer exists but stays empty.
    EXPECT_TRUE(request->rawResponseData()->empty());

    std::string viaBlock;
    auto blockRequest = HttpRequest::requestWithURL(server.url("/stream"));
    // A data-received block takes over the body in the same way as the delegate method above.
    blockRequest->setDataReceivedBlock(
        [&](std::span<const std::uint8_t> data) { viaBlock.append(data.begin(), data.end()); });
    blockRequest->startSynchronous();
    EXPECT_EQ(viaBlock, pattern(50000));
}

TEST_F(HttpRequestTest, AnswersFromTheCache) {
    LoopbackHttpServer server;
    server.on("GET", "/cached", [](const RecordedRequest&) {
        return HttpResponse::text(200, "cached").header("Cache-Control", "max-age=60");
    });
    server.on("GET", "/old", [](const RecordedRequest&) {
        return HttpResponse::text(302, "").header("Location", "/final").header("Cache-Control", "max-age=60");
    });
    server.on("GET", "/final", [](const RecordedRequest&) {
        return HttpResponse::text(200, "from the network").header("Cache-Control", "no-cache");
    });
    auto cache = makeCache();
    // The first round trip for each path stores its answer in the cache; /old stores a cacheable
    // redirect.
    for (const char* path : {"/cached", "/old"}) {
        auto first = HttpRequest::requestWithURL(Url::parse(server.url(path)), cache.get());
        first->startSynchronous();
        ASSERT_FALSE(first->error()) << path;
    }
    // Counted here so the redirect check below can prove that only one further request reached the
    // server.
    std::size_t before = server.requestCount();

    auto cached = HttpRequest::requestWithURL(Url::parse(server.url("/cached")), cache.get());
    cached->startSynchronous();
    EXPECT_EQ(cached->responseString(), "cached");
    EXPECT_TRUE(cached->didUseCachedResponse());
    EXPECT_EQ(cached->responseStatusCode(), 200);
    EXPECT_EQ(cached->cachePolicy(), CachePolicyRevalidateWhenStale);  // the cache's default

    // A cached redirect is followed without reading the cached answer from the network.
    RecordingDelegate delegate;
    auto redirected = HttpRequest::requestWithURL(Url::parse(server.url("/old")), cache.get());
    runAsynchronously(redirected, delegate);
    EXPECT_EQ(redirected->responseString(), "from the network");
    auto requests = server.requests();
    // Only /final, which is marked no-cache, goes to the network; both the cached /cached answer
    // and the cached redirect are served locally.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path(), "/final");

    // With the fall-back policy a failure becomes the cached answer.
    server.on("GET", "/gone", [](const RecordedRequest&) { return HttpResponse::text(200, "kept"); });
    HttpRequest::requestWithURL(Url::parse(server.url("/gone")), cache.get())->startSynchronous();
    // Registering the route again replaces the handler; a response with reset set makes the
    // network attempt fail.
    server.on("GET", "/gone", [](const RecordedRequest&) {
        HttpResponse response;
        response.reset = true;
        return response;
    });
    auto gone = HttpRequest::requestWithURL(Url::parse(server.url("/gone")), cache.get(),
                                            CachePolicyFallbackOnFailure | CachePolicyRevalidateWhenStale);
    gone->startSynchronous();
    EXPECT_FALSE(gone->error());
    EXPECT_EQ(gone->responseString(), "kept");
}

TEST_F(HttpRequestTest, HEADRequestWorksForItsMainRequest) {
    LoopbackHttpServer server;
    server.on("HEAD", "/size", [](const RecordedRequest&) {
        auto response = HttpResponse::text(200, std::string(20, 'x'));
        return response;
    });
    server.on("HEAD", "/other",
              [](const RecordedRequest&) { return HttpResponse::text(200, std::string(21, 'x')); });
    RecordingDelegate delegate;
    auto main = HttpRequest::requestWithURL(server.url("/size"));
    // This header is set only on the main request; the check after the HEAD request shows the twin
    // copies it.
    main->addRequestHeader("X-From-Main", "yes");
    main->setDelegate(&delegate);
    main->setDownloadProgressDelegate(&delegate);
    auto head = main->HEADRequest();
    EXPECT_EQ(head->requestMethod(), "HEAD");
    // The twin keeps a link to the request it was made for, which is how its findings reach main.
    EXPECT_EQ(head->mainRequest(), main);
    head->startSynchronous();
    EXPECT_EQ(server.requests().back().header("X-From-Main"), "yes");
    // 20 bytes with gzip allowed is an empty compressed answer: the main request counts requests.
    EXPECT_FALSE(main->showAccurateProgress());
    EXPECT_TRUE(delegate.events.empty());  // a HEAD request made for another reports nothing itself

    auto second = HttpRequest::requestWithURL(server.url("/other"));
    second->HEADRequest()->startSynchronous();
    // The length learned by the HEAD twin is applied to second, the request it was made from.
    EXPECT_EQ(second->contentLength(), 21u);
    // Once a length is known, progress can be reported accurately.
    EXPECT_TRUE(second->showAccurateProgress());
}
