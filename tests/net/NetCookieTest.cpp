#include "net/CookieStorage.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::net;

namespace {

Url url(std::string_view text) {
    return *Url::parse(text);
}

Clock::Date utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return Clock::Date(std::chrono::seconds(timegm(&parts)));
}

std::string names(const std::vector<Cookie>& cookies) {
    std::string text;
    for (const auto& cookie : cookies) text += (text.empty() ? "" : " ") + cookie.name;
    return text;
}

// Each test has virtual time and an empty shared storage.
class NetCookie : public ::testing::Test {
protected:
    NetCookie() {
        Clock::setCurrentDate(utc(2024, 3, 1, 12, 0, 0));
        CookieStorage::sharedStorage().deleteAllCookies();
    }
    ~NetCookie() override { CookieStorage::sharedStorage().deleteAllCookies(); }
    VirtualTimeScope time_;
};

}  // namespace

TEST_F(NetCookie, CookieDates) {
    const std::pair<const char*, std::optional<Clock::Date>> cases[] = {
        {"Thu, 01 Dec 1994 16:00:00 GMT", utc(1994, 12, 1, 16, 0, 0)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37 1994", utc(1994, 11, 6, 8, 49, 37)},
        {"Wed, 09 Jun 2021 10:18:14 GMT", utc(2021, 6, 9, 10, 18, 14)},
        {"09 Jun 30 10:18:14", utc(2030, 6, 9, 10, 18, 14)},
        {"31 Jun 2021 10:18:14", std::nullopt},  // June has 30 days
        {"01 Dec 1994", std::nullopt},           // no time
        {"01 Foo 1994 16:00:00", std::nullopt},
        {"01 Dec 1500 16:00:00", std::nullopt},
        // Beyond the clock's range (about 1678 to 2262): its ends.
        {"Fri, 31 Dec 9999 23:59:59 GMT", Clock::Date::max()},
        {"01 Jan 1601 00:00:00", Clock::Date::min()},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseCookieDate(text), expected);
    }
}

TEST_F(NetCookie, ParsesAttributesForTheUrlThatSentThem) {
    auto cookie = Cookie::parse(" id = a1 ; Path=/app; Domain=.Example.org; Secure; HttpOnly; Max-Age=60",
                                url("https://www.example.org/app/login"));
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->name, "id");
    EXPECT_EQ(cookie->value, "a1");
    EXPECT_EQ(cookie->domain, "example.org");
    EXPECT_FALSE(cookie->hostOnly);
    EXPECT_EQ(cookie->path, "/app");
    EXPECT_TRUE(cookie->secure && cookie->httpOnly);
    EXPECT_EQ(cookie->expiresDate, Clock::currentDate() + std::chrono::seconds(60));

    auto plain = Cookie::parse("x=1; Expires=Thu, 01 Dec 2044 16:00:00 GMT; Max-Age=oops",
                               url("http://a.test/dir/page"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->hostOnly);
    EXPECT_EQ(plain->domain, "a.test");
    EXPECT_EQ(plain->path, "/dir");  // the default path: the page's folder
    EXPECT_EQ(plain->expiresDate, utc(2044, 12, 1, 16, 0, 0));

    for (const char* refused : {"novalue", "=1", "a=1; Domain=other.test", "a=1; Domain=b.a.test"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Cookie::parse(refused, url("http://a.test/")));
    }
    EXPECT_FALSE(Cookie::parse("a=1; Domain=0.0.1", url("http://127.0.0.1/")));
}

TEST_F(NetCookie, CookiesMeantToOutliveTheClockAreKeptAndSent) {
    auto& storage = CookieStorage::sharedStorage();
    const Url site = url("http://a.test/");
    const std::vector<std::string> lasting = {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
                                              "b=2; Max-Age=99999999999999999999",
                                              "c=3; Max-Age=10000000000"};
    const auto cookies = Cookie::cookiesWithResponseHeaderFields(lasting, site);
    ASSERT_EQ(cookies.size(), 3u);
    for (const auto& cookie : cookies) EXPECT_EQ(cookie.expiresDate, Clock::Date::max()) << cookie.name;
    storage.setCookies(cookies, site);
    Clock::advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(names(storage.cookiesForURL(site)), "a b c");
}

TEST_F(NetCookie, StorageSendsTheCookiesThatMatchInOrder) {
    auto& storage = CookieStorage::sharedStorage();
    Url site = url("http://www.example.org/shop/cart");
    storage.setCookies(Cookie::cookiesWithResponseHeaderFields(
                           {"wide=1; Domain=example.org; Path=/", "deep=2; Path=/shop/cart",
                            "shop=3; Path=/shop", "safe=4; Secure; Path=/", "other=5; Path=/other"},
                           site),
                       site);
    Clock::advance(std::chrono::seconds(1));
    storage.setCookie(*Cookie::parse("late=6; Path=/", site));
    EXPECT_EQ(names(storage.cookiesForURL(site)), "deep shop wide late");
    EXPECT_EQ(names(storage.cookiesForURL(url("https://www.example.org/shop"))), "shop wide safe late");
    EXPECT_EQ(names(storage.cookiesForURL(url("http://api.example.org/shopping"))), "wide");
    EXPECT_EQ(names(storage.cookiesForURL(url("http://example.org/"))), "wide");

    // A cookie from another site's answer is refused; one of the same identity replaces the old.
    storage.setCookies({*Cookie::parse("wide=9; Domain=example.org", site)}, url("http://evil.test/"));
    storage.setCookies({*Cookie::parse("wide=7; Domain=example.org; Path=/", site)}, site);
    auto wide = storage.cookiesForURL(url("http://example.org/"));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].value, "7");

    storage.deleteCookie(wide[0]);
    EXPECT_EQ(names(storage.cookiesForURL(url("http://example.org/"))), "");
}

TEST_F(NetCookie, ExpiryFollowsTheClockAndExpiredCookiesDelete) {
    auto& storage = CookieStorage::sharedStorage();
    Url site = url("http://a.test/");
    storage.setCookies(Cookie::cookiesWithResponseHeaderFields({"short=1; Max-Age=10", "session=2"}, site),
                       site);
    EXPECT_EQ(names(storage.cookiesForURL(site)), "short session");
    Clock::advance(std::chrono::seconds(11));
    EXPECT_EQ(names(storage.cookiesForURL(site)), "session");
    storage.setCookies(Cookie::cookiesWithResponseHeaderFields({"session=; Max-Age=0"}, site), site);
    EXPECT_TRUE(storage.cookies().empty());
}

TEST_F(NetCookie, SplitsJoinedSetCookieValues) {
    EXPECT_EQ(Cookie::splitJoinedSetCookie("a=1; Expires=Thu, 01 Dec 1994 16:00:00 GMT, b=2; Path=/, c=3"),
              (std::vector<std::string>{"a=1; Expires=Thu, 01 Dec 1994 16:00:00 GMT", "b=2; Path=/", "c=3"}));
    EXPECT_EQ(Cookie::splitJoinedSetCookie("a=x,y"), (std::vector<std::string>{"a=x,y"}));
}
