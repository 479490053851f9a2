/*
 * Tests the date and coder helpers. These cover relative "smart" date texts measured against a
 * fixed now, writing and reading RFC 3339 text in any zone and locale, filling a single-argument
 * format, long double encoding in a dictionary coder, and archiving a QVRange. ZoneAndLocale sets
 * the process-wide default time zone and current locale for as long as it lives, so every check
 * that depends on them runs inside one. The SmartDates fixture adds an English strings table to
 * its own TestBundle, so the relative texts come from known templates.
 */
#include "model/commands/QVRange.h"
#include "model/services/QVCoderExtensions.h"
#include "model/services/QVDateExtensions.h"
#include "model/services/QVStringExtensions.h"
#include "platform/DateFormatter.h"
#include "platform/Locale.h"
#include "platform/Log.h"

#include "model/TestBundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

const platform::Date kReferenceDate = system_clock::time_point(seconds(978307200));  // 2001-01-01T00:00:00Z

// The constructor sets the default zone and locale, and the destructor resets both to empty rather
// than to the earlier values. A failing expectation in between still leaves the defaults for later
// tests, but a nested guard that ends early leaves the defaults and not the outer guard's setting.
class ZoneAndLocale {
public:
    ZoneAndLocale(const char* zone, const char* locale) {
        platform::DateFormatter::setDefaultTimeZoneForTesting(zone);
        platform::Locale::setCurrentIdentifier(locale);
    }
    ~ZoneAndLocale() {
        platform::DateFormatter::setDefaultTimeZoneForTesting("");
        platform::Locale::setCurrentIdentifier("");
    }
};

// A bundle of its own whose English table holds the texts of relative dates.
class SmartDates : public testing::Test {
protected:
    // The templates use %d, %ld and %@ placeholders, all of which formatWithArgument fills with
    // one argument (see FormatWithArgument below).
    void SetUp() override {
        bundle_.add("en.lproj/Localizable.strings",
                    "\"SMARTFORMAT_SECOND\" = \"a second ago\";\n"
                    "\"SMARTFORMAT_SECONDS\" = \"%d seconds ago\";\n"
                    "\"SMARTFORMAT_MINUTE\" = \"a minute ago\";\n"
                    "\"SMARTFORMAT_MINUTES\" = \"%d minutes ago\";\n"
                    "\"SMARTFORMAT_HOUR\" = \"an hour ago\";\n"
                    "\"SMARTFORMAT_HOURS\" = \"%ld hours ago\";\n"
                    "\"SMARTFORMAT_TODAY\" = \"Today, %@\";\n"
                    "\"SMARTFORMAT_TOMORROW\" = \"Tomorrow, %@\";\n");
    }

    TestBundle bundle_;
    // Members initialise in declaration order: the bundle first, then UTC and en_US, and only then
    // now_ (15:00 UTC). The optional from the parse is dereferenced, so that text must always
    // parse.
    ZoneAndLocale zone_{"UTC", "en_US"};
    const platform::Date now_ = *QVDateExtensions::dateWithRFC3339String("2011-03-25T15:00:00Z");
};

// Ages are whole seconds before now_. Under 2 seconds gives the singular, and counts are
// truncated: 3599 s gives 59 minutes, 7199 s gives an hour, and 21599 s, one second short of six
// hours, is the last relative text at 5 hours.
TEST_F(SmartDates, RelativeAgeUpToSixHours) {
    struct Case {
        long long age;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{0, "a second ago"},
                                           {1, "a second ago"},
                                           {2, "2 seconds ago"},
                                           {59, "59 seconds ago"},
                                           {60, "a minute ago"},
                                           {118, "a minute ago"},
                                           {119, "1 minutes ago"},
                                           {3599, "59 minutes ago"},
                                           {3600, "an hour ago"},
                                           {7199, "an hour ago"},
                                           {7200, "2 hours ago"},
                                           {21599, "5 hours ago"}}) {
        // Streaming the age labels a failing row, since the loop reports every case under one
        // test.
        EXPECT_EQ(QVDateExtensions::smartDateFormat(now_ - seconds(c.age), now_), c.text) << c.age;
    }
    // Fractions of a second count down to the whole second.
    EXPECT_EQ(QVDateExtensions::smartDateFormat(now_ - milliseconds(1999), now_), "a second ago");
}

// From six hours back, and for any time ahead, the text becomes a day word or a short numeric date
// plus the clock time in the default zone. With now_ at 15:00, six hours back is "Today, 9:00" and
// 20 hours ahead is "Tomorrow, 11:00". The prefix checks with rfind(…, 0) leave the rest of the
// time text open.
TEST_F(SmartDates, AbsoluteFormBeyondSixHoursAndInTheFuture) {
    const std::string sixHours = QVDateExtensions::smartDateFormat(now_ - hours(6), now_);
    EXPECT_EQ(sixHours.rfind("Today, 9:00", 0), 0u) << sixHours;
    const std::string tomorrow = QVDateExtensions::smartDateFormat(now_ + hours(20), now_);
    EXPECT_EQ(tomorrow.rfind("Tomorrow, 11:00", 0), 0u) << tomorrow;
    const std::string yesterday = QVDateExtensions::smartDateFormat(now_ - hours(24), now_);
    EXPECT_NE(yesterday.find("3/24/11"), std::string::npos) << yesterday;
    const std::string later = QVDateExtensions::smartDateFormat(now_ + hours(72), now_);
    EXPECT_NE(later.find("3/28/11"), std::string::npos) << later;
    const std::string soon = QVDateExtensions::smartDateFormat(now_ + seconds(30), now_);
    EXPECT_EQ(soon.rfind("Today, 3:00", 0), 0u) << soon;
    // Centuries apart, and fractions of a second on both sides.
    const platform::Date earliest = *QVDateExtensions::dateWithRFC3339String("1678-01-01T00:00:00Z");
    const std::string old = QVDateExtensions::smartDateFormat(
        earliest, *QVDateExtensions::dateWithRFC3339String("2262-01-01T00:00:00Z"));
    EXPECT_NE(old.find("1/1/78"), std::string::npos) << old;
    // The date is 1.95 s before now, which truncates to 1 s and gives the singular.
    EXPECT_EQ(QVDateExtensions::smartDateFormat(now_ - milliseconds(1900), now_ + milliseconds(50)),
              "a second ago");
    // Here the date lies 50 ms after now, which is in the future, so the absolute "Today" form is
    // used even though the gap is tiny.
    EXPECT_EQ(QVDateExtensions::smartDateFormat(now_ - milliseconds(50), now_ - milliseconds(100))
                  .rfind("Today", 0),
              0u);
}

// In UTC the 17:00 date shares a day with 23:30 and reads "Today". In Paris, now becomes 00:30 of
// the next day and the date stays on the previous one, so "Today" must disappear.
TEST_F(SmartDates, DaysFollowTheTimeZone) {
    // 23:30 UTC on the 24th is already the 25th in Paris, where 17:00 UTC was the day before.
    const platform::Date now = *QVDateExtensions::dateWithRFC3339String("2011-03-24T23:30:00Z");
    const platform::Date date = *QVDateExtensions::dateWithRFC3339String("2011-03-24T17:00:00Z");
    EXPECT_EQ(QVDateExtensions::smartDateFormat(date, now).rfind("Today", 0), 0u);
    // This guard lives until the end of the test, so the clock-change cases below also run in
    // Paris.
    ZoneAndLocale paris("Europe/Paris", "en_US");
    EXPECT_EQ(QVDateExtensions::smartDateFormat(date, now).find("Today"), std::string::npos);

    // Around the clock changes in Paris a day lasts 25 or 23 hours.
    struct Case {
        const char *now, *date, *text;
    };
    // Days are counted by local calendar date, not by 24-hour spans. At the autumn change, 04:00
    // UTC is 5:00 local on the same local day as 00:30 ("Today"), and a day later it is
    // "Tomorrow". At the spring change, 09:00 UTC is already 11:00 summer time on the next local
    // day.
    for (const Case& c : std::vector<Case>{
             {"2011-10-29T22:30:00Z", "2011-10-30T04:00:00Z", "Today, 5:00"},  // 00:30 on a 25-hour day
             {"2011-10-29T22:30:00Z", "2011-10-31T04:00:00Z", "Tomorrow, 5:00"},
             {"2011-03-26T22:30:00Z", "2011-03-27T09:00:00Z",
              "Tomorrow, 11:00"},  // 23:30 before a 23-hour day
         }) {
        const std::string text =
            QVDateExtensions::smartDateFormat(*QVDateExtensions::dateWithRFC3339String(c.date),
                                              *QVDateExtensions::dateWithRFC3339String(c.now));
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.now << " " << c.date << ": " << text;
    }
}

// Each kind of placeholder (%d, %ld, positional %1$@) takes the one argument, and %% becomes a
// single percent sign. Only the first placeholder is filled, and a second one turns into nothing
// ("%d and %d" gives "7 and "). A lone trailing % stays, and text without placeholders is
// unchanged.
TEST(QVStringExtensions, FormatWithArgument) {
    struct Case {
        std::string format, out;
    };
    for (const Case& c : std::vector<Case>{{"%d minutes", "7 minutes"},
                                           {"il y a %ld heures", "il y a 7 heures"},
                                           {"%1$@ today", "7 today"},
                                           {"100%% in %d", "100% in 7"},
                                           {"no placeholder", "no placeholder"},
                                           {"%d and %d", "7 and "},
                                           {"ends with %", "ends with %"}}) {
        EXPECT_EQ(QVStringExtensions::formatWithArgument(c.format, "7"), c.out) << c.format;
    }
}

// The zones and locales differ in offset, digits and calendar. Both the written text and the
// parsed instant must stay the same fixed UTC form with Western digits in every one of them.
TEST(QVDateExtensions, Rfc3339OfTheReferenceDateInEveryZoneAndLocale) {
    for (auto [zone, locale] :
         std::vector<std::pair<const char*, const char*>>{{"UTC", "en_US"},
                                                          {"Europe/Paris", "fr_FR"},
                                                          {"America/Los_Angeles", "ar_EG"},
                                                          {"Asia/Tokyo", "th_TH"}}) {
        ZoneAndLocale scope(zone, locale);
        EXPECT_EQ(QVDateExtensions::rfc3339String(kReferenceDate), "2001-01-01T00:00:00Z")
            << zone << " " << locale;
        EXPECT_EQ(QVDateExtensions::dateWithRFC3339String("2001-01-01T00:00:00Z"), kReferenceDate) << zone;
    }
}

// Only the full date-T-time-Z form parses, and it reads back to the same text. Empty text, words,
// a date alone, a space instead of T, impossible month or day numbers, and years outside the range
// a date holds all give an empty optional.
TEST(QVDateExtensions, Rfc3339ReadsOnlyItsOwnForm) {
    auto date = QVDateExtensions::dateWithRFC3339String("2011-03-25T09:00:00Z");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(QVDateExtensions::rfc3339String(*date), "2011-03-25T09:00:00Z");
    for (const char* text : {"", "yesterday", "2011-03-25", "2011-03-25 09:00:00", "2011-13-45T09:00:00Z",
                             "1600-01-01T00:00:00Z", "2262-04-12T00:00:00Z", "9999-12-31T23:59:59Z"})
        EXPECT_FALSE(QVDateExtensions::dateWithRFC3339String(text).has_value()) << text;
    // The far ends of what a date holds still read back.
    for (const char* text : {"1678-01-01T00:00:00Z", "2262-04-11T00:00:00Z"})
        EXPECT_EQ(QVDateExtensions::rfc3339String(*QVDateExtensions::dateWithRFC3339String(text)), text);
}

// The usual texts are read without the locale's parser: both readings must agree, at the edges of
// months, leap years and the day, and for days a month does not have (which the parser decides).
TEST(QVDateExtensions, Rfc3339ReadsAsTheLocaleParserDoes) {
    platform::DateFormatter parser;
    parser.setLocale(platform::Locale("en_US_POSIX"));
    parser.setTimeZone("GMT");
    parser.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'");
    // The optionals are compared whole, so for each text both must parse to the same instant or
    // both must refuse. This includes the edge texts with February 29 in a non-leap year, April
    // 31, hour 24, minute 60, second 60 and month 0.
    for (const char* text :
         {"2011-03-25T09:00:00Z", "2012-02-29T23:59:59Z", "2011-02-29T00:00:00Z", "2011-04-31T12:00:00Z",
          "2011-12-31T23:59:59Z", "2012-01-01T00:00:00Z", "1900-01-01T00:00:00Z", "2099-12-31T23:59:59Z",
          "2199-12-31T23:59:59Z", "2011-03-25T24:00:00Z", "2011-03-25T09:60:00Z", "2011-03-25T09:00:60Z",
          "2011-00-10T00:00:00Z"})
        EXPECT_EQ(QVDateExtensions::dateWithRFC3339String(text), parser.dateFromString(text)) << text;
}

// Encoding stores raw bytes under the key and decoding reads them back. A missing key quietly
// gives 0.0, while bytes of the wrong length also give 0.0 but log exactly one error line.
TEST(QVCoderExtensions, LongDoubleRoundTripsAndWrongLengthIsReported) {
    platform::Value::Dictionary coder;
    QVCoderExtensions::encodeLongDouble(coder, 1024.125, "result");
    ASSERT_TRUE(coder["result"].isData());
    // The stored form is 8 bytes. 1024.125 is 2^10 + 1/8, exact in binary, so exact equality after
    // the round trip is a fair test.
    EXPECT_EQ(coder["result"].bytes().size(), 8u);
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "result"), 1024.125);
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "missing"), 0.0);

    std::vector<std::string> lines;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    coder["result"] = platform::Value::data("abc", 3);
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "result"), 0.0);
    // The sink lambda holds a reference to lines, so it is cleared before lines goes out of scope
    // and before later code can log into it.
    platform::setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR: not decoding long double correctly"), std::string::npos);
}

// A range archives only its text, under "temporaryStorage". Decoding an empty dictionary gives a
// range whose text is an empty optional rather than an empty string.
TEST(QVRange, ArchivesItsText) {
    platform::Value::Dictionary coder;
    QVRange::rangeWithString(std::string("3 ft")).encodeWithCoder(coder);
    EXPECT_EQ(coder["temporaryStorage"], platform::Value("3 ft"));
    EXPECT_EQ(QVRange::initWithCoder(coder).temporaryStorage(), "3 ft");
    EXPECT_FALSE(QVRange::initWithCoder({}).temporaryStorage().has_value());
}

}  // namespace
