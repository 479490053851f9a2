// What all requests share: the default User-Agent, MIME types, dates, Base64 and content types, the
// session stores and the credential storage, and bandwidth measurement and throttling (also over a
// scripted cellular network).
#include "HttpTesting.h"

#include "http/Reachability.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Locale.h"
#include "platform/PropertyList.h"
#include "support/net/ScriptedReachability.h"

namespace httptesting {
namespace {

using platform::Device;
using platform::Value;

std::time_t secondsOf(const std::optional<platform::Clock::Date>& date) {
    return date ? std::chrono::system_clock::to_time_t(*date) : -1;
}

// Builds a fresh shared dictionary holding only a username and password. Two calls with the same
// strings give two distinct objects, which the session-store test relies on because that store
// matches records by object identity, not by content.
HttpCredentials credentials(const std::string& user, const std::string& password) {
    return std::make_shared<HttpCredentialDictionary>(
        HttpCredentialDictionary{{platform::net::kHttpAuthenticationUsername, user},
                                 {platform::net::kHttpAuthenticationPassword, password}});
}

// Fixture for tests that change HttpRequest's class-wide state. The constructor empties the
// session. The destructor puts back every global a test here may touch, so no setting leaks into
// the next test.
class HttpClassWideTest : public HttpRequestTest {
protected:
    // Starts each test with empty session stores, so counts such as the three stored records below
    // begin from zero.
    HttpClassWideTest() { HttpRequest::clearSession(); }
    ~HttpClassWideTest() override {
        // Points the main bundle back at the test bundle directory, undoing the per-case
        // Info.plist folders the user-agent test installs.
        platform::Bundle::mainBundle().setBundlePathForTesting(testsupport::bundleDir());
        platform::Locale::setCurrentIdentifier("");
        Device::setOverrideForTesting(Device::Field::SystemVersion, std::nullopt);
        // Turns both throttles off: no WWAN throttling and a maximum of zero, which
        // BandwidthIsMeasuredPerSecond shows means not throttled.
        HttpRequest::setShouldThrottleBandwidthForWWAN(false);
        HttpRequest::setMaxBandwidthPerSecond(0);
        // Drops the scripted reachability service installed by the WWAN test.
        platform::net::ReachabilityService::setShared(nullptr);
        HttpRequest::clearSession();
        // clearSession keeps proxy credentials, as the session-store test checks, so they are
        // removed one record at a time here.
        for (const auto& record : HttpRequest::sessionProxyCredentialsStore())
            HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }

    // Starts measuring afresh, with an empty second: what earlier tests counted (in virtual clocks
    // of their own) is forgotten.
    static void startMeasuring() {
        // The reset comes first and throws away counts from earlier tests. The measure that
        // follows opens a new, empty second at the current virtual time. That empty second is why
        // BandwidthIsMeasuredPerSecond averages its first 1000 bytes down to 500.
        HttpRequest::resetBandwidthMeasurementForTesting();
        HttpRequest::measureBandwidthUsage();
    }

    // Downloads size bytes, moving virtual time a quarter second at a time; the bytes read at the
    // start of each virtual second, and the seconds it took.
    std::pair<std::vector<std::uint64_t>, int> throttledDownload(std::size_t size) {
        // Measuring starts before the server and request exist, so the first measured second
        // begins with the download.
        startMeasuring();
        LoopbackHttpServer server;
        server.on("GET", "/big",
                  [size](const RecordedRequest&) { return HttpResponse::text(200, pattern(size)); });
        RecordingDelegate delegate;
        auto request = HttpRequest::requestWithURL(server.url("/big"));
        request->setDelegate(&delegate);
        request->startAsynchronous();
        std::vector<std::uint64_t> perSecond;
        int quarters = 0;
        // Caps the loop at 200 quarters, that is 50 virtual seconds, so a throttle that never
        // releases fails the test instead of hanging it. quarters ends as the number of steps
        // taken.
        for (; quarters < 200 && !delegate.ended(); ++quarters) {
            // Lets the network thread do everything allowed at the current virtual time before
            // sampling. Without this, the byte counts would lag one step behind the clock.
            drainNetworkThread();
            // Samples on quarters 0, 4, 8 and so on. perSecond[i] is the running total at virtual
            // second i. The callers bound it by the rate times i+1, since the allowance for second
            // i is already available at its start.
            if (quarters % 4 == 0) perSecond.push_back(request->totalBytesRead());
            platform::Clock::advance(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(delegate.ended());
        EXPECT_FALSE(request->error());
        EXPECT_EQ(request->responseData()->size(), size);
        // Integer division drops a partial second: 17 quarters report 4 seconds.
        return {perSecond, quarters / 4};
    }
};

// Pins the system version and locale so the device suffix is predictable. The first expectation
// reads the test bundle's own Info.plist, whose short and build versions differ, so both appear,
// the build version after "rv:".
TEST_F(HttpClassWideTest, TheDefaultUserAgentComesFromTheBundleAndTheDevice) {
    Device::setOverrideForTesting(Device::Field::SystemVersion, "6.1.0-test");
    platform::Locale::setCurrentIdentifier("en_GB");
    const std::string device = " (PC; Linux 6.1.0-test; en_GB)";
    EXPECT_EQ(HttpRequest::defaultUserAgentString(), "QAX Converter 1.0 rv:1.0.0" + device);

    // Each case installs its own Info.plist and expects the agent built from it, or no agent at
    // all when agent is nullopt.
    struct Case {
        std::string name;
        Value::Dictionary info;
        std::optional<std::string> agent;
    };
    const std::vector<Case> cases = {
        {"equal versions, a name that is not ASCII",
         {{"CFBundleName", "Convertisseur \xC3\xA9t\xC3\xA9"},
          {"CFBundleShortVersionString", "2.0"},
          {"CFBundleVersion", "2.0"}},
         "Convertisseur \xC3\xA9t\xC3\xA9 2.0" + device},
        {"the display name first, one version",
         {{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Name"}, {"CFBundleVersion", "42"}},
         "Shown 42" + device},
        {"no name", {{"CFBundleVersion", "42"}}, std::nullopt},
    };
    LoopbackHttpServer server;
    server.on("GET", "/", [](const RecordedRequest&) { return HttpResponse::text(200, "ok"); });
    // Cases run in order: equal versions give a single version, the display name wins over the
    // bundle name, and no name at all gives no default agent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder named after it, so one case's Info.plist never overwrites
        // another's.
        auto folder = home_.path() / c.name;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(platform::writePropertyListFile(folder / "Info.plist", Value(c.info)));
        platform::Bundle::mainBundle().setBundlePathForTesting(folder);
        // Clearing the default makes the next read build the string from the bundle just
        // installed, rather than returning a value set or built for an earlier case.
        HttpRequest::setDefaultUserAgentString(std::nullopt);
        EXPECT_EQ(HttpRequest::defaultUserAgentString(), c.agent);
        auto request = HttpRequest::requestWithURL(server.url("/"));
        request->startSynchronous();
        // For the no-name case the request sends no User-Agent header at all, which the lookup
        // reports as nullopt, matching c.agent.
        EXPECT_EQ(server.requests().back().header("User-Agent"), c.agent);  // the name's UTF-8 bytes
    }
    // An explicit string replaces the built one outright.
    HttpRequest::setDefaultUserAgentString("Custom/1");
    EXPECT_EQ(HttpRequest::defaultUserAgentString(), "Custom/1");
}

// The MIME type comes from the extension, compared without regard to case (picture.PNG). No
// extension, or an unknown one, gives application/octet-stream.
TEST_F(HttpClassWideTest, MimeTypesDatesBase64AndContentTypes) {
    for (auto [file, type] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"notes.txt", "text/plain"},
             {"picture.PNG", "image/png"},
             {"page.html", "text/html"},
             {"archive.zip", "application/zip"},
             {"README", "application/octet-stream"},
             {"data.qaxunknown", "application/octet-stream"}}) {
        SCOPED_TRACE(file);
        // Each file is created before the lookup, because a path that does not exist gives
        // nullopt, as the check after the loop shows.
        writeFile(temporary_ / file, "x");
        EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath((temporary_ / file).string()), type);
    }
    EXPECT_EQ(HttpRequest::mimeTypeForFileAtPath((temporary_ / "missing.txt").string()), std::nullopt);

    // The weekday and the seconds are both optional. The older form, with a full weekday, dashes
    // and a two-digit year, is refused just like text that is not a date. 786297600 is the value
    // the table pairs with Thu, 01 Dec 1994 16:00:00 GMT; 30 seconds later gives 786297630.
    for (auto [text, seconds] :
         std::vector<std::pair<std::string, std::time_t>>{{"Thu, 01 Dec 1994 16:00:00 GMT", 786297600},
                                                          {"01 Dec 1994 16:00 GMT", 786297600},
                                                          {"01 Dec 1994 16:00:30 GMT", 786297630},
                                                          {"Thu, 01 Dec 1994 16:00 GMT", 786297600},
                                                          {"Thursday, 01-Dec-94 16:00:00 GMT", -1},
                                                          {"not a date", -1}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(secondsOf(HttpRequest::dateFromRFC1123String(text)), seconds);
    }

    // Shows the padding rule: one byte gives two "=", two bytes give one, three give none, and
    // bytes above 0x7F encode like any other.
    for (auto [data, encoded] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}}) {
        EXPECT_EQ(HttpRequest::base64forData(bytes(data)), encoded);
    }

    struct ContentType {
        std::optional<std::string> value;
        std::string mime;
        platform::StringEncoding encoding;
    };
    // before is an encoding none of the inputs names, so an encoding left untouched is visible as
    // still equal to it.
    const platform::StringEncoding before = platform::kWindowsCP1252StringEncoding;
    // Only a charset the platform recognises changes the encoding. Surrounding spaces are trimmed
    // from the type. A value starting with ";" has no type part and is kept whole. With no header
    // value, both outputs stay as they were.
    for (const auto& c :
         std::vector<ContentType>{{"text/html; charset=UTF-8", "text/html", platform::kUTF8StringEncoding},
                                  {" text/html ", "text/html", before},
                                  {"text/plain; format=flowed", "text/plain", before},
                                  {"text/plain; charset=no-such-set", "text/plain", before},
                                  {";charset=UTF-8", ";charset=UTF-8", before},
                                  {std::nullopt, "untouched", before}}) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        std::string mime = "untouched";
        platform::StringEncoding encoding = before;
        // Results come back through the two pointers, so the call must be given writable
        // locations.
        HttpRequest::parseMimeType(&mime, &encoding, c.value);
        EXPECT_EQ(mime, c.mime);
        EXPECT_EQ(encoding, c.encoding);
    }
}

// Fixes the clock at 786297600, 16:00:00 GMT in the date table, so each expected expiry is that
// time plus an offset. For example, max-age=60 gives 786297660.
TEST_F(HttpClassWideTest, ExpiryComesFromMaxAgeOrExpires) {
    platform::Clock::setCurrentDate(std::chrono::system_clock::from_time_t(786297600));
    struct Case {
        HttpHeaders headers;
        double maxAge;
        std::time_t expected;
    };
    // Directive names ignore case, and spaces around "=" are allowed. max-age wins over Expires:
    // 120 gives 786297720, not 17:00's 786301200. A nonzero maxAge argument wins over both: 10
    // gives 786297610. no-cache or no headers give no date.
    for (const auto& c : std::vector<Case>{
             {{{"Cache-Control", "public, Max-Age=60"}}, 0, 786297660},
             {{{"Cache-Control", "max-age = 120"}, {"Expires", "Thu, 01 Dec 1994 17:00:00 GMT"}},
              0,
              786297720},
             {{{"Cache-Control", "max-age=60"}}, 10, 786297610},
             {{{"Expires", "Thu, 01 Dec 1994 17:00:00 GMT"}}, 0, 786301200},
             // A max-age too large to be a date leaves "Expires" to answer.
             {{{"Cache-Control", "max-age=1e999"}, {"Expires", "Thu, 01 Dec 1994 17:00:00 GMT"}},
              0,
              786301200},
             // One past the clock's range is fresh as long as the clock can tell.
             {{{"Cache-Control", "max-age=99999999999"}},
              0,
              std::chrono::system_clock::to_time_t(platform::Clock::Date::max())},
             {{{"Cache-Control", "no-cache"}}, 0, -1},
             {{}, 0, -1}}) {
        // Only the headers are set; the request is never sent, so the expiry is computed from them
        // alone.
        auto request = HttpRequest::requestWithURL("http://cache.test/");
        request->setResponseHeaders(c.headers);
        EXPECT_EQ(secondsOf(HttpRequest::expiryDateForRequest(*request, c.maxAge)), c.expected);
    }
}

TEST_F(HttpClassWideTest, SessionStoresKeepCredentialsByIdentityAndMatchByUrlRealmAndUser) {
    // Every record uses the Basic scheme, so matching in the cases below depends only on URL,
    // realm and user.
    auto record = [](const std::string& url, const HttpCredentials& c, std::optional<std::string> realm) {
        HttpSessionCredentials made;
        made.credentials = c;
        made.url = Url::parse(url);
        made.authenticationScheme = "Basic";
        made.authenticationRealm = std::move(realm);
        return made;
    };
    // annAgain holds the same strings as ann but is a different object.
    auto ann = credentials("ann", "pw"), bob = credentials("bob", "pw2"), annAgain = credentials("ann", "pw");
    HttpRequest::storeAuthenticationCredentialsInSessionStore(record("http://h.test/a", ann, "R"));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(record("http://h.test/b", annAgain, "R"));
    HttpRequest::storeAuthenticationCredentialsInSessionStore(record("http://h.test/c", bob, std::nullopt));
    // ann is already stored under /a, so this record replaces that one instead of adding a fourth,
    // which is why the size below is 3.
    HttpRequest::storeAuthenticationCredentialsInSessionStore(
        record("http://h.test/a2", ann, "R"));  // replaces
    ASSERT_EQ(HttpRequest::sessionCredentialsStore().size(), 3u);

    struct Case {
        std::string url, realm;
        std::optional<std::string> user;
        HttpCredentials found;  // nullptr: none
    };
    // An empty realm in a case means the request names none. A record stored without a realm
    // answers any realm. A different port, scheme or host finds nothing.
    for (const auto& c : std::vector<Case>{
             {"http://h.test/b", "", std::nullopt, annAgain},    // exact
             {"http://h.test/zzz", "", std::nullopt, annAgain},  // the first close one
             {"http://h.test/c", "R", std::nullopt, bob},        // a record without realm passes
             {"http://h.test/zzz", "S", std::nullopt, bob},      // realm S: only the record without realm
             {"http://h.test/b", "", "bob", bob},                // the user test
             {"http://h.test/b", "", "carol", nullptr},
             {"http://h.test:81/b", "", std::nullopt, nullptr},
             {"https://h.test/b", "", std::nullopt, nullptr},
             {"http://g.test/b", "", std::nullopt, nullptr}}) {
        SCOPED_TRACE(c.url + " " + c.realm + " " + c.user.value_or("-"));
        auto request = HttpRequest::requestWithURL(c.url);
        request->setAuthenticationRealm(c.realm);
        if (c.user) {
            request->setUsername(c.user);
            // bob's case carries the stored password. carol matches no stored user, so nothing is
            // found.
            request->setPassword(*c.user == "bob" ? "pw2" : "x");
        }
        auto found = request->findSessionAuthenticationCredentials();
        EXPECT_EQ(found ? found->credentials : nullptr, c.found);
    }
    // Equal content is not enough for removal: only the stored object itself removes its record.
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(credentials("bob", "pw2"));  // not the same
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 3u);
    HttpRequest::removeAuthenticationCredentialsFromSessionStore(bob);
    EXPECT_EQ(HttpRequest::sessionCredentialsStore().size(), 2u);

    // Proxies match by host and port; clearSession leaves them, and empties the rest.
    HttpSessionCredentials proxy;
    proxy.credentials = credentials("p", "q");
    proxy.host = "proxy.test";
    proxy.port = 3128;
    HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(proxy);
    auto viaProxy = HttpRequest::requestWithURL("http://h.test/");
    viaProxy->setProxyHost("proxy.test");
    viaProxy->setProxyPort(3128);
    EXPECT_TRUE(viaProxy->findSessionProxyAuthenticationCredentials());
    viaProxy->setProxyPort(8080);
    EXPECT_FALSE(viaProxy->findSessionProxyAuthenticationCredentials());

    // The default cache loses its session store and keeps its permanent one.
    auto cache = makeCache();
    for (auto [url, policy] : {std::pair{"http://h.test/", CacheStorageSession},
                               std::pair{"http://h.test/kept", CacheStoragePermanent}}) {
        auto answered = HttpRequest::requestWithURL(url);
        answered->setResponseStatusCode(200);
        answered->setResponseHeaders(HttpHeaders{});
        answered->setRawResponseData(bytes("cached"));
        answered->setComplete(true);
        answered->setCacheStoragePolicy(policy);
        cache->storeResponseForRequest(*answered, 0);
        // Confirms both entries are present before clearSession, so their absence afterwards can
        // only come from the clear.
        ASSERT_TRUE(cache->cachedResponseDataForURL(*Url::parse(url))) << url;
    }
    // The cache must be the default for clearSession to reach its session store.
    HttpRequest::setDefaultCache(cache.get());
    auto cookie = platform::net::Cookie::parse("session=1", *Url::parse("http://h.test/"));
    // The cookie goes into both the shared cookie storage and the session cookie list, and
    // clearSession empties both.
    platform::net::CookieStorage::sharedStorage().setCookie(*cookie);
    HttpRequest::addSessionCookie(*cookie);
    HttpRequest::clearSession();
    // Unsets the default right away, because the default holds a raw pointer to a cache that this
    // test owns and destroys at its end.
    HttpRequest::setDefaultCache(nullptr);
    EXPECT_TRUE(HttpRequest::sessionCredentialsStore().empty());
    EXPECT_EQ(HttpRequest::sessionProxyCredentialsStore().size(), 1u);
    EXPECT_TRUE(HttpRequest::sessionCookies().empty());
    EXPECT_TRUE(platform::net::CookieStorage::sharedStorage().cookies().empty());
    EXPECT_FALSE(cache->cachedResponseDataForURL(*Url::parse("http://h.test/")));
    EXPECT_TRUE(cache->cachedResponseDataForURL(*Url::parse("http://h.test/kept")));
}

// A protection space here is host, port, protocol and realm. Saving again into the same space
// replaces the credential, and changing any one part finds nothing.
TEST_F(HttpClassWideTest, TheCredentialStorageKeepsOneCredentialPerProtectionSpace) {
    // The shared storage outlives the fixture, which does not clear it, so it is emptied first for
    // the final count to mean anything.
    platform::net::CredentialStorage::sharedCredentialStorage().removeAllCredentials();
    HttpRequest::saveCredentialsForHost({"ann", "pw"}, "h.test", 443, "https", "R");
    HttpRequest::saveCredentialsForHost({"ann", "new"}, "h.test", 443, "https", "R");  // replaces
    HttpRequest::saveCredentialsForProxy({"p", "q"}, "proxy.test", 3128, "P");
    EXPECT_EQ(HttpRequest::savedCredentialsForHost("h.test", 443, "https", "R")->password, "new");
    for (auto [host, port, protocol, realm] :
         std::vector<std::tuple<std::string, int, std::string, std::string>>{
             {"h.test", 443, "http", "R"}, {"h.test", 80, "https", "R"}, {"h.test", 443, "https", ""}})
        EXPECT_FALSE(HttpRequest::savedCredentialsForHost(host, port, protocol, realm));
    // A proxy lookup ignores the protocol argument and matches on host, port and realm.
    EXPECT_EQ(HttpRequest::savedCredentialsForProxy("proxy.test", 3128, "ignored", "P")->user, "p");
    // A proxy space is separate from a host space, even with the same host and port.
    EXPECT_FALSE(HttpRequest::savedCredentialsForHost("proxy.test", 3128, "http", "P"));  // a proxy space
    HttpRequest::removeCredentialsForHost("h.test", 443, "https", "R");
    HttpRequest::removeCredentialsForProxy("proxy.test", 3128, "P");
    // Zero shows that each remove call took out exactly its own credential.
    EXPECT_EQ(platform::net::CredentialStorage::sharedCredentialStorage().count(), 0u);
}

// The average covers every second since measuring began, including the empty one opened by
// startMeasuring: 1000 bytes give (0+1000)/2 = 500, then 3000 more give 4000/3.
TEST_F(HttpClassWideTest, BandwidthIsMeasuredPerSecond) {
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    startMeasuring();  // an empty second so far
    HttpRequest::incrementBandwidthUsedInLastSecond(1000);
    platform::Clock::advance(std::chrono::seconds(1));
    HttpRequest::measureBandwidthUsage();
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 500u);
    HttpRequest::incrementBandwidthUsedInLastSecond(3000);
    platform::Clock::advance(std::chrono::seconds(1));
    HttpRequest::measureBandwidthUsage();
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(),
              (1000u + 3000u) / 3);  // with the empty first second
    platform::Clock::advance(std::chrono::seconds(1));
    // After a second with no bytes, the history is dropped and the average falls to 0.
    HttpRequest::measureBandwidthUsage();  // a second without bytes starts over
    EXPECT_EQ(HttpRequest::averageBandwidthUsedPerSecond(), 0u);

    // A read may take a quarter of the limit, or what is left of this second's.
    HttpRequest::setMaxBandwidthPerSecond(8000);
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 2000u);
    HttpRequest::incrementBandwidthUsedInLastSecond(7000);
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 1000u);
    HttpRequest::incrementBandwidthUsedInLastSecond(2000);
    EXPECT_EQ(HttpRequest::maxUploadReadLength(), 0u);
    HttpRequest::setMaxBandwidthPerSecond(0);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
}

// 100000 bytes at 20000 a second need five allowances. The first is available at second 0, so the
// download needs at least seconds 0 to 4, hence at least 4. The extra byte in 20001 leaves room
// for rounding.
TEST_F(HttpClassWideTest, AMaximumHoldsDownloadsToItsRate) {
    HttpRequest::setMaxBandwidthPerSecond(20000);
    auto [perSecond, seconds] = throttledDownload(100000);
    for (std::size_t i = 0; i < perSecond.size(); ++i) EXPECT_LE(perSecond[i], 20001u * (i + 1)) << i;
    EXPECT_GE(seconds, 4);
    EXPECT_LE(HttpRequest::averageBandwidthUsedPerSecond(), 20001u);
}

TEST_F(HttpClassWideTest, WwanThrottlingFollowsTheCellularNetwork) {
    auto reachability = std::make_shared<testsupport::ScriptedReachability>();
    // Replaces the shared reachability service with a scripted one, so the test can decide which
    // network the class sees.
    platform::net::ReachabilityService::setShared(reachability);
    const std::uint32_t cellular =
        platform::net::kReachabilityFlagReachable | platform::net::kReachabilityFlagIsWWAN;
    reachability->setFlags("0.0.0.0", cellular);

    // While the network is WWAN, this switch alone sets the limit; the test expects 14800 and no
    // call to setMaxBandwidthPerSecond.
    HttpRequest::setShouldThrottleBandwidthForWWAN(true);
    EXPECT_TRUE(HttpRequest::isNetworkReachableViaWWAN());
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 14800u);
    // 60000 bytes at 14800 a second need five allowances, so the download must last at least four
    // virtual seconds, as in the fixed-maximum test.
    auto [perSecond, seconds] = throttledDownload(60000);
    for (std::size_t i = 0; i < perSecond.size(); ++i) EXPECT_LE(perSecond[i], 14801u * (i + 1)) << i;
    EXPECT_GE(seconds, 4);
    EXPECT_LE(HttpRequest::averageBandwidthUsedPerSecond(), 14801u);

    // Over Wi-Fi the limit rests; the watch tells the class when the network changes.
    reachability->setFlags(
        "0.0.0.0", platform::net::kReachabilityFlagReachable | platform::net::kReachabilityFlagIsDirect);
    // The network change reaches the class through the run loop, so the test runs the loop until
    // throttling follows instead of checking at once.
    ASSERT_TRUE(testsupport::runLoopUntil([] { return !HttpRequest::isBandwidthThrottled(); }));
    reachability->setFlags("0.0.0.0", cellular);
    ASSERT_TRUE(testsupport::runLoopUntil([] { return HttpRequest::isBandwidthThrottled(); }));
    // Turning the switch off lifts the limit to zero. It also leaves the scripted service with
    // nothing scheduled: the watch on the network ends with the switch.
    HttpRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    EXPECT_EQ(HttpRequest::maxBandwidthPerSecond(), 0u);
    EXPECT_EQ(reachability->scheduledCount(), 0);
}

}  // namespace
}  // namespace httptesting
