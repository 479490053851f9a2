#include "HttpTesting.h"

#include "platform/Bundle.h"
#include "platform/Zlib.h"

using namespace httptesting;

namespace {

HttpResponse echo(const RecordedRequest& request) {
    return HttpResponse::text(200, request.method + " " + request.bodyText());
}

}  // namespace

TEST_F(HttpRequestTest, HeadersAndBodiesTheRequestWrites) {
    LoopbackHttpServer server;
    server.on("", "/echo", echo);
    struct Case {
        const char* name;
        std::function<void(HttpRequest&)> setUp;
        std::function<void(const RecordedRequest&)> check;
    };
    auto cookie = [](const char* name, const char* value) {
        platform::net::Cookie c;
        c.name = name;
        c.value = value;
        return c;
    };
    const Case cases[] = {
        {"POST with an empty body stays POST without a length",
         [](HttpRequest& r) { r.setRequestMethod("POST"); },
         [](const RecordedRequest& s) {
             EXPECT_EQ(s.method, "POST");
             EXPECT_FALSE(s.header("Content-Length"));
             EXPECT_TRUE(s.body.empty());
         }},
        {"GET with a body becomes POST", [](HttpRequest& r) { r.appendPostData(bytes("abc")); },
         [](const RecordedRequest& s) {
             EXPECT_EQ(s.method, "POST");
             EXPECT_EQ(s.header("Content-Length"), "3");
             EXPECT_EQ(s.bodyText(), "abc");
         }},
        {"body streamed from disk",
         [](HttpRequest& r) {
             r.setShouldStreamPostDataFromDisk(true);
             r.appendPostData(bytes("disk "));
             r.appendPostData(bytes("body"));
         },
         [](const RecordedRequest& s) { EXPECT_EQ(s.bodyText(), "disk body"); }},
        {"gzipped body",
         [](HttpRequest& r) {
             r.setShouldCompressRequestBody(true);
             r.appendPostData(bytes(pattern(5000)));
         },
         [](const RecordedRequest& s) {
             EXPECT_EQ(s.header("Content-Encoding"), "gzip");
             auto plain = platform::zlib::inflate(s.body, platform::zlib::Format::Gzip);
             ASSERT_TRUE(plain);
             EXPECT_EQ(std::string(plain->begin(), plain->end()), pattern(5000));
         }},
        {"the caller's User-Agent stays",
         [](HttpRequest& r) {
             HttpRequest::setDefaultUserAgentString("Default/1");
             r.addRequestHeader("User-Agent", "Mine/2");
         },
         [](const RecordedRequest& s) { EXPECT_EQ(s.header("User-Agent"), "Mine/2"); }},
        {"the default User-Agent", [](HttpRequest&) { HttpRequest::setDefaultUserAgentString("Default/1"); },
         [](const RecordedRequest& s) { EXPECT_EQ(s.header("User-Agent"), "Default/1"); }},
        {"no User-Agent at all (a bundle without a name)",
         [&](HttpRequest&) { platform::Bundle::mainBundle().setBundlePathForTesting(home_.path()); },
         [](const RecordedRequest& s) {
             EXPECT_FALSE(s.header("User-Agent"));
             EXPECT_EQ(s.header("Accept-Encoding"), "gzip");
         }},
        {"cookies in order",
         [&](HttpRequest& r) {
             r.setRequestCookies({cookie("a", "1"), cookie("b", "2")});
         },
         [](const RecordedRequest& s) { EXPECT_EQ(s.header("Cookie"), "a=1; b=2"); }},
        {"HTTP/1.0", [](HttpRequest& r) { r.setUseHTTPVersionOne(true); },
         [](const RecordedRequest& s) { EXPECT_EQ(s.version, "HTTP/1.0"); }},
        {"no compressed answers", [](HttpRequest& r) { r.setAllowCompressedResponse(false); },
         [](const RecordedRequest& s) { EXPECT_FALSE(s.header("Accept-Encoding")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest::setDefaultUserAgentString(std::nullopt);
        std::size_t before = server.requestCount();
        auto request = HttpRequest::requestWithURL(server.url("/echo"));
        c.setUp(*request);
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->debugDescription();
        ASSERT_EQ(server.requestCount(), before + 1);
        c.check(server.requests().back());
    }
    HttpRequest::setDefaultUserAgentString(std::nullopt);
    platform::Bundle::mainBundle().setBundlePathForTesting(testsupport::bundleDir());
    EXPECT_EQ(temporaryFileCount(), 0u);  // the disk and gzip bodies were the request's own files
}

TEST_F(HttpRequestTest, CookiesAreStoredAndSentBack) {
    LoopbackHttpServer server;
    server.on("GET", "/login", [](const RecordedRequest&) {
        return HttpResponse::text(200, "in")
            .header("Set-Cookie", "session=s1; Path=/")
            .header("Set-Cookie", "theme=dark");
    });
    server.on("GET", "/account", echo);
    auto login = HttpRequest::requestWithURL(server.url("/login"));
    login->startSynchronous();
    ASSERT_EQ(login->responseCookies().size(), 2u);
    EXPECT_EQ(HttpRequest::sessionCookies().size(), 2u);
    auto account = HttpRequest::requestWithURL(server.url("/account"));
    account->startSynchronous();
    EXPECT_EQ(server.requests().back().header("Cookie"), "session=s1; theme=dark");

    auto withoutPersistence = HttpRequest::requestWithURL(server.url("/account"));
    withoutPersistence->setUseCookiePersistence(false);
    withoutPersistence->startSynchronous();
    EXPECT_FALSE(server.requests().back().header("Cookie"));
    HttpRequest::setSessionCookies({});
    EXPECT_TRUE(platform::net::CookieStorage::sharedStorage().cookies().empty());
}

TEST_F(HttpRequestTest, KeptAliveConnectionsAreReusedOnlyWhenTheServerAllows) {
    struct Case {
        const char* name;
        std::function<void(HttpResponse&)> answer;
        bool reused;
        double idleSeconds;  // how long the connection may stay idle
    };
    const Case cases[] = {
        {"plain HTTP/1.1", [](HttpResponse&) {}, true, 60},
        {"Keep-Alive max 100", [](HttpResponse& r) { r.header("Keep-Alive", "timeout=15, max=100"); }, true,
         15},
        {"Keep-Alive max 5", [](HttpResponse& r) { r.header("Keep-Alive", "timeout=15, max=5"); }, false, 0},
        {"Connection close", [](HttpResponse& r) { r.header("Connection", "close"); }, false, 0},
        {"HTTP/1.0", [](HttpResponse& r) { r.version = "HTTP/1.0"; }, false, 0},
        {"HTTP/1.0 keep-alive",
         [](HttpResponse& r) {
             r.version = "HTTP/1.0";
             r.header("Connection", "keep-alive");
         },
         true, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.on("GET", "/", [&](const RecordedRequest&) {
            auto response = HttpResponse::text(200, "hello");
            c.answer(response);
            return response;
        });
        auto first = HttpRequest::requestWithURL(server.url("/"));
        first->startSynchronous();
        ASSERT_FALSE(first->error());
        EXPECT_EQ(first->connectionCanBeReused(), c.reused);
        if (c.reused) {
            EXPECT_EQ(first->persistentConnectionTimeoutSeconds(), c.idleSeconds);
        }
        auto second = HttpRequest::requestWithURL(server.url("/"));
        second->startSynchronous();
        auto recorded = server.requests();
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[1].connection == recorded[0].connection, c.reused);
        if (c.reused) {
            EXPECT_EQ(second->connectionID(), first->connectionID());
            // Past its idle time the connection is closed and a new one opened.
            platform::Clock::advance(std::chrono::seconds(static_cast<int>(c.idleSeconds) + 1));
            auto third = HttpRequest::requestWithURL(server.url("/"));
            third->startSynchronous();
            EXPECT_NE(server.requests().back().connection, recorded[1].connection);
        }
    }
}

TEST_F(HttpRequestTest, RedirectsAreFollowedFiveTimesAtMost) {
    LoopbackHttpServer server;
    server.setFallback([](const RecordedRequest& request) {
        int step = std::stoi(request.path().substr(1));
        if (step == 0) return HttpResponse::text(200, "arrived");
        return HttpResponse::text(302, "moved").header("Location", "/" + std::to_string(step - 1));
    });
    struct Case {
        int redirects;
        long code;
    };
    for (auto [redirects, code] : {Case{5, 0}, Case{6, RequestErrorTooManyRedirects}}) {
        SCOPED_TRACE(redirects);
        RecordingDelegate delegate;
        auto request = HttpRequest::requestWithURL(server.url("/" + std::to_string(redirects)));
        runAsynchronously(request, delegate);
        EXPECT_EQ(errorCode(*request), code);
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "redirected"), redirects);
        if (code == 0) {
            EXPECT_EQ(request->responseString(), "arrived");
            EXPECT_EQ(request->originalURL()->path(), "/5");
            EXPECT_EQ(request->url()->path(), "/0");
        } else {
            EXPECT_EQ(request->error()->localizedDescription(),
                      "The request failed because it redirected too many times");
        }
    }
}

TEST_F(HttpRequestTest, RedirectsChangeOrKeepTheMethodAndBody) {
    LoopbackHttpServer server;
    server.on("", "/target", echo);
    for (int status : {301, 302, 303, 307})
        server.on("", "/" + std::to_string(status), [status](const RecordedRequest&) {
            return HttpResponse::text(status, "").header("Location", "/target");
        });
    struct Case {
        int status;
        bool rfc2616;
        std::string expected;
    };
    const Case cases[] = {
        {302, false, "GET "},     {301, false, "GET "},    {303, false, "GET "},
        {307, false, "PUT data"}, {302, true, "PUT data"}, {303, true, "GET "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.rfc2616 ? " RFC 2616" : ""));
        auto request = HttpRequest::requestWithURL(server.url("/" + std::to_string(c.status)));
        request->setRequestMethod("PUT");
        request->appendPostData(bytes("data"));
        request->setShouldUseRFC2616RedirectBehaviour(c.rfc2616);
        request->startSynchronous();
        EXPECT_EQ(request->responseString(), c.expected);
        EXPECT_EQ(server.requests().back().header("Content-Length").has_value(), c.expected != "GET ");
    }

    // A Location that is not http or https is not followed.
    server.on("GET", "/ftp", [](const RecordedRequest&) {
        return HttpResponse::text(302, "").header("Location", "ftp://127.0.0.1/file");
    });
    auto request = HttpRequest::requestWithURL(server.url("/ftp"));
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), RequestErrorUnableToCreateRequest);
}

TEST_F(HttpRequestTest, ARedirectMayGainHttpsButNeverLeaveIt) {
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(tlsOptions());
    plain.on("GET", "/rates", [](const RecordedRequest&) { return HttpResponse::text(200, "in the clear"); });
    secure.on("GET", "/rates", [](const RecordedRequest&) { return HttpResponse::text(200, "checked"); });
    plain.on("GET", "/up", [&](const RecordedRequest&) {
        return HttpResponse::text(302, "").header("Location", secure.url("/rates"));
    });
    secure.on("GET", "/down", [&](const RecordedRequest&) {
        return HttpResponse::text(301, "").header("Location", plain.url("/rates"));
    });

    auto up = HttpRequest::requestWithURL(plain.url("/up"));
    up->startSynchronous();
    EXPECT_EQ(up->responseString(), "checked");

    for (bool confirmedByTheDelegate : {false, true}) {
        SCOPED_TRACE(confirmedByTheDelegate);
        RecordingDelegate delegate;
        auto down = HttpRequest::requestWithURL(secure.url("/down"));
        if (confirmedByTheDelegate) {
            delegate.answered.insert(HttpRequestDelegate::Method::WillRedirect);
            delegate.onWillRedirect = [](HttpRequest& request, const Url& url) {
                request.redirectToURL(url);
            };
        }
        runAsynchronously(down, delegate);
        ASSERT_EQ(errorCode(*down), RequestErrorInternal);
        EXPECT_EQ(down->error()->localizedDescription(), "The redirect from " + secure.url("/down") + " to " +
                                                             plain.url("/rates") +
                                                             " was refused: it leaves https for plain http");
    }
    EXPECT_EQ(plain.requestCount(), 1u);  // only the way up
}

TEST_F(HttpRequestTest, ARedirectToAnotherOriginDropsTheCallersCredentials) {
    LoopbackHttpServer origin, other;
    platform::net::Resolver::setOverride("other.test", {"127.0.0.1"});
    other.on("", "/landing", echo);
    for (int status : {302, 307}) {
        origin.on("", "/" + std::to_string(status), [&, status](const RecordedRequest&) {
            return HttpResponse::text(status, "").header("Location", other.url("/landing", "other.test"));
        });
        origin.on("", "/same" + std::to_string(status), [status](const RecordedRequest&) {
            return HttpResponse::text(status, "").header("Location", "/landing");
        });
    }
    origin.on("", "/landing", echo);
    struct Case {
        std::string path;
        bool credentialsKept;
    };
    for (const auto& c : {Case{"/302", false}, Case{"/307", false}, Case{"/same307", true}}) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::requestWithURL(origin.url(c.path));
        request->addRequestHeader("Authorization", "Bearer secret");
        request->addRequestHeader("Cookie", "token=secret");
        request->startSynchronous();
        ASSERT_FALSE(request->error());
        const auto landing = c.path == "/same307" ? origin.requests().back() : other.requests().back();
        EXPECT_EQ(landing.path(), "/landing");
        EXPECT_EQ(landing.header("Authorization").has_value(), c.credentialsKept);
        EXPECT_FALSE(landing.header("Cookie"));  // rebuilt from the stored cookies of the new URL
    }
}

TEST_F(HttpRequestTest, ADelegateMayConfirmRedirects) {
    LoopbackHttpServer server;
    server.on("GET", "/from",
              [](const RecordedRequest&) { return HttpResponse::text(302, "").header("Location", "/to"); });
    server.on("GET", "/to", echo);
    server.on("GET", "/chosen", [](const RecordedRequest&) { return HttpResponse::text(200, "chosen"); });
    RecordingDelegate delegate;
    delegate.answered.insert(HttpRequestDelegate::Method::WillRedirect);
    delegate.onWillRedirect = [&](HttpRequest& request, const Url& url) {
        EXPECT_EQ(url.path(), "/to");
        request.redirectToURL(*url.resolve("/chosen"));
    };
    auto request = HttpRequest::requestWithURL(server.url("/from"));
    runAsynchronously(request, delegate);
    EXPECT_EQ(request->responseString(), "chosen");
    EXPECT_NE(std::find(delegate.events.begin(), delegate.events.end(), "will redirect /to"),
              delegate.events.end());
}

TEST_F(HttpRequestTest, AnUploadGetsHalfAsLongAgainBeforeItTimesOut) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("POST", "/slow", heldAnswer(gate));
    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/slow"));
    request->appendPostData(bytes("payload"));
    request->setDelegate(&delegate);
    request->startAsynchronous();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    platform::Clock::advance(std::chrono::milliseconds(250));  // the first tick sees the body sent
    drainNetworkThread();
    platform::Clock::advance(std::chrono::milliseconds(10'500));
    drainNetworkThread();
    EXPECT_FALSE(delegate.ended());  // 10.5 s of silence: a GET would have timed out
    platform::Clock::advance(std::chrono::seconds(5));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    gate->release();
    EXPECT_EQ(delegate.events.back(), "failed 2");
    EXPECT_EQ(request->error()->localizedDescription(), "The request timed out");
}

TEST_F(HttpRequestTest, TimeOutsAreRetriedThenFail) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<testsupport::ResponseGate>();
    server.on("GET", "/never", heldAnswer(gate));
    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/never"));
    request->setNumberOfTimesToRetryOnTimeout(2);
    request->setDelegate(&delegate);
    request->startAsynchronous();
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == attempt; }));
        EXPECT_FALSE(delegate.ended());
        platform::Clock::advance(std::chrono::milliseconds(10'250));
    }
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    gate->release();
    EXPECT_EQ(delegate.events.back(), "failed 2");
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(request->retryCount(), 2);
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "started"), 3);
}

TEST_F(HttpRequestTest, ALostConnectionIsRetriedOnceOnAFreshOne) {
    LoopbackHttpServer server;
    int resets = 0;
    server.on("GET", "/flaky", [&](const RecordedRequest&) {
        HttpResponse response = HttpResponse::text(200, "ok");
        if (resets > 0) {
            --resets;
            response.reset = true;
        }
        return response;
    });
    struct Case {
        int resets;
        long code;
        std::size_t attempts;
    };
    for (auto [count, code, attempts] : {Case{1, 0, 2}, Case{2, RequestErrorConnectionFailure, 2}}) {
        SCOPED_TRACE(count);
        resets = count;
        std::size_t before = server.requestCount();
        auto request = HttpRequest::requestWithURL(server.url("/flaky"));
        request->startSynchronous();
        EXPECT_EQ(errorCode(*request), code);
        EXPECT_EQ(server.requestCount() - before, attempts);
        if (code) {
            EXPECT_EQ(request->error()->localizedDescription(), "A connection failure occurred");
            EXPECT_TRUE(request->error()->underlyingError());
        }
    }
}

TEST_F(HttpRequestTest, ARefusedCertificateIsAnSSLProblemThatNamesTheFailedCheck) {
    testsupport::TestCertificateAuthority stranger(home_.path() / "stranger");
    testsupport::LeafOptions otherHost;
    otherHost.dnsNames = {"rates.example.test"};
    otherHost.ipAddresses = {"192.0.2.1"};
    testsupport::LeafOptions expired;
    expired.expired = true;
    struct Case {
        const char* name;
        testsupport::CertificateFiles certificate;
        std::string check;
    };
    const Case cases[] = {
        {"unknown issuer", stranger.issue({}), "the certificate's issuer is unknown"},
        {"expired", authority_.issue(expired), "the certificate has expired"},
        {"another host", authority_.issue(otherHost), "the certificate is not for 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Options options;
        options.tls = c.certificate;
        LoopbackHttpServer server(options);
        server.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "secret"); });
        auto request = HttpRequest::requestWithURL(server.url("/"));
        request->startSynchronous();
        ASSERT_EQ(errorCode(*request), RequestErrorConnectionFailure);
        EXPECT_EQ(request->error()->localizedDescription(),
                  "A connection failure occurred: SSL problem (" + c.check + ")");
        EXPECT_EQ(server.requestCount(), 0u);
        auto unchecked = HttpRequest::requestWithURL(server.url("/"));
        unchecked->setValidatesSecureCertificate(false);
        unchecked->startSynchronous();
        EXPECT_EQ(unchecked->responseString(), "secret");
    }

    LoopbackHttpServer trusted(tlsOptions());
    trusted.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "trusted"); });
    auto checked = HttpRequest::requestWithURL(trusted.url("/"));
    checked->startSynchronous();
    EXPECT_EQ(checked->responseString(), "trusted");
}

TEST_F(HttpRequestTest, AClientCertificateAndItsChainArePresentedWhenTheServerAsks) {
    // The server trusts the root only: the intermediate that issued the client's certificate must
    // travel with it.
    LoopbackHttpServer::Options options = tlsOptions();
    options.clientCa = authority_.caFile();
    LoopbackHttpServer server(options);
    server.on("GET", "/",
              [](const RecordedRequest& r) { return HttpResponse::text(200, r.clientCertificate); });
    testsupport::LeafOptions client;
    client.commonName = "rates client";
    const auto chained = authority_.issueThroughIntermediate(client);
    platform::Error error;
    const auto identity = platform::net::ClientIdentity::fromPemFiles(chained.leaf.certificateFile,
                                                                      chained.leaf.keyFile, &error);
    ASSERT_TRUE(identity) << error.debugDescription();
    struct Case {
        const char* name;
        bool identity;
        std::vector<std::string> certificates;
        std::string outcome;  // the name the server saw, or the failed check
    };
    const Case cases[] = {
        {"identity and chain", true, {chained.intermediatePem}, "rates client"},
        {"identity without its chain", true, {}, "the server refused the client certificate"},
        {"no identity", false, {chained.intermediatePem}, "the server requires a client certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = HttpRequest::requestWithURL(server.url("/"));
        if (c.identity) request->setClientCertificateIdentity(identity);
        request->setClientCertificates(c.certificates);
        request->startSynchronous();
        if (!request->error()) {
            EXPECT_EQ(request->responseString(), c.outcome);
        } else {
            EXPECT_EQ(request->error()->localizedDescription(),
                      "A connection failure occurred: SSL problem (" + c.outcome + ")");
        }
    }
}

TEST_F(HttpRequestTest, ProgressReachesTheDelegatesAndTheQueue) {
    LoopbackHttpServer server;
    server.on("POST", "/up", [](const RecordedRequest& r) {
        return HttpResponse::text(200, pattern(300000 + r.body.size() % 1));
    });
    RecordingDelegate delegate;
    auto queue = std::make_shared<RecordingDelegate>();
    auto request = HttpRequest::requestWithURL(server.url("/up"));
    request->appendPostData(bytes(pattern(1000)));
    request->setUploadProgressDelegate(&delegate);
    request->setDownloadProgressDelegate(&delegate);
    request->setQueue(queue);
    std::uint64_t blockTotal = 0;
    request->setBytesReceivedBlock([&](std::uint64_t, std::uint64_t total) { blockTotal = total; });
    runAsynchronously(request, delegate);
    ASSERT_FALSE(request->error());
    drainNetworkThread();
    EXPECT_EQ(delegate.progress, 1.0f);
    EXPECT_EQ(delegate.bytesReceived, 300000);
    EXPECT_EQ(delegate.downloadSize, 300000);
    EXPECT_EQ(delegate.uploadSize, 1000);
    EXPECT_EQ(delegate.bytesSent, 1000);
    EXPECT_EQ(queue->bytesReceived, 300000);
    EXPECT_EQ(blockTotal, 300000u);
}

TEST_F(HttpRequestTest, ABodyPastItsBoundFailsBeforeOrAsItArrives) {
    LoopbackHttpServer server;
    auto answer = [&](const std::string& path, HttpResponse response) {
        server.on("GET", path, [response](const RecordedRequest&) { return response; });
    };
    answer("/small", HttpResponse::text(200, std::string(100000, 'a')));
    HttpResponse packed = HttpResponse::text(200, std::string(100000, 'a'));
    packed.coding = HttpResponse::Coding::Gzip;
    answer("/small-gzip", packed);
    // Two gigabytes announced, a few bytes sent, and the connection held open.
    auto gate = std::make_shared<testsupport::ResponseGate>();
    HttpResponse announced = HttpResponse::text(200, "abc").header("Content-Length", "2147483648");
    announced.hold = gate;
    announced.holdAfter = 3;
    answer("/announced", announced);
    HttpResponse chunked = HttpResponse::text(200, std::string(8 * 1024 * 1024, 'z'));
    chunked.framing = HttpResponse::Framing::Chunked;
    chunked.chunkSizes = {65536};
    answer("/chunked", chunked);
    // A few kilobytes that inflate to eight megabytes.
    HttpResponse bomb = HttpResponse::text(200, std::string(8 * 1024 * 1024, '\0'));
    bomb.coding = HttpResponse::Coding::Gzip;
    answer("/bomb", bomb);
    struct Case {
        const char* path;
        bool refused;
        std::uint64_t mostBytesRead;  // off the network
    };
    const Case cases[] = {
        {"/small", false, 100000},   {"/small-gzip", false, 100000}, {"/announced", true, 0},
        {"/chunked", true, 1 << 20}, {"/bomb", true, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::requestWithURL(server.url(c.path));
        request->setMaximumResponseDataSize(100000);
        request->startSynchronous();
        EXPECT_LE(request->totalBytesRead(), c.mostBytesRead);
        if (!c.refused) {
            ASSERT_FALSE(request->error());
            EXPECT_EQ(request->responseString(), std::string(100000, 'a'));
            continue;
        }
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), RequestErrorInternal);
        EXPECT_EQ(request->error()->description(), "The response is larger than 100000 bytes");
        EXPECT_FALSE(request->rawResponseData());
    }
    gate->release();
}
