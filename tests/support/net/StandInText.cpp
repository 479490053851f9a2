#include "support/net/StandInText.h"

#include "net/Url.h"
#include "platform/Digest.h"
#include "platform/StringFormat.h"

namespace testsupport {

// The platform escaping is taken as it is; only an apostrophe still present in its output is
// rewritten, so "it's" becomes "it&apos;s".
std::string xmlEscape(std::string_view text) {
    std::string out;
    for (const char c : platform::escapedMarkupText(text)) {
        if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

// A later duplicate overwrites an earlier one, so "a=1&a=2" gives a = "2". Empty items from "&&"
// or a trailing "&" are skipped.
std::map<std::string, std::string> queryArguments(std::string_view query) {
    std::map<std::string, std::string> arguments;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty()) continue;
        // Only the first "=" splits, so "c=x=y" gives c = "x=y".
        auto equals = item.find('=');
        std::string name = platform::net::percentUnescape(item.substr(0, equals));
        arguments[name] = equals == std::string_view::npos
                              ? std::string()
                              : platform::net::percentUnescape(item.substr(equals + 1));
    }
    return arguments;
}

std::string_view queryOf(std::string_view target) {
    auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// When there is no "?", find returns npos and substr keeps the whole target.
std::string_view pathOf(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string httpDate(platform::Date date) {
    // The static is built once, on first use; the quotes make GMT literal text in the pattern.
    static const SharedDateFormatter formatter("EEE, dd MMM yyyy HH:mm:ss 'GMT'", "GMT");
    return formatter.stringFromDate(date);
}

SharedDateFormatter::SharedDateFormatter(std::string pattern, std::string zone) {
    formatter_.setLocale(platform::Locale("en_US_POSIX"));
    formatter_.setTimeZone(std::move(zone));
    formatter_.setDateFormat(std::move(pattern));
}

std::string SharedDateFormatter::stringFromDate(platform::Date date) const {
    // The lock lets server threads share the one formatter, one call at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    return formatter_.stringFromDate(date);
}

std::optional<platform::Date> SharedDateFormatter::dateFromString(std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return formatter_.dateFromString(text);
}

std::string md5Hex(std::span<const std::uint8_t> bytes) {
    return platform::Digest::hex(platform::Digest::hash(platform::Digest::Algorithm::MD5, bytes));
}

}  // namespace testsupport
