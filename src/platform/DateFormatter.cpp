/*
 * Builds an ICU date format from the formatter's locale, zone, styles and pattern whenever one of
 * them changes, and uses it to turn instants into text and back. The parse is guarded against
 * input ICU cannot take and results a Date cannot hold. A date goes into ICU as milliseconds since
 * the epoch in a double and comes back the same way. The RFC 3339 reader and writer work by hand
 * with std::chrono, and calendarDay uses an ICU Gregorian calendar in the chosen zone. An empty
 * zone name resolves through a test override shared under a mutex, then ICU's default.
 */
#include "platform/DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <mutex>

namespace platform {

struct DateFormatter::Formatter {
    std::unique_ptr<icu::DateFormat> format;  // null with no styles and no pattern, or when ICU failed
};

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

UDate toUDate(Date date) {
    // Milliseconds in a double, ICU's UDate; parts below a millisecond stay on as a fraction.
    return std::chrono::duration_cast<Milliseconds>(date.time_since_epoch()).count();
}

Date fromUDate(UDate value) {
    // Cast back to the Date's own tick; dateFromString checks the range with isRepresentable
    // before calling this.
    return Date(std::chrono::duration_cast<Date::duration>(Milliseconds(value)));
}

// A Date counts nanoseconds in 64 bits (about 1678 to 2262): an instant beyond that range would wrap
// round to another date, so it is refused. A second of margin keeps the conversions clear of the edges.
constexpr std::chrono::seconds kRangeMargin{1};

// ICU reads a fraction-of-second field by dividing by ten to the power of its digit count, which no
// integer holds past 34 digits: the process dies of an arithmetic exception. Its lenient parse takes
// digits of any script, and other separators than the pattern's, so any run of digits longer than a
// field can mean is refused before ICU sees it.
constexpr int32_t kMaximumDigitRun = 18;

bool hasOverlongDigitRun(const icu::UnicodeString& text) {
    int32_t run = 0;
    // Walks code points rather than UTF-16 units, so a surrogate pair counts once. Any non-digit
    // resets the run. Example: nineteen digits in a row give true, while eighteen followed by a
    // letter do not.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        run = u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? run + 1 : 0;
        if (run > kMaximumDigitRun) return true;
    }
    return false;
}

bool isRepresentable(std::chrono::sys_seconds instant) {
    using namespace std::chrono;
    // Both bounds are whole seconds, one second inside the ends of Date, so a fraction below a
    // second added afterwards still fits.
    return instant > floor<seconds>(Date::min()) + kRangeMargin &&
           instant < floor<seconds>(Date::max()) - kRangeMargin;
}

bool isRepresentable(UDate value) {
    // The same upper bound in milliseconds; its negation serves as the lower bound.
    const double limit =
        Milliseconds(std::chrono::floor<std::chrono::seconds>(Date::max()).time_since_epoch() - kRangeMargin)
            .count();
    return value > -limit && value < limit;
}

icu::DateFormat::EStyle icuStyle(DateFormatterStyle style) {
    switch (style) {
        case DateFormatterStyle::None:
            return icu::DateFormat::kNone;
        case DateFormatterStyle::Short:
            return icu::DateFormat::kShort;
        case DateFormatterStyle::Medium:
            return icu::DateFormat::kMedium;
        case DateFormatterStyle::Long:
            return icu::DateFormat::kLong;
        case DateFormatterStyle::Full:
            return icu::DateFormat::kFull;
    }
    // Reached only with a value outside the enum.
    return icu::DateFormat::kNone;
}

std::mutex& defaultZoneMutex() {
    static std::mutex m;
    return m;
}

std::string& defaultZoneOverride() {
    static std::string zone;
    return zone;
}

std::unique_ptr<icu::TimeZone> makeZone(std::string zone) {
    if (zone.empty()) {
        std::lock_guard<std::mutex> lock(defaultZoneMutex());
        // Copied under the lock, since setDefaultTimeZoneForTesting may change it from another
        // thread.
        zone = defaultZoneOverride();
    }
    if (zone.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
}

}  // namespace

void DateFormatter::setDefaultTimeZoneForTesting(std::string zone) {
    std::lock_guard<std::mutex> lock(defaultZoneMutex());
    defaultZoneOverride() = std::move(zone);
}

// A fresh formatter has no ICU format, because both styles start as None and there is no pattern,
// so it formats to "" until a setter runs.
DateFormatter::DateFormatter() : locale_(Locale::current()), formatter_(std::make_unique<Formatter>()) {}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setLocale(Locale locale) {
    locale_ = std::move(locale);
    rebuild();
}

void DateFormatter::setTimeZone(std::string zone) {
    timeZone_ = std::move(zone);
    rebuild();
}

void DateFormatter::setDateStyle(DateFormatterStyle style) {
    dateStyle_ = style;
    rebuild();
}

void DateFormatter::setTimeStyle(DateFormatterStyle style) {
    timeStyle_ = style;
    rebuild();
}

void DateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    rebuild();
}

void DateFormatter::rebuild() {
    // formatter_ is null after this object was moved from; recreating it makes a moved-from
    // formatter usable again.
    if (!formatter_) formatter_ = std::make_unique<Formatter>();
    // The old format goes first, so a failure below leaves no format rather than a stale one.
    formatter_->format.reset();
    const icu::Locale locale(locale_.identifier().c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    // A pattern wins over the styles; with no pattern and both styles None, no format is built.
    if (!pattern_.empty()) {
        format =
            std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), locale, status);
    } else if (dateStyle_ != DateFormatterStyle::None || timeStyle_ != DateFormatterStyle::None) {
        format.reset(
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
    }
    // createDateTimeInstance reports failure only by returning null, while the pattern constructor
    // reports through status.
    if (!format || U_FAILURE(status)) return;
    // The format takes ownership of the zone.
    format->adoptTimeZone(makeZone(timeZone_).release());
    // Strict parsing refuses out-of-range fields such as month 13 instead of rolling them over.
    format->setLenient(false);
    formatter_->format = std::move(format);
}

std::string DateFormatter::stringFromDate(Date date) const {
    if (!formatter_ || !formatter_->format) return "";
    icu::UnicodeString out;
    formatter_->format->format(toUDate(date), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    if (!formatter_ || !formatter_->format) return std::nullopt;
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Checked before ICU sees the text; see kMaximumDigitRun.
    if (hasOverlongDigitRun(input)) return std::nullopt;
    icu::ParsePosition position(0);
    const UDate value = formatter_->format->parse(input, position);
    // The parse must consume the whole input: with pattern yyyy-MM-dd, "2011-03-04x" stops before
    // the x and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // Refuses instants ICU can hold but a Date cannot, before the conversion.
    if (!isRepresentable(value)) return std::nullopt;
    return fromUDate(value);
}

std::string rfc3339String(Date date) {
    using namespace std::chrono;
    // Flooring drops any fraction toward the past, also before 1970: 1969-12-31T23:59:59.5Z prints
    // as 23:59:59Z.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd(day);
    // From 0 to 86399 seconds into the day, split into hours, minutes and seconds.
    const hh_mm_ss<std::chrono::seconds> time(seconds - day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return buffer;
}

std::optional<Date> dateWithRFC3339String(std::string_view text) {
    using namespace std::chrono;
    std::size_t i = 0;
    // Reads exactly `count` digits.
    auto number = [&](int count, int& value) {
        value = 0;
        for (int k = 0; k < count; ++k, ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    // Matches one character, a or, when given, b; the second form lets 'T' and 'Z' be lowercase.
    auto literal = [&](char a, char b = 0) {
        if (i < text.size() && (text[i] == a || (b && text[i] == b))) {
            ++i;
            return true;
        }
        return false;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!(number(4, y) && literal('-') && number(2, mo) && literal('-') && number(2, d) &&
          literal('T', 't') && number(2, h) && literal(':') && number(2, mi) && literal(':') && number(2, s)))
        return std::nullopt;
    nanoseconds fraction{0};
    if (literal('.')) {
        const std::size_t start = i;
        // The first fraction digit counts tenths, 10^8 nanoseconds; after nine digits scale
        // reaches zero, so further digits are read but add nothing. Example: ".25" gives 250000000
        // ns.
        long long scale = 100000000;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            fraction += nanoseconds((text[i] - '0') * scale);
            scale /= 10;
            ++i;
        }
        // A dot needs at least one digit after it.
        if (i == start) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (!literal('Z', 'z')) {
        if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return std::nullopt;
        const int sign = text[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        // The offset must be hh:mm, with hours up to 23 and minutes up to 59.
        if (!(number(2, oh) && literal(':') && number(2, om)) || oh > 23 || om > 59) return std::nullopt;
        // Example: "+01:30" is 90 minutes, subtracted below, so 13:30:00+01:30 is 12:00:00Z.
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (i != text.size()) return std::nullopt;
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // A leap second (:60) is read as the first second of the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // Example: 23:59:60Z is 86400 seconds into the day, which is the next day's midnight.
    const sys_seconds instant = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
    if (!isRepresentable(instant)) return std::nullopt;
    // The fraction is added only after the range check; the one-second margin keeps the sum inside
    // Date.
    return time_point_cast<Date::duration>(instant) + duration_cast<Date::duration>(fraction);
}

CalendarDay calendarDay(Date date, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone; an empty name gives the same default a formatter
    // uses.
    icu::GregorianCalendar calendar(makeZone(std::string(timeZone)).release(), status);
    calendar.setTime(toUDate(date), status);
    CalendarDay day;
    // The extended year counts on through zero and below for years before 1, instead of restarting
    // by era.
    day.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    // ICU months are zero-based.
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    return day;
}

}  // namespace platform
