// Proxy choice: the machine's settings from the environment, PAC answers and the PAC helper
// functions run in the sandboxed child, and requests that go through (or around) loopback proxies
// as those settings and scripts say.
#include "HttpTesting.h"

#include "net/PacEvaluator.h"
#include "net/SystemProxySettings.h"
#include "support/net/LoopbackProxies.h"

#include <ctime>
#include <map>

using namespace httptesting;
using platform::net::PacEvaluator;
using platform::net::ProxyEntry;
using platform::net::SystemProxySettings;
using Type = ProxyEntry::Type;

namespace {

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                       "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                       "no_proxy",    "NO_PROXY",   "QV_PROXY_AUTOCONFIG_URL"};

// The proxy variables of the process for one test: all unset but those given, restored afterwards.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values = {}) {
        for (const char* name : kProxyVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kProxyVariables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> saved_;
};

ProxyEntry entry(Type type, std::string host = {}, int port = 0) {
    ProxyEntry made;
    made.type = type;
    made.host = std::move(host);
    made.port = port;
    return made;
}

std::string describe(const std::optional<std::vector<ProxyEntry>>& list) {
    if (!list) return "no list";
    std::string text;
    for (const auto& item : *list)
        text += std::string(item.typeName()) + " " + item.host + ":" + std::to_string(item.port) +
                (item.autoConfigurationURL.empty() ? "" : " " + item.autoConfigurationURL) + "; ";
    return text;
}

class HttpProxyTest : public HttpRequestTest {
protected:
    ~HttpProxyTest() override { PacEvaluator::setEvaluationStartedHandlerForTesting(nullptr); }
};

}  // namespace

TEST(HttpProxySettings, ListsTheProxiesForAURL) {
    const std::vector<ProxyEntry> direct = {ProxyEntry{}};
    struct Case {
        std::map<std::string, std::string> environment;
        const char* url;
        std::optional<std::vector<ProxyEntry>> expected;
    };
    const Case cases[] = {
        {{}, "http://a.test/", direct},
        {{{"http_proxy", "proxy.test:3128"}}, "http://a.test/", {{entry(Type::HTTP, "proxy.test", 3128)}}},
        {{{"http_proxy", "proxy.test:3128"}}, "https://a.test/", direct},
        {{{"HTTPS_PROXY", "http://p.test:8443/"}}, "https://a.test/", {{entry(Type::HTTPS, "p.test", 8443)}}},
        {{{"https_proxy", "lower.test:1"}, {"HTTPS_PROXY", "upper.test:2"}},
         "https://a.test/",
         {{entry(Type::HTTPS, "lower.test", 1)}}},
        {{{"all_proxy", "socks5://s.test:1081"}}, "http://a.test/", {{entry(Type::SOCKS, "s.test", 1081)}}},
        {{{"ALL_PROXY", "socks5h://s.test"}}, "https://a.test/", {{entry(Type::SOCKS, "s.test", 1080)}}},
        {{{"http_proxy", "p.test"}, {"all_proxy", "socks5://s.test:2"}},
         "http://a.test/",
         {{entry(Type::HTTP, "p.test", 80)}}},
        {{{"http_proxy", "p.test:1"}}, "ftp://a.test/", direct},
        // no_proxy: whole labels at the end of the name, "*", addresses and ranges.
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "example.test"}}, "http://www.example.test/", direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "example.test"}}, "http://example.test./", direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "example.test"}},
         "http://badexample.test/",
         {{entry(Type::HTTP, "p.test", 1)}}},
        {{{"http_proxy", "p.test:1"}, {"NO_PROXY", "other.test, .Example.TEST"}},
         "http://example.test/",
         direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "*"}}, "http://anything.test/", direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://10.1.2.3/", direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "10.0.0.0/8"}},
         "http://11.0.0.1/",
         {{entry(Type::HTTP, "p.test", 1)}}},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "10.0.0.0/8"}},
         "http://ten.test/",
         {{entry(Type::HTTP, "p.test", 1)}}},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "::1/128"}}, "http://[::1]:8080/", direct},
        {{{"http_proxy", "p.test:1"}, {"no_proxy", "127.0.0.1"}}, "http://127.0.0.1:8080/", direct},
        // A variable that names no usable proxy gives no list: the request must not guess a route.
        {{{"http_proxy", "ftp://p.test:21"}}, "http://a.test/", std::nullopt},
        {{{"http_proxy", "p.test:99999"}}, "http://a.test/", std::nullopt},
        {{{"http_proxy", "http://p.test:1/path"}}, "http://a.test/", std::nullopt},
        // Automatic configuration answers for every host but those that bypass proxies.
        {{{"QV_PROXY_AUTOCONFIG_URL", "http://pac.test/proxy.pac"}, {"http_proxy", "p.test:1"}},
         "https://a.test/",
         {{[] {
             ProxyEntry pac;
             pac.type = Type::AutoConfigurationURL;
             pac.autoConfigurationURL = "http://pac.test/proxy.pac";
             return pac;
         }()}}},
        {{{"QV_PROXY_AUTOCONFIG_URL", "http://pac.test/proxy.pac"}, {"no_proxy", "a.test"}},
         "http://a.test/",
         direct},
    };
    for (const auto& c : cases) {
        SystemProxySettings settings([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.environment.find(std::string(name));
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        auto answer = settings.proxiesForURL(*Url::parse(c.url));
        EXPECT_EQ(describe(answer), describe(c.expected))
            << c.url << " with " << c.environment.size() << " variables";
    }
}

TEST(HttpProxyPac, ParsesAnswers) {
    struct Case {
        const char* answer;
        std::optional<std::vector<ProxyEntry>> expected;
    };
    const Case cases[] = {
        {"PROXY a.test:1; SOCKS b.test:2; DIRECT",
         {{entry(Type::HTTP, "a.test", 1), entry(Type::SOCKS, "b.test", 2), ProxyEntry{}}}},
        {"", std::vector<ProxyEntry>{}},
        {"  DIRECT  ", {{ProxyEntry{}}}},
        {"proxy a.test", {{entry(Type::HTTP, "a.test", 80)}}},
        {"SOCKS5 [::1]:1080;;HTTP 10.0.0.1:8080",
         {{entry(Type::SOCKS, "::1", 1080), entry(Type::HTTP, "10.0.0.1", 8080)}}},
        {"PROXY a.test:0", std::nullopt},
        {"PROXY a.test:1x", std::nullopt},
        {"PROXY", std::nullopt},
        {"PROXY a b", std::nullopt},
        {"HTTPS a.test:443", std::nullopt},
        {"PROXY a.test\r\nX-Injected: 1", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(PacEvaluator::parseAnswer(c.answer)), describe(c.expected)) << c.answer;
}

TEST_F(HttpProxyTest, PacFunctionsAnswerAsDocumented) {
    // Friday 15 March 2024, 14:30:45 UTC; the local zone is 14 hours ahead, so locally it is
    // already Saturday the 16th, 04:30:45.
    const char* savedZone = std::getenv("TZ");
    std::string zone = savedZone ? savedZone : "";
    setenv("TZ", "QVT-14", 1);
    tzset();
    platform::Clock::setCurrentDate(std::chrono::system_clock::from_time_t(1710513045));
    platform::net::Resolver::setOverride("proxy.test", {"10.1.2.3"});
    platform::net::Resolver::setOverride("gone.test", {});

    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"isPlainHostName('www')", "true"},
        {"isPlainHostName('www.a.test')", "false"},
        {"dnsDomainIs('www.a.test', '.a.test')", "true"},
        {"dnsDomainIs('www.b.test', '.a.test')", "false"},
        {"localHostOrDomainIs('www.a.test', 'www.a.test')", "true"},
        {"localHostOrDomainIs('www', 'www.a.test')", "true"},
        {"localHostOrDomainIs('www.b.test', 'www.a.test')", "false"},
        {"isResolvable('proxy.test')", "true"},
        {"isResolvable('gone.test')", "false"},
        {"dnsResolve('proxy.test')", "10.1.2.3"},
        {"dnsResolve('gone.test')", "null"},
        {"isInNet('proxy.test', '10.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
        {"isInNet('10.2.0.1', '10.1.0.0', '255.255.0.0')", "false"},
        {"isInNet('gone.test', '0.0.0.0', '0.0.0.0')", "false"},
        {"/^[0-9]+[.][0-9]+[.][0-9]+[.][0-9]+$/.test(myIpAddress())", "true"},
        {"dnsDomainLevels('www')", "0"},
        {"dnsDomainLevels('www.a.test')", "2"},
        {"shExpMatch('http://a.test/x/y.html', '*/x/*')", "true"},
        {"shExpMatch('a.test', '?.test')", "true"},
        {"shExpMatch('ab.test', '?.test')", "false"},
        {"shExpMatch('abc', 'a*c*')", "true"},
        {"shExpMatch('abc', 'a*d')", "false"},
        {"shExpMatch('a.b', 'a[.]b')", "false"},
        {"weekdayRange('SAT')", "true"},
        {"weekdayRange('FRI')", "false"},
        {"weekdayRange('FRI', 'GMT')", "true"},
        {"weekdayRange('MON', 'THU')", "false"},
        {"weekdayRange('THU', 'SUN')", "true"},
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('SAT', 'MON', 'GMT')", "false"},
        {"dateRange(16)", "true"},
        {"dateRange(15)", "false"},
        {"dateRange(15, 'GMT')", "true"},
        {"dateRange('MAR')", "true"},
        {"dateRange('JAN', 'FEB')", "false"},
        {"dateRange('NOV', 'APR')", "true"},
        {"dateRange(2024)", "true"},
        {"dateRange(2020, 2023)", "false"},
        {"dateRange(1, 'MAR', 31, 'MAR')", "true"},
        {"dateRange('JAN', 2024, 'FEB', 2024)", "false"},
        {"dateRange(1, 'JAN', 2024, 31, 'DEC', 2024)", "true"},
        {"dateRange(17, 'MAR', 2024, 1, 'APR', 2024)", "false"},
        {"dateRange(1, 2, 3)", "false"},
        {"timeRange(4)", "true"},
        {"timeRange(14)", "false"},
        {"timeRange(14, 'GMT')", "true"},
        {"timeRange(4, 5)", "true"},
        {"timeRange(5, 6)", "false"},
        {"timeRange(22, 6)", "true"},
        {"timeRange(4, 30, 4, 31)", "true"},
        {"timeRange(4, 30, 46, 4, 31, 0)", "false"},
        {"timeRange(14, 0, 15, 0, 'GMT')", "true"},
        {"timeRange(12, 0, 13, 0, 'GMT')", "false"},
    };
    std::string script = "function FindProxyForURL(url, host) {\n  var r = [];\n";
    for (const auto& c : cases) script += "  r.push(String(" + std::string(c.expression) + "));\n";
    script += "  return r.join('|');\n}\n";
    auto answer = PacEvaluator::evaluate(script, *Url::parse("http://www.a.test/"));

    if (savedZone)
        setenv("TZ", zone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(answer);
    std::vector<std::string> results;
    for (std::size_t start = 0;;) {
        auto bar = answer->find('|', start);
        results.push_back(answer->substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected) << cases[i].expression;
}

TEST_F(HttpProxyTest, ScriptsThatFailGiveNoProxy) {
    const char* scripts[] = {
        "function FindProxyForURL(url, host) {",                           // syntax error
        "function FindProxyForURL(url, host) { throw new Error('no'); }",  // throws
        "var FindProxyForURL = 42;",                                       // no function
        "function FindProxyForURL(url, host) { return 42; }",              // not a string
        "function FindProxyForURL(url, host) { return 'PROXY'; }",         // nonsense
        // Fills its heap with strings of a megabyte.
        "function FindProxyForURL(url, host) { var a = [], s = 'xxxxxxxx';"
        "  for (var i = 0; i < 17; i++) s += s; for (;;) a.push(s + a.length); }",
    };
    auto url = *Url::parse("http://a.test/");
    for (const char* script : scripts)
        EXPECT_EQ(describe(PacEvaluator::proxiesForScript(script, url)), "no list") << script;
    // The child sees the URL and its host as a script's arguments.
    EXPECT_EQ(PacEvaluator::evaluate("function FindProxyForURL(url, host) { return url + ' ' + host; }", url),
              "http://a.test/ a.test");
}

// ---------------------------------------------------------------- Requests

TEST_F(HttpProxyTest, RequestsFollowTheEnvironment) {
    LoopbackHttpServer origin;
    origin.on("GET", "/page", [](const RecordedRequest&) { return HttpResponse::text(200, "origin"); });
    testsupport::LoopbackHttpProxy proxy;
    platform::net::Resolver::setOverride("origin.test", {"127.0.0.1"});
    std::string page = origin.url("/page", "origin.test");

    {
        ProxyEnvironment environment({{"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
        auto request = HttpRequest::requestWithURL(page);
        request->startSynchronous();
        EXPECT_EQ(request->responseString(), "origin");
        EXPECT_EQ(request->proxyType(), "HTTP");
        EXPECT_EQ(request->proxyHost(), "127.0.0.1");
        ASSERT_EQ(proxy.requests().size(), 1u);
        EXPECT_EQ(proxy.requests()[0].target, page);
    }
    {
        ProxyEnvironment environment({{"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())},
                                      {"no_proxy", "other.test,origin.test"}});
        auto request = HttpRequest::requestWithURL(page);
        request->startSynchronous();
        EXPECT_EQ(request->responseString(), "origin");
        // A direct entry: no host, no port, its type kept.
        EXPECT_EQ(request->proxyType(), "None");
        EXPECT_EQ(request->proxyHost(), "");
        EXPECT_EQ(request->proxyPort(), 0);
        EXPECT_EQ(proxy.requests().size(), 1u);
    }
    {
        ProxyEnvironment environment(
            std::map<std::string, std::string>{{"http_proxy", "gopher://127.0.0.1:70"}});
        auto request = HttpRequest::requestWithURL(page);
        request->startSynchronous();
        EXPECT_EQ(errorCode(*request), RequestErrorInternal);
        EXPECT_EQ(request->error()->description(),
                  "Unable to obtain information on proxy servers needed for request");
    }
}

TEST_F(HttpProxyTest, PacScriptChoosesSocksForOneHostAndDirectForAnother) {
    LoopbackHttpServer origin;
    origin.on("GET", "/page", [](const RecordedRequest& r) {
        return HttpResponse::text(200, "via " + r.header("Host").value_or(""));
    });
    testsupport::LoopbackSocks5Proxy socks;
    platform::net::Resolver::setOverride("socks.test", {"127.0.0.1"});
    platform::net::Resolver::setOverride("direct.test", {"127.0.0.1"});
    auto gate = std::make_shared<testsupport::ResponseGate>();
    LoopbackHttpServer pacServer;
    std::string script =
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, 'socks.test')) return 'SOCKS 127.0.0.1:" +
        std::to_string(socks.port()) +
        "; DIRECT';\n"
        "  return 'DIRECT';\n"
        "}\n";
    pacServer.on("GET", "/proxy.pac", [&](const RecordedRequest&) {
        auto response = HttpResponse::text(200, script, "application/x-ns-proxy-autoconfig");
        response.hold = gate;
        return response;
    });
    ProxyEnvironment environment({{"QV_PROXY_AUTOCONFIG_URL", pacServer.url("/proxy.pac")}});

    // The waiting request keeps its place in the shared queue; the download gets one more.
    RecordingDelegate delegate;
    auto viaSocks = HttpRequest::requestWithURL(origin.url("/page", "socks.test"));
    viaSocks->setDelegate(&delegate);
    viaSocks->startAsynchronous();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return pacServer.requestCount() == 1; }));
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), 5);
    gate->release();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(HttpRequest::sharedQueue().maxConcurrentOperationCount(), 4);
    EXPECT_EQ(viaSocks->responseString(), "via socks.test:" + std::to_string(origin.port()));
    EXPECT_EQ(viaSocks->proxyType(), "SOCKS");
    ASSERT_EQ(socks.targets().size(), 1u);
    EXPECT_EQ(socks.targets()[0].host, "socks.test");

    auto direct = HttpRequest::requestWithURL(origin.url("/page", "direct.test"));
    direct->startSynchronous();
    EXPECT_FALSE(direct->error());
    EXPECT_EQ(direct->proxyType(), "None");
    EXPECT_EQ(socks.targets().size(), 1u);
    EXPECT_EQ(pacServer.requestCount(), 2u);
}

TEST_F(HttpProxyTest, EndlessPacScriptGivesNoProxyOnceTheClockPassesItsLimit) {
    LoopbackHttpServer origin;
    origin.on("GET", "/page", [](const RecordedRequest&) { return HttpResponse::text(200, "answered"); });
    auto pacFile = home_.path() / "loop.pac";
    writeFile(pacFile, "function FindProxyForURL(url, host) { for (;;) {} }\n");
    std::atomic<bool> started{false};
    PacEvaluator::setEvaluationStartedHandlerForTesting(
        [&] { platform::RunLoop::main().perform([&] { started = true; }); });
    ProxyEnvironment environment;

    RecordingDelegate delegate;
    auto request = HttpRequest::requestWithURL(origin.url("/page"));
    request->setPACurl(Url::parse("file://" + pacFile.string()));
    request->setDelegate(&delegate);
    request->startAsynchronous();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return started.load(); }));
    platform::Clock::advance(PacEvaluator::kMaximumTimeLimit + std::chrono::seconds(1));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(request->responseString(), "answered");
    EXPECT_EQ(request->proxyHost(), "");
}

TEST_F(HttpProxyTest, PacUrlOfAnotherSchemeStartsAtOnceWithoutProxy) {
    LoopbackHttpServer origin;
    origin.on("GET", "/page", [](const RecordedRequest&) { return HttpResponse::text(200, "answered"); });
    ProxyEnvironment environment;
    auto request = HttpRequest::requestWithURL(origin.url("/page"));
    request->setPACurl(Url::parse("ftp://127.0.0.1/proxy.pac"));
    request->startSynchronous();
    EXPECT_EQ(request->responseString(), "answered");
    EXPECT_EQ(request->proxyHost(), "");
}
