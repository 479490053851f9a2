// Typed text made ready for analysis, one way for the editor and the converter: numbers keep the form
// they were typed in, except those too long for an analysis, which keep their value in fewer digits.
#include "query/QueryText.h"

#include "platform/Decimal.h"
#include "query/QueryLimits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string repeated(char c, std::size_t count) {
    return std::string(count, c);
}

}  // namespace

TEST(QueryText, PreparedTextKeepsNumbersAsTyped) {
    const struct {
        std::string typed, prepared;
    } cases[] = {
        {"2,5 kg in pounds", "2,5 kg in pounds"},  // read by the grammar, not rewritten here
        {"1 000 000 m en km", "1 000 000 m en km"},
        {"1'500 m", "1'500 m"},
        {"10 km / h", "10 km/h"},
        {"10 km\u2009/\u00A0h", "10 km/h"},
        {"\u0663\u066B\u0665 km", "3\u066B5 km"},  // Arabic-Indic digits
        {"\u096A km", "4 km"},                     // Devanagari
        {std::string("10 km\0 in m\0", 13), "10 km in m"},
        {repeated('1', kQueryMaximumDigits) + " m", repeated('1', kQueryMaximumDigits) + " m"},
    };
    for (const auto& c : cases) EXPECT_EQ(preparedQueryText(c.typed), c.prepared) << c.typed;
}

// Runs of more digits than an analysis takes become the scientific form of the same value.
TEST(QueryText, NumbersTooLongForAnAnalysisKeepTheirValue) {
    const std::string ones = repeated('1', 200);
    const struct {
        std::string typed, prepared;
    } cases[] = {
        {ones + " m", "1.111111111111111111111111111111111111111e199 m"},
        {"$" + ones + " in EUR", "$1.111111111111111111111111111111111111111e199 in EUR"},
        {"0." + repeated('0', 199) + "25 m", "2.5e-200 m"},
        {"." + repeated('0', 199) + "25 m", "2.5e-200 m"},
        {"1," + repeated('5', 200) + " m", "1.555555555555555555555555555555555555555e0 m"},
        {ones + "e-190 m", "1.111111111111111111111111111111111111111e9 m"},
        {"1e" + repeated('9', 200) + " m", "1e99999 m"},
        {"1e-" + repeated('9', 200) + " m", "1e-99999 m"},
        {repeated('0', 300) + " m", "0 m"},
        {"= " + ones + " + 1", "= 1.111111111111111111111111111111111111111e199 + 1"},
    };
    for (const auto& c : cases) {
        const std::string prepared = preparedQueryText(c.typed);
        EXPECT_EQ(prepared, c.prepared) << c.typed.substr(0, 20);
        EXPECT_FALSE(queryRefusal(prepared)) << c.typed.substr(0, 20);
    }
    // The value stays what was typed, as a decimal reads it.
    EXPECT_EQ(platform::Decimal::fromString(preparedQueryText(ones + "e-190")),
              platform::Decimal::fromString(ones.substr(0, 40) + "e-30"));
}

TEST(QueryText, BlanksAloneAreAnEmptyQuery) {
    for (const std::string_view text : {"", " ", "   ", "\t \u00A0\u2009\u202F\u3000"})
        EXPECT_TRUE(isBlankQueryText(text));
    // NULs are no characters of a query: alone, or among blanks, they ask nothing.
    using namespace std::string_view_literals;
    for (const std::string_view text : {"\0"sv, "\0\0"sv, " \0\t\0 "sv, "\0\u00A0"sv})
        EXPECT_TRUE(isBlankQueryText(text)) << text.size();
    for (const std::string_view text : {" x ", "0", "\u00A0=\u00A0"}) EXPECT_FALSE(isBlankQueryText(text));
    EXPECT_FALSE(isBlankQueryText("\0x\0"sv));
}

// One amount typed alone (the units table's field) is read as the grammar reads the amounts of a query
// in the interface's language: its decimal separator, the groups it allows.
TEST(QueryText, ATypedAmountIsReadByTheRulesOfTheLanguage) {
    const struct {
        const char* typed;
        const char* language;
        const char* value;  // nullptr: refused
    } cases[] = {
        // The decimal comma, and a comma before three digits that groups them in English only.
        {"2,5", "en", "2.5"},
        {"2,5", "fr", "2.5"},
        {"1,500", "en", "1500"},
        {"1,500", "fr", "1.5"},
        {"0,500", "en", "0.5"},
        {"1234,567", "en", "1234.567"},
        {"1,5000", "en", "1.5"},
        {"1,234,567.89", "en", "1234567.89"},
        {"1,234,5", "en", nullptr},
        {"1,2,3", "en", nullptr},
        {"1,234.5", "fr", nullptr},
        // Groups after blanks (plain, no-break, narrow no-break) or apostrophes, in both languages.
        {"12 000", "en", "12000"},
        {"12 000", "fr", "12000"},
        {"12\u202F000,5", "fr", "12000.5"},
        {"1\u00A0234\u00A0567.5", "en", "1234567.5"},
        {"1 000,5", "en", "1000.5"},  // a comma after groups of blanks is the decimal comma
        {"1 234 567,89", "en", "1234567.89"},
        {"1'000,5", "en", nullptr},
        {"1'500", "en", "1500"},
        {"1\u2019500,5", "fr", "1500.5"},
        {"1,500 000", "en", nullptr},
        {"1 5", "fr", nullptr},
        {"1234 567", "en", nullptr},
        {"0 500", "fr", nullptr},
        // Signs, a lone decimal part, the point in French, exponents as typed and as the strip writes them.
        {"-3", "en", "-3"},
        {"\u22123,5", "fr", "-3.5"},
        {".5", "en", "0.5"},
        {"2.5", "fr", "2.5"},
        {"2.5E3", "en", "2500"},
        {"1.5\u2009e\u200910", "en", "15000000000"},
        {"1,5\u2009e\u2009-3", "fr", "0.0015"},
        {" 7 ", "en", "7"},
        {"\u0663\u0665", "en", "35"},
        // Text, and what is not one whole number.
        {"7xyz", "en", nullptr},
        {"7 kg", "fr", nullptr},
        {"1.5.2", "en", nullptr},
        {"3e", "en", nullptr},
        {"--2", "en", nullptr},
        {"-", "fr", nullptr},
        {",5", "en", "0.5"},
        {",75", "fr", "0.75"},
        {"-,5", "fr", "-0.5"},
        {",5,5", "en", nullptr},
        {".5.5", "fr", nullptr},
        {",", "fr", nullptr},
        {",e3", "en", nullptr},
        {"", "en", nullptr},
        {"1e99999", "en", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " \"" + c.typed + "\"");
        const std::optional<platform::Decimal> value = typedAmount(c.typed, c.language);
        if (!c.value) {
            EXPECT_FALSE(value) << value->toString();
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, platform::Decimal::fromString(c.value));
    }
}
