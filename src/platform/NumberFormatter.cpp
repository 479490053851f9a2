#include "platform/NumberFormatter.h"

#include "platform/KnownNumberSymbols.h"
#include "platform/Text.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace platform {

namespace {

// What a plain decimal format writes, for writing it without ICU: ASCII digits, no prefix or suffix but
// a minus, halves rounded to even, grouped from the right. ICU's own formatting costs several times
// the rest of an answer's text.
struct PlainLayout {
    std::string minus;             // the negative prefix
    std::string decimalSeparator;  // between the whole part and the fraction
    std::string groupingSeparator;
    int minimumFraction = 0, maximumFraction = 0;
    int primaryGroup = 0;     // digits in the rightmost group; 0: no grouping
    int secondaryGroup = 0;   // digits in each further group
    int minimumGrouping = 1;  // whole digits beyond the first group before any grouping shows
};

}  // namespace

struct NumberFormatter::Formatter {
    std::mutex mutex;  // formatting threads build it once
    bool stale = true;
    // Null when ICU could not make one, or until a number needs it where the layout is known without
    // ICU (`icuPending`).
    std::shared_ptr<const icu::DecimalFormat> format;
    bool icuPending = false;
    std::shared_ptr<const PlainLayout> plain;  // null when ICU formats every number
};

namespace {

// The exact value as ICU's decimal-number text: "-12345E-2".
std::string decimalText(const Decimal& number) {
    if (number.isNaN()) return "NaN";
    if (number.isZero()) return "0";
    std::string text;
    if (number.isNegative()) text.push_back('-');
    text.append(Decimal::fromMantissa(number.mantissa(), 0, false).toString());
    text.push_back('E');
    text.append(std::to_string(number.exponent()));
    return text;
}

// The decimal digits of a mantissa, written to end where `end` points; answers where they start.
char* mantissaDigits(DecimalMantissa mantissa, char* end) {
    constexpr std::uint64_t kTen19 = 10000000000000000000ull;
    char* at = end;
    do {
        std::uint64_t part = static_cast<std::uint64_t>(mantissa % kTen19);
        mantissa /= kTen19;
        for (int i = 0; i < 19 && (part != 0 || mantissa != 0); ++i, part /= 10)
            *--at = static_cast<char>('0' + part % 10);
    } while (mantissa != 0);
    if (at == end) *--at = '0';
    return at;
}

// The number as the layout writes it; nothing for what is left to ICU (not-a-number, a negative number
// that rounds to zero). The whole and fraction digits are worked on in one buffer on the stack, with a
// place before them for a carry: every answer writes a few numbers.
std::optional<std::string> plainText(const PlainLayout& layout, const Decimal& number) {
    if (number.isNaN()) return std::nullopt;
    // At most 39 digits and 127 zeros of a whole number, or 128 fraction digits after a zero; then at
    // most maximumFraction digits.
    constexpr int kRoom = 200 + 512;
    if (layout.maximumFraction > 512) return std::nullopt;
    char buffer[kRoom];
    char digits[48];
    const char* first = mantissaDigits(number.mantissa(), digits + sizeof digits);
    const int length = static_cast<int>(digits + sizeof digits - first);
    const int exponent = number.mantissa() == 0 ? 0 : number.exponent();
    int start = 1;  // buffer[0] takes a carry out of the first digit
    int end = start;
    std::memcpy(buffer + start, first, static_cast<std::size_t>(length));
    end += length;
    // digits x 10^exponent, as whole digits [start, point) and fraction digits [point, end).
    int point = 0;
    if (exponent >= 0) {
        std::memset(buffer + end, '0', static_cast<std::size_t>(exponent));
        end += exponent;
        point = end;
    } else {
        const int count = -exponent;
        if (length <= count) {
            const int pad = count - length + 1;
            std::memmove(buffer + start + pad, buffer + start, static_cast<std::size_t>(length));
            std::memset(buffer + start, '0', static_cast<std::size_t>(pad));
            end += pad;
        }
        point = end - count;
    }
    if (end - point > layout.maximumFraction) {
        const int kept = point + layout.maximumFraction;
        const char next = buffer[kept];
        bool rest = false;
        for (int i = kept + 1; i < end && !rest; ++i) rest = buffer[i] != '0';
        end = kept;
        // The last kept digit, of the fraction or (none kept) of the whole part.
        const bool odd = (buffer[end - 1] - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (rest || odd))) {
            // Carry from the last kept digit into the whole part.
            int i = end;
            while (i > start && buffer[i - 1] == '9') buffer[--i] = '0';
            if (i == start)
                buffer[--start] = '1';
            else
                ++buffer[i - 1];
        }
    }
    while (end - point > layout.minimumFraction && end > point && buffer[end - 1] == '0') --end;
    if (end - point < layout.minimumFraction) {
        const int pad = layout.minimumFraction - (end - point);
        std::memset(buffer + end, '0', static_cast<std::size_t>(pad));
        end += pad;
    }
    int lead = start;
    while (lead < point && buffer[lead] == '0') ++lead;
    const std::string_view whole =
        lead == point ? std::string_view("0") : std::string_view(buffer + lead, point - lead);
    const std::string_view fraction(buffer + point, static_cast<std::size_t>(end - point));
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string_view::npos;
    if (number.isNegative() && number.mantissa() != 0 && zero) return std::nullopt;

    std::string text;
    const int count = static_cast<int>(whole.size());
    text.reserve(layout.minus.size() + whole.size() + fraction.size() + layout.decimalSeparator.size() +
                 (layout.primaryGroup > 0
                      ? (whole.size() / layout.primaryGroup + 1) * layout.groupingSeparator.size()
                      : 0));
    if (number.isNegative() && !zero) text = layout.minus;
    if (layout.primaryGroup > 0 && count >= layout.primaryGroup + layout.minimumGrouping) {
        // Where each group starts, from the left.
        int firstGroup = (count - layout.primaryGroup) % layout.secondaryGroup;
        if (firstGroup == 0) firstGroup = layout.secondaryGroup;
        text.append(whole, 0, static_cast<size_t>(firstGroup));
        for (int at = firstGroup; at < count;) {
            const int size = at < count - layout.primaryGroup ? layout.secondaryGroup : layout.primaryGroup;
            text += layout.groupingSeparator;
            text.append(whole, static_cast<size_t>(at), static_cast<size_t>(size));
            at += size;
        }
    } else {
        text += whole;
    }
    if (!fraction.empty()) text.append(layout.decimalSeparator).append(fraction);
    return text;
}

std::string icuText(const icu::DecimalFormat& format, const Decimal& number) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    const std::string text = decimalText(number);
    format.format(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), out, nullptr, status);
    if (U_FAILURE(status)) return number.toString();
    return utf8FromUtf16(out);
}

// The layout of a decimal format that writes as PlainLayout does; nothing for any other (a locale's own
// digits, affixes, padding, significant digits, rounding other than halves to even ...). The grouping
// rules are confirmed on a few numbers against ICU itself.
std::shared_ptr<const PlainLayout> plainLayoutOf(const icu::DecimalFormat& format) {
    if (format.isScientificNotation() || format.getMultiplier() != 1 || format.getMultiplierScale() != 0 ||
        format.getRoundingIncrement() != 0.0 ||
        format.getRoundingMode() != icu::DecimalFormat::kRoundHalfEven || format.areSignificantDigitsUsed() ||
        format.getFormatWidth() > 0 || format.isDecimalSeparatorAlwaysShown() ||
        format.getMinimumIntegerDigits() != 1 || format.getMaximumIntegerDigits() < 309 ||
        format.getMaximumFractionDigits() > 100)
        return nullptr;
    const icu::DecimalFormatSymbols* symbols = format.getDecimalFormatSymbols();
    if (symbols == nullptr) return nullptr;
    using Symbol = icu::DecimalFormatSymbols::ENumberFormatSymbol;
    static constexpr Symbol kDigits[] = {
        icu::DecimalFormatSymbols::kZeroDigitSymbol,  icu::DecimalFormatSymbols::kOneDigitSymbol,
        icu::DecimalFormatSymbols::kTwoDigitSymbol,   icu::DecimalFormatSymbols::kThreeDigitSymbol,
        icu::DecimalFormatSymbols::kFourDigitSymbol,  icu::DecimalFormatSymbols::kFiveDigitSymbol,
        icu::DecimalFormatSymbols::kSixDigitSymbol,   icu::DecimalFormatSymbols::kSevenDigitSymbol,
        icu::DecimalFormatSymbols::kEightDigitSymbol, icu::DecimalFormatSymbols::kNineDigitSymbol};
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        if (symbols->getConstSymbol(kDigits[digit - u'0']) != icu::UnicodeString(digit)) return nullptr;
    }
    auto layout = std::make_shared<PlainLayout>();
    layout->decimalSeparator =
        utf8FromUtf16(symbols->getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    layout->groupingSeparator =
        utf8FromUtf16(symbols->getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    layout->minimumFraction = format.getMinimumFractionDigits();
    layout->maximumFraction = format.getMaximumFractionDigits();
    if (layout->decimalSeparator.empty() || layout->minimumFraction < 0 ||
        layout->minimumFraction > layout->maximumFraction)
        return nullptr;
    if (format.isGroupingUsed() && format.getGroupingSize() > 0) {
        if (layout->groupingSeparator.empty()) return nullptr;
        layout->primaryGroup = format.getGroupingSize();
        layout->secondaryGroup =
            format.getSecondaryGroupingSize() > 0 ? format.getSecondaryGroupingSize() : layout->primaryGroup;
        layout->minimumGrouping = std::max(1, format.getMinimumGroupingDigits());
    }
    // Affixes show in what ICU writes (asking ICU for them costs more than formatting): a positive number
    // reads as written here, and a negative one as the same behind a prefix, the minus taken from it.
    // Four whole digits show the least grouping, seven the further groups.
    const Decimal negative = Decimal::fromString("-1234.675"), positive = Decimal::fromString("1234567.5");
    const std::string written = icuText(format, negative);
    const auto magnitude = plainText(*layout, negative.negated());
    if (!magnitude || written.size() <= magnitude->size() || !written.ends_with(*magnitude)) return nullptr;
    layout->minus = written.substr(0, written.size() - magnitude->size());
    if (plainText(*layout, positive) != icuText(format, positive)) return nullptr;
    return layout;
}

}  // namespace

NumberFormatter::NumberFormatter(NumberFormatterStyle style, Locale locale)
    : style_(style), locale_(std::move(locale)), formatter_(std::make_unique<Formatter>()) {
    rebuild();
}

NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

void NumberFormatter::setLocale(Locale locale) {
    locale_ = std::move(locale);
    rebuild();
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
    settings_.minimumFractionDigits = digits;
    rebuild();
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    settings_.maximumFractionDigits = digits;
    rebuild();
}

void NumberFormatter::setMinimumIntegerDigits(int digits) {
    settings_.minimumIntegerDigits = digits;
    rebuild();
}

void NumberFormatter::setUsesGroupingSeparator(bool uses) {
    settings_.usesGrouping = uses ? 1 : 0;
    rebuild();
}

void NumberFormatter::setExponentSymbol(std::string symbol) {
    settings_.exponentSymbol = std::move(symbol);
    rebuild();
}

void NumberFormatter::rebuild() {
    if (!formatter_) formatter_ = std::make_unique<Formatter>();
    formatter_->stale = true;
}

namespace {

// Formatters made for one style, locale and settings, shared: ICU formats from several threads through
// const calls, and making one costs far more than formatting (a converter answer formats a few numbers).
struct SharedFormats {
    std::mutex mutex;
    std::map<std::string,
             std::pair<std::shared_ptr<const icu::DecimalFormat>, std::shared_ptr<const PlainLayout>>>
        made;
};

SharedFormats& sharedFormats() {
    static SharedFormats formats;
    return formats;
}

std::atomic<bool>& plainEnabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

}  // namespace

namespace detail {

const KnownNumberSymbols* knownNumberSymbols(std::string_view identifier) {
    if (!plainEnabled().load()) return nullptr;
    for (const KnownNumberSymbols& known : kKnownNumberSymbols) {
        if (known.identifier == identifier) return &known;
    }
    return nullptr;
}

}  // namespace detail

const NumberFormatter::Formatter* NumberFormatter::built() const {
    if (!formatter_) return nullptr;
    std::lock_guard<std::mutex> lock(formatter_->mutex);
    if (!formatter_->stale) return formatter_.get();
    formatter_->stale = false;
    // Where the locale's symbols are known the layout is made at once, for less than the key below costs;
    // the ICU format waits until a number needs it.
    if (setKnownPlainLayout(*formatter_)) {
        formatter_->format = nullptr;
        formatter_->icuPending = true;
        return formatter_.get();
    }
    const std::string key = std::to_string(static_cast<int>(style_)) + " " + locale_.numbersIdentifier() +
                            " " + std::to_string(settings_.minimumFractionDigits) + " " +
                            std::to_string(settings_.maximumFractionDigits) + " " +
                            std::to_string(settings_.minimumIntegerDigits) + " " +
                            std::to_string(settings_.usesGrouping) + " " + settings_.exponentSymbol;
    SharedFormats& shared = sharedFormats();
    {
        std::lock_guard<std::mutex> sharedLock(shared.mutex);
        if (auto found = shared.made.find(key); found != shared.made.end()) {
            // Only made formats are shared: a known layout is made above, for each formatter.
            std::tie(formatter_->format, formatter_->plain) = found->second;
            formatter_->icuPending = false;
            return formatter_.get();
        }
    }
    makeIcuFormat(*formatter_);
    formatter_->plain = formatter_->format && style_ == NumberFormatterStyle::Decimal &&
                                settings_.exponentSymbol.empty() && plainEnabled().load()
                            ? plainLayoutOf(*formatter_->format)
                            : nullptr;
    std::lock_guard<std::mutex> sharedLock(shared.mutex);
    if (shared.made.size() >= 64)
        shared.made.clear();  // settings seldom vary: a bound, not an eviction policy
    if (formatter_->format) shared.made.emplace(key, std::pair(formatter_->format, formatter_->plain));
    return formatter_.get();
}

bool NumberFormatter::setKnownPlainLayout(Formatter& formatter) const {
    if (style_ != NumberFormatterStyle::Decimal || !settings_.exponentSymbol.empty()) return false;
    const detail::KnownNumberSymbols* known = detail::knownNumberSymbols(locale_.numbersIdentifier());
    if (known == nullptr) return false;
    const Settings& s = settings_;
    if (s.minimumIntegerDigits >= 0 && s.minimumIntegerDigits != 1) return false;
    if (s.maximumFractionDigits > 100 || s.minimumFractionDigits > 100) return false;
    auto layout = std::make_shared<PlainLayout>();
    layout->minus = known->minus;
    layout->decimalSeparator = known->decimalSeparator;
    layout->groupingSeparator = known->groupingSeparator;
    // As ICU takes them: the maximum first, then a larger minimum raises it.
    layout->maximumFraction =
        s.maximumFractionDigits >= 0 ? s.maximumFractionDigits : known->defaultMaximumFraction;
    layout->minimumFraction = s.minimumFractionDigits >= 0 ? s.minimumFractionDigits : 0;
    layout->maximumFraction = std::max(layout->maximumFraction, layout->minimumFraction);
    if (s.usesGrouping != 0) {
        layout->primaryGroup = layout->secondaryGroup = known->groupingSize;
        layout->minimumGrouping = 1;
    }
    formatter.plain = std::move(layout);
    return true;
}

void NumberFormatter::makeIcuFormat(Formatter& formatter) const {
    formatter.format = [&]() -> std::shared_ptr<const icu::DecimalFormat> {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(locale_.numbersIdentifier().c_str());
        std::unique_ptr<icu::NumberFormat> made(
            style_ == NumberFormatterStyle::Scientific
                ? icu::NumberFormat::createScientificInstance(locale, status)
                : icu::NumberFormat::createInstance(locale, status));
        auto* format = dynamic_cast<icu::DecimalFormat*>(made.get());
        if (U_FAILURE(status) || format == nullptr) return nullptr;
        std::shared_ptr<icu::DecimalFormat> owned(format);
        made.release();
        // Some locales' scientific patterns are not scientific ("#" in Lao and Sinhala) or wrap the
        // number in literal brackets (Hindi, Marathi ...): the scientific style is one digit and an
        // exponent in every locale, with the locale's own digits, separator and signs.
        if (style_ == NumberFormatterStyle::Scientific) {
            format->applyPattern(u"#E0", status);
            if (U_FAILURE(status)) return nullptr;
        }
        // Maximum first: ICU raises the maximum to a larger minimum, not the other way round.
        if (settings_.maximumFractionDigits >= 0)
            format->setMaximumFractionDigits(settings_.maximumFractionDigits);
        if (settings_.minimumFractionDigits >= 0)
            format->setMinimumFractionDigits(settings_.minimumFractionDigits);
        if (settings_.minimumIntegerDigits >= 0)
            format->setMinimumIntegerDigits(settings_.minimumIntegerDigits);
        if (settings_.usesGrouping >= 0) format->setGroupingUsed(settings_.usesGrouping == 1);
        if (!settings_.exponentSymbol.empty()) {
            icu::DecimalFormatSymbols symbols(*format->getDecimalFormatSymbols());
            symbols.setSymbol(icu::DecimalFormatSymbols::kExponentialSymbol,
                              icu::UnicodeString::fromUTF8(settings_.exponentSymbol));
            format->setDecimalFormatSymbols(symbols);
        }
        return owned;
    }();
}

const NumberFormatter::Formatter* NumberFormatter::withIcu(const Formatter* built) const {
    if (built == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(formatter_->mutex);
    if (formatter_->icuPending) {
        formatter_->icuPending = false;
        makeIcuFormat(*formatter_);
    }
    return formatter_.get();
}

std::string NumberFormatter::stringFromDecimal(const Decimal& number) const {
    const Formatter* built = this->built();
    if (built != nullptr && built->plain) {
        if (auto text = plainText(*built->plain, number)) return std::move(*text);
    }
    built = withIcu(built);
    const icu::DecimalFormat* format = built != nullptr ? built->format.get() : nullptr;
    if (format == nullptr) return number.toString();
    return icuText(*format, number);
}

void NumberFormatter::setPlainFormattingForTesting(bool enabled) {
    plainEnabled().store(enabled);
    std::lock_guard<std::mutex> sharedLock(sharedFormats().mutex);
    sharedFormats().made.clear();
}

std::string NumberFormatter::stringFromDouble(double number) const {
    const Formatter* built = this->built();
    // As a Decimal of the double's shortest digits, where that holds it: the digits the ICU formatter
    // starts from too. A value out of the Decimal's range, or a negative zero, goes to ICU.
    if (built != nullptr && built->plain && std::isfinite(number) && !(number == 0 && std::signbit(number))) {
        // Scientific, as the shortest form may be fixed and write an integer's exact binary digits.
        char digits[32];
        const auto written =
            std::to_chars(digits, digits + sizeof digits, number, std::chars_format::scientific);
        const Decimal decimal = written.ec == std::errc()
                                    ? Decimal::fromString(std::string_view(digits, written.ptr - digits))
                                    : Decimal::notANumber();
        if (!decimal.isNaN() && (number == 0) == decimal.isZero()) {
            if (auto text = plainText(*built->plain, decimal)) return std::move(*text);
        }
    }
    built = withIcu(built);
    const icu::DecimalFormat* format = built != nullptr ? built->format.get() : nullptr;
    if (format == nullptr) return std::to_string(number);
    icu::UnicodeString out;
    format->format(number, out);
    return utf8FromUtf16(out);
}

}  // namespace platform
