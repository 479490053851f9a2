/*
 * Checks the Locale and NumberFormatter wrappers against ICU: locale facts such as identifiers,
 * separators and currencies, the built-in currency table, the list of available identifiers, how
 * the current locale is chosen, and number formatting. The formatter's plain path is checked by
 * producing the same texts twice, with plain formatting on and then off, and requiring equal
 * output. ScopedEnv and NumberEnvironmentScope set environment variables for one scope and restore
 * them afterwards, so later tests see the environment unchanged.
 */
#include "platform/KnownCurrencies.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NumberFormatter.h"
#include "platform/Text.h"
#include "support/NumberEnvironments.h"

#include <gtest/gtest.h>
#include <unicode/ucurr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using platform::Decimal;
using platform::Locale;
using platform::NumberFormatter;
using platform::NumberFormatterStyle;

namespace {

// fr_FR uses the narrow no-break space as its grouping separator; the thin space is placed around
// the custom exponent symbol further down.
const std::string kNarrowNbsp = "\u202F";
const std::string kThinSpace = "\u2009";

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The previous value, if any, is saved before it is overwritten so that the destructor can put
    // it back.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    // The optional tells apart a variable that was unset from one that was set to empty, so each
    // goes back to its own state.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// Setting the minimum and the maximum to the same count fixes the fraction digits, padding with
// zeros or rounding as needed.
NumberFormatter decimalFormatter(const char* locale, int fractionDigits) {
    NumberFormatter f(NumberFormatterStyle::Decimal, Locale(locale));
    f.setMinimumFractionDigits(fractionDigits);
    f.setMaximumFractionDigits(fractionDigits);
    return f;
}

}  // namespace

// The cases cover how identifiers are normalized: the encoding suffix is dropped, a hyphen becomes
// an underscore, and "C.UTF-8" reads as en_US. The bare language "fr" has no country, so it has no
// currency code and shows the generic currency sign.
TEST(Locale, AnswersRegionalConventions) {
    struct Case {
        const char* id;
        const char* identifier;
        const char* language;
        const char* country;
        bool metric;
        const char* currency;
        const char* symbol;
        const char* decimal;
        std::string grouping;
    } cases[] = {
        {"en_US", "en_US", "en", "US", false, "USD", "$", ".", ","},
        {"fr_FR.UTF-8", "fr_FR", "fr", "FR", true, "EUR", "€", ",", kNarrowNbsp},
        {"en-GB", "en_GB", "en", "GB", true, "GBP", "£", ".", ","},
        {"de_CH", "de_CH", "de", "CH", true, "CHF", "CHF", ".", "’"},
        {"C.UTF-8", "en_US", "en", "US", false, "USD", "$", ".", ","},
        {"fr", "fr", "fr", "", true, "", "¤", ",", kNarrowNbsp},
    };
    for (const auto& c : cases) {
        const Locale l(c.id);
        EXPECT_EQ(l.identifier(), c.identifier) << c.id;
        EXPECT_EQ(l.languageCode(), c.language) << c.id;
        EXPECT_EQ(l.countryCode(), c.country) << c.id;
        EXPECT_EQ(l.usesMetricSystem(), c.metric) << c.id;
        EXPECT_EQ(l.currencyCode(), c.currency) << c.id;
        EXPECT_EQ(l.currencySymbol(), c.symbol) << c.id;
        EXPECT_EQ(l.decimalSeparator(), c.decimal) << c.id;
        EXPECT_EQ(l.groupingSeparator(), c.grouping) << c.id;
    }
    EXPECT_EQ(Locale("fr_FR").displayNameForCurrency("EUR"), "euro");
    EXPECT_EQ(Locale("en_US").displayNameForCurrency("CHF"), "Swiss Franc");
    // An unknown currency code comes back unchanged as its own name, while an unknown or empty
    // language gives no name at all.
    EXPECT_EQ(Locale("en_US").displayNameForCurrency("bad code"), "bad code");
    EXPECT_EQ(Locale("fr_FR").displayNameForLanguage("fr"), "français");
    EXPECT_EQ(Locale("en_US").displayNameForLanguage("fr"), "French");
    EXPECT_EQ(Locale("en_US").displayNameForLanguage("qq"), std::nullopt);
    EXPECT_EQ(Locale("en_US").displayNameForLanguage(""), std::nullopt);
}

// The currencies known without ICU's data are the ones ICU gives those locales: their country's
// currency, its symbol and its name in the locale's language.
TEST(Locale, KnownCurrenciesAreIcusOwn) {
    // For each table entry, ICU's own answers for that locale must match the stored code, symbol
    // and long name.
    for (const platform::detail::KnownCurrency& known : platform::detail::kKnownCurrencies) {
        const std::string id(known.identifier);
        UErrorCode status = U_ZERO_ERROR;
        UChar code[8] = {};
        // The returned length builds the view; eight UChars hold a three-letter code plus its
        // terminator.
        const int32_t length = ucurr_forLocale(id.c_str(), code, 8, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << id;
        EXPECT_EQ(platform::utf8FromUtf16(std::u16string_view(code, static_cast<size_t>(length))),
                  known.code);
        // The lambda gives back an empty string when ICU fails or returns no text, and that empty
        // string then fails the comparison.
        auto name = [&](UCurrNameStyle style) {
            UBool isChoiceFormat = false;
            int32_t nameLength = 0;
            const UChar* text = ucurr_getName(code, id.c_str(), style, &isChoiceFormat, &nameLength, &status);
            return U_SUCCESS(status) && text
                       ? platform::utf8FromUtf16(std::u16string_view(text, static_cast<size_t>(nameLength)))
                       : std::string();
        };
        EXPECT_EQ(name(UCURR_SYMBOL_NAME), known.symbol) << id;
        EXPECT_EQ(name(UCURR_LONG_NAME), known.name) << id;
        const Locale locale(id);
        EXPECT_EQ(locale.displayNameForCurrency(known.code), known.name) << id;
        // Lowercasing by offset works only for ASCII capitals, which the currency codes are; for
        // example "EUR" becomes "eur", and it must give the same name.
        std::string lower(known.code);
        for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(locale.displayNameForCurrency(lower), known.name) << id;
    }
    // Another currency of those locales, and every currency of another, is named from ICU's data.
    EXPECT_EQ(Locale("fr_FR").displayNameForCurrency("USD"), "dollar des \u00C9tats-Unis");
    EXPECT_EQ(Locale("en_US").displayNameForCurrency("EUR"), "Euro");
    // fr_CA is not among the table entries, so its currency, symbol and name come from ICU's data.
    EXPECT_EQ(Locale("fr_CA").currencyCode(), "CAD");
    EXPECT_EQ(Locale("fr_CA").currencySymbol(), "$");
    EXPECT_EQ(Locale("fr_CA").displayNameForCurrency("CAD"), "dollar canadien");
}

TEST(Locale, AvailableIdentifiersListEachLocaleOnceInAStableOrder) {
    // The list is held by reference so that its address can be compared against a second call at
    // the end.
    const auto& ids = Locale::availableLocaleIdentifiers();
    ASSERT_GT(ids.size(), 100u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // A language comes before its regions, so the list reads as ICU keeps it.
    auto at = [&](const std::string& id) {
        // A missing id gives ids.size(), so the EXPECT_LT checks below also prove that each id is
        // present.
        return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    for (const char* id : {"fr", "fr_CH", "fr_FR", "de_CH", "en_US"}) EXPECT_LT(at(id), ids.size()) << id;
    EXPECT_LT(at("fr"), at("fr_CH"));
    EXPECT_LT(at("fr_CH"), at("fr_FR"));
    // The same address on a second call shows the list is built once and then returned from
    // storage.
    EXPECT_EQ(&Locale::availableLocaleIdentifiers(), &ids);
}

TEST(Locale, CurrentComesFromTheEnvironmentUnlessOverridden) {
    // An empty LC_ALL counts as unset, so LC_NUMERIC (de_CH) is chosen over LANG (fr_FR).
    ScopedEnv all("LC_ALL", "");
    ScopedEnv numeric("LC_NUMERIC", "de_CH.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(Locale::current().identifier(), "de_CH");
    {
        // A non-empty LC_ALL wins over both LC_NUMERIC and LANG while it is set.
        ScopedEnv allSet("LC_ALL", "en_GB.UTF-8");
        EXPECT_EQ(Locale::current().identifier(), "en_GB");
    }
    // An explicit identifier overrides the environment, and the empty string clears the override,
    // so the answer goes back to de_CH.
    Locale::setCurrentIdentifier("fr_CA");
    EXPECT_EQ(Locale::current().identifier(), "fr_CA");
    Locale::setCurrentIdentifier("");
    EXPECT_EQ(Locale::current().identifier(), "de_CH");
}

// The region stays the environment's, and numbers follow the language of the answers wherever the
// environment names no number format of its own.
TEST(Locale, NumbersFollowTheLanguageWhereTheEnvironmentNamesNoFormat) {
    // Each row sets up its own environment and optional chosen language. The identifier must stay
    // the region's, while numbersIdentifier and the written form of 3500.5 follow the row's
    // numbers locale.
    for (const auto& row : testsupport::kNumberEnvironments) {
        testsupport::NumberEnvironmentScope scope(row);
        platform::setPreferredLanguages(row.chosen ? std::vector<std::string>{row.chosen}
                                                   : std::vector<std::string>{});
        const Locale current = Locale::current();
        EXPECT_EQ(current.identifier(), row.region) << row.what;
        EXPECT_EQ(current.numbersIdentifier(), row.numbers) << row.what;
        NumberFormatter format(NumberFormatterStyle::Decimal, current);
        format.setMaximumFractionDigits(2);
        EXPECT_EQ(format.stringFromDecimal(Decimal::fromString("3500.5")), row.written) << row.what;
        // Numbers are read back with the same separators.
        EXPECT_EQ(current.decimalSeparator(), Locale(row.numbers).decimalSeparator()) << row.what;
        EXPECT_EQ(current.groupingSeparator(), Locale(row.numbers).groupingSeparator()) << row.what;
        // The two-argument constructor, region then numbers, must build a locale equal to the
        // current one.
        EXPECT_EQ(current, Locale(row.region, row.numbers)) << row.what;
    }
    // Clears the language override so that later tests read the environment again.
    platform::setPreferredLanguages({});
    // A locale that writes numbers as another is not that other, nor its own region's.
    EXPECT_FALSE(Locale("en_US", "fr_FR") == Locale("fr_FR"));
    EXPECT_FALSE(Locale("en_US", "fr_FR") == Locale("en_US"));
    // A numbers identifier is normalized like any other identifier, so the encoding suffix is
    // dropped.
    EXPECT_EQ(Locale("en_US", "en_US.UTF-8").numbersIdentifier(), "en_US");
}

TEST(NumberFormatter, FormatsDecimalsWithFixedFractionDigitsAndGrouping) {
    const Decimal value = Decimal::fromString("1234.5");
    EXPECT_EQ(decimalFormatter("en_US", 1).stringFromDecimal(value), "1,234.5");
    EXPECT_EQ(decimalFormatter("fr_FR", 1).stringFromDecimal(value), "1" + kNarrowNbsp + "234,5");
    EXPECT_EQ(decimalFormatter("en_US", 2).stringFromDecimal(value), "1,234.50");
    // Rounding is half-to-even: 1234.5 to zero digits gives 1234, and -0.125 to two digits gives
    // -0.12 because 2 is even.
    EXPECT_EQ(decimalFormatter("en_US", 0).stringFromDecimal(value), "1,234");  // halves to even
    EXPECT_EQ(decimalFormatter("en_US", 2).stringFromDecimal(Decimal::fromString("-0.125")), "-0.12");
    // Digits no double holds come through unchanged.
    EXPECT_EQ(decimalFormatter("en_US", 2).stringFromDecimal(Decimal::fromString("12345678901234567890.12")),
              "12,345,678,901,234,567,890.12");
    EXPECT_EQ(decimalFormatter("en_US", 2).stringFromDecimal(Decimal::notANumber()), "NaN");

    NumberFormatter plain = decimalFormatter("en_US", 1);
    plain.setUsesGroupingSeparator(false);
    EXPECT_EQ(plain.stringFromDecimal(value), "1234.5");
    // Changing the locale keeps grouping off and the fraction digits, giving "1234,5". The double
    // 0.25 rounds half-to-even to one digit, giving "0,2".
    plain.setLocale(Locale("fr_FR"));
    EXPECT_EQ(plain.stringFromDecimal(value), "1234,5");
    EXPECT_EQ(plain.stringFromDouble(0.25), "0,2");
}

// The texts `texts` writes with plain formatting allowed, then with ICU alone, must be the same.
namespace {

template <typename Texts>
void expectPlainAsIcu(const Texts& texts) {
    // Runs with plain formatting on first, then off, and switches it back on, so it assumes "on"
    // is the normal state that later tests expect.
    const std::vector<std::string> plain = texts();
    NumberFormatter::setPlainFormattingForTesting(false);
    const std::vector<std::string> icu = texts();
    NumberFormatter::setPlainFormattingForTesting(true);
    // Checking the sizes first keeps the indexing in range, and the index in the message names the
    // first text that differs.
    ASSERT_EQ(plain.size(), icu.size());
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], icu[i]) << i;
}

}  // namespace

// Decimal-style numbers are written without ICU where a locale's format allows it; in every locale and
// for fixed, default and no fraction digits they read exactly as ICU writes them. The locales whose
// symbols are known without ICU are also tried with the other settings that layout takes, and give
// ICU's separators.
TEST(NumberFormatter, PlainDecimalsAreWrittenAsIcuWritesThem) {
    // The values include halves at the last kept digit and values just below them, digits beyond a
    // double's precision, large and small exponents, and NaN.
    const std::vector<std::string> values = {"0",
                                             "1",
                                             "-1",
                                             "0.5",
                                             "1.5",
                                             "2.5",
                                             "-2.5",
                                             "0.125",
                                             "0.005",
                                             "-0.001",
                                             "-0.005",
                                             "0.0049999",
                                             "999.995",
                                             "999.9951",
                                             "-999.5",
                                             "1234",
                                             "12345",
                                             "123456",
                                             "1234567",
                                             "-1234567.891",
                                             "100000",
                                             "0.000001",
                                             "12.345678901234567890123456789012345678",
                                             "99999999999999999999999999999999999999",
                                             "1E20",
                                             "1.5E-20",
                                             "6.2137119223733397",
                                             "340282366920938463463374607431768211455E10",
                                             "9999999.9999999",
                                             "NaN"};
    // Each output line names the locale, the digit setting and the input value, so a mismatch
    // shows exactly which case differs; -1 keeps the formatter's default fraction digits.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& id : Locale::availableLocaleIdentifiers()) {
            for (int digits : {-1, 0, 2, 5}) {
                NumberFormatter formatter(NumberFormatterStyle::Decimal, Locale(id));
                if (digits >= 0) {
                    formatter.setMaximumFractionDigits(digits);
                    formatter.setMinimumFractionDigits(digits);
                }
                for (const auto& value : values) {
                    out.push_back(id + " " + std::to_string(digits) + " " + value + ": " +
                                  formatter.stringFromDecimal(Decimal::fromString(value)));
                }
            }
        }
        for (const char* id : {"en_US", "fr_FR"}) {
            const Locale locale(id);
            // The separators are recorded as well, so both paths must also agree on what each
            // locale reports.
            out.push_back(locale.decimalSeparator() + " " + locale.groupingSeparator());
            struct Setting {
                int minimum, maximum, integer, grouping;  // -1: left as it is
            };
            // -1 leaves a setting as it is. The maximum is set before the minimum, so {4, 2} sets
            // a minimum above the maximum just set, and 101 tries a very large maximum.
            for (const Setting s : {Setting{3, -1, -1, -1},
                                    {-1, 1, -1, -1},
                                    {4, 2, -1, -1},
                                    {-1, -1, 1, 0},
                                    {2, 2, 1, 1},
                                    {-1, -1, 2, -1},
                                    {-1, 101, -1, -1}}) {
                NumberFormatter formatter(NumberFormatterStyle::Decimal, locale);
                if (s.maximum >= 0) formatter.setMaximumFractionDigits(s.maximum);
                if (s.minimum >= 0) formatter.setMinimumFractionDigits(s.minimum);
                if (s.integer >= 0) formatter.setMinimumIntegerDigits(s.integer);
                if (s.grouping >= 0) formatter.setUsesGroupingSeparator(s.grouping == 1);
                for (const auto& value : values)
                    out.push_back(std::string(id) + " " + value + ": " +
                                  formatter.stringFromDecimal(Decimal::fromString(value)));
                // Each setting is also checked through the double entry point.
                out.push_back(formatter.stringFromDouble(1234.5));
            }
        }
        return out;
    };
    expectPlainAsIcu(texts);
}

// Doubles go the plain way from their shortest digits: every kind of double (sums that miss their
// decimal, halves at the last kept digit, integers past 2^53, tiny and huge magnitudes, bit patterns
// drawn at random) must come out as ICU writes it, with the calculator's settings and the default ones.
TEST(NumberFormatter, PlainDoublesAreWrittenAsIcuWritesThem) {
    std::vector<double> values = {0.0,   0.1 + 0.2, 1.0 / 3,    2.0 / 3,  1e15 + 0.3, 0.5,        2.5,
                                  -2.5,  1e-15,     5e-16,      -5e-16,   1.5e-15,    0x1p53 + 2, 0x1p100,
                                  1e21,  1e22,      123456.789, 9.999e15, 1e-300,     -1e300,     4.35,
                                  1.005, 2.675,     0.0000125,  1e165,    3.5e165,    1e-128,     1e-129};
    // A xorshift step with a fixed seed gives the same sequence on every run. Each pass adds up to
    // three values: the raw bit pattern if it is finite, a three-decimal value in [-1000, 1000],
    // and a ratio of two remainders. For example, bits % 2000001 == 1500 gives (1500 - 1000000) /
    // 1000 = -998.5.
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 1000.0);
        values.push_back(static_cast<double>(bits % 1000000007) / static_cast<double>(bits % 997 + 1));
    }
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const char* id : {"en_US", "fr_FR", ""}) {
            // The calculator turns grouping off and fixes 15 fraction digits, while the usual
            // formatter keeps every default, so each double is checked under both settings.
            NumberFormatter calculator(NumberFormatterStyle::Decimal, Locale(id));
            calculator.setUsesGroupingSeparator(false);
            calculator.setMinimumFractionDigits(15);
            calculator.setMaximumFractionDigits(15);
            const NumberFormatter usual(NumberFormatterStyle::Decimal, Locale(id));
            for (double d : values) {
                out.push_back(calculator.stringFromDouble(d));
                out.push_back(usual.stringFromDouble(d));
            }
        }
        return out;
    };
    expectPlainAsIcu(texts);
}

TEST(NumberFormatter, FormatsScientificWithACustomExponentSymbol) {
    // The symbol replaces ICU's exponent sign and is written between the mantissa and the
    // exponent.
    const std::string symbol = kThinSpace + "e" + kThinSpace;
    auto scientific = [&](const char* locale) {
        NumberFormatter f(NumberFormatterStyle::Scientific, Locale(locale));
        f.setMinimumFractionDigits(4);
        f.setMaximumFractionDigits(4);
        f.setExponentSymbol(symbol);
        return f;
    };
    // The style's pattern has no required integer digit, so four fraction digits make four significant ones.
    EXPECT_EQ(scientific("en_US").stringFromDecimal(Decimal::fromString("1.5E10")), "1.500" + symbol + "10");
    // 0.004 becomes 4,000 times ten to the -3, with fr_FR's comma as the decimal separator.
    EXPECT_EQ(scientific("fr_FR").stringFromDecimal(Decimal::fromString("0.004")), "4,000" + symbol + "-3");
    EXPECT_EQ(scientific("en_US").stringFromDecimal(Decimal::maximum()), "3.403" + symbol + "165");
    NumberFormatter withInteger = scientific("en_US");
    withInteger.setMinimumIntegerDigits(1);
    // With one integer digit required, the four fraction digits follow it: -123456 is -1.23456
    // times 10^5, which rounds to -1.2346.
    EXPECT_EQ(withInteger.stringFromDecimal(Decimal::fromString("-123456")), "-1.2346" + symbol + "5");
    NumberFormatter standard(NumberFormatterStyle::Scientific, Locale("en_US"));
    // Without any settings, the style drops trailing zeros and uses ICU's plain "E".
    EXPECT_EQ(standard.stringFromDecimal(Decimal::fromString("2000000000")), "2E9");
}
