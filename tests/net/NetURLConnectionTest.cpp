// URL connections against loopback servers: what the delegate hears and in which order, redirects,
// the progress of a body, the idle time-out on the virtual clock, cancel, and the URL-domain errors.
#include "NetTesting.h"
#include "net/BoundStreamPair.h"
#include "net/URLConnection.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/net/LoopbackServer.h"

#include <algorithm>

using namespace nettesting;

namespace {

// Everything a connection told its delegate, in order.
class Recorder : public URLConnectionDelegate {
public:
    // Records the status of each redirect with the method and path of the request that follows it.
    void connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                   const URLResponse& redirect) override {
        events.push_back("redirect " + std::to_string(redirect.statusCode()) + " " + request.httpMethod() +
                         " " + request.url().path());
    }
    // With dropOnResponse set, the recorder cancels the connection and releases its own reference
    // inside the callback. The connection must not report anything after that.
    void connectionDidReceiveResponse(URLConnection& connection, const URLResponse& response) override {
        events.push_back("response " + std::to_string(response.statusCode()));
        lastResponse = response;
        if (dropOnResponse) {
            connection.cancel();
            held.reset();
        }
    }
    // Consecutive data callbacks fold into one "data" event, so the expected lists do not depend
    // on how the body was split.
    void connectionDidReceiveData(URLConnection&, std::span<const std::uint8_t> data) override {
        if (events.empty() || events.back() != "data") events.push_back("data");
        body.append(data.begin(), data.end());
    }
    // sent adds up the increments, while the two totals keep the latest values reported.
    void connectionDidSendBodyData(URLConnection&, std::int64_t written, std::int64_t total,
                                   std::int64_t expected) override {
        sent += written;
        lastTotal = total;
        expectedTotal = expected;
    }
    void connectionDidFinishLoading(URLConnection&) override { events.push_back("finish"); }
    void connectionDidFailWithError(URLConnection&, const platform::Error& failure) override {
        events.push_back("fail " + std::to_string(failure.code()));
        error = failure;
    }

    // The exchange has ended once the last event is "finish" or begins with "fail". rfind at 0 is
    // a prefix test.
    bool ended() const {
        return !events.empty() && (events.back() == "finish" || events.back().rfind("fail", 0) == 0);
    }

    std::vector<std::string> events;
    std::string body;
    std::optional<URLResponse> lastResponse;
    std::optional<platform::Error> error;
    std::int64_t sent = 0, lastTotal = 0, expectedTotal = 0;
    bool dropOnResponse = false;
    // When set, this holds the connection, so resetting it inside a callback can drop the last
    // reference.
    std::shared_ptr<URLConnection> held;
};

using NetURLConnection = NetStream;

// An invalid URL throws, so a bad test URL fails loudly instead of handing on an empty request.
URLRequest requestFor(const std::string& url) {
    std::optional<URLRequest> request = URLRequest::requestWithURL(url);
    if (!request) throw std::invalid_argument("not a URL request: " + url);
    return *request;
}

// Over plain and TLS alike, one response, a single run of data and then finish must reach the
// delegate, and none of it may happen inside the creating call.
TEST_F(NetURLConnection, DeliversResponseDataAndEndInOrder) {
    const std::string large = pattern(300000);
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        LoopbackHttpServer server(tls ? tlsOptions() : LoopbackHttpServer::Options{});
        server.on("GET", "/large", [&](const RecordedRequest&) {
            HttpResponse response = HttpResponse::text(200, large);
            response.framing = HttpResponse::Framing::Chunked;
            // Chunked framing means no length is announced, so the expected content length is -1.
            response.chunkSizes = {7, 65536};
            return response;
        });
        Recorder recorder;
        auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/large")), &recorder);
        ASSERT_TRUE(connection);
        EXPECT_TRUE(recorder.events.empty());  // nothing inside the call
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200", "data", "finish"}));
        EXPECT_TRUE(recorder.body == large);
        // The header is looked up in lower case, which works because lookup ignores case.
        EXPECT_EQ(recorder.lastResponse->valueForHTTPHeaderField("content-type"), "text/plain");
        EXPECT_EQ(recorder.lastResponse->expectedContentLength(), -1);
        EXPECT_FALSE(connection->isRunning());
    }
}

// 301, 302 and 303 turn a POST into a GET without its body; 307 sends it again; a loop of redirects
// ends with an error.
TEST_F(NetURLConnection, FollowsRedirects) {
    // Each POST answers with a redirect to /to. /to is registered with an empty method, which here
    // serves both the GET and the POST that arrive there.
    LoopbackHttpServer server;
    for (const char* status : {"302", "303", "307"})
        server.on("POST", std::string("/from") + status, [status](const RecordedRequest&) {
            return HttpResponse::text(std::stoi(status), "").header("Location", "/to");
        });
    server.on("", "/to", [](const RecordedRequest& r) {
        return HttpResponse::text(200, r.method + " " + r.bodyText());
    });
    server.on("GET", "/loop", [&](const RecordedRequest&) {
        return HttpResponse::text(302, "").header("Location", "/loop");
    });
    struct Case {
        const char* path;
        std::vector<std::string> events;
        std::string body;
    };
    // 302 and 303 reach /to as a GET with an empty body, hence "GET ". 307 repeats the POST with
    // its body, hence "POST u=1".
    const Case cases[] = {
        {"/from302", {"redirect 302 GET /to", "response 200", "data", "finish"}, "GET "},
        {"/from303", {"redirect 303 GET /to", "response 200", "data", "finish"}, "GET "},
        {"/from307", {"redirect 307 POST /to", "response 200", "data", "finish"}, "POST u=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        URLRequest request = requestFor(server.url(c.path));
        request.setHTTPMethod("POST");
        // The value comes first and the field name second.
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody({'u', '=', '1'});
        Recorder recorder;
        auto connection = URLConnection::connectionWithRequest(request, &recorder);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(recorder.body, c.body);
        // The current request follows the redirect, while the original request keeps the starting
        // path.
        EXPECT_EQ(connection->currentRequest().url().path(), "/to");
        EXPECT_EQ(connection->originalRequest().url().path(), c.path);
    }
    Recorder looping;
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/loop")), &looping);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return looping.ended(); }));
    EXPECT_EQ(looping.events.back(), "fail -1007");
    // Sixteen events come before the failure, which fixes how many hops are followed before the
    // connection gives up.
    EXPECT_EQ(looping.events.size(), 17u);
}

// A body of 700000 bytes is sent, and the increments must add up to it. The last running total and
// the expected total must both equal 700000.
TEST_F(NetURLConnection, ReportsTheBodyAsItIsSent) {
    LoopbackHttpServer server;
    server.on("POST", "/upload", [](const RecordedRequest& r) {
        return HttpResponse::text(200, std::to_string(r.body.size()));
    });
    const std::string body = pattern(700000);
    URLRequest request = requestFor(server.url("/upload"));
    request.setHTTPMethod("POST");
    request.setHTTPBody(std::vector<std::uint8_t>(body.begin(), body.end()));
    Recorder recorder;
    auto connection = URLConnection::connectionWithRequest(request, &recorder);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.body, "700000");
    EXPECT_EQ(recorder.sent, 700000);
    EXPECT_EQ(recorder.lastTotal, 700000);
    EXPECT_EQ(recorder.expectedTotal, 700000);
}

// A body whose writer is still at work: the loop sleeps while it waits (nothing to do until the
// writer adds bytes), what is written later goes out, and a body that ends itself may stop short of
// the length its head announces.
TEST_F(NetURLConnection, SendsABodyAsItsWriterWritesItWithoutSpinningTheLoop) {
    // The body is written in two parts, before and after an idle wait. One pass announces a length
    // of 8 ("live" plus "body"). The other announces 1000000000 and ends itself at "lively.", 7
    // bytes.
    for (bool endsItself : {false, true}) {
        SCOPED_TRACE(endsItself ? "ends itself" : "announced length");
        LoopbackHttpServer::Options options;
        // The self-ending body ends at its first ".".
        options.selfDelimited = [](const platform::net::HttpMessage&) -> testsupport::BodyEnd {
            // Until a "." arrives, the end is not known. Once it arrives, the body ends just after
            // it, so "lively." is 7 bytes long.
            return [](std::span<const std::uint8_t> got) -> std::optional<std::size_t> {
                auto dot = std::find(got.begin(), got.end(), '.');
                if (dot == got.end()) return std::nullopt;
                return static_cast<std::size_t>(dot - got.begin()) + 1;
            };
        };
        // The announced-length pass clears the delimiter, so the server reads exactly 8 bytes.
        if (!endsItself) options.selfDelimited = {};
        LoopbackHttpServer server(options);
        server.on("POST", "/live",
                  [](const RecordedRequest& r) { return HttpResponse::text(200, r.bodyText()); });
        auto [in, out] = platform::makeBoundStreamPair();
        out->open();
        URLRequest request = requestFor(server.url("/live"));
        request.setHTTPMethod("POST");
        request.setValueForHTTPHeaderField(endsItself ? "1000000000" : "8", "Content-Length");
        request.setHTTPBodyStream(in);
        request.setBodyStreamEndsItself(endsItself);
        Recorder recorder;
        auto connection = URLConnection::connectionWithRequest(request, &recorder);
        const std::string first = "live", second = endsItself ? "ly." : "body";
        out->write(std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()));
        // Once the connection has drained the bound pair, there is nothing for it to do until the
        // writer adds bytes.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !in->hasBytesAvailable(); }));
        int passes = 0;
        // runOnce is counted for as long as it reports work. A loop that spun while waiting would
        // reach 1000 passes.
        while (passes < 1000 &&
               platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now()))
            ++passes;
        EXPECT_LT(passes, 1000) << "the loop keeps itself busy while the body waits";
        // No response may come before the body is complete.
        EXPECT_TRUE(recorder.events.empty());
        out->write(std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()));
        // Closing the writer is what lets the self-ending body and the announced body finish on
        // the client side.
        out->close();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200", "data", "finish"}));
        EXPECT_EQ(recorder.body, first + second);
        ASSERT_EQ(server.requests().size(), 1u);
        if (endsItself) {
            // The body stopped far short of the length its head announced, so the connection is
            // closed rather than kept.
            EXPECT_EQ(server.requests()[0].header("Connection"), "close");
        }
    }
}

// A connection idle for its time-out fails with -1001; cancel ends one without a word, also from
// inside a delegate call that lets go of it.
TEST_F(NetURLConnection, TimesOutWhenIdleAndCancelsQuietly) {
    // The gate holds every answer, so a connection stays idle until it times out or is cancelled.
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("GET", "/held", [&](const RecordedRequest&) {
        HttpResponse response = HttpResponse::text(200, "late");
        response.hold = gate;
        return response;
    });
    URLRequest request = requestFor(server.url("/held"));
    request.setTimeoutInterval(5);
    Recorder recorder;
    auto connection = URLConnection::connectionWithRequest(request, &recorder);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    platform::RunLoop& loop = platform::RunLoop::current();
    // At 4900 ms, under the 5-second time-out, nothing has happened yet. The next 300 ms take it
    // past the time-out.
    loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(4900));
    EXPECT_TRUE(recorder.events.empty());
    loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(300));
    // The timeout is the only event, with no response before it.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"fail -1001"});
    EXPECT_EQ(recorder.error->domain(), kURLErrorDomain);

    Recorder cancelled;
    // Reassigning connection drops the reference to the first connection, which has already
    // failed.
    connection = URLConnection::connectionWithRequest(requestFor(server.url("/held")), &cancelled);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 2; }));
    // The connection is cancelled before its answer is released. Seventy seconds then pass without
    // any event reaching the delegate.
    connection->cancel();
    gate->release();
    loop.runUntil(platform::Clock::now() + std::chrono::seconds(70));
    EXPECT_TRUE(cancelled.events.empty());

    server.on("GET", "/now", [](const RecordedRequest&) { return HttpResponse::text(200, "body"); });
    Recorder dropping;
    dropping.dropOnResponse = true;
    // The recorder holds the connection, and its response callback cancels it and drops it.
    dropping.held = URLConnection::connectionWithRequest(requestFor(server.url("/now")), &dropping);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !dropping.events.empty(); }));
    loop.runUntil(platform::Clock::now() + std::chrono::seconds(1));
    // After the cancel inside the callback, neither data nor finish follows, even with a further
    // second of loop time.
    EXPECT_EQ(dropping.events, std::vector<std::string>{"response 200"});
}

// Each failure must come in the URL domain with its code and keep the lower-level error beneath
// it.
TEST_F(NetURLConnection, FailsWithTheUrlDomainsCodes) {
    std::string closed;
    {
        LoopbackHttpServer gone;
        closed = gone.url("/");
    }
    LoopbackHttpServer::Options untrustedOptions;
    untrustedOptions.tls = authority_.issueUntrusted();
    LoopbackHttpServer untrusted(untrustedOptions);
    struct Case {
        std::string url;
        long code;
    };
    const Case cases[] = {
        {closed, URLErrorCannotConnectToHost},
        {"http://speech.example.test/", URLErrorCannotFindHost},
        {untrusted.url("/"), URLErrorSecureConnectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder recorder;
        auto connection = URLConnection::connectionWithRequest(requestFor(c.url), &recorder);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return recorder.ended(); }));
        ASSERT_TRUE(recorder.error);
        EXPECT_EQ(recorder.error->domain(), kURLErrorDomain);
        EXPECT_EQ(recorder.error->code(), c.code);
        EXPECT_TRUE(recorder.error->underlyingError());
    }
    // These are rejected before any connection is made: a scheme other than http, no scheme, a
    // relative path, and an empty host.
    for (const char* text : {"ftp://127.0.0.1/", "not a url", "/relative", "http:///nohost"})
        EXPECT_FALSE(URLRequest::requestWithURL(text)) << text;
    // urlError builds an error from the named code.
    EXPECT_EQ(urlError(URLErrorZeroByteResource).code(), -1014);
    EXPECT_EQ(URLResponse::localizedStringForStatusCode(404), "not found");
}

}  // namespace
