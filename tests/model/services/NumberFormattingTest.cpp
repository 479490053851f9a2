/*
 * Tests QVAppServices number display and reading, result texts for a calculator, locale questions,
 * support and resource property lists, and trailing-zero removal. The fixture works inside a
 * TempHome and resets user defaults before and after each test. Its use() sets the current locale
 * and the "qax.NumberOfDigits" default; changing that default changes the fraction digits and
 * thresholds in the formatted text. Display texts are fed back to decimalNumberForFormattedString,
 * so formatting and reading are checked as a pair, and SCI is the separator of every scientific
 * form.
 */
#include "model/TestBundle.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVStringExtensions.h"
#include "platform/Locale.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::Decimal;

// U+2009 "e" U+2009, U+202F (the grouping of current French locale data).
#define SCI "\u2009e\u2009"
#define NNBSP "\u202F"

// Each test runs in a temporary home with a chosen locale and number of digits.
class NumberFormatting : public testing::Test {
protected:
    void SetUp() override { platform::UserDefaults::standardUserDefaults().resetForTesting(); }
    // The locale is cleared as well as the defaults, so a test without the fixture starts from the
    // default locale.
    void TearDown() override {
        platform::Locale::setCurrentIdentifier("");
        platform::UserDefaults::standardUserDefaults().resetForTesting();
    }
    void use(const char* locale, int digits = 2) {
        platform::Locale::setCurrentIdentifier(locale);
        platform::UserDefaults::standardUserDefaults().setInteger(digits, "qax.NumberOfDigits");
    }

    // Folder look-ups resolve inside this home: FoldersAndSupportPropertyLists expects the support
    // folder under home_.path()/.local/share.
    testsupport::TempHome home_;
};

struct FormatCase {
    const char* locale;
    int digits;
    const char* value;
    std::string text;
};

// With 2 digits, magnitudes from 0.01 to 1,000,000,000 show plainly and others go scientific. For
// 1 to 5 digits the lower bound is 10^-digits: 0.004 is plain with 3 digits, and 0.05 is
// scientific with 1. Scientific mantissas keep up to four fraction digits, so 99999.995E10 rounds
// to a mantissa of 10.0000 and shows as "1 e 15".
TEST_F(NumberFormatting, DisplayTextFollowsThresholdsAndLocale) {
    const std::string largest = Decimal::maximum().toString();
    const std::string hundredthOfLargest = (Decimal::maximum() / Decimal::fromInteger(100)).toString();
    for (const FormatCase& c : std::vector<FormatCase>{
             {"en_US", 2, "1234.5", "1,234.5"},
             {"en_US", 2, "2", "2"},
             {"en_US", 2, "1.10", "1.1"},
             {"en_US", 2, "3.00", "3"},
             {"en_US", 2, "0.01", "0.01"},
             {"en_US", 2, "-0.01", "-0.01"},
             {"en_US", 2, "0.005", "5" SCI "-3"},
             {"en_US", 2, "-0.005", "-5" SCI "-3"},
             {"en_US", 2, "0.004", "4" SCI "-3"},
             {"en_US", 2, "0.0012345", "1.2345" SCI "-3"},
             {"en_US", 2, "0", "0"},
             {"en_US", 2, "1000000000", "1,000,000,000"},
             {"en_US", 2, "-1000000000", "-1,000,000,000"},
             {"en_US", 2, "2000000000", "2" SCI "9"},
             {"en_US", 2, "-2000000000", "-2" SCI "9"},
             {"en_US", 2, "1.5E10", "1.5" SCI "10"},
             {"en_US", 2, "123456789012", "1.2346" SCI "11"},
             {"en_US", 0, "0.004", "0"},
             {"en_US", 0, "1234.4", "1,234"},
             {"en_US", 3, "0.004", "0.004"},
             {"en_US", 3, "0.0004", "4" SCI "-4"},
             {"en_GB", 2, "1234.5", "1,234.5"},
             {"en_GB", 2, "1.5E10", "1.5" SCI "10"},
             {"fr_FR", 2, "1234.5", "1" NNBSP "234,5"},
             {"fr_FR", 2, "-1234.56", "-1" NNBSP "234,56"},
             {"fr_FR", 2, "3.00", "3"},
             {"fr_FR", 2, "1.5E10", "1,5" SCI "10"},
             {"fr_FR", 2, "0.005", "5" SCI "-3"},
             {"en_US", 2, "4046.8564224", "4,046.86"},
             {"en_US", 2, "6.21371192", "6.21"},
             {"en_US", 2, "0.125", "0.12"},  // halves to even, as the platform's formatter rounds
             {"en_US", 2, "0.135", "0.14"},
             {"en_US", 2, "999999999.999", "1,000,000,000"},
             {"en_US", 1, "0.25", "0.2"},
             {"en_US", 1, "0.05", "5" SCI "-2"},
             {"en_US", 5, "0.000012345", "0.00001"},
             {"en_US", 2, "99999.995E10", "1" SCI "15"},
             {"fr_FR", 2, "30.48", "30,48"},
             {"de_DE", 2, "1234.5", "1.234,5"},
             {"de_CH", 2, "1234.5", "1\u2019234.5"},
             {"en_IN", 2, "123456.789", "1,23,456.79"},
             // Locales that write their own digits drop their own trailing zeros.
             {"ar_EG", 2, "3.00", "\u0663"},
             {"ar_EG", 2, "100", "\u0661\u0660\u0660"},
             {"ar_EG", 2, "1.10", "\u0661\u066B\u0661"},
             {"ar_EG", 2, "1.5E10", "\u0661\u066B\u0665" SCI "\u0661\u0660"},
             {"fa_IR", 2, "3.00", "\u06F3"},
             // Locales whose own scientific pattern is plain or bracketed still show the scientific form.
             {"hi_IN", 2, "1.5E10", "1.5" SCI "10"},
             {"hi_IN", 2, "-0.004", "-4" SCI "-3"},
             {"lo_LA", 2, "1E-100", "1" SCI "-100"},
             {"si_LK", 2, "0.004", "4" SCI "-3"},
         }) {
        use(c.locale, c.digits);
        EXPECT_EQ(QVAppServices::formattedStringForNumber(Decimal::fromString(c.value)), c.text)
            << c.locale << " " << c.digits << " " << c.value;
    }
    use("en_US");
    // Decimal::maximum shows as "∞", and so does anything past a hundredth of it. Maximum divided
    // by 99 already gives "∞", while maximum divided by 100 still gets a scientific text.
    EXPECT_EQ(QVAppServices::formattedStringForNumber(Decimal::maximum()), "\u221E");
    EXPECT_EQ(QVAppServices::formattedStringForNumber(Decimal::fromString(hundredthOfLargest)),
              "3.4028" SCI "163");
    EXPECT_EQ(QVAppServices::formattedStringForNumber(
                  Decimal::fromString(largest).divide(Decimal::fromInteger(99))),
              "\u221E");
    // The display range ends at a hundredth of the largest value, on both sides.
    const Decimal hundredth = Decimal::fromString(hundredthOfLargest);
    const Decimal beyond = Decimal::maximum().divide(Decimal::fromInteger(99));
    for (auto [value, outside] :
         {std::pair{hundredth, false}, std::pair{hundredth.negated(), false}, std::pair{beyond, true},
          std::pair{beyond.negated(), true}, std::pair{Decimal::notANumber(), false}})
        EXPECT_EQ(QVAppServices::isBeyondDisplayRange(value), outside) << value.toString();
}

// A calculator's result, a double, is written as a decimal is. What the display cannot show as a number
// is said so: "NaN", "∞" for a division by zero alone, and a sentence for a value beyond what a decimal
// holds or an infinity or a zero that stands for one (noted by the evaluator), never "∞" or 0.
TEST_F(NumberFormatting, ResultTextHasNoBlankNoFalseZeroAndNoFalseInfinity) {
    // The bundle supplies the two sentences, so their exact texts can be compared.
    TestBundle bundle;
    bundle.add("en.lproj/Localizable.strings",
               "\"COMPUTATION_TOO_LARGE\" = \"too large\";\n\"COMPUTATION_TOO_SMALL\" = \"too small\";\n");
    using Kind = QVAppServices::ResultKind;
    const double infinity = std::numeric_limits<double>::infinity();
    // Each row gives the double, the evaluator's overflow and underflow flags, the expected kind
    // and the text. An overflow flag makes even an infinity TooLarge, and an underflow flag makes
    // a 0 TooSmall. 1e164 is TooLarge because it lies above the hundredth of maximum where "∞"
    // starts.
    const struct {
        const char* locale;
        double value;
        bool overflowed, underflowed;
        Kind kind;
        std::string text;
    } cases[] = {
        {"en_US", 1234.5, false, false, Kind::Number, "1,234.5"},
        {"fr_FR", 2.5, false, false, Kind::Number, "2,5"},
        {"en_US", 1e15 + 1, false, false, Kind::Number, "1" SCI "15"},  // as every number above 1E9
        {"en_US", 0, false, false, Kind::Number, "0"},
        {"en_US", std::nan(""), false, false, Kind::NotANumber, "NaN"},
        {"en_US", infinity, false, false, Kind::Infinite, "\u221E"},
        {"en_US", -infinity, false, false, Kind::Infinite, "-\u221E"},
        {"en_US", infinity, true, false, Kind::TooLarge, "too large"},  // 10^400
        {"en_US", -infinity, true, false, Kind::TooLarge, "too large"},
        {"en_US", 1e300, false, false, Kind::TooLarge, "too large"},  // beyond every decimal
        {"en_US", -1e300, false, false, Kind::TooLarge, "too large"},
        {"en_US", 1e164, false, false, Kind::TooLarge, "too large"},   // a decimal, where "∞" would begin
        {"en_US", 1e-300, false, false, Kind::TooSmall, "too small"},  // below every decimal
        {"fr_FR", -2.5e-200, false, false, Kind::TooSmall, "too small"},
        {"en_US", 0, false, true, Kind::TooSmall, "too small"},  // 10^-400
        // Below the decimal's smallest exponent (-128) its digits go one by one: a value left with
        // fewer than the scientific form shows would be shown as another number.
        {"en_US", 6e-129, false, false, Kind::TooSmall, "too small"},     // not "1 e -128"
        {"en_US", -1.5e-128, false, false, Kind::TooSmall, "too small"},  // not "-2 e -128"
        {"en_US", 1.2345e-124, false, false, Kind::Number, "1.2345" SCI "-124"},
        {"en_US", 1.23456e-124, false, false, Kind::Number, "1.2346" SCI "-124"},
        {"fr_FR", 1.23e-127, false, false, Kind::TooSmall, "too small"},  // not "1,2 e -127"
        {"fr_FR", 1.5e-127, false, false, Kind::Number, "1,5" SCI "-127"},
    };
    // The locale switches from row to row, so use() runs for each one, and SCOPED_TRACE labels
    // both expectations with the locale and value.
    for (const auto& c : cases) {
        use(c.locale);
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.value));
        EXPECT_EQ(QVAppServices::kindOfResult(c.value, c.overflowed, c.underflowed), c.kind);
        EXPECT_EQ(QVAppServices::formattedStringForResult(c.value, c.overflowed, c.underflowed), c.text);
    }
}

// In each locale every formatted value must read back to the identical Decimal. "∞" reads as
// Decimal::maximum, the value that displays as it, and a bare unit word reads as not-a-number.
TEST_F(NumberFormatting, DisplayTextReadsBack) {
    for (const char* locale : {"en_US", "en_GB", "fr_FR"}) {
        use(locale);
        for (const char* value : {"0", "1234.5", "-1234.56", "0.01", "999999999.99", "-1000000000", "42"}) {
            Decimal v = Decimal::fromString(value);
            std::string text = QVAppServices::formattedStringForNumber(v);
            EXPECT_EQ(QVAppServices::decimalNumberForFormattedString(text), v) << locale << " " << text;
        }
        EXPECT_EQ(QVAppServices::decimalNumberForFormattedString("\u221E"), Decimal::maximum());
        EXPECT_EQ(QVAppServices::decimalNumberForFormattedString(
                      QVAppServices::formattedStringForNumber(Decimal::fromString("1.5E10"))),
                  Decimal::fromString("1.5E10"))
            << locale;
        EXPECT_TRUE(QVAppServices::decimalNumberForFormattedString("kg").isNaN());
    }
}

// The same round trip, with 2 digits, for locales whose minus sign, direction marks or digits
// differ from plain ASCII, including negative scientific values.
TEST_F(NumberFormatting, DisplayTextWithOtherSignsAndDigitsReadsBack) {
    // These locales write U+2212 for minus, direction marks, or digits of their own script.
    for (const char* locale : {"sv_SE", "nb_NO", "ar_EG", "fa_IR", "de_CH", "hi_IN", "mr_IN", "lo_LA"}) {
        use(locale);
        for (const char* value : {"-1234.5", "1234.5", "-0.25", "-1.5E10", "0.004"}) {
            Decimal v = Decimal::fromString(value);
            std::string text = QVAppServices::formattedStringForNumber(v);
            EXPECT_EQ(QVAppServices::decimalNumberForFormattedString(text), v) << locale << " " << text;
        }
    }
}

// French grouping is read whether it is a plain space, a no-break space or a narrow no-break
// space, since typed or pasted text may hold any of them.
TEST_F(NumberFormatting, FrenchTextWithPlainOrNoBreakSpacesReadsBack) {
    use("fr_FR");
    for (const char* text : {"1 234,5", "1\u00A0234,5", "1" NNBSP "234,5"})
        EXPECT_EQ(QVAppServices::decimalNumberForFormattedString(text), Decimal::fromString("1234.5"))
            << text;
    use("en_US");
    EXPECT_EQ(QVAppServices::decimalNumberForFormattedString("1,000,000.25"),
              Decimal::fromString("1000000.25"));
}

TEST_F(NumberFormatting, NormaliserUsesTheCurrentLocale) {
    use("fr_FR");
    // The matched range covers the 7 code units of the source text. The matching string is the
    // plain form "1234.5", 6 code units with no grouping and a point separator.
    auto records = QVAppServices::normalizeNumbersFromString(u"1 234,5 kg");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].matchedRange(), (QVTextRange{0, 7}));
    EXPECT_EQ(records[0].matchedString(), u"1 234,5");
    EXPECT_EQ(records[0].matchingString(), u"1234.5");
    EXPECT_EQ(records[0].matchingLength(), 6u);

    use("en_US");
    records = QVAppServices::normalizeNumbersFromString(u"1,000.25 ft");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].matchingString(), u"1000.25");
    // Arabic-Indic digits are found even under en_US, and they come back as ASCII digits in the
    // matching string.
    records = QVAppServices::normalizeNumbersFromString(u"\u0663\u0664 kg");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].matchedString(), u"\u0663\u0664");
    EXPECT_EQ(records[0].matchingString(), u"34");
}

// Identifier and country come from the current locale; of the three, only en_US is not metric.
TEST_F(NumberFormatting, LocaleQuestions) {
    struct Case {
        const char* locale;
        std::string identifier, country;
        bool metric;
    };
    for (const Case& c : std::vector<Case>{{"en_US", "en_US", "US", false},
                                           {"en_GB", "en_GB", "GB", true},
                                           {"fr_FR", "fr_FR", "FR", true}}) {
        use(c.locale);
        EXPECT_EQ(QVAppServices::inputIsoCode(), c.identifier);
        EXPECT_EQ(QVAppServices::inputCountryCode(), c.country);
        EXPECT_EQ(QVAppServices::inputIsMetric(), c.metric) << c.locale;
    }
}

// The support folder lies under the temp home's .local/share, and the database folder is "db"
// inside it. A missing file and a truncated XML list both give an empty optional, while a list
// written with writePropertyListFile reads back equal.
TEST_F(NumberFormatting, FoldersAndSupportPropertyLists) {
    std::filesystem::path support = QVAppServices::applicationSupportFolder();
    EXPECT_EQ(support.filename(), "QAX");
    EXPECT_EQ(support.parent_path().lexically_normal(), (home_.path() / ".local/share").lexically_normal())
        << support;
    EXPECT_EQ(QVAppServices::applicationDatabaseFolder(), support / "db");

    EXPECT_FALSE(QVAppServices::dictionaryFromPListInSupportFolder("rates").has_value());
    std::ofstream(support / "damaged.plist") << "<plist><dict><key>a</key>";
    EXPECT_FALSE(QVAppServices::dictionaryFromPListInSupportFolder("damaged").has_value());
    platform::Value::Dictionary rates{{"EUR", 1.0}, {"date", "2011-03-25"}};
    ASSERT_TRUE(platform::writePropertyListFile(support / "rates.plist", platform::Value(rates)));
    auto read = QVAppServices::dictionaryFromPListInSupportFolder("rates");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, platform::Value(rates));
}

// Resources behave the same way for missing and damaged lists, and a binary property list is read
// as well as XML.
TEST(AppServicesResources, PropertyListOfTheBundle) {
    TestBundle bundle;
    EXPECT_FALSE(QVAppServices::dictionaryFromPListInResource("en_appleABProperties").has_value());
    bundle.add("damaged.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
    EXPECT_FALSE(QVAppServices::dictionaryFromPListInResource("damaged").has_value());
    auto bytes = platform::serializePropertyList(
        platform::Value(platform::Value::Dictionary{{"label", "Home"}}), platform::PlistFormat::Binary);
    ASSERT_TRUE(bytes.has_value());
    bundle.add("en_appleABProperties.plist", *bytes);
    auto read = QVAppServices::dictionaryFromPListInResource("en_appleABProperties");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["label"], platform::Value("Home"));
}

// Zeros are removed only after the locale's own decimal separator, and the separator goes too when
// nothing follows it. Text holding the separator twice ("1.2.0") is left alone, and French "2.50"
// is unchanged because the point is not the French separator. Locales with their own digits drop
// their own zeros.
TEST(QVStringExtensionsLocale, RemovesTrailingZerosAfterOneSeparator) {
    struct Case {
        const char* locale;
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"en_US", "1.50", "1.5"},
             {"en_US", "3.00", "3"},
             {"en_US", "100", "100"},
             {"en_US", "1,230.00", "1,230"},
             {"en_US", "1.2.0", "1.2.0"},
             {"fr_FR", "1 234,50", "1 234,5"},
             {"fr_FR", "2.50", "2.50"},
             {"ar_EG", "\u0663\u066B\u0660\u0660", "\u0663"},
             {"ar_EG", "\u0661\u0660\u0660\u066B\u0665\u0660", "\u0661\u0660\u0660\u066B\u0665"},
             {"fa_IR", "\u06F1\u06F0\u066B\u06F0\u06F0", "\u06F1\u06F0"}}) {
        EXPECT_EQ(
            QVStringExtensions::substringByRemovingTrailingZerosForLocale(c.in, platform::Locale(c.locale)),
            c.out)
            << c.locale << " " << c.in;
    }
}

}  // namespace
