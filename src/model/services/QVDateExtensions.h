// Dates as the application shows and stores them: RFC 3339 text in UTC to the second
// ("2011-03-25T09:00:00Z", the form of rate files and stored conversions) and the relative age
// shown under a currency conversion.
#pragma once

#include "platform/DateFormatter.h"

#include <optional>
#include <string>
#include <string_view>

namespace QVDateExtensions {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, whatever the locale and time zone.
std::string rfc3339String(platform::Date date);
// The inverse: exactly that form; nothing for empty text or text that does not match it.
std::optional<platform::Date> dateWithRFC3339String(std::string_view text);

// The age of a date as the interface shows it, from the bundle's texts: "SMARTFORMAT_SECOND(S)",
// "..._MINUTE(S)", "..._HOUR(S)" (the plural forms with a count) up to six hours; then
// "SMARTFORMAT_TODAY" or "SMARTFORMAT_TOMORROW" with the short time, else the short date and time.
std::string smartDateFormat(platform::Date date);
// The same at a given present.
std::string smartDateFormat(platform::Date date, platform::Date now);

}  // namespace QVDateExtensions
