// Requests answering challenges against loopback servers and proxies: credentials learnt and sent at
// once, Digest's stale nonce, NTLMv2 on one connection, the session and credential stores, asking the
// delegate, and the rules on who may see which credentials.
#include "HttpTesting.h"

#include "platform/Base64.h"
#include "support/net/LoopbackAuthentication.h"
#include "support/net/LoopbackProxies.h"

namespace httptesting {
namespace {

using testsupport::BasicGuard;
using testsupport::DigestGuard;
using testsupport::NtlmGuard;
using testsupport::ok;

std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + platform::base64Encode(user + ":" + password);
}

// Forgets what earlier tests left in the class-wide stores.
void clearStores() {
    HttpRequest::clearSession();
    for (const auto& record : HttpRequest::sessionProxyCredentialsStore())
        HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    platform::net::CredentialStorage::sharedCredentialStorage().removeAllCredentials();
}

// A delegate that is asked for credentials; answer() runs on each ask (on the main thread).
class AskingDelegate : public RecordingDelegate {
public:
    AskingDelegate() {
        answered.insert(Method::AuthenticationNeeded);
        answered.insert(Method::ProxyAuthenticationNeeded);
    }
    void authenticationNeededForRequest(HttpRequest& request) override {
        ++asks;
        if (answer) answer(request);
    }
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override {
        ++proxyAsks;
        if (answer) answer(request);
    }
    int asks = 0, proxyAsks = 0;
    std::function<void(HttpRequest&)> answer;
};

class HttpAuthTest : public HttpRequestTest {
protected:
    HttpAuthTest() { clearStores(); }
    ~HttpAuthTest() override { clearStores(); }
};

TEST_F(HttpAuthTest, BasicLearntOnAChallengeIsSentAtOnceByLaterRequests) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "s\xC3\xA9same"}, "Private");
    server.on("GET", "/private", guard.guard(ok("welcome")));
    server.on("GET", "/private/other", guard.guard(ok("other")));

    auto first = HttpRequest::requestWithURL(server.url("/private"));
    first->setUsername("ann");
    first->setPassword("s\xC3\xA9same");
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error()->debugDescription();
    EXPECT_EQ(text(first->responseData()), "welcome");
    EXPECT_EQ(first->authenticationScheme(), "Basic");
    EXPECT_EQ(first->authenticationRealm(), "Private");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].header("Authorization"));  // no scheme known before the challenge
    EXPECT_EQ(seen[1].header("Authorization"), basic("ann", "s\xC3\xA9same"));

    // The same URL and another of the same server, by requests without credentials of their own.
    for (std::string path : {"/private", "/private/other"}) {
        SCOPED_TRACE(path);
        auto later = HttpRequest::requestWithURL(server.url(path));
        later->startSynchronous();
        ASSERT_FALSE(later->error()) << later->error()->debugDescription();
        EXPECT_EQ(server.requests().back().header("Authorization"), basic("ann", "s\xC3\xA9same"));
    }
    EXPECT_EQ(guard.challenges(), 1);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(HttpAuthTest, BasicSentBeforeTheChallengeIsRememberedForItsUser) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(ok("welcome")));

    auto presented = HttpRequest::requestWithURL(server.url("/private"));
    presented->setUsername("ann");
    presented->setPassword("pw");
    presented->setAuthenticationScheme("Basic");
    presented->startSynchronous();
    ASSERT_FALSE(presented->error());
    EXPECT_EQ(server.requestCount(), 1u);
    auto store = HttpRequest::sessionCredentialsStore();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_FALSE(store[0].authentication);  // remembered without a challenge object
    presented->startSynchronous();          // once more: still one record
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 1u);

    auto anonymous = HttpRequest::requestWithURL(server.url("/private"));
    anonymous->startSynchronous();
    EXPECT_FALSE(anonymous->error());
    EXPECT_EQ(server.requests().back().header("Authorization"), basic("ann", "pw"));

    // Another user does not take ann's record; his own password is refused and nobody is asked.
    auto other = HttpRequest::requestWithURL(server.url("/private"));
    other->setUsername("bob");
    other->setPassword("guess");
    other->startSynchronous();
    EXPECT_EQ(errorCode(*other), RequestErrorAuthentication);
    EXPECT_FALSE(server.requests().at(server.requestCount() - 2).header("Authorization"));
    EXPECT_EQ(server.requests().back().header("Authorization"), basic("bob", "guess"));
}

TEST_F(HttpAuthTest, DigestWithAStaleNonceIsRetriedWithoutAsking) {
    LoopbackHttpServer server;
    DigestGuard guard({"Mufasa", "Circle of Life"}, "realm@test", "SHA-256", {"Basic realm=\"weaker\""});
    server.on("GET", "/dir/index.html", guard.guard(ok("digest ok")));
    guard.makeNextUseStale();

    AskingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/dir/index.html"));
    request->setUsername("Mufasa");
    request->setPassword("Circle of Life");
    runAsynchronously(request, delegate);
    ASSERT_FALSE(request->error()) << request->error()->debugDescription();
    EXPECT_EQ(text(request->responseData()), "digest ok");
    EXPECT_EQ(delegate.asks, 0);
    EXPECT_EQ(guard.challenges(), 2);
    EXPECT_EQ(guard.staleChallenges(), 1);
    EXPECT_EQ(request->authenticationScheme(), "Digest");

    // A later request signs at once with the stored nonce, counting on.
    auto later = HttpRequest::requestWithURL(server.url("/dir/index.html"));
    later->startSynchronous();
    ASSERT_FALSE(later->error());
    EXPECT_EQ(guard.challenges(), 2);
    EXPECT_NE(server.requests().back().header("Authorization")->find("nc=00000002"), std::string::npos);
}

TEST_F(HttpAuthTest, NtlmV2RunsItsHandshakeOnOneConnection) {
    LoopbackHttpServer server;
    NtlmGuard guard({"alice", "pa55", "CORP"});
    server.on("GET", "/ntlm", guard.guard(ok("ntlm ok")));

    struct Case {
        std::string user;
        std::optional<std::string> domain;
        std::pair<std::string, std::string> sentAs;  // user, domain
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"CORP\\alice", std::nullopt, {"alice", "CORP"}, true},
        {"alice", "CORP", {"alice", "CORP"}, true},
        {"CORP\\alice", "CORP", {"CORP\\alice", "CORP"}, false},  // a domain of its own: the name stays
        {"CORP\\al\\ice", std::nullopt, {"CORP\\al\\ice", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        clearStores();
        std::size_t before = server.requestCount();
        auto request = HttpRequest::requestWithURL(server.url("/ntlm"));
        request->setUsername(c.user);
        request->setPassword("pa55");
        request->setDomain(c.domain);
        request->startSynchronous();
        EXPECT_EQ(guard.lastSeen(), c.sentAs);
        EXPECT_EQ(errorCode(*request), c.succeeds ? 0 : RequestErrorAuthentication);
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), before + 3);
        EXPECT_FALSE(seen[before].header("Authorization"));
        EXPECT_EQ(seen[before + 1].connection, seen[before + 2].connection);
        if (c.succeeds) {
            EXPECT_EQ(text(request->responseData()), "ntlm ok");
        }
    }
}

TEST_F(HttpAuthTest, NtlmChallengedAgainAfterTwoApplicationsGivesUp) {
    LoopbackHttpServer server;
    NtlmGuard guard({"alice", "pa55", "CORP"});
    guard.setRechallenge(true);
    server.on("GET", "/ntlm", guard.guard(ok("never")));
    AskingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/ntlm"));
    request->setUsername("alice");
    request->setPassword("pa55");
    request->setDomain("CORP");
    runAsynchronously(request, delegate);
    EXPECT_EQ(errorCode(*request), RequestErrorAuthentication);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(request->authenticationRetryCount(), 2);
    EXPECT_EQ(delegate.asks, 0);
}

TEST_F(HttpAuthTest, ASecondRequestChallengedMeanwhileResumesFromTheStore) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "pw"}, "Private");
    auto gate = std::make_shared<testsupport::ResponseGate>();
    auto guarded = guard.guard(ok("welcome"));
    server.on("GET", "/private", [&, gate](const RecordedRequest& r) {
        auto response = guarded(r);
        // The second request's challenge waits until the first has its credentials stored.
        if (r.target == "/private?second" && response.status == 401) response.hold = gate;
        return response;
    });

    AskingDelegate firstDelegate, secondDelegate;
    auto first = HttpRequest::requestWithURL(server.url("/private?first"));
    first->setUsername("ann");
    first->setPassword("pw");
    auto second = HttpRequest::requestWithURL(server.url("/private?second"));
    second->setDelegate(&secondDelegate);
    second->startAsynchronous();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server.requestCount() == 1; }));
    runAsynchronously(first, firstDelegate);
    ASSERT_FALSE(first->error());
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return secondDelegate.ended(); }));
    ASSERT_FALSE(second->error()) << second->error()->debugDescription();
    EXPECT_EQ(secondDelegate.asks + firstDelegate.asks, 0);
    EXPECT_EQ(server.requests().back().header("Authorization"), basic("ann", "pw"));
}

TEST_F(HttpAuthTest, TheDelegateIsAskedAndTheRequestWaitsWithoutTimingOut) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(ok("welcome")));

    for (bool useBlock : {false, true}) {
        SCOPED_TRACE(useBlock ? "block" : "delegate");
        clearStores();
        AskingDelegate delegate;
        auto request = HttpRequest::requestWithURL(server.url("/private"));
        request->setUsername("ann");
        request->setPassword("wrong");
        int blockAsks = 0;
        if (useBlock) {
            delegate.answered.erase(HttpRequestDelegate::Method::AuthenticationNeeded);
            request->setAuthenticationNeededBlock([&] { ++blockAsks; });
        }
        request->setDelegate(&delegate);
        request->startAsynchronous();
        // Refused credentials: asked once; the request waits, its time-out not running.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.asks + blockAsks == 1; }));
        platform::Clock::advance(std::chrono::seconds(60));
        drainNetworkThread();
        EXPECT_FALSE(delegate.ended());
        request->setPassword("pw");
        request->retryUsingSuppliedCredentials();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
        EXPECT_FALSE(request->error());
        EXPECT_EQ(text(request->responseData()), "welcome");
        EXPECT_EQ(delegate.asks + blockAsks, 1);
    }

    // A waiting request can be cancelled like any other.
    clearStores();
    AskingDelegate waiting;
    auto cancelled = HttpRequest::requestWithURL(server.url("/private"));
    cancelled->setDelegate(&waiting);
    cancelled->startAsynchronous();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return waiting.asks == 1; }));
    cancelled->cancel();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return waiting.ended(); }));
    EXPECT_EQ(errorCode(*cancelled), RequestErrorCancelled);
    EXPECT_TRUE(cancelled->isFinished());

    // Without credentials the delegate is asked too, and may give up.
    AskingDelegate delegate;
    delegate.answer = [](HttpRequest& r) { r.cancelAuthentication(); };
    clearStores();
    auto request = HttpRequest::requestWithURL(server.url("/private"));
    runAsynchronously(request, delegate);
    EXPECT_EQ(delegate.asks, 1);
    EXPECT_EQ(errorCode(*request), RequestErrorAuthentication);
}

TEST_F(HttpAuthTest, ASynchronousRequestNeverAsks) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(ok("welcome")));
    AskingDelegate delegate;
    auto request = HttpRequest::requestWithURL(server.url("/private"));
    request->setDelegate(&delegate);
    request->setShouldPresentAuthenticationDialog(true);
    request->setAuthenticationNeededBlock([&] { ++delegate.asks; });
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), RequestErrorAuthentication);
    EXPECT_EQ(request->error()->description(), "Authentication needed");
    EXPECT_EQ(delegate.asks, 0);
}

TEST_F(HttpAuthTest, ChallengesWithoutAUsableSchemeFailWithCode7) {
    LoopbackHttpServer server;
    server.on("GET", "/negotiate", [](const RecordedRequest&) {
        return HttpResponse::text(401, "no").header("WWW-Authenticate", "Negotiate");
    });
    auto request = HttpRequest::requestWithURL(server.url("/negotiate"));
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), RequestErrorApplyingCredentials);
    EXPECT_EQ(request->error()->description(), "Failed to get authentication object from response headers");
}

TEST_F(HttpAuthTest, ARequestsOwnCredentialsStayWithItsOrigin) {
    LoopbackHttpServer elsewhere;
    BasicGuard guard({"ann", "pw"}, "Private");
    elsewhere.on("GET", "/private", guard.guard(ok("welcome")));
    LoopbackHttpServer origin;
    origin.on("GET", "/moved", [&](const RecordedRequest&) {
        return HttpResponse::text(302, "").header("Location", elsewhere.url("/private"));
    });
    auto request = HttpRequest::requestWithURL(origin.url("/moved"));
    request->setUsername("ann");
    request->setPassword("pw");
    request->startSynchronous();
    EXPECT_EQ(errorCode(*request), RequestErrorAuthentication);
    for (const auto& seen : elsewhere.requests()) EXPECT_FALSE(seen.header("Authorization"));
}

TEST_F(HttpAuthTest, ServerCredentialsUseTheCredentialStorageOnlyWhenAsked) {
    LoopbackHttpServer server;
    BasicGuard guard({"ann", "pw"}, "Private");
    server.on("GET", "/private", guard.guard(ok("welcome")));
    auto& storage = platform::net::CredentialStorage::sharedCredentialStorage();
    int port = server.port();

    auto plain = HttpRequest::requestWithURL(server.url("/private"));
    plain->setUsername("ann");
    plain->setPassword("pw");
    plain->startSynchronous();
    ASSERT_FALSE(plain->error());
    EXPECT_EQ(storage.count(), 0u);  // not written without keychain persistence

    clearStores();
    HttpRequest::saveCredentialsForHost({"ann", "pw"}, "127.0.0.1", port, "http", "Private");
    auto notReading = HttpRequest::requestWithURL(server.url("/private"));
    notReading->startSynchronous();
    EXPECT_EQ(errorCode(*notReading), RequestErrorAuthentication);  // not read either

    auto reading = HttpRequest::requestWithURL(server.url("/private"));
    reading->setUseKeychainPersistence(true);
    reading->startSynchronous();
    EXPECT_FALSE(reading->error());

    clearStores();
    auto writing = HttpRequest::requestWithURL(server.url("/private"));
    writing->setUseKeychainPersistence(true);
    writing->setUsername("ann");
    writing->setPassword("pw");
    writing->startSynchronous();
    auto saved = HttpRequest::savedCredentialsForHost("127.0.0.1", port, "http", "Private");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user, "ann");
    EXPECT_EQ(saved->persistence, platform::net::URLCredential::Persistence::Permanent);
}

TEST_F(HttpAuthTest, ProxyChallengesAreAnsweredOverForwardingAndConnect) {
    platform::net::Resolver::setOverride("secure.test", {"127.0.0.1"});
    testsupport::LeafOptions leaf;
    leaf.dnsNames = {"secure.test"};
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(tlsOptions(leaf));
    for (auto* server : {&plain, &secure}) server->on("GET", "/", ok("through the proxy"));
    testsupport::LoopbackHttpProxy::Options options;
    options.requiredAuthorization = basic("proxy user", "proxy pass");
    testsupport::LoopbackHttpProxy proxy(options);

    auto throughProxy = [&](const std::string& url) {
        auto request = HttpRequest::requestWithURL(url);
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(proxy.port());
        return request;
    };
    for (std::string url : {plain.url("/"), secure.url("/", "secure.test")}) {
        SCOPED_TRACE(url);
        clearStores();
        std::size_t before = proxy.requests().size();
        auto request = throughProxy(url);
        request->setProxyUsername("proxy user");
        request->setProxyPassword("proxy pass");
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->debugDescription();
        EXPECT_EQ(text(request->responseData()), "through the proxy");
        EXPECT_EQ(request->proxyAuthenticationRealm(), "Loopback Proxy");
        auto asked = proxy.requests();
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_FALSE(asked[before].header("Proxy-Authorization"));
        EXPECT_EQ(asked[before + 1].header("Proxy-Authorization"), options.requiredAuthorization);
        EXPECT_EQ(asked[before + 1].method, url.starts_with("https") ? "CONNECT" : "GET");

        // The next request through the proxy presents the stored credentials at once (on a
        // connection of its own: a kept-alive tunnel would not meet the proxy again).
        auto next = throughProxy(url);
        next->setShouldAttemptPersistentConnection(false);
        next->startSynchronous();
        ASSERT_FALSE(next->error());
        EXPECT_EQ(proxy.requests().size(), before + 3);
        EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), options.requiredAuthorization);
    }
    for (const auto& seen : secure.requests()) EXPECT_FALSE(seen.header("Proxy-Authorization"));

    // Proxy credentials come from the credential storage even without keychain persistence.
    clearStores();
    HttpRequest::saveCredentialsForProxy({"proxy user", "proxy pass"}, "127.0.0.1", proxy.port(),
                                         "Loopback Proxy");
    auto stored = throughProxy(plain.url("/"));
    stored->startSynchronous();
    EXPECT_FALSE(stored->error());

    // Nobody to ask (no sheet can be shown here): code 3.
    clearStores();
    AskingDelegate delegate;
    delegate.answered.erase(HttpRequestDelegate::Method::ProxyAuthenticationNeeded);
    auto unanswered = throughProxy(plain.url("/"));
    runAsynchronously(unanswered, delegate);
    EXPECT_EQ(errorCode(*unanswered), RequestErrorAuthentication);
}

TEST_F(HttpAuthTest, NtlmProxyCredentialsFallBackOnTheRequestsDomainAndAccount) {
    // A loopback server serving forwarded requests stands in for an NTLM proxy.
    LoopbackHttpServer proxy;
    NtlmGuard guard({"bob", "secret", "OFFICE"}, true);
    proxy.setFallback(guard.guard(ok("proxied")));
    struct Case {
        std::string name;
        std::function<void(HttpRequest&)> setUp;
        std::pair<std::string, std::string> sentAs;
    };
    const std::vector<Case> cases = {
        {"user with domain", [](HttpRequest& r) { r.setProxyUsername("OFFICE\\bob"); }, {"bob", "OFFICE"}},
        {"two backslashes: the request's domain",
         [](HttpRequest& r) {
             r.setProxyUsername("a\\b\\c");
             r.setDomain("OFFICE");
         },
         {"a\\b\\c", "OFFICE"}},
        {"the server account for an NTLM proxy",
         [](HttpRequest& r) {
             r.setUsername("bob");
             r.setPassword("secret");
             r.setProxyDomain("OFFICE");
         },
         {"bob", "OFFICE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearStores();
        auto request = HttpRequest::requestWithURL("http://origin.test/page");
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(proxy.port());
        request->setProxyPassword("secret");
        c.setUp(*request);
        if (!request->proxyUsername()) request->setProxyPassword(std::nullopt);
        request->startSynchronous();
        EXPECT_EQ(guard.lastSeen(), c.sentAs);
        EXPECT_EQ(request->proxyAuthenticationScheme(), "NTLM");
    }
}

}  // namespace
}  // namespace httptesting
