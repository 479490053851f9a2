#include "model/services/QVDateExtensions.h"

#include "model/services/QVStringExtensions.h"
#include "platform/Bundle.h"

#include <chrono>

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

// "yyyy-MM-ddTHH:mm:ssZ" with a real calendar day and time (no leap second), from 1900 to 2099: there
// the parser's milliseconds turn into the clock's nanoseconds exactly, as the direct reading does.
bool isPlainRFC3339(std::string_view text) {
    static constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
    }
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(unsigned(number(5, 2))),
                                          std::chrono::day(unsigned(number(8, 2)))};
    return day.ok() && number(0, 4) >= 1900 && number(0, 4) < 2100 && number(11, 2) < 24 &&
           number(14, 2) < 60 && number(17, 2) < 60;
}

std::string localized(const char* key) {
    return platform::Bundle::mainBundle().localizedString(key);
}

std::string localizedWithCount(const char* key, long long count) {
    return QVStringExtensions::formatWithArgument(localized(key), std::to_string(count));
}

std::string shortText(platform::Date date, platform::DateFormatterStyle dateStyle) {
    platform::DateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(platform::DateFormatterStyle::Short);
    return formatter.stringFromDate(date);
}

// Beyond six hours: "today" or "tomorrow" with the time when the date falls on one of those days,
// else the date itself.
std::string absoluteForm(platform::Date date, platform::Date now) {
    const platform::CalendarDay day = platform::calendarDay(date);
    // Whole calendar days from today, not multiples of 24 hours: a day around a clock change lasts
    // 23 or 25 hours.
    const platform::CalendarDay today = platform::calendarDay(now);
    const std::chrono::sys_days todayDays{std::chrono::year(today.year) / today.month / today.day};
    for (int n = 1; n >= -6; --n) {
        const std::chrono::year_month_day other{todayDays + std::chrono::days(n)};
        if (platform::CalendarDay{int(other.year()), int(unsigned(other.month())),
                                  int(unsigned(other.day()))} != day)
            continue;
        if (n == 1)
            return QVStringExtensions::formatWithArgument(
                localized("SMARTFORMAT_TOMORROW"), shortText(date, platform::DateFormatterStyle::None));
        if (n == 0)
            return QVStringExtensions::formatWithArgument(
                localized("SMARTFORMAT_TODAY"), shortText(date, platform::DateFormatterStyle::None));
        break;
    }
    return shortText(date, platform::DateFormatterStyle::Short);
}

}  // namespace

std::string smartDateFormat(platform::Date date) {
    return smartDateFormat(date, std::chrono::system_clock::now());
}

std::string smartDateFormat(platform::Date date, platform::Date now) {
    // Whole seconds apart first: the difference of two dates centuries apart overflows in nanoseconds.
    using std::chrono::seconds;
    const auto nowSeconds = std::chrono::floor<seconds>(now), dateSeconds = std::chrono::floor<seconds>(date);
    const auto fractions = (now - nowSeconds) - (date - dateSeconds);
    const long long age = (nowSeconds - dateSeconds).count() - (fractions < fractions.zero() ? 1 : 0);
    if (age < 0) return absoluteForm(date, now);
    if (age <= 1) return localized("SMARTFORMAT_SECOND");
    if (age < 60) return localizedWithCount("SMARTFORMAT_SECONDS", age);
    if (age < 119) return localized("SMARTFORMAT_MINUTE");
    if (age < 3600) return localizedWithCount("SMARTFORMAT_MINUTES", age / 60);
    if (age < 7200) return localized("SMARTFORMAT_HOUR");
    if (age < 21600) return localizedWithCount("SMARTFORMAT_HOURS", age / 3600);
    return absoluteForm(date, now);
}

std::string rfc3339String(platform::Date date) {
    return rfc3339Formatter().stringFromDate(date);
}

std::optional<platform::Date> dateWithRFC3339String(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The usual text (a rate file's date, a stored conversion's) is read directly: setting up the
    // locale's date parser costs more than the rest of a conversion. Anything else, such as a day the
    // month does not have or a leap second, is left to the parser and its own leniency.
    if (isPlainRFC3339(text)) return platform::dateWithRFC3339String(text);
    return rfc3339Formatter().dateFromString(text);
}

}  // namespace QVDateExtensions
