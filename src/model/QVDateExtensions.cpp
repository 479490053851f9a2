#include "model/QVDateExtensions.h"

namespace QVDateExtensions {
namespace {

// One pattern serves both directions, so that what is written reads back.
platform::DateFormatter rfc3339Formatter() {
    platform::DateFormatter formatter;
    formatter.setLocale(platform::Locale("en_US_POSIX"));
    formatter.setTimeZone("GMT");
    formatter.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'");
    return formatter;
}

}  // namespace

std::string rfc3339String(platform::Date date) { return rfc3339Formatter().stringFromDate(date); }

std::optional<platform::Date> dateWithRFC3339String(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return rfc3339Formatter().dateFromString(text);
}

}  // namespace QVDateExtensions
