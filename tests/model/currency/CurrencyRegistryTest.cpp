/*
 * Checks QVCurrencyConversionManager in two ways: it maps numeric unit ids to ISO codes, and it
 * converts amounts between ISO codes through two rate providers, a file and a web quote, which the
 * fixture attaches in SetUp. The tests set rates, dates and derived-currency factors directly on
 * those providers. They then read back the answer's value, date and codes, along with the
 * providers' question and update counters. Together they fix which of two quotes wins, when the
 * web is not asked at all, how a derived currency is reached through its base, and which inputs
 * give no answer.
 */
#include "model/currency/QVCurrencyConversionManager.h"

#include "model/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace {

using modeltest::day;
using platform::Decimal;

// Each test gets a registry wired to the base fixture's `file` and `web` providers, so any rate a
// test sets on them is what the registry sees.
class CurrencyRegistry : public modeltest::ConversionModelTest {
protected:
    QVCurrencyConversionManager registry;  // its own sources, apart from the shared registry's
    void SetUp() override {
        modeltest::ConversionModelTest::SetUp();
        registry.setFileProvider(file);
        registry.setWebQuoteProvider(web);
    }
    // Parses the amount with `dec` and converts it by ISO code; an empty optional means no source
    // could answer.
    std::optional<QVCurrencyConversionInfo> convert(const char* amount, const char* from, const char* to) {
        return registry.convertedValueFromIsoCode(dec(amount), from, to);
    }
};

// Unit ids map to ISO codes only inside one block: 3001 gives AED and 3176 gives ADP, while 3149
// in the middle has no code, so 3148 (XAF) and 3150 (XOF) sit on either side of the gap.
TEST(CurrencyIsoCodes, EveryIdOfTheBlockButOneHasItsCode) {
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3001), "AED");
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3041), "EUR");
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3141), "USD");
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3148), "XAF");
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3150), "XOF");
    EXPECT_EQ(QVCurrencyConversionManager::isoCodeFor(3176), "ADP");
    // Ids just outside the block (3000, 3177), the gap 3149, zero, a negative id and 1210 all give
    // no code.
    for (int unit : {0, 1210, 3000, 3149, 3177, -1})
        EXPECT_FALSE(QVCurrencyConversionManager::isoCodeFor(unit)) << unit;
}

// The web rate 0.8 is dated day 2 and the file's 0.7 day 1, so the web answer wins: 10 × 0.8 = 8,
// carrying the web quote's date and the requested codes.
TEST_F(CurrencyRegistry, TheLaterOfTwoAnswersWins) {
    web->setRate("USD", "EUR", "0.8", day(2));
    file->setRate("USD", "EUR", "0.7", day(1));
    auto answer = convert("10", "USD", "EUR");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(), dec("8"));
    EXPECT_EQ(answer->date(), day(2));
    EXPECT_EQ(answer->sourceIsoCode(), "USD");
    EXPECT_EQ(answer->targetIsoCode(), "EUR");

    // Moving the file's quote to day 3 makes it the later one: 10 × 0.7 = 7.
    file->setRate("USD", "EUR", "0.7", day(3));
    EXPECT_EQ(convert("10", "USD", "EUR")->value(), dec("7"));
    // Equal dates: the web quote; an answer with a date beats one without.
    file->setRate("USD", "EUR", "0.7", day(2));
    EXPECT_EQ(convert("10", "USD", "EUR")->value(), dec("8"));
    web->setRate("USD", "EUR", "0.8", std::nullopt);
    EXPECT_EQ(convert("10", "USD", "EUR")->value(), dec("7"));

    // With only one source holding a rate, that source answers; with neither, there is no answer
    // at all.
    web->rates.clear();
    EXPECT_EQ(convert("10", "USD", "EUR")->value(), dec("7"));
    file->rates.clear();
    EXPECT_FALSE(convert("10", "USD", "EUR"));
}

// With `ignoresOthers` set, the web rate is never used and the web is not even asked, as its
// question counter stays at zero; the answer comes from the file or not at all.
TEST_F(CurrencyRegistry, AFileThatForbidsOtherSourcesIsTheOnlyOneAsked) {
    file->ignoresOthers = true;
    web->setRate("USD", "EUR", "0.8", day(2));
    EXPECT_FALSE(convert("1", "USD", "EUR"));
    EXPECT_EQ(web->questions, 0);
    file->setRate("USD", "EUR", "0.7", day(1));
    EXPECT_EQ(convert("1", "USD", "EUR")->value(), dec("0.7"));
}

// A derived currency is reached through its base and its factor. Traced: 10 USD is 8 EUR, times
// 6.55957 gives francs; 10 FRF is 10/6.55957 EUR, at 1.25 that is 12.5/6.55957 USD; 10 XYZ is 25
// USD, at 0.8 that is 20 EUR; 10 EUR is 12.5 USD, divided by 2.5 gives 5 XYZ.
TEST_F(CurrencyRegistry, DerivedCurrenciesGoThroughTheirBase) {
    // The middle value sets the factor's direction: with 0 the factor counts derived units per
    // base unit, and with 1 it counts base units per derived unit.
    file->derived["FRF"] = {"EUR", 0, 6.55957f};  // one euro is 6.55957 francs
    file->derived["XYZ"] = {"USD", 1, 2.5f};      // one XYZ is 2.5 dollars
    file->setRate("USD", "EUR", "0.8", day(1));
    file->setRate("EUR", "USD", "1.25", day(1));

    // The factors are floats, so expected values are built from the same float through
    // Decimal::fromFloat rather than from the decimal text.
    Decimal f = Decimal::fromFloat(6.55957f);
    auto toFrancs = convert("10", "USD", "FRF");
    ASSERT_TRUE(toFrancs);
    EXPECT_EQ(toFrancs->value(), dec("8") * f);
    EXPECT_EQ(toFrancs->sourceIsoCode(), "USD");
    EXPECT_EQ(toFrancs->targetIsoCode(), "FRF");
    EXPECT_EQ(convert("10", "FRF", "USD")->value(), dec("12.5") / f);
    EXPECT_EQ(convert("10", "XYZ", "EUR")->value(), dec("20"));
    EXPECT_EQ(convert("10", "EUR", "XYZ")->value(), dec("12.5") / dec("2.5"));
}

TEST_F(CurrencyRegistry, ACurrencyToItselfIsRateOneWithoutAsking) {
    file->derived["FRF"] = {"EUR", 0, 6.55957f};
    file->derived["DEM"] = {"EUR", 0, 1.95583f};
    EXPECT_EQ(convert("12.5", "USD", "USD")->value(), dec("12.5"));
    EXPECT_EQ(convert("12.5", "FRF", "FRF")->value(), dec("12.5"));
    EXPECT_EQ(convert("6.55957", "FRF", "EUR")->value(), dec("6.55957") / Decimal::fromFloat(6.55957f));
    EXPECT_EQ(convert("1", "FRF", "DEM")->value(),
              dec("1") / Decimal::fromFloat(6.55957f) * Decimal::fromFloat(1.95583f));
    EXPECT_EQ(file->questions + web->questions, 0);
    // The identity answer carries no date.
    EXPECT_FALSE(convert("1", "USD", "USD")->date());
}

// convertedValueFromUnit goes through isoCodeFor, so ids without a code (3149, 0) give no answer,
// while 3141 (USD) to 3041 (EUR) gives 2 × 0.8 = 1.6.
TEST_F(CurrencyRegistry, MissingCodesAndDamagedFactorsGiveNoAnswer) {
    file->setRate("USD", "EUR", "0.8", day(1));
    EXPECT_FALSE(convert("1", "", "EUR"));
    EXPECT_FALSE(convert("1", "USD", ""));
    EXPECT_FALSE(registry.convertedValueFromUnit(dec("1"), 3149, 3041));
    EXPECT_FALSE(registry.convertedValueFromUnit(dec("1"), 0, 3041));
    EXPECT_EQ(registry.convertedValueFromUnit(dec("2"), 3141, 3041)->value(), dec("1.6"));
    // A derived factor of zero gives no answer, even though the USD to EUR rate exists.
    file->derived["ZZZ"] = {"USD", 0, 0.0f};
    EXPECT_FALSE(convert("1", "ZZZ", "EUR"));
}

// A manager with no providers answers nothing, and its updateSources returns normally; on the
// wired registry, one updateSources call updates each provider exactly once.
TEST_F(CurrencyRegistry, WithoutSourcesNothingAnswersAndNothingBreaks) {
    QVCurrencyConversionManager bare;
    EXPECT_FALSE(bare.convertedValueFromIsoCode(dec("1"), "USD", "EUR"));
    bare.updateSources();
    registry.updateSources();
    EXPECT_EQ(file->updates, 1);
    EXPECT_EQ(web->updates, 1);
}

}  // namespace
