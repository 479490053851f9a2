// The calculator analyzer: what it answers for arithmetic, with and without the leading "=".
#include "query/CalcTextAnalyzer.h"

#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

double resultOf(const QVCommandInfo& info) {
    const auto& children = info.command->children();
    EXPECT_TRUE(children && children->size() == 1);
    return dynamic_cast<const QVCommandComputation&>(*children->at(0)).computationResult();
}

class Host : public QVTextAnalyzerCallbackProtocol {
public:
    explicit Host(std::string language) : language(std::move(language)) {}
    std::string isoLanguageCode() override { return language; }
    std::string language;
};

}  // namespace

// Numbers as the grammar reads amounts in the language: the decimal comma, thousands grouped by commas
// in English, by spaces in French, by apostrophes in both.
TEST(CalcTextAnalyzer, ReadsNumbersByTheRulesOfTheLanguage) {
    Host french("fr"), english("en");
    CalcTextAnalyzer inFrench(&french), inEnglish(&english);
    struct Case {
        CalcTextAnalyzer& calculator;
        const char* text;
        std::optional<double> value;  // nullopt: refused
    };
    for (const Case& c : {
             Case{inFrench, "= 2,5 * 2", 5},
             Case{inFrench, "=sqrt(2,25)", 1.5},
             Case{inFrench, "=2.5*2", 5},
             Case{inFrench, "=1,5e3", 1500},
             Case{inFrench, "=-0,5", -0.5},
             Case{inFrench, "= 1 000 * 2", 2000},
             Case{inFrench, "= 1\u202F000\u00A0000,5", 1000000.5},
             Case{inFrench, "= 1'500 + 1", 1501},
             Case{inFrench, "= 2 3", std::nullopt},  // no group of three: two numbers
             Case{inFrench, "=2, 5", std::nullopt},  // a comma not between two digits
             Case{inFrench, "=,5", 0.5},             // a comma before the first digit is the decimal comma
             Case{inFrench, "=,5+.5", 1},
             Case{inFrench, "=2,,5", std::nullopt},
             Case{inEnglish, "= 2,5 * 2", 5},
             Case{inEnglish, "= 1,000 * 2", 2000},
             Case{inEnglish, "= 1,234,567.5", 1234567.5},
             Case{inEnglish, "= 0,500 * 2", 1},        // a leading zero groups nothing
             Case{inEnglish, "= 1234,567", 1234.567},  // nor do four digits
             Case{inEnglish, "= 1\u2019500", 1500},
             Case{inEnglish, "= 1,234,5", std::nullopt},
             Case{inEnglish, "= 1 000", std::nullopt},
             Case{inEnglish, "= ,25 * 4", 1},
             Case{inEnglish, "=-,5", -0.5},
             Case{inEnglish, "= ,5,5", std::nullopt},
             Case{inEnglish, "= 1,,5", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        auto info = c.calculator.processText(c.text);
        ASSERT_EQ(info.has_value(), c.value.has_value());
        if (!info) continue;
        EXPECT_DOUBLE_EQ(resultOf(*info), *c.value);
        EXPECT_EQ(info->inputString, c.text);  // the query stays as typed
    }
}

TEST(CalcTextAnalyzer, EvaluatesTheTextAfterTheEqualsSign) {
    CalcTextAnalyzer calculator;
    auto info = calculator.processText("=2+3");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->command->commandType(), QVCommandNode::Note);
    EXPECT_EQ(resultOf(*info), 5);
    EXPECT_EQ(info->inputString, "=2+3");
    EXPECT_EQ(info->inputLocation, 0u);
    EXPECT_EQ(info->inputLength, 4u);
    EXPECT_EQ(info->debugString, "<note><computation>5</computation></note>");
    EXPECT_TRUE(info->timeElapsed);
    EXPECT_GE(*info->timeElapsed, 0);
    EXPECT_FALSE(info->unprocessedStrings);
}

TEST(CalcTextAnalyzer, EvaluatesAWholeTextWithoutEqualsSign) {
    CalcTextAnalyzer calculator;
    auto info = calculator.processText("2^10 / 4");
    ASSERT_TRUE(info);
    EXPECT_EQ(resultOf(*info), 256);
    EXPECT_EQ(info->inputLength, 8u);
}

TEST(CalcTextAnalyzer, RejectedExpressionsGiveNothing) {
    CalcTextAnalyzer calculator;
    for (const char* text : {"3 ft 4 in in cm", "hello", "=(2", "=2)"}) {
        EXPECT_FALSE(calculator.processText(text)) << text;
    }
}

// A value that is no number is no answer: not-a-number, and the infinity of a pole. An infinity that
// stands for a value too large to hold is one (it is said too large), as is a zero too small to hold.
TEST(CalcTextAnalyzer, AValueThatIsNoNumberGivesNothing) {
    CalcTextAnalyzer calculator;
    for (const char* text : {"3 e", "= 3e", "= 2 +", "= +", "= ", "= sqrt(-1)", "= 0/0", "= 1/0", "= -1/0",
                             "= 0^-1", "= ln(0)", "= 10^400 - 10^400", "= acos(2)"}) {
        EXPECT_FALSE(calculator.processText(text)) << text;
    }
    for (const char* text : {"= 10^400", "= -10^400", "= exp(1000)", "= 10^-400"}) {
        const auto info = calculator.processText(text);
        ASSERT_TRUE(info) << text;
        const auto* computation =
            dynamic_cast<const QVCommandComputation*>(info->command->children()->front().get());
        ASSERT_NE(computation, nullptr);
        EXPECT_TRUE(computation->overflowed() || computation->underflowed()) << text;
    }
}

TEST(CalcTextAnalyzer, DebugNumbersDropTrailingZerosOfFifteenFractionDigits) {
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(5), "5");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(0.25), "0.25");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(-1.5), "-1.5");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(-0.0), "0");
    // From the shortest digits that read back as the value, not from its exact binary expansion.
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(1267650600228229401496703205376.0),
              "1267650600228229400000000000000");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(1e23), "100000000000000000000000");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(0.1234567890123455), "0.123456789012346");
    EXPECT_EQ(CalcTextAnalyzer::debugNumberText(-1e-20), "0");
}

TEST(CalcTextAnalyzer, TitleIsLocalised) {
    for (const auto& [localization, title] :
         {std::pair{"en", "Calculator"}, std::pair{"fr", "Calculatrice"}}) {
        platform::Bundle::mainBundle().setLocalizationForTesting(localization);
        EXPECT_EQ(CalcTextAnalyzer().title(), title);
    }
    platform::Bundle::mainBundle().setLocalizationForTesting("");
}
