/*
 * Small parsers and formatters used by the storage requests, each working only on the text or date
 * it is given.
 */
#include "http/HttpStorageSupport.h"

#include <charconv>

namespace httpstorage {

platform::DateFormatter posixDateFormatter(std::string pattern, std::string zone) {
    platform::DateFormatter formatter;
    formatter.setLocale(platform::Locale("en_US_POSIX"));
    formatter.setTimeZone(std::move(zone));
    formatter.setDateFormat(std::move(pattern));
    return formatter;
}

std::uint64_t unsignedValue(std::string_view text) {
    // Example: "  42 KB" gives 42; "+5" and "-1" give 0 because from_chars accepts no sign; a
    // value above 2^64-1 gives 0.
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return 0;
    text.remove_prefix(first);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

bool boolValue(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    // Example: " +007" skips the sign and the zeros and returns true for "7"; "000" and "no" give
    // false; "0yes" gives true.
    if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
    auto digit = text.find_first_not_of('0');
    if (digit == std::string_view::npos) return false;
    char c = text[digit];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string descriptionOfDate(const std::optional<platform::Date>& date) {
    if (!date) return "(null)";
    // The formatter is built once per thread.
    thread_local const platform::DateFormatter formatter = posixDateFormatter("yyyy-MM-dd HH:mm:ss Z", "UTC");
    return formatter.stringFromDate(*date);
}

}  // namespace httpstorage
