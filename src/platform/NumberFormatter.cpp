#include "platform/NumberFormatter.h"

#include "platform/Text.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

namespace platform {

struct NumberFormatter::Formatter {
    std::unique_ptr<icu::DecimalFormat> format;  // null when ICU could not make one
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
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(locale_.identifier().c_str());
    std::unique_ptr<icu::NumberFormat> made(style_ == NumberFormatterStyle::Scientific
                                                ? icu::NumberFormat::createScientificInstance(locale, status)
                                                : icu::NumberFormat::createInstance(locale, status));
    auto* format = dynamic_cast<icu::DecimalFormat*>(made.get());
    if (U_FAILURE(status) || format == nullptr) {
        formatter_->format.reset();
        return;
    }
    made.release();
    formatter_->format.reset(format);
    // Some locales' scientific patterns are not scientific ("#" in Lao and Sinhala) or wrap the number
    // in literal brackets (Hindi, Marathi ...): the scientific style is one digit and an exponent in
    // every locale, with the locale's own digits, separator and signs.
    if (style_ == NumberFormatterStyle::Scientific) {
        format->applyPattern(u"#E0", status);
        if (U_FAILURE(status)) {
            formatter_->format.reset();
            return;
        }
    }
    // Maximum first: ICU raises the maximum to a larger minimum, not the other way round.
    if (settings_.maximumFractionDigits >= 0)
        format->setMaximumFractionDigits(settings_.maximumFractionDigits);
    if (settings_.minimumFractionDigits >= 0)
        format->setMinimumFractionDigits(settings_.minimumFractionDigits);
    if (settings_.minimumIntegerDigits >= 0) format->setMinimumIntegerDigits(settings_.minimumIntegerDigits);
    if (settings_.usesGrouping >= 0) format->setGroupingUsed(settings_.usesGrouping == 1);
    if (!settings_.exponentSymbol.empty()) {
        icu::DecimalFormatSymbols symbols(*format->getDecimalFormatSymbols());
        symbols.setSymbol(icu::DecimalFormatSymbols::kExponentialSymbol,
                          icu::UnicodeString::fromUTF8(settings_.exponentSymbol));
        format->setDecimalFormatSymbols(symbols);
    }
}

std::string NumberFormatter::stringFromDecimal(const Decimal& number) const {
    if (!formatter_ || !formatter_->format) return number.toString();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    const std::string text = decimalText(number);
    formatter_->format->format(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), out, nullptr,
                               status);
    if (U_FAILURE(status)) return number.toString();
    return utf8FromUtf16(out);
}

std::string NumberFormatter::stringFromDouble(double number) const {
    if (!formatter_ || !formatter_->format) return std::to_string(number);
    icu::UnicodeString out;
    formatter_->format->format(number, out);
    return utf8FromUtf16(out);
}

}  // namespace platform
