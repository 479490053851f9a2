// The calculator analyzer: what it answers for arithmetic, with and without the leading "=".
#include "query/CalcTextAnalyzer.h"

#include "platform/Bundle.h"

#include <gtest/gtest.h>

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

TEST(CalcTextAnalyzer, FrenchUsesTheDecimalComma) {
    Host french("fr"), english("en");
    CalcTextAnalyzer calculator(&french);
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"= 2,5 * 2", 5}, Case{"=sqrt(2,25)", 1.5}, Case{"=2.5*2", 5},
                          Case{"=1,5e3", 1500}, Case{"=-0,5", -0.5}}) {
        auto info = calculator.processText(c.text);
        ASSERT_TRUE(info) << c.text;
        EXPECT_EQ(resultOf(*info), c.value) << c.text;
        EXPECT_EQ(info->inputString, c.text);  // the query stays as typed
    }
    // A comma not between two digits is no decimal comma: the evaluator has no use for it.
    EXPECT_FALSE(calculator.processText("=2, 5"));
    EXPECT_FALSE(calculator.processText("=,5"));
    EXPECT_FALSE(CalcTextAnalyzer(&english).processText("= 2,5 * 2"));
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
