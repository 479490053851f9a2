/*
 * Runs one HTTP exchange per fetch against an in-process loopback server on a stream scheduled on
 * this thread's run loop. The tests cover body framing over plain and TLS connections, request
 * bodies of unknown length, content coding, and answers that carry no body. They also cover
 * truncated or misframed answers, connection reuse by key, held responses, connect and lookup
 * failures, resolver overrides, and run-loop modes. Each test builds its server first and
 * registers handlers by method and path. Only then does it fetch, and it checks what the stream's
 * client received together with what the server recorded.
 */
#include "NetTesting.h"
#include "net/Connection.h"

using namespace nettesting;

namespace {

// Alternates interim heads, 100 for even i and 102 for odd i, so a count of 3 gives 100, 102, 100,
// each ended by its own blank line. A 100 head is 25 bytes and a 102 head 27, so 3000 of them come
// to 78000 bytes.
std::string interimAnswers(int count) {
    std::string answers;
    for (int i = 0; i < count; ++i)
        answers += i % 2 ? "HTTP/1.1 102 Processing\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
    return answers;
}

// "hello", after prefix: bytes the server sends before the head of its answer.
HttpResponse afterHeadPrefix(const std::string& prefix) {
    // The prefix is glued to the front of the version text, which the test relies on being the
    // first thing written for the answer's status line.
    auto response = HttpResponse::text(200, "hello");
    response.version = prefix + response.version;
    return response;
}

}  // namespace

// Six cases times GET and POST times plain and TLS makes 24 exchanges. A GET must return the
// case's body, and a POST must return the body it sent, framed the same way.
TEST_F(NetStream, DeliversBodiesOfEveryFramingOverPlainAndTls) {
    struct Case {
        const char* name;
        std::function<HttpResponse(std::string body)> respond;
        std::string expectedBody;  // for GET; a POST expects its own body echoed
    };
    // Returns a responder that copies framing, sizes and trailers into itself, so each case
    // carries its own framing.
    auto framed = [](HttpResponse::Framing framing, std::vector<std::size_t> sizes = {},
                     std::vector<HeaderField> trailers = {}) {
        return [=](std::string body) {
            HttpResponse response = HttpResponse::text(200, std::move(body));
            response.framing = framing;
            // Chunk sizes are set only when given, so the length and until-close cases keep the
            // response's default.
            if (!sizes.empty()) response.chunkSizes = sizes;
            response.trailers = trailers;
            return response;
        };
    };
    const std::string large = pattern(300000);
    const Case cases[] = {
        {"length", framed(HttpResponse::Framing::ContentLength), "hello"},
        {"empty", framed(HttpResponse::Framing::ContentLength), ""},
        {"one-byte chunks", framed(HttpResponse::Framing::Chunked, {1}), pattern(3000)},
        {"odd chunks", framed(HttpResponse::Framing::Chunked, {7, 1000, 3}), pattern(5001)},
        {"large chunks, trailers",
         framed(HttpResponse::Framing::Chunked, {65536, 100000}, {{"X-Sum", "1"}, {"Expires", "0"}}), large},
        {"until close", framed(HttpResponse::Framing::UntilClose), pattern(70000)},
    };
    // One server serves every case of a transport, and each case gets its own path on it.
    for (bool tls : {false, true}) {
        LoopbackHttpServer server(tls ? tlsOptions() : LoopbackHttpServer::Options{});
        for (const auto& c : cases) {
            auto respond = c.respond;
            std::string expected = c.expectedBody;
            // Case names contain spaces and commas, so they are escaped before they go into a
            // path.
            std::string path = "/" + percentEscape(c.name);
            // The GET handler copies the responder and body instead of reading c, so it does not
            // depend on the loop variable.
            server.on("GET", path, [respond, expected](const RecordedRequest&) { return respond(expected); });
            server.on("POST", path, [respond](const RecordedRequest& r) { return respond(r.bodyText()); });
            for (const char* method : {"GET", "POST"}) {
                SCOPED_TRACE(std::string(c.name) + " " + method + (tls ? " tls" : " plain"));
                FetchOptions options;
                options.method = method;
                // The POST body is 11 bytes longer than the GET body, for example 16 bytes for
                // "hello" and 11 for the empty case. An answer from the wrong handler then fails
                // the size check.
                if (options.method == "POST") options.body = pattern(c.expectedBody.size() + 11);
                auto fetched = fetch(server.url(path), options);
                // On failure this prints the stream's error, which explains why the end never
                // came.
                ASSERT_TRUE(fetched.ended) << (fetched.error ? fetched.error->debugDescription() : "");
                EXPECT_EQ(fetched.response->statusCode(), 200);
                const std::string& want = options.body ? *options.body : c.expectedBody;
                EXPECT_EQ(fetched.body.size(), want.size());
                // The equality is checked as a boolean so a failure does not print bodies of up to
                // 300000 bytes. The size check above already shows where they differ.
                EXPECT_TRUE(fetched.body == want);
                if (options.body) {
                    // The written count covers the request body only, so it must equal the body's
                    // size.
                    EXPECT_EQ(fetched.stream->requestBytesWrittenCount(), options.body->size());
                }
            }
        }
    }
}

// The message has a body stream but no Content-Length, so the stream has to send the body chunked.
TEST_F(NetStream, SendsBodiesOfUnknownLengthChunkedAndFindsHeadersTheStreamAdds) {
    LoopbackHttpServer server;
    server.on("PUT", "/upload",
              [](const RecordedRequest& r) { return HttpResponse::text(200, r.bodyText()); });
    auto message = HttpMessage::request("PUT", *Url::parse(server.url("/upload?x=1")));
    std::string body = pattern(200000);
    auto stream = HttpReadStream::create(*message, bodyStream(body));
    bool ended = false;
    std::string received;
    stream->setClient([&](platform::net::StreamEvent event) {
        // The 70000-byte buffer is smaller than the 200000-byte body, so the echo arrives over
        // several reads.
        std::uint8_t buffer[70000];
        if (event == platform::net::StreamEvent::HasBytesAvailable)
            received.append(buffer, buffer + stream->read(buffer));
        ended = event != platform::net::StreamEvent::HasBytesAvailable;
    });
    // The stream is scheduled before it is opened, so its events come through this thread's loop.
    stream->schedule(platform::RunLoop::current());
    stream->open();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return ended; }));
    EXPECT_FALSE(stream->error());
    EXPECT_TRUE(received == body);
    // at(0) throws if the server recorded no request, which fails the test instead of reading past
    // the end.
    auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.target, "/upload?x=1");
    // The server's port is not a default one, so the Host header must carry it.
    EXPECT_EQ(recorded.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(recorded.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(stream->requestBytesWrittenCount(), body.size());
}

TEST_F(NetStream, KeepsContentCodingAndSendsNoBodyWhereNoneFollows) {
    LoopbackHttpServer server;
    const std::string text = pattern(40000);
    server.on("GET", "/gzip", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, text);
        response.coding = HttpResponse::Coding::Gzip;
        return response;
    });
    server.on("GET", "/zlib", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, text);
        response.coding = HttpResponse::Coding::Zlib;
        response.framing = HttpResponse::Framing::Chunked;
        return response;
    });
    for (const char* path : {"/gzip", "/zlib"}) {
        auto fetched = fetch(server.url(path));
        ASSERT_TRUE(fetched.ended);
        // The body must still be the compressed bytes. Equality with the plain text would mean the
        // stream decoded it.
        EXPECT_NE(fetched.body, text);  // the stream leaves decoding to its reader
        // Auto lets one inflate call take both the gzip and the zlib wrapper. A failed inflate
        // yields a marker string that cannot equal the text.
        EXPECT_EQ(inflated(fetched.body), text) << path;
        EXPECT_TRUE(fetched.response->headerField("Content-Encoding"));
    }

    for (int status : {204, 304}) {
        server.on("GET", "/status", [status](const RecordedRequest&) {
            return HttpResponse::text(status, "").header("Content-Length", "99");
        });
        auto fetched = fetch(server.url("/status"));
        EXPECT_TRUE(fetched.ended) << status;
        EXPECT_EQ(fetched.response->statusCode(), status);
        EXPECT_EQ(fetched.body, "");
    }
    // A HEAD answer keeps the Content-Length of the full text, but no body follows it, so the
    // stream must not wait for those bytes.
    server.on("HEAD", "/gzip", [&](const RecordedRequest&) { return HttpResponse::text(200, text); });
    FetchOptions head;
    head.method = "HEAD";
    auto fetched = fetch(server.url("/gzip"), head);
    EXPECT_TRUE(fetched.ended);
    EXPECT_EQ(fetched.response->headerField("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(fetched.body, "");
    // Interim answers and stray blank lines before the answer are passed over.
    server.on("GET", "/interim",
              [](const RecordedRequest&) { return afterHeadPrefix(interimAnswers(3) + "\r\n\r\n"); });
    // The server sends 100, 102, 100 and two more blank lines before the real head. Only "hello"
    // may reach the client.
    fetched = fetch(server.url("/interim"));
    EXPECT_TRUE(fetched.ended);
    EXPECT_EQ(fetched.body, "hello");
    // Every one of these answers left the connection usable: one connection served them all.
    EXPECT_EQ(server.connectionCount(), 1);
}

// A body cut short also hands its reader what came of it before the error (a player plays it).
TEST_F(NetStream, TruncatedResetAndMisframedAnswersAreErrorsOfTheirClass) {
    // Each case must end in an error of the expected class, not in EndEncountered, after handing
    // over the part of the body that arrived.
    LoopbackHttpServer server;
    struct Case {
        const char* name;
        std::function<HttpResponse()> respond;
        StreamErrorClass expected;
        // The default of 0 makes the cases that never deliver body bytes expect an empty body.
        std::size_t received = 0;  // bytes of the body read before the error
    };
    const Case cases[] = {
        {"short length",
         [] {
             auto r = HttpResponse::text(200, pattern(1000));
             // The cut counts bytes sent after the head, so a body of 1000 bytes with a length
             // header delivers exactly 500.
             r.truncateAfter = 500;
             return r;
         },
         StreamErrorClass::ConnectionLost, 500},
        {"short chunked",
         [] {
             auto r = HttpResponse::text(200, pattern(1000));
             r.framing = HttpResponse::Framing::Chunked;
             r.truncateAfter = 300;
             return r;
         },
         StreamErrorClass::ConnectionLost, 300 - std::string("3e8\r\n").size()},
        {"reset",
         [] {
             HttpResponse r;
             r.reset = true;
             return r;
         },
         StreamErrorClass::ConnectionLost},
        {"differing lengths",
         [] {
             // Two Content-Length fields that disagree leave no single length, so this counts as a
             // protocol error rather than picking one.
             return HttpResponse::text(200, "abc")
                 .header("Content-Length", "3")
                 .header("Content-Length", "4");
         },
         StreamErrorClass::Protocol},
        {"hex length", [] { return HttpResponse::text(200, "abc").header("Content-Length", "0x3"); },
         StreamErrorClass::Protocol},
        {"length and chunked",
         [] {
             // A head with both Content-Length and chunked framing is refused outright, not
             // resolved in favour of one of them.
             return HttpResponse::text(200, "3\r\nabc\r\n0\r\n\r\n")
                 .header("Content-Length", "13")
                 .header("Transfer-Encoding", "chunked");
         },
         StreamErrorClass::Protocol},
        {"bad chunk",
         [] {
             // "xyz" is not a hex chunk size.
             return HttpResponse::text(200, "xyz\r\nabc\r\n0\r\n\r\n").header("Transfer-Encoding", "chunked");
         },
         StreamErrorClass::Protocol},
        // Heads without end in all but name: each interim answer and blank line is small, but a peer
        // sending them for ever would hold the client, its loop kept busy, past every deadline.
        {"interim answers past a head's size", [] { return afterHeadPrefix(interimAnswers(3000)); },
         StreamErrorClass::Protocol},
        {"blank lines past a head's size", [] { return afterHeadPrefix(std::string(70000, '\n')); },
         StreamErrorClass::Protocol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures c by reference, which holds because the fetch below finishes within
        // this iteration.
        server.on("GET", "/fault", [&](const RecordedRequest&) { return c.respond(); });
        auto fetched = fetch(server.url("/fault"));
        // An error must come instead of the end, never after it.
        EXPECT_FALSE(fetched.ended);
        ASSERT_TRUE(fetched.error);
        EXPECT_EQ(fetched.errorClass(), c.expected) << fetched.error->debugDescription();
        // Each expected body is a prefix of the 1000-byte pattern: 500 bytes, 295 bytes, or empty
        // for the cases that fail before any body byte.
        EXPECT_EQ(fetched.body, pattern(1000).substr(0, c.received));
        EXPECT_EQ(fetched.stream->status(), InputStream::Status::Closed);
    }
    // After every faulty answer the pool holds no idle connection, so none of these connections
    // was put back for reuse.
    EXPECT_EQ(platform::net::ConnectionPool::idleCount(), 0u);  // no broken connection was kept
}

// The handler answers with the connection number the server gave the request, so each body shows
// which connection carried it.
TEST_F(NetStream, ReusesAKeptAliveConnectionForTheSameKeyOnly) {
    LoopbackHttpServer server(tlsOptions());
    server.on("GET", "/n",
              [](const RecordedRequest& r) { return HttpResponse::text(200, std::to_string(r.connection)); });
    std::vector<bool> reused;
    for (int i = 0; i < 3; ++i) {
        auto fetched = fetch(server.url("/n"));
        EXPECT_EQ(fetched.body, "1");
        reused.push_back(fetched.stream->reusedConnection());
    }
    // Only the first fetch opens a connection. The next two take it from the pool.
    EXPECT_EQ(reused, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(server.connectionCount(), 1);

    // A connection made without validation, with another id, or not kept, never serves the others.
    FetchOptions unverified;
    unverified.tls.validatesCertificate = false;
    // Turning validation off changes the key, so this request opens connection 2 rather than
    // sharing 1.
    EXPECT_EQ(fetch(server.url("/n"), unverified).body, "2");
    FetchOptions otherId;
    otherId.connectionId = 7;
    // A different connection id also makes a new key, here for connection 3.
    EXPECT_EQ(fetch(server.url("/n"), otherId).body, "3");
    FetchOptions notKept;
    notKept.persistent = false;
    auto closing = fetch(server.url("/n"), notKept);
    // A non-persistent request opens connection 4, asks the server to close it, and is not reused.
    EXPECT_EQ(closing.body, "4");
    EXPECT_FALSE(closing.stream->reusedConnection());
    EXPECT_EQ(server.requests().back().header("Connection"), "close");
    // Each kept connection still serves its own key.
    EXPECT_EQ(fetch(server.url("/n")).body, "1");
    EXPECT_EQ(fetch(server.url("/n"), unverified).body, "2");
    EXPECT_EQ(fetch(server.url("/n"), otherId).body, "3");
    // Connection 4 was not kept, so the pooled keys still map to 1, 2 and 3, and the server saw
    // four connections in all.
    EXPECT_EQ(server.connectionCount(), 4);

    HttpReadStream::closeIdleConnections(7);
    // Closing the idle connections of id 7 drops only connection 3, so that key has to open
    // connection 5. The other keys stay pooled.
    EXPECT_EQ(fetch(server.url("/n"), otherId).body, "5");
}

TEST_F(NetStream, AnIdleConnectionClosedByTheServerIsLostOnItsNextUse) {
    LoopbackHttpServer::Options options;
    // The server closes each connection after its first request, while the client still holds it
    // as idle.
    options.closeAfterRequestsPerConnection = 1;
    LoopbackHttpServer server(options);
    server.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "once"); });
    EXPECT_EQ(fetch(server.url("/")).body, "once");
    auto second = fetch(server.url("/"));
    EXPECT_TRUE(second.stream->reusedConnection());
    // The reused connection turns out to be closed, and the stream reports the loss instead of
    // retrying on a new one.
    EXPECT_EQ(second.errorClass(), StreamErrorClass::ConnectionLost);
    // The next stream takes a fresh connection.
    EXPECT_EQ(fetch(server.url("/")).body, "once");
}

// The gate keeps the server's answer back until the test releases it, so the test can look at the
// stream between sending and receiving.
TEST_F(NetStream, HeldResponsesWaitForTheTest) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("POST", "/held", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, "released");
        response.hold = gate;
        return response;
    });
    auto message = HttpMessage::request("POST", *Url::parse(server.url("/held")));
    // The body's length is announced, so the request is sent with that length rather than chunked.
    message->setHeaderField("Content-Length", "4");
    auto stream = HttpReadStream::create(*message, bodyStream("data"));
    std::vector<platform::net::StreamEvent> events;
    stream->setClient([&](platform::net::StreamEvent event) {
        events.push_back(event);
        std::uint8_t buffer[64];
        if (event == platform::net::StreamEvent::HasBytesAvailable) stream->read(buffer);
    });
    stream->schedule(platform::RunLoop::current());
    stream->open();
    // The test runs the loop until the server has the whole request, then checks the state while
    // the answer is held.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(stream->requestBytesWrittenCount(), 4u);
    EXPECT_FALSE(stream->responseHeader());
    // The client has had no event yet, not even for opening, while the answer is held.
    EXPECT_TRUE(events.empty());
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return !events.empty() && events.back() == platform::net::StreamEvent::EndEncountered; }));
    // The 8-byte answer fits one 64-byte read, so the client hears bytes available once and then
    // the end.
    EXPECT_EQ(events, (std::vector<platform::net::StreamEvent>{platform::net::StreamEvent::HasBytesAvailable,
                                                               platform::net::StreamEvent::EndEncountered}));
    EXPECT_EQ(stream->responseHeader()->statusCode(), 200);
}

// The server is destroyed at the end of the block, so nothing listens on its port any longer and a
// connect there is refused.
TEST_F(NetStream, RefusedAndUnresolvedConnectionsSayWhy) {
    int closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    auto refused = fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/");
    EXPECT_EQ(refused.errorClass(), StreamErrorClass::Refused);
    ASSERT_TRUE(refused.error->underlyingError());
    // The refusal keeps the operating system's error code as its underlying error.
    EXPECT_EQ(refused.error->underlyingError()->code(), ECONNREFUSED);

    auto lookupsBefore = Resolver::systemLookupCount();
    // An override with no addresses names a host that has none, so the lookup fails without asking
    // the system.
    Resolver::setOverride("gone.test", {});
    EXPECT_EQ(fetch("http://gone.test/").errorClass(), StreamErrorClass::Unresolved);
    // The fixture allows overrides only, so a name missing from the table also fails to resolve
    // instead of being looked up in DNS.
    EXPECT_EQ(fetch("http://not-in-the-table.test/").errorClass(), StreamErrorClass::Unresolved);
    EXPECT_EQ(Resolver::systemLookupCount(), lookupsBefore);  // no DNS query left the machine
}

// Overrides are matched case-insensitively, and wildcards match hosts of any depth under their
// suffix. Addresses come back in their listed order, each carrying the port asked for.
TEST_F(NetStream, ResolverOverridesNamesAndWildcards) {
    Resolver::setOverride("exact.test", {"127.0.0.1"});
    // The IPv6 address is listed first, and the answers must keep that order.
    Resolver::setOverride("*.wild.test", {"::1", "127.0.0.1"});
    Resolver::setOverride("*.deep.wild.test", {"127.0.0.2"});
    auto lookupsBefore = Resolver::systemLookupCount();
    struct Case {
        const char* host;
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"EXACT.test", {"127.0.0.1"}},
        {"a.wild.test", {"::1", "127.0.0.1"}},
        {"x.y.wild.test", {"::1", "127.0.0.1"}},
        {"z.deep.wild.test", {"127.0.0.2"}},  // the longest suffix wins
        {"wild.test", {}},                    // a wildcard needs a label before its suffix
        {"192.0.2.7", {"192.0.2.7"}},         // numeric hosts need no table
    };
    for (const auto& c : cases) {
        // Each answer is checked against the port passed here, 8080, on every address.
        auto answer = Resolver::resolveNow(c.host, 8080);
        std::vector<std::string> addresses;
        for (const auto& address : answer.addresses) {
            addresses.push_back(address.addressText());
            EXPECT_EQ(address.port(), 8080);
        }
        EXPECT_EQ(addresses, c.addresses) << c.host;
    }
    // The asynchronous form answers on the run loop, never inside the call.
    bool answered = false;
    // The answer is posted to the given loop and mode, so answered is still false when the call
    // returns.
    Resolver::resolve("exact.test", 1, platform::RunLoop::current(),
                      std::string(platform::RunLoop::kDefaultMode),
                      [&](Resolver::Answer answer) { answered = !answer.addresses.empty(); });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return answered; }));
    EXPECT_EQ(Resolver::systemLookupCount(), lookupsBefore);
}

// The stream is opened before it is scheduled, and then scheduled in a mode of its own. It must do
// nothing while the loop runs any other mode or while the stream is unscheduled.
TEST_F(NetStream, WorksOnlyWhileScheduledAndInItsMode) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("GET", "/", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, pattern(100000));
        response.hold = gate;
        return response;
    });
    constexpr std::string_view kPrivateMode = "private";
    auto& loop = platform::RunLoop::current();
    auto stream = HttpReadStream::create(*HttpMessage::request("GET", *Url::parse(server.url("/"))));
    std::string body;
    bool ended = false;
    stream->setClient([&](platform::net::StreamEvent event) {
        std::uint8_t buffer[4096];
        if (event == platform::net::StreamEvent::HasBytesAvailable)
            body.append(buffer, buffer + std::max(0L, stream->read(buffer)));
        if (event == platform::net::StreamEvent::EndEncountered) {
            ended = true;
            // The client clears itself and then drops the last reference from inside its own
            // callback. The stream must survive returning from that call.
            stream->setClient({});  // a client may let go of the stream inside its callback
            stream.reset();
        }
    });
    ASSERT_TRUE(stream->open());
    stream->schedule(loop, kPrivateMode);
    // Five passes in the default mode must not send anything, because the stream only runs in its
    // private mode.
    for (int i = 0; i < 5; ++i) loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    EXPECT_EQ(server.requestCount(), 0u);  // nothing happens while the loop runs another mode

    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }, loop, kPrivateMode));
    // The stream is unscheduled before the answer is released, so the bytes that arrive meet no
    // scheduled stream.
    stream->unschedule();
    gate->release();
    for (int i = 0; i < 5; ++i) loop.runOnce(kPrivateMode, platform::Clock::now());
    EXPECT_EQ(body, "");  // unscheduled: no events, whatever arrives
    // Once rescheduled, the stream delivers what arrived while it was unscheduled plus the rest,
    // all 100000 bytes.
    stream->schedule(loop, kPrivateMode);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return ended; }, loop, kPrivateMode));
    EXPECT_EQ(body, pattern(100000));
    // The client reset the shared pointer at the end, so it is empty now.
    EXPECT_FALSE(stream);
}
