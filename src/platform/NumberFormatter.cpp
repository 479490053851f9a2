#include "platform/NumberFormatter.h"

#include "platform/Text.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <map>
#include <mutex>

namespace platform {

struct NumberFormatter::Formatter {
    std::mutex mutex;  // formatting threads build it once
    bool stale = true;
    std::shared_ptr<const icu::DecimalFormat> format;  // null when ICU could not make one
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
    std::map<std::string, std::shared_ptr<const icu::DecimalFormat>> made;
};

SharedFormats& sharedFormats() {
    static SharedFormats formats;
    return formats;
}

}  // namespace

const NumberFormatter::Formatter* NumberFormatter::built() const {
    if (!formatter_) return nullptr;
    std::lock_guard<std::mutex> lock(formatter_->mutex);
    if (!formatter_->stale) return formatter_.get();
    formatter_->stale = false;
    const std::string key = std::to_string(static_cast<int>(style_)) + " " + locale_.identifier() + " " +
                            std::to_string(settings_.minimumFractionDigits) + " " +
                            std::to_string(settings_.maximumFractionDigits) + " " +
                            std::to_string(settings_.minimumIntegerDigits) + " " +
                            std::to_string(settings_.usesGrouping) + " " + settings_.exponentSymbol;
    SharedFormats& shared = sharedFormats();
    {
        std::lock_guard<std::mutex> sharedLock(shared.mutex);
        if (auto found = shared.made.find(key); found != shared.made.end()) {
            formatter_->format = found->second;
            return formatter_.get();
        }
    }
    formatter_->format = [&]() -> std::shared_ptr<const icu::DecimalFormat> {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(locale_.identifier().c_str());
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
    std::lock_guard<std::mutex> sharedLock(shared.mutex);
    if (shared.made.size() >= 64)
        shared.made.clear();  // settings seldom vary: a bound, not an eviction policy
    if (formatter_->format) shared.made.emplace(key, formatter_->format);
    return formatter_.get();
}

std::string NumberFormatter::stringFromDecimal(const Decimal& number) const {
    const Formatter* built = this->built();
    const icu::DecimalFormat* format = built != nullptr ? built->format.get() : nullptr;
    if (format == nullptr) return number.toString();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    const std::string text = decimalText(number);
    format->format(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), out, nullptr, status);
    if (U_FAILURE(status)) return number.toString();
    return utf8FromUtf16(out);
}

std::string NumberFormatter::stringFromDouble(double number) const {
    const Formatter* built = this->built();
    const icu::DecimalFormat* format = built != nullptr ? built->format.get() : nullptr;
    if (format == nullptr) return std::to_string(number);
    icu::UnicodeString out;
    format->format(number, out);
    return utf8FromUtf16(out);
}

}  // namespace platform
