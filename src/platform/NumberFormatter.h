// Locale-aware display text for numbers, over ICU: decimal style (grouping, fixed fraction digits) or
// scientific style (with an exponent symbol of the caller's choice). A Decimal is formatted from its
// exact digits, never through a double. Rounding of dropped digits is halves to even, as the platform's
// formatter does by default. Formatting is safe from several threads once the settings are made.
#pragma once

#include "platform/Decimal.h"
#include "platform/Locale.h"

#include <memory>
#include <string>

namespace platform {

enum class NumberFormatterStyle { Decimal, Scientific };

class NumberFormatter {
public:
    explicit NumberFormatter(NumberFormatterStyle style = NumberFormatterStyle::Decimal,
                             Locale locale = Locale::current());
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;

    NumberFormatterStyle style() const { return style_; }
    const Locale& locale() const { return locale_; }
    void setLocale(Locale locale);

    // Unset digits keep the style's own pattern ("#,##0.###" for decimal, "#E0" for scientific).
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    void setMinimumIntegerDigits(int digits);
    void setUsesGroupingSeparator(bool uses);
    // Replaces the locale's "E" between mantissa and exponent, e.g. with U+2009 "e" U+2009.
    void setExponentSymbol(std::string symbol);

    // "1,234.5"; not-a-number gives the locale's NaN text.
    std::string stringFromDecimal(const Decimal& number) const;
    std::string stringFromDouble(double number) const;

    // For tests: whether decimal-style formatters made from now on may write plain numbers without ICU
    // (the default), so that both ways can be compared.
    static void setPlainFormattingForTesting(bool enabled);

private:
    void rebuild();  // marks the ICU formatter for building at the next formatting
    // The ICU formatter for the current settings, built on first use after a change (building one
    // costs far more than formatting, and callers usually change several settings in a row).
    struct Formatter;
    const Formatter* built() const;
    // `built` with its ICU formatter made (now, where its layout was known without ICU).
    const Formatter* withIcu(const Formatter* built) const;
    void makeIcuFormat(Formatter& formatter) const;
    // Sets the plain layout of a known locale's decimal style for the settings, made without ICU;
    // false (nothing set) for any other.
    bool setKnownPlainLayout(Formatter& formatter) const;

    struct Settings {
        int minimumFractionDigits = -1;  // -1: the pattern's own
        int maximumFractionDigits = -1;
        int minimumIntegerDigits = -1;
        int usesGrouping = -1;       // -1: the pattern's own, else 0 or 1
        std::string exponentSymbol;  // empty: the locale's own
    };

    NumberFormatterStyle style_;
    Locale locale_;
    Settings settings_;
    std::unique_ptr<Formatter> formatter_;  // built from style_, locale_ and settings_ after every change
};

}  // namespace platform
