// HTTP cookies (RFC 6265): a Cookie parsed from a "Set-Cookie" field for the URL that sent it,
// and the process-wide CookieStorage, in memory, that keeps them and tells which go with a request.
// Expiry is read against Clock::currentDate(), so tests move it with virtual time.
#pragma once

#include "net/Url.h"
#include "platform/Clock.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path;
    bool hostOnly = true;                    // sent to domain itself only (no Domain attribute)
    std::optional<Clock::Date> expiresDate;  // none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    Clock::Date creationDate{};

    // The cookie of one "Set-Cookie" value, for the URL of the response; nullopt when the value has
    // no name-value pair or its Domain does not cover the URL's host.
    static std::optional<Cookie> parse(std::string_view setCookie, const Url& url);
    // The cookies of a response's "Set-Cookie" values, the unusable ones left out.
    static std::vector<Cookie> cookiesWithResponseHeaderFields(const std::vector<std::string>& setCookies,
                                                               const Url& url);
    // Splits "Set-Cookie" values that were joined with commas into one value each; a comma inside an
    // Expires date does not split.
    static std::vector<std::string> splitJoinedSetCookie(std::string_view joined);

    bool isSessionOnly() const { return !expiresDate.has_value(); }
    bool isExpired(Clock::Date now) const { return expiresDate && *expiresDate <= now; }
    // Whether the cookie goes with a request for url (domain, path and Secure rules).
    bool matches(const Url& url) const;
    // Cookies are the same cookie when their name, domain and path are.
    bool sameIdentity(const Cookie& other) const {
        return name == other.name && domain == other.domain && path == other.path;
    }
};

// The date of a cookie's Expires attribute (RFC 6265, 5.1.1); nullopt when it is not one.
std::optional<Clock::Date> parseCookieDate(std::string_view text);

class CookieStorage {
public:
    static CookieStorage& sharedStorage();

    // The cookies to send to url, longer paths first, then the older first; expired ones are dropped.
    std::vector<Cookie> cookiesForURL(const Url& url);
    // Stores cookies received from url: each replaces the stored one of the same identity; an
    // expired one only removes it. Cookies that do not belong to url's host are refused.
    void setCookies(const std::vector<Cookie>& cookies, const Url& url);
    void setCookie(const Cookie& cookie);
    void deleteCookie(const Cookie& cookie);
    // Every stored cookie that has not expired, in the order they were stored.
    std::vector<Cookie> cookies();
    void deleteAllCookies();

private:
    void setLocked(const Cookie& cookie);  // mutex_ held
    void dropExpiredLocked();              // mutex_ held

    std::mutex mutex_;
    std::vector<Cookie> cookies_;  // guarded by mutex_
};

}  // namespace platform::net
