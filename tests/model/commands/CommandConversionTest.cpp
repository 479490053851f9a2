/*
 * Tests the edits a resolved conversion accepts: swapping units, replacing the source or target
 * unit, and replacing the amount, both directly and through the unit the person gave when amounts
 * are split. ConversionEdits builds conversions from markup through the shared fixture, or
 * currency ones by hand with a fixed rate. It compares every field before and after an edit to
 * show that a refused edit changes nothing. An edit returns an error only when refused; edits with
 * no rate or no items return none and leave the conversion as it was.
 */
#include "model/commands/QVCommandConversion.h"

#include "model/ConversionTestSupport.h"

#include <gtest/gtest.h>

namespace {

using modeltest::day;
using platform::Decimal;

class ConversionEdits : public modeltest::ConversionModelTest {
protected:
    // Compares every stored field, so a test can prove an edit left the whole conversion
    // untouched, not only its amounts.
    static void expectSame(const QVCommandConversion& a, const QVCommandConversion& b) {
        EXPECT_EQ(a.conversionType(), b.conversionType());
        EXPECT_EQ(a.autoConversion(), b.autoConversion());
        EXPECT_EQ(a.sourceArray(), b.sourceArray());
        EXPECT_EQ(a.targetArray(), b.targetArray());
        EXPECT_EQ(a.siValue(), b.siValue());
        EXPECT_EQ(a.sourceValue(), b.sourceValue());
        EXPECT_EQ(a.targetValue(), b.targetValue());
        EXPECT_EQ(a.date(), b.date());
    }
    // Builds a currency conversion without the rate service: the target amount is amount times
    // rate, the rate itself is passed as the si value, and the date is day 1.
    static QVCommandConversion currency(const char* amount, int from, int to, const char* rate) {
        QVCommandConversion c(
            QVConversionUnitTypeCurrency, false,
            {QVConversionItem::initWithUnitType(from, QVConversionUnitTypeCurrency, dec(amount), {})},
            {QVConversionItem::initWithUnitType(to, QVConversionUnitTypeCurrency, dec(amount) * dec(rate),
                                                {})},
            dec(rate), dec(amount), dec(amount) * dec(rate), day(1));
        return c;
    }
};

TEST_F(ConversionEdits, SwappingKeepsTheNumberAndExchangesTheUnits) {
    auto c = resolved(R"(<convert-from value="100" unit="°F"/><convert-to unit="°C"/>)");
    // The swap keeps 100 but reads it in Celsius, so the target becomes 212 °F and the conversion
    // is no longer automatic.
    EXPECT_FALSE(c->swapSourceAndTargetUnits());
    EXPECT_EQ(c->sourceArray().front().itemUnit(), QVUnit::CELSIUS);
    EXPECT_EQ(c->sourceValue(), dec("100"));
    EXPECT_EQ(c->targetArray().size(), 1u);
    EXPECT_EQ(c->targetArray().front().itemUnit(), QVUnit::FAHRENHEIT);
    EXPECT_EQ(c->targetValue(), dec("212"));
    EXPECT_FALSE(c->autoConversion());
}

TEST_F(ConversionEdits, ANegativeQuantityIsRefusedOutsideAnglesAndChangesNothing) {
    auto length = resolved(R"(<convert-from value="2" unit="m"/><convert-to unit="ft"/>)");
    QVCommandConversion before = *length;
    // Minus one metre is refused with code 10 at severity 2; expectSame then shows no field moved.
    auto error = length->replaceSourceValueWith(dec("-1"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode(), 10);
    EXPECT_EQ(error->errorSeverity(), 2);
    expectSame(*length, before);

    auto angle = resolved(R"(<convert-from value="90" unit="°"/><convert-to unit="rad"/>)");
    // Angles may go negative: -180 ° is kept, and the si value here equals the amount.
    EXPECT_FALSE(angle->replaceSourceValueWith(dec("-180")));
    EXPECT_EQ(angle->sourceValue(), dec("-180"));
    EXPECT_EQ(angle->siValue(), dec("-180"));
}

TEST_F(ConversionEdits, SourceEditsRebuildTheBreakdownTargetEditsEndIt) {
    auto c = resolved(R"(<convert-from value="2" unit="m"/>)");  // the system picks feet and inches
    ASSERT_TRUE(c->autoConversion());
    // 2 km gives an si value of 2000000 while the amount 2 stays; the split toward feet is kept
    // automatic.
    EXPECT_FALSE(c->replaceSourceUnitWith(QVUnit::KILOMETER));
    EXPECT_EQ(c->siValue(), dec("2000000"));
    EXPECT_EQ(c->sourceValue(), dec("2"));
    EXPECT_TRUE(c->autoConversion());
    EXPECT_GE(c->targetArray().size(), 1u);
    // The whole breakdown is made anew from the first target unit, not only its first item.
    const QVConversionManager& units = QVConversionManager::sharedManager();
    EXPECT_EQ(c->targetArray(), units.normalizeValueForTypeWithReferenceUnit(
                                    dec("2000000"), QVConversionUnitTypeLength, QVUnit::FOOT));
    EXPECT_GT(c->targetArray().size(), 1u);
    // The target value is the si value expressed in the first target item's unit.
    EXPECT_EQ(c->targetValue(), units.SIValueToUnit(c->targetArray().front().itemUnit(), dec("2000000")));

    // A new amount keeps the kilometre unit: 3 km gives 3000000.
    EXPECT_FALSE(c->replaceSourceValueWith(dec("3")));
    EXPECT_EQ(c->siValue(), dec("3000000"));
    EXPECT_EQ(c->sourceArray().front().itemUnit(), QVUnit::KILOMETER);

    // Choosing a target unit by hand ends the automatic split, leaving one metre item holding
    // 3000.
    EXPECT_FALSE(c->replaceTargetUnitWith(QVUnit::METER));
    EXPECT_FALSE(c->autoConversion());
    ASSERT_EQ(c->targetArray().size(), 1u);
    EXPECT_EQ(c->targetValue(), dec("3000"));
    EXPECT_EQ(c->targetArray().front().itemValue(), dec("3000"));
    EXPECT_EQ(c->siValue(), dec("3000000"));
}

// Split amounts show 10 ft as 3 yd 1 ft: the unit the person gave stays the one the amount is edited in.
// A new amount is read in feet, another unit keeps the amount that showed in feet, and a swap turns the
// feet, not the yards.
TEST_F(ConversionEdits, SplitAmountsAreEditedInTheUnitThePersonGave) {
    using namespace QVUnit;
    // With this setting on, input amounts are split across units, which is what makes 10 ft show
    // as yards and feet.
    defaults().setBool(true, "qax.NormalizeInput");
    // Reduces items to unit and value text so whole lists compare in one expectation.
    const auto items = [](const QVCommandConversion::Items& list) {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& item : list) out.emplace_back(item.itemUnit(), item.itemValue()->toString());
        return out;
    };
    using Items = std::vector<std::pair<int, std::string>>;

    auto c = resolved(R"(<convert-from value="10" unit="ft"/><convert-to unit="cm"/>)");
    EXPECT_EQ(items(c->sourceArray()), (Items{{YARD, "3"}, {FOOT, "1"}}));
    EXPECT_EQ(c->inputUnit(), FOOT);
    EXPECT_EQ(c->inputValue(), dec("10"));

    // 1500 ft is 457.2 m, so the si value is 457200 and the target 45720 cm; the split becomes
    // exactly 500 yd, while the input stays 1500 in feet.
    EXPECT_FALSE(c->replaceInputValueWith(dec("1500")));
    EXPECT_EQ(c->siValue(), dec("457200"));
    EXPECT_EQ(items(c->sourceArray()), (Items{{YARD, "500"}}));
    EXPECT_EQ(c->inputUnit(), FOOT);
    EXPECT_EQ(c->inputValue(), dec("1500"));
    EXPECT_EQ(c->targetValue(), dec("45720"));

    // The shown 1500 is kept and read in metres: 1500 m gives 1500000.
    EXPECT_FALSE(c->replaceSourceUnitWith(METER));
    EXPECT_EQ(c->inputUnit(), METER);
    EXPECT_EQ(c->inputValue(), dec("1500"));
    EXPECT_EQ(c->siValue(), dec("1500000"));

    auto swapped = resolved(R"(<convert-from value="10" unit="ft"/><convert-to unit="cm"/>)");
    // Swapping sends the feet the person gave to the target, not the yards of the split, and the
    // centimetre source holds the kept 10 unsplit.
    EXPECT_FALSE(swapped->swapSourceAndTargetUnits());
    EXPECT_EQ(items(swapped->sourceArray()), (Items{{CENTIMETER, "10"}}));
    ASSERT_EQ(swapped->targetArray().size(), 1u);
    EXPECT_EQ(swapped->targetArray().front().itemUnit(), FOOT);
    EXPECT_EQ(swapped->inputUnit(), CENTIMETER);

    // Without a split the input unit is the first source item's, and its value the source value itself.
    auto plain = resolved(R"(<convert-from value="2.5" unit="km"/><convert-to unit="mi"/>)");
    EXPECT_EQ(plain->inputUnit(), KILOMETER);
    EXPECT_EQ(plain->inputValue(), plain->sourceValue());
    EXPECT_FALSE(plain->replaceInputValueWith(dec("4")));
    EXPECT_EQ(plain->sourceValue(), dec("4"));
}

TEST_F(ConversionEdits, WithoutItemsEveryEditIsANoOp) {
    // A default conversion has no items; given a category, every edit, even a negative amount,
    // returns no error and changes no field.
    QVCommandConversion empty;
    empty.setConversionType(QVConversionUnitTypeLength);
    EXPECT_FALSE(empty.swapSourceAndTargetUnits());
    EXPECT_FALSE(empty.replaceSourceUnitWith(QVUnit::METER));
    EXPECT_FALSE(empty.replaceTargetUnitWith(QVUnit::METER));
    EXPECT_FALSE(empty.replaceSourceValueWith(dec("-4")));
    EXPECT_FALSE(empty.replaceInputValueWith(dec("4")));
    // With no items the input unit reads 0 and the input value is absent.
    EXPECT_EQ(empty.inputUnit(), 0);
    EXPECT_EQ(empty.inputValue(), std::nullopt);
    expectSame(empty, QVCommandConversion(QVConversionUnitTypeLength, false, {}, {}, {}, {}, {}, {}));
}

TEST_F(ConversionEdits, CurrencyEditsGoThroughTheRates) {
    // The rate service knows CHF to EUR and a non-number USD to GBP, each on its own day; no other
    // pair has a rate.
    web->setRate("CHF", "EUR", "0.9", day(2));
    web->setRate("USD", "GBP", "NaN", day(3));
    QVCommandConversion c = currency("10", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR, "0.8");

    // The hand-set rate 0.8 still applies: 20 × 0.8 = 16.
    EXPECT_FALSE(c.replaceSourceValueWith(dec("20")));
    EXPECT_EQ(c.targetValue(), dec("16"));
    // Francs take the service rate 0.9 and its day: 20 × 0.9 = 18, and the si value becomes that
    // rate.
    EXPECT_FALSE(c.replaceSourceUnitWith(QVUnit::CURRENCY_CHF));
    EXPECT_EQ(c.siValue(), dec("0.9"));
    EXPECT_EQ(c.targetValue(), dec("18"));
    EXPECT_EQ(c.date(), day(2));

    // No rate: nothing changes, and it is no error.
    QVCommandConversion before = c;
    // There is no yen rate either way and no EUR to CHF rate for the swap, so all three return no
    // error and expectSame shows nothing moved.
    EXPECT_FALSE(c.replaceSourceUnitWith(QVUnit::CURRENCY_JPY));
    EXPECT_FALSE(c.replaceTargetUnitWith(QVUnit::CURRENCY_JPY));
    EXPECT_FALSE(c.swapSourceAndTargetUnits());  // no rate from euros to francs
    expectSame(c, before);

    // A rate that is not a number is stored as it comes when the target changes.
    QVCommandConversion usd = currency("10", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR, "0.8");
    // The non-number rate is taken as it comes: the target becomes GBP with a NaN amount.
    EXPECT_FALSE(usd.replaceTargetUnitWith(QVUnit::CURRENCY_GBP));
    EXPECT_TRUE(usd.targetValue().isNaN());
    EXPECT_EQ(usd.targetArray().front().itemUnit(), QVUnit::CURRENCY_GBP);
}

TEST_F(ConversionEdits, AFailedCurrencyEditKeepsTheOldRate) {
    web->setRate("CHF", "EUR", "0.9", day(2));
    // The amount -10 makes the otherwise rated change to francs fail with code 10, so the old 0.8
    // rate and every other field stay.
    QVCommandConversion c = currency("-10", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR, "0.8");
    QVCommandConversion before = c;
    auto error = c.replaceSourceUnitWith(QVUnit::CURRENCY_CHF);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode(), 10);
    expectSame(c, before);
    // A negative amount typed directly is refused the same way, again changing nothing.
    error = c.replaceSourceValueWith(dec("-1"));
    ASSERT_TRUE(error);
    expectSame(c, before);
}

}  // namespace
