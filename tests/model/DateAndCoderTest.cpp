/*
 * Checks that RFC 3339 text of dates reads and writes the same in any time zone and locale. It
 * checks that only full UTC timestamps are accepted, that long doubles go into a coder as eight
 * bytes and come back, and that a range keeps its text in an archive. ZoneAndLocale sets TZ and
 * the locale for one loop turn and puts both back.
 */
#include "model/QVCoderExtensions.h"
#include "model/QVDateExtensions.h"
#include "model/QVRange.h"
#include "platform/Locale.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

const platform::Date kReferenceDate = system_clock::time_point(seconds(978307200));  // 2001-01-01T00:00:00Z

// Scoped override of the process time zone and the test locale; the destructor returns TZ to its
// old value, or removes it when it was unset, so later tests see the zone they started with.
class ZoneAndLocale {
public:
    ZoneAndLocale(const char* zone, const char* locale) {
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        if (old) oldZone_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ; without it, local-time conversions would keep the
        // previous zone.
        tzset();
        platform::Locale::setCurrentIdentifierForTesting(locale);
    }
    ~ZoneAndLocale() {
        if (hadZone_)
            setenv("TZ", oldZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        platform::Locale::setCurrentIdentifierForTesting("");
    }

private:
    bool hadZone_;
    std::string oldZone_;
};

TEST(QVDateExtensions, Rfc3339OfTheReferenceDateInEveryZoneAndLocale) {
    // Zones on both sides of UTC and locales whose own number and calendar forms differ; the text
    // must be identical for each pair.
    for (auto [zone, locale] : std::vector<std::pair<const char*, const char*>>{
             {"UTC", "en_US"}, {"Europe/Paris", "fr_FR"}, {"America/Los_Angeles", "ar_EG"}, {"Asia/Tokyo", "th_TH"}}) {
        ZoneAndLocale scope(zone, locale);
        EXPECT_EQ(QVDateExtensions::rfc3339String(kReferenceDate), "2001-01-01T00:00:00Z") << zone << " " << locale;
        EXPECT_EQ(QVDateExtensions::dateWithRFC3339String("2001-01-01T00:00:00Z"), kReferenceDate) << zone;
    }
}

TEST(QVDateExtensions, Rfc3339ReadsOnlyItsOwnForm) {
    auto date = QVDateExtensions::dateWithRFC3339String("2011-03-25T09:00:00Z");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(QVDateExtensions::rfc3339String(*date), "2011-03-25T09:00:00Z");
    // Empty text, a word, a date alone, a space instead of T, and an impossible month and day are
    // each refused.
    for (const char* text : {"", "yesterday", "2011-03-25", "2011-03-25 09:00:00", "2011-13-45T09:00:00Z"})
        EXPECT_FALSE(QVDateExtensions::dateWithRFC3339String(text).has_value()) << text;
}

TEST(QVCoderExtensions, LongDoubleRoundTripsAndWrongLengthIsReported) {
    platform::Value::Dictionary coder;
    QVCoderExtensions::encodeLongDouble(coder, 1024.125, "result");
    ASSERT_TRUE(coder["result"].isData());
    // The value is stored as eight bytes of data, and 1024.125, exactly representable, comes back
    // equal.
    EXPECT_EQ(coder["result"].bytes().size(), 8u);
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "result"), 1024.125);
    // A missing key decodes to 0.0 without failing.
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "missing"), 0.0);

    std::vector<std::string> lines;
    // The sink collects log lines so the single error from the wrong-length read can be checked;
    // it is reset before the asserts so an early return cannot leave it installed.
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    // Three bytes instead of eight: the decode returns 0.0 and logs exactly once.
    coder["result"] = platform::Value::data("abc", 3);
    EXPECT_EQ(QVCoderExtensions::decodeLongDoubleForKey(coder, "result"), 0.0);
    platform::setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR: not decoding long double correctly"), std::string::npos);
}

TEST(QVRange, ArchivesItsText) {
    platform::Value::Dictionary coder;
    QVRange::rangeWithString(std::string("3 ft")).encodeWithCoder(coder);
    EXPECT_EQ(coder["temporaryStorage"], platform::Value("3 ft"));
    EXPECT_EQ(QVRange::initWithCoder(coder).temporaryStorage(), "3 ft");
    // An empty coder gives a range with no text at all, not an empty string.
    EXPECT_FALSE(QVRange::initWithCoder({}).temporaryStorage().has_value());
}

}  // namespace
