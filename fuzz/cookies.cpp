// "Set-Cookie" values as a response brings them (one a line, or joined with commas), read for the URL
// that sent them, then kept in a cookie store and chosen for later requests; the dates of their
// Expires attributes on their own.
#include "net/CookieStorage.h"

#include "FuzzText.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::net::Cookie;
    using platform::net::Url;
    static const Url origin = *Url::parse("http://www.example.org/docs/a");
    static const Url others[] = {*Url::parse("https://shop.www.example.org/docs/a/b"),
                                 *Url::parse("http://example.org/"),
                                 *Url::parse("http://www.example.org/docs")};

    const auto lines = fuzzing::linesOf(fuzzing::textOf(data, size));
    std::vector<std::string> values;
    for (auto line : lines) {
        platform::net::parseCookieDate(line);
        for (auto& value : Cookie::splitJoinedSetCookie(line)) values.push_back(std::move(value));
    }
    const std::vector<Cookie> cookies = Cookie::cookiesWithResponseHeaderFields(values, origin);
    platform::net::CookieStorage storage;
    storage.setCookies(cookies, origin);
    storage.cookiesForURL(origin);
    for (const Url& url : others) {
        for (const Cookie& cookie : storage.cookiesForURL(url)) cookie.matches(url);
    }
    for (const Cookie& cookie : storage.cookies()) storage.deleteCookie(cookie);
    return 0;
}
