// Typed text made ready for analysis, one way for the editor and the converter: numbers keep the form
// they were typed in, except those too long for an analysis, which keep their value in fewer digits.
#include "query/QueryText.h"

#include "platform/Decimal.h"
#include "query/QueryLimits.h"

#include <gtest/gtest.h>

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
    for (const char* text : {"", " ", "   ", "\t \u00A0\u2009\u202F\u3000"})
        EXPECT_TRUE(isBlankQueryText(text));
    for (const char* text : {" x ", "0", "\u00A0=\u00A0"}) EXPECT_FALSE(isBlankQueryText(text));
}
