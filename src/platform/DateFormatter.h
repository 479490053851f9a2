// Dates as text. A date is a std::chrono::system_clock::time_point (an instant, no zone). A
// DateFormatter turns it into text and back in a locale and a time zone, either by styles (short,
// medium, long, full for the date and the time parts) or by a pattern ("yyyy'-'MM'-'dd"), over ICU.
// RFC 3339 text ("2011-03-04T12:00:00Z") has its own exact reader and writer, free of locale and zone.
#pragma once

#include "platform/Locale.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Date = std::chrono::system_clock::time_point;

enum class DateFormatterStyle { None, Short, Medium, Long, Full };

class DateFormatter {
public:
    // The current locale, the default time zone (TZ, else the system's), no styles and no pattern.
    DateFormatter();
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    const Locale& locale() const { return locale_; }
    void setLocale(Locale locale);
    // The zone that an empty zone name stands for: the given one instead of TZ or the system's; an
    // empty name restores those.
    static void setDefaultTimeZoneForTesting(std::string zone);

    // An Olson name or "GMT", "UTC", "GMT+02:00"; empty for the default zone.
    const std::string& timeZone() const { return timeZone_; }
    void setTimeZone(std::string zone);
    void setDateStyle(DateFormatterStyle style);
    void setTimeStyle(DateFormatterStyle style);
    // A pattern replaces the styles; an empty pattern gives them back.
    void setDateFormat(std::string pattern);

    // "" when both styles are None and there is no pattern.
    std::string stringFromDate(Date date) const;
    // The date the whole text denotes, or nothing when it does not match (or holds a run of more
    // than 18 digits, which no field means).
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    void rebuild();

    struct Formatter;
    Locale locale_;
    std::string timeZone_;
    DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
    DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
    std::string pattern_;
    std::unique_ptr<Formatter> formatter_;  // rebuilt on every change
};

// "2011-03-04T12:00:00Z": the date in UTC to the second.
std::string rfc3339String(Date date);
// Reads "2011-03-04T12:00:00Z", "2011-03-04T13:30:00+01:30", "2011-03-04t12:00:00.25z"; nothing for
// empty text, text that does not match or values out of range.
std::optional<Date> dateWithRFC3339String(std::string_view text);

// Year, month (1-12) and day (1-31) of a date in the Gregorian calendar, in a time zone (empty: default).
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};
CalendarDay calendarDay(Date date, std::string_view timeZone = "");

}  // namespace platform
