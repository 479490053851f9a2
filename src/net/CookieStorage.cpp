/*
 * Parses Set-Cookie values into Cookie records and keeps them in the shared in-memory store.
 * Cookie dates are read token by token, Domain and Path attributes are checked against the
 * response URL, and Max-Age wins over Expires. The store is a vector behind one mutex. setLocked
 * keeps at most one cookie per name, domain and path, and expired cookies are removed whenever the
 * store is listed or searched.
 */
#include "net/CookieStorage.h"

#include "net/Socket.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace platform::net {
namespace {

std::string_view trim(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumericHost(const std::string& host) {
    return SocketAddress::fromNumeric(host, 0).has_value();
}

// Whether host lies in domain (RFC 6265, 5.1.3): the same name, or a name below it (not for an IP).
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (domain.empty() || host.size() <= domain.size() + 1 || isNumericHost(host)) return false;
    return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// The folder of the URL's path (RFC 6265, 5.1.4).
std::string defaultPath(const Url& url) {
    const std::string& path = url.encodedPath();
    // Examples: /a/b/c gives /a/b, /a gives /, and an empty or relative path gives /.
    if (path.empty() || path[0] != '/') return "/";
    auto last = path.rfind('/');
    return last == 0 ? std::string("/") : path.substr(0, last);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    // Past this check requestPath is longer than cookiePath, so the index on the next line is in
    // range.
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // Example: cookie path /docs matches /docs/x but not /docsx; /docs/ matches /docs/x through
    // its trailing slash.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// A leading run of 1 to maxDigits digits that is the whole token or is followed by a non-digit.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits) {
    std::size_t count = 0;
    while (count < token.size() && isDigit(token[count])) ++count;
    if (count < minDigits || count > maxDigits) return std::nullopt;
    int value = 0;
    std::from_chars(token.data(), token.data() + count, value);
    return value;
}

bool parseTime(std::string_view token, int& hour, int& minute, int& second) {
    int fields[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t count = 0;
        while (count < token.size() && count < 3 && isDigit(token[count])) ++count;
        if (count < 1 || count > 2) return false;
        std::from_chars(token.data(), token.data() + count, fields[i]);
        token.remove_prefix(count);
        if (i < 2) {
            if (token.empty() || token[0] != ':') return false;
            token.remove_prefix(1);
        } else if (!token.empty() && isDigit(token[0])) {
            return false;
        }
    }
    hour = fields[0];
    minute = fields[1];
    second = fields[2];
    return true;
}

bool isDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

std::optional<Clock::Date> parseCookieDate(std::string_view text) {
    static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<int> dayOfMonth, month, year;
    bool foundTime = false;
    int hour = 0, minute = 0, second = 0;
    std::size_t at = 0;
    // Each pass takes one token between delimiters and tries time, day, month and year in that
    // order, filling each only once. So the first one- or two-digit token becomes the day, and a
    // later two- to four-digit token becomes the year.
    while (at < text.size()) {
        while (at < text.size() && isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        while (end < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view token = text.substr(at, end - at);
        at = end;
        if (token.empty()) continue;
        if (!foundTime && parseTime(token, hour, minute, second)) {
            foundTime = true;
            continue;
        }
        if (!dayOfMonth && (dayOfMonth = leadingNumber(token, 1, 2))) continue;
        // Only the first three letters are compared, so a full month name matches too.
        if (!month && token.size() >= 3) {
            std::string name = asciiLowercase(token.substr(0, 3));
            for (int i = 0; i < 12; ++i)
                if (name == kMonths[i]) month = i + 1;
            if (month) continue;
        }
        if (!year) year = leadingNumber(token, 2, 4);
    }
    if (!foundTime || !dayOfMonth || !month || !year) return std::nullopt;
    int y = *year;
    // Two-digit years are widened: 94 becomes 1994, and 05 becomes 2005.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (*dayOfMonth < 1 || *dayOfMonth > 31 || y < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *dayOfMonth;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    std::time_t seconds = timegm(&parts);
    // timegm rolls an overlong day into the next month and rewrites tm_mday, which is how the
    // mismatch is detected.
    if (parts.tm_mday != *dayOfMonth) return std::nullopt;  // the 31st of a shorter month
    // A date beyond the clock's range is its end: a cookie meant to outlive it lasts as long as it can tell.
    return Clock::dateAfter(Clock::Date{}, static_cast<double>(seconds));
}

// ---------------------------------------------------------------- Cookie

std::optional<Cookie> Cookie::parse(std::string_view setCookie, const Url& url) {
    // The name-value pair ends at the first ';'; a pair without '=' yields no cookie.
    std::string_view pair = setCookie.substr(0, setCookie.find(';'));
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, equals)));
    cookie.value = std::string(trim(pair.substr(equals + 1)));
    if (cookie.name.empty()) return std::nullopt;

    const Clock::Date now = Clock::currentDate();
    std::optional<Clock::Date> expires, maxAgeExpiry;
    std::string domainAttribute;
    std::string pathAttribute;
    // Attributes start after the ';' that ended the pair, if there is one.
    std::string_view rest = setCookie.size() > pair.size() ? setCookie.substr(pair.size() + 1) : "";
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        std::string_view attribute = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        auto split = attribute.find('=');
        std::string name = asciiLowercase(trim(attribute.substr(0, split)));
        std::string_view value = split == std::string_view::npos ? "" : trim(attribute.substr(split + 1));
        if (name == "expires") {
            // An Expires value that does not parse is ignored; a later valid one replaces an
            // earlier one.
            if (auto date = parseCookieDate(value)) expires = date;
        } else if (name == "max-age") {
            std::string_view digits = value.substr(!value.empty() && value[0] == '-' ? 1 : 0);
            // A value with any non-digit after an optional '-' is skipped entirely.
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
            long long seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec == std::errc::result_out_of_range)
                seconds = value[0] == '-' ? -1 : 400LL * 24 * 3600 * 365;
            // A zero or negative Max-Age sets Clock::Date{}, the same origin parseCookieDate
            // counts from. The cookie is then expired for any later now, and setLocked stores
            // nothing.
            maxAgeExpiry = seconds <= 0 ? Clock::Date{} : Clock::dateAfter(now, static_cast<double>(seconds));
        } else if (name == "domain") {
            std::string_view domain = value;
            if (!domain.empty() && domain[0] == '.') domain.remove_prefix(1);
            if (!domain.empty()) domainAttribute = asciiLowercase(domain);
        } else if (name == "path") {
            // A Path not starting with '/' falls back to the default path; the last Path given
            // wins.
            pathAttribute = !value.empty() && value[0] == '/' ? std::string(value) : std::string();
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.httpOnly = true;
        }
    }

    std::string host = asciiLowercase(url.host());
    if (host.empty()) return std::nullopt;
    if (!domainAttribute.empty()) {
        // A Domain that does not cover the host rejects the whole cookie, not just the attribute.
        if (!domainMatches(host, domainAttribute)) return std::nullopt;
        cookie.domain = domainAttribute;
        cookie.hostOnly = false;
    } else {
        cookie.domain = host;
    }
    cookie.path = pathAttribute.empty() ? defaultPath(url) : pathAttribute;
    // Max-Age takes precedence over Expires, whatever their order in the value.
    cookie.expiresDate = maxAgeExpiry ? maxAgeExpiry : expires;
    cookie.creationDate = now;
    return cookie;
}

std::vector<Cookie> Cookie::cookiesWithResponseHeaderFields(const std::vector<std::string>& setCookies,
                                                            const Url& url) {
    std::vector<Cookie> cookies;
    for (const auto& value : setCookies)
        if (auto cookie = parse(value, url)) cookies.push_back(std::move(*cookie));
    return cookies;
}

std::vector<std::string> Cookie::splitJoinedSetCookie(std::string_view joined) {
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t at = 0; at < joined.size(); ++at) {
        if (joined[at] != ',') continue;
        // A new cookie starts after the comma when a name and "=" come before any ";" or ",".
        std::size_t next = at + 1;
        while (next < joined.size() && joined[next] == ' ') ++next;
        // After the comma in an Expires date, a day number and a space follow, so end lands on the
        // space and no split happens. In "a=1, b=2", end lands on '=', so b=2 starts a new value.
        std::size_t end = joined.find_first_of("=;, ", next);
        if (end == std::string_view::npos || end == next || joined[end] != '=') continue;
        values.emplace_back(trim(joined.substr(start, at - start)));
        start = next;
    }
    if (start < joined.size()) values.emplace_back(trim(joined.substr(start)));
    return values;
}

bool Cookie::matches(const Url& url) const {
    std::string host = asciiLowercase(url.host());
    // Host-only cookies need an exact host match; others accept the domain or any name under it.
    if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
    if (secure && asciiLowercase(url.scheme()) != "https") return false;
    std::string requestPath = url.encodedPath().empty() ? std::string("/") : url.encodedPath();
    return pathMatches(requestPath, path);
}

// ---------------------------------------------------------------- CookieStorage

CookieStorage& CookieStorage::sharedStorage() {
    static auto* storage = new CookieStorage;  // never destroyed: requests may still run at exit
    return *storage;
}

void CookieStorage::dropExpiredLocked() {
    const Clock::Date now = Clock::currentDate();
    // Only cookies with an expiry at or before now are removed; session cookies stay until
    // deleted.
    std::erase_if(cookies_, [&](const Cookie& cookie) { return cookie.isExpired(now); });
}

std::vector<Cookie> CookieStorage::cookiesForURL(const Url& url) {
    std::vector<Cookie> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropExpiredLocked();
        for (const auto& cookie : cookies_)
            if (cookie.matches(url)) found.push_back(cookie);
    }
    // Sorting happens after the lock is released. stable_sort keeps stored order when path length
    // and creation date are both equal.
    std::stable_sort(found.begin(), found.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.creationDate < b.creationDate;
    });
    return found;
}

void CookieStorage::setCookies(const std::vector<Cookie>& cookies, const Url& url) {
    std::string host = asciiLowercase(url.host());
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& cookie : cookies) {
        // The cookies need not come from parse for this url, so each is checked against the url's
        // host; a refused one is skipped silently.
        bool belongs = cookie.hostOnly ? cookie.domain == host : domainMatches(host, cookie.domain);
        if (belongs) setLocked(cookie);
    }
}

void CookieStorage::setCookie(const Cookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    setLocked(cookie);
}

void CookieStorage::setLocked(const Cookie& cookie) {
    Cookie stored = cookie;
    auto old = std::find_if(cookies_.begin(), cookies_.end(),
                            [&](const Cookie& c) { return c.sameIdentity(cookie); });
    if (old != cookies_.end()) {
        stored.creationDate = old->creationDate;  // a replaced cookie keeps its place in the order
        // The cookie is erased and re-appended, so cookies() lists a replaced cookie last, while
        // cookiesForURL still orders it by its kept creation date.
        cookies_.erase(old);
    }
    // An already expired cookie only removes the one it replaces, and is itself never stored.
    if (!stored.isExpired(Clock::currentDate())) cookies_.push_back(std::move(stored));
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    // setLocked keeps at most one cookie per identity, so at most one is erased here.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.sameIdentity(cookie); });
}

std::vector<Cookie> CookieStorage::cookies() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropExpiredLocked();
    // Returns a copy taken under the lock.
    return cookies_;
}

void CookieStorage::deleteAllCookies() {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_.clear();
}

}  // namespace platform::net
