/*
 * Tests RFC 3339 writing and reading, DateFormatter's pattern and style formatting under a locale
 * and time zone, and calendarDay's choice of day by zone. rfc3339String always writes UTC to the
 * whole second, and dateWithRFC3339String accepts only complete timestamps with a zone and within
 * the range a Date holds. A DateFormatter uses an explicit pattern or date and time styles;
 * setDefaultTimeZoneForTesting changes the zone used when none is given and is emptied again
 * afterwards.
 */
#include "platform/DateFormatter.h"

#include <gtest/gtest.h>

#include <chrono>

using platform::Date;
using platform::DateFormatter;
using platform::DateFormatterStyle;
using platform::Locale;
using namespace std::chrono;

namespace {

// Builds a Date from whole seconds since 1970-01-01T00:00:00Z.
Date at(long long secondsSince1970) {
    return Date(seconds(secondsSince1970));
}

const Date kMarch4Noon = at(1299240000);  // 2011-03-04T12:00:00Z
// en_US separates the time from "PM" with this narrow no-break space rather than a plain space.
const std::string kNarrowNoBreakSpace = "\u202F";

}  // namespace

TEST(Rfc3339, WritesUtcToTheSecond) {
    EXPECT_EQ(platform::rfc3339String(at(978307200)), "2001-01-01T00:00:00Z");
    // Fractions are dropped, not rounded: 999 ms past noon still prints 12:00:00.
    EXPECT_EQ(platform::rfc3339String(kMarch4Noon + milliseconds(999)), "2011-03-04T12:00:00Z");
    EXPECT_EQ(platform::rfc3339String(at(0)), "1970-01-01T00:00:00Z");
    // One second before the epoch falls on the previous day.
    EXPECT_EQ(platform::rfc3339String(at(-1)), "1969-12-31T23:59:59Z");
}

// Offsets are subtracted to reach UTC (13:30+01:30 is 12:00Z and 07:00-05:00 is 12:00Z), lowercase
// t and z are allowed, and ".25" adds 250 ms. The leap second 23:59:60 reads as the next midnight:
// 1299240000 + 43200 = 1299283200. Refused: 2011 is not a leap year, hour 24, minute 60, no zone,
// trailing space, unpadded fields, an offset without a colon, a dot with no digits, and a space as
// separator.
TEST(Rfc3339, ReadsZuluAndOffsetsAndRejectsTheRest) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"2011-03-04T12:00:00Z", kMarch4Noon},
        {"2011-03-04T13:30:00+01:30", kMarch4Noon},
        {"2011-03-04T07:00:00-05:00", kMarch4Noon},
        {"2011-03-04t12:00:00.25z", kMarch4Noon + milliseconds(250)},
        {"2012-02-29T00:00:00Z", at(1330473600)},
        {"2011-03-04T23:59:60Z", at(1299283200)},
        {"", std::nullopt},
        {"2011-03-04", std::nullopt},
        {"2011-02-29T00:00:00Z", std::nullopt},
        {"2011-03-04T24:00:00Z", std::nullopt},
        {"2011-03-04T12:60:00Z", std::nullopt},
        {"2011-03-04T12:00:00", std::nullopt},
        {"2011-03-04T12:00:00Z ", std::nullopt},
        {"2011-3-4T12:00:00Z", std::nullopt},
        {"2011-03-04T12:00:00+0100", std::nullopt},
        {"2011-03-04T12:00:00.Z", std::nullopt},
        {"2011-03-04 12:00:00Z", std::nullopt},
        {"1600-01-01T00:00:00Z", std::nullopt},  // beyond what a Date holds: refused, not wrapped round
        {"9999-12-31T23:59:59Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::dateWithRFC3339String(c.text), c.date) << c.text;
    }
    // Reading back what rfc3339String writes gives the same Date.
    EXPECT_EQ(platform::dateWithRFC3339String(platform::rfc3339String(kMarch4Noon)), kMarch4Noon);
}

TEST(DateFormatter, FormatsAndParsesAPatternInAZone) {
    DateFormatter f;
    f.setLocale(Locale("en_US_POSIX"));
    f.setTimeZone("GMT");
    // The quoted 'Z' is literal text, not a zone designator.
    f.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'");
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "2011-03-04T12:00:00Z");
    EXPECT_EQ(f.dateFromString("2011-03-04T12:00:00Z"), kMarch4Noon);
    // The whole string must be consumed, so trailing text fails.
    EXPECT_EQ(f.dateFromString("2011-03-04T12:00:00Z trailing"), std::nullopt);
    EXPECT_EQ(f.dateFromString("yesterday"), std::nullopt);
    f.setTimeZone("Europe/Paris");
    // Paris is UTC+1 in March, so noon UTC prints as 13:00, still followed by the literal Z.
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "2011-03-04T13:00:00Z");
}

TEST(DateFormatter, FormatsStylesInTheLocale) {
    DateFormatter f;
    f.setTimeZone("UTC");
    // With no locale, pattern or style set, nothing is written.
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "");
    f.setLocale(Locale("en_US"));
    f.setDateStyle(DateFormatterStyle::Short);
    f.setTimeStyle(DateFormatterStyle::Short);
    const std::string english = f.stringFromDate(kMarch4Noon);
    EXPECT_EQ(english, "3/4/11, 12:00" + kNarrowNoBreakSpace + "PM");
    // The styled output parses back to the same instant.
    EXPECT_EQ(f.dateFromString(english), kMarch4Noon);
    f.setLocale(Locale("fr_FR"));
    // fr_FR puts the day first and uses a 24-hour clock.
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "04/03/2011 12:00");
    f.setDateStyle(DateFormatterStyle::None);
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "12:00");
    f.setDateStyle(DateFormatterStyle::Long);
    f.setTimeStyle(DateFormatterStyle::None);
    EXPECT_EQ(f.stringFromDate(kMarch4Noon), "4 mars 2011");
}

TEST(DateFormatter, CalendarDayFollowsTheZone) {
    // 23:30 UTC on 4 March.
    const Date lateEvening = kMarch4Noon + hours(11) + minutes(30);
    EXPECT_EQ(platform::calendarDay(lateEvening, "UTC"), (platform::CalendarDay{2011, 3, 4}));
    // In Paris (UTC+1) that is 00:30 on 5 March.
    EXPECT_EQ(platform::calendarDay(lateEvening, "Europe/Paris"), (platform::CalendarDay{2011, 3, 5}));
    // Noon UTC is still the morning of 4 March in New York.
    EXPECT_EQ(platform::calendarDay(kMarch4Noon, "America/New_York"), (platform::CalendarDay{2011, 3, 4}));
    DateFormatter::setDefaultTimeZoneForTesting("Asia/Tokyo");
    // With no zone given, the test default applies: Tokyo (UTC+9) is already at 08:30 on 5 March.
    EXPECT_EQ(platform::calendarDay(lateEvening), (platform::CalendarDay{2011, 3, 5}));
    DateFormatter tokyo;
    tokyo.setLocale(Locale("en_US_POSIX"));
    tokyo.setDateFormat("HH:mm");
    // Formatters made without a zone also use the default: noon UTC plus nine hours is 21:00.
    EXPECT_EQ(tokyo.stringFromDate(kMarch4Noon), "21:00");
    DateFormatter::setDefaultTimeZoneForTesting("");
}
