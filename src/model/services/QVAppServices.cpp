#include "model/services/QVAppServices.h"

#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVStringExtensions.h"
#include "platform/Bundle.h"
#include "platform/Folders.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NumberFormatter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <strings.h>

namespace {

constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr char16_t kNarrowNoBreakSpace = u'\u202F';

bool isNoBreakSpace(char16_t c) {
    return c == kNoBreakSpace || c == kNarrowNoBreakSpace;
}

// Where the locale groups with a no-break space, people type a plain space for it. Locale data
// uses the no-break space or, lately, the narrow one: where it groups with either, any of the three
// spaces groups.
bool isGroupingCharacter(char16_t c, char16_t grouping) {
    if (c == grouping) return true;
    return isNoBreakSpace(grouping) && (c == u' ' || isNoBreakSpace(c));
}

// The first UTF-16 unit of a separator the locale gives in UTF-8.
char16_t firstUnitOf(const std::string& separator) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(separator);
    return units.isEmpty() ? u'\0' : units.charAt(0);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Fraction digits of displayed numbers; a stored value outside what a decimal can show is brought in range.
int numberOfDigits() {
    std::int64_t digits = platform::UserDefaults::standardUserDefaults().integerForKey(kQVNumberOfDigitsKey);
    return static_cast<int>(std::clamp<std::int64_t>(digits, 0, 38));
}

// What the formatter writes beyond separators, read as the number parser expects it: the minus
// sign U+2212 as "-", digits of other scripts as ASCII digits, direction marks dropped.
std::string withPlainSignAndDigits(const std::string& text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString plain;
    for (int32_t i = 0; i < units.length();) {
        UChar32 c = units.char32At(i);
        i += U16_LENGTH(c);
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;
        if (c == 0x2212)
            plain.append(u'-');
        else if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            plain.append(static_cast<char16_t>(u'0' + u_charDigitValue(c)));
        else
            plain.append(c);
    }
    std::string out;
    plain.toUTF8String(out);
    return out;
}

bool isDigitAfterMapping(char16_t unit) {
    return QVAppServices::internalIsDigit(unit);
}

// The scan state of the normaliser: one number at most is open at a time.
class NumberScanner {
public:
    NumberScanner(std::u16string_view text, std::vector<QVReplacementSubstring>& out)
        : text_(text), out_(out) {}

    bool isOpen() const { return open_; }
    bool hasDecimalPart() const { return decimalSeen_; }

    void open(std::size_t at, std::u16string_view initial) {
        open_ = true;
        start_ = at;
        buffer_.assign(initial);
        decimalSeen_ = false;
    }
    void append(std::u16string_view units) { buffer_.append(units); }
    void markDecimalPart() { decimalSeen_ = true; }

    // Emits the open number, if any, ending before `at`.
    void close(std::size_t at) {
        if (!open_) return;
        QVTextRange range{start_, at - start_};
        QVReplacementSubstring record(std::u16string(text_.substr(range.location, range.length)), range);
        record.setMatchingString(buffer_);
        out_.push_back(std::move(record));
        open_ = false;
        decimalSeen_ = false;
    }

private:
    std::u16string_view text_;
    std::vector<QVReplacementSubstring>& out_;
    bool open_ = false;
    std::size_t start_ = 0;     // first unit of the open number
    bool decimalSeen_ = false;  // the open number has its decimal part
    std::u16string buffer_;     // the open number's locale-free spelling so far
};

// A number formatter of the decimal form with its digits, and the locale's decimal separator.
struct DecimalFormat {
    DecimalFormat(const platform::Locale& l, int d)
        : digits(d),
          formatter(platform::NumberFormatterStyle::Decimal, l),
          separator(QVStringExtensions::trailingZerosSeparatorForLocale(l)) {
        formatter.setMinimumFractionDigits(d);
        formatter.setMaximumFractionDigits(d);
    }
    int digits;
    platform::NumberFormatter formatter;
    std::optional<std::string> separator;
};

// What a thread keeps from one use to the next, in one thread-local object: the thread registers one
// clean-up for it all rather than one per piece. Building a formatter costs several times what formatting
// does: the last of each form is kept until the locale or the number of digits changes.
struct ThreadKept {
    MathEvaluator evaluator;
    std::optional<platform::NumberFormatter> scientific;
    std::optional<DecimalFormat> decimal;
    int smallestDigits = -1;  // of the bounds below which a number shows in scientific form
    platform::Decimal smallest, negativeSmallest;
    std::optional<std::pair<std::string, std::string>> country;  // of the last locale: identifier, country
};

thread_local ThreadKept threadKept;

}  // namespace

MathEvaluator& QVAppServices::mathEvaluator() {
    return threadKept.evaluator;
}

platform::Decimal QVAppServices::decimalNumberForString(std::string_view text) {
    return platform::Decimal::fromString(text, ".");
}

namespace {

const platform::Decimal& infinityThreshold() {
    // The largest value divided by 100, exactly: the same mantissa two powers of ten lower.
    static const platform::Decimal threshold = platform::Decimal::fromMantissa(
        platform::Decimal::maximum().mantissa(), platform::Decimal::maximum().exponent() - 2, false);
    return threshold;
}

}  // namespace

bool QVAppServices::isBeyondDisplayRange(const platform::Decimal& value) {
    if (value.isNaN()) return false;
    // A mantissa has at most 39 digits: a value whose exponent leaves it below the threshold's leading
    // digit is in range without a comparison (every answer checks each of its values).
    static const int inRangeUpTo = [] {
        // Digits counted by powers of ten (multiplying), not by dividing the 128-bit mantissa 39 times.
        const platform::DecimalMantissa m = infinityThreshold().mantissa();
        int digits = m != 0;
        for (platform::DecimalMantissa power = 10; digits < 39 && m >= power; power *= 10) ++digits;
        return infinityThreshold().exponent() + digits - 1 - 39;
    }();
    if (value.exponent() <= inRangeUpTo) return false;
    static const platform::Decimal negativeThreshold = infinityThreshold().negated();
    return value > infinityThreshold() || value < negativeThreshold;
}

namespace {

// Four fraction digits at most, then the thin-space exponent symbol, in the locale.
std::string scientificText(const platform::Decimal& value, const platform::Locale& locale) {
    // Each thread keeps its formatter until the locale changes, as for the decimal form.
    std::optional<platform::NumberFormatter>& formatter = threadKept.scientific;
    if (!formatter || !(formatter->locale() == locale)) {
        formatter.emplace(platform::NumberFormatterStyle::Scientific, locale);
        formatter->setMinimumIntegerDigits(1);  // one digit before the point, four after it
        formatter->setMinimumFractionDigits(4);
        formatter->setMaximumFractionDigits(4);
        formatter->setExponentSymbol(QVAppServices::kExponentSymbol);
    }
    std::string text = formatter->stringFromDecimal(value);

    const std::string_view symbol = QVAppServices::kExponentSymbol;
    std::size_t at = text.find(symbol);
    if (at == std::string::npos || text.find(symbol, at + symbol.size()) != std::string::npos) return text;
    std::string mantissa =
        QVStringExtensions::substringByRemovingTrailingZerosForLocale(text.substr(0, at), locale);
    return mantissa + text.substr(at);
}

}  // namespace

std::string QVAppServices::formattedStringForNumber(const platform::Decimal& value) {
    return formattedStringForNumber(value, currentNumberStyle());
}

QVAppServices::ResultKind QVAppServices::kindOfResult(double value, bool overflowed, bool underflowed) {
    if (std::isnan(value)) return ResultKind::NotANumber;
    if (std::isinf(value)) return overflowed ? ResultKind::TooLarge : ResultKind::Infinite;
    if (value == 0) return underflowed ? ResultKind::TooSmall : ResultKind::Number;
    const platform::Decimal number = platform::Decimal::fromDouble(value);
    if (number.isNaN() || isBeyondDisplayRange(number)) return ResultKind::TooLarge;
    if (number.isZero()) return ResultKind::TooSmall;
    // Below the decimal's smallest exponent its digits go one by one: a value left with fewer than the
    // scientific form's five would be shown as another number (6E-129 as "1 e -128").
    constexpr double kShownPrecision = 5e-5;
    if (std::abs(number.toDouble() - value) > kShownPrecision * std::abs(value)) return ResultKind::TooSmall;
    return ResultKind::Number;
}

std::string QVAppServices::formattedStringForResult(double value, bool overflowed, bool underflowed) {
    return formattedStringForResult(value, kindOfResult(value, overflowed, underflowed));
}

std::string QVAppServices::formattedStringForResult(double value, ResultKind kind) {
    switch (kind) {
        case ResultKind::NotANumber:
            return kNotANumberText;
        case ResultKind::Infinite:
            return value < 0 ? std::string("-") + kInfinityText : std::string(kInfinityText);
        case ResultKind::TooLarge:
            return platform::Bundle::mainBundle().localizedString("COMPUTATION_TOO_LARGE");
        case ResultKind::TooSmall:
            return platform::Bundle::mainBundle().localizedString("COMPUTATION_TOO_SMALL");
        case ResultKind::Number:
            break;
    }
    return formattedStringForNumber(platform::Decimal::fromDouble(value));
}

QVAppServices::NumberStyle QVAppServices::currentNumberStyle() {
    return {numberOfDigits(), platform::Locale::current()};
}

std::string QVAppServices::formattedStringForNumber(const platform::Decimal& value,
                                                    const NumberStyle& style) {
    using platform::Decimal;
    const int digits = style.digits;
    const platform::Locale& locale = style.locale;
    static const Decimal scientificAbove = Decimal::fromMantissa(1, 9, false);
    static const Decimal scientificBelow = Decimal::fromMantissa(1, 9, true);

    // A value below 10^(exponent + 39) with an exponent of -30 or less lies well within +-1E9.
    if (value.exponent() > -30) {
        if (value > infinityThreshold()) return kInfinityText;
        if (value > scientificAbove || value < scientificBelow) return scientificText(value, locale);
    }
    if (value.isZero()) return "0";
    // Below 10^-digits (and above its negative) a number shows in scientific form.
    ThreadKept& kept = threadKept;
    if (kept.smallestDigits != digits) {
        kept.smallest = Decimal::fromMantissa(1, -digits, false);
        kept.negativeSmallest = -kept.smallest;
        kept.smallestDigits = digits;
    }
    if (digits != 0 && value < kept.smallest && value > kept.negativeSmallest)
        return scientificText(value, locale);

    std::optional<DecimalFormat>& cached = kept.decimal;
    if (!cached || cached->digits != digits || !(cached->formatter.locale() == locale))
        cached.emplace(locale, digits);
    std::string text = cached->formatter.stringFromDecimal(value);
    if (!cached->separator) return text;
    return QVStringExtensions::substringByRemovingTrailingZerosAfter(text, *cached->separator);
}

platform::Decimal QVAppServices::decimalNumberForFormattedString(std::string_view text) {
    if (text == kInfinityText) return platform::Decimal::maximum();
    platform::Locale locale = platform::Locale::current();
    std::string plain(text);
    const std::string grouping = locale.groupingSeparator();
    replaceAll(plain, grouping, "");
    if (isNoBreakSpace(firstUnitOf(grouping))) {
        for (const char* space : {" ", "\u00A0", "\u202F"}) replaceAll(plain, space, "");
    }
    // The scientific form reads back as its value, not as its mantissa alone.
    replaceAll(plain, kExponentSymbol, "E");
    replaceAll(plain, locale.decimalSeparator(), ".");
    const std::string number = withPlainSignAndDigits(plain);
    return platform::Decimal::fromString(number, ".");
}

std::vector<QVReplacementSubstring> QVAppServices::normalizeNumbersFromString(std::u16string_view text) {
    platform::Locale locale = platform::Locale::current();
    return normalizeNumbersFromString(text, firstUnitOf(locale.groupingSeparator()),
                                      firstUnitOf(locale.decimalSeparator()));
}

bool QVAppServices::internalIsDigit(char16_t& unit) {
    static constexpr char16_t kZeros[] = {0x0660, 0x0966, 0x0A66, 0x0AE6, 0x0E50, 0x0F20, 0x1810};
    for (char16_t zero : kZeros) {
        if (unit >= zero && unit <= zero + 9) {
            unit = static_cast<char16_t>(u'0' + (unit - zero));
            break;
        }
    }
    return unit >= u'0' && unit <= u'9';
}

std::vector<QVReplacementSubstring> QVAppServices::normalizeNumbersFromString(std::u16string_view text,
                                                                              char16_t grouping,
                                                                              char16_t decimal) {
    std::vector<QVReplacementSubstring> records;
    NumberScanner scan(text, records);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool nextIsDigit = i + 1 < text.size() && isDigitAfterMapping(text[i + 1]);
        if (internalIsDigit(c)) {
            if (!scan.isOpen()) scan.open(i, u"");
            scan.append(std::u16string_view(&c, 1));
            continue;
        }
        if (c == decimal) {
            if (!nextIsDigit || scan.hasDecimalPart()) {
                scan.close(i);
            } else if (!scan.isOpen()) {
                scan.open(i, u"0.");
                scan.markDecimalPart();
            } else {
                scan.append(u".");
                scan.markDecimalPart();
            }
            continue;
        }
        if (isGroupingCharacter(c, grouping) && scan.isOpen() && !scan.hasDecimalPart() && nextIsDigit)
            continue;
        scan.close(i);
    }
    scan.close(text.size());
    return records;
}

int QVAppServices::hourFromAmPmFormat(int hour, const std::optional<std::string>& meridiem) {
    if (!meridiem) return hour;
    bool afternoon = strcasecmp(meridiem->c_str(), "pm") == 0 || strcasecmp(meridiem->c_str(), "p.m.") == 0;
    return hour % 12 + (afternoon ? 12 : 0);
}

std::string QVAppServices::languageIsoCode() {
    std::vector<std::string> languages = platform::preferredLanguages();
    if (!languages.empty() && strcasecmp(languages.front().c_str(), "fr") == 0) return "fr";
    return "en";
}

std::string QVAppServices::inputIsoCode() {
    return platform::Locale::current().identifier();
}

std::string QVAppServices::inputCountryCode() {
    // Asked for each British or US unit word: each thread keeps the country of the last locale.
    const platform::Locale locale = platform::Locale::current();
    std::optional<std::pair<std::string, std::string>>& last = threadKept.country;
    if (!last || last->first != locale.identifier()) last.emplace(locale.identifier(), locale.countryCode());
    return last->second;
}

bool QVAppServices::inputIsMetric() {
    return platform::Locale::current().usesMetricSystem();
}

std::filesystem::path QVAppServices::applicationSupportFolder() {
    return platform::Folders::applicationSupport();
}

std::filesystem::path QVAppServices::applicationDatabaseFolder() {
    return applicationSupportFolder() / "db";
}

std::filesystem::path QVAppServices::applicationUserLibraryFolder() {
    return platform::Folders::applicationSupport();
}

std::optional<platform::Value> QVAppServices::dictionaryFromPListInResource(const std::string& name) {
    std::optional<std::filesystem::path> path = platform::Bundle::mainBundle().pathForResource(name, "plist");
    if (!path) return std::nullopt;
    return platform::readPropertyListFile(*path);
}

std::optional<platform::Value> QVAppServices::dictionaryFromPListInSupportFolder(const std::string& name) {
    return platform::readPropertyListFile(applicationSupportFolder() / (name + ".plist"));
}
