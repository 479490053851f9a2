/*
 * Tests how a conversion request, built from an XML note of convert-from, convert-to, convert-unit
 * and convert-category pieces, resolves into one variant: a conversion, an error with a code, a
 * category, or nothing at all. The Resolution fixture builds and resolves the tree through
 * testsupport, keeps the request node in `last` so tests can inspect its children afterwards, and
 * unwraps the variant. Exchange rates are set on the fixture's `web` before resolving. Some tests
 * change defaults, the locale, the preferred languages or the bundle path; the languages and the
 * bundle path are restored by those tests. A final test resolves every word of the built unit
 * tables in two languages with an amount of 2.
 */
#include "model/commands/QVCommandConvert.h"

#include "model/ConversionTestSupport.h"
#include "platform/Bundle.h"
#include "support/commands/CommandTreeBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using modeltest::day;
using platform::Decimal;

// Fixture with helpers on top of ConversionModelTest, which supplies web, defaults(), dec and day
// as used below.
class Resolution : public modeltest::ConversionModelTest {
protected:
    // The resolved value of the one conversion request of <note><conversion>pieces</conversion></note>.
    QVResolvedValue resolve(const std::string& pieces) {
        // The pieces are wrapped in a single note element, so the request is the first child of
        // the resolved root. front() assumes the XML yields at least one child.
        auto root =
            testsupport::resolvedCommandTreeFromXML("<note><conversion>" + pieces + "</conversion></note>");
        const auto& request = root->children()->front();
        // Kept so a test can check which children the request still holds once it has resolved.
        last = request;
        return request->resolvedValue();
    }
    std::shared_ptr<QVCommandConversion> conversion(const std::string& pieces) {
        QVResolvedValue value = resolve(pieces);
        // get_if yields null when the variant holds another alternative, for instance an error for
        // the unit "furlongz".
        auto* result = std::get_if<std::shared_ptr<QVCommandConversion>>(&value);
        if (result == nullptr) {
            // The variant index shows which alternative came back instead of a conversion.
            ADD_FAILURE() << pieces << " did not resolve to a conversion (variant " << value.index() << ")";
            // A default conversion is returned instead of null, so the calling test can go on
            // reporting its other expectations without a crash.
            return std::make_shared<QVCommandConversion>();
        }
        return *result;
    }
    // Projects items onto their unit ids, so expectations can compare against QVUnit constants
    // rather than whole items.
    static std::vector<int> unitsOf(const QVCommandConversion::Items& items) {
        std::vector<int> units;
        for (const auto& item : items) units.push_back(item.itemUnit());
        return units;
    }
    // Request node of the most recent resolve call; it is null until resolve runs.
    std::shared_ptr<QVCommandNode> last;
};

// Each case must yield a QVCommandConversionError with the listed code and severity 2. The rates
// let the currency cases reach their own failure. USD to JPY is left without a rate on purpose.
TEST_F(Resolution, RequestsThatFailGiveTheirErrorCode) {
    struct Case {
        const char* pieces;
        int code;
    };
    web->setRate("USD", "EUR", "0.8", day(1));
    web->setRate("EUR", "USD", "1.25", day(1));
    web->setRate("USD", "GBP", "0.4", day(1));
    // The last case shows that a bare number after a currency amount still fails with 5, while
    // after a length it takes an implied unit (see ABareNumberTakesTheImpliedSmallerUnit).
    const Case cases[] = {
        {R"(<convert-from value="3" unit=""/>)", 5},  // a bare number first
        {R"(<convert-from value="3"/>)", 5},          // no unit word
        {R"(<convert-unit/>)", 5},
        {R"(<convert-to unit="m"/>)", 5},  // nothing to convert
        {R"(<convert-from value="3" unit="ft"/><convert-from value="2" unit="kg"/>)", 2},  // length and mass
        {R"(<convert-from value="3" unit="ft"/><convert-to unit="kg"/>)", 2},
        {R"(<convert-from value="3" unit="ft"/><convert-to unit="m"/><convert-to unit="kg"/>)", 2},
        {R"(<convert-from value="3" unit="furlongz"/>)", 6},                     // neither unit nor currency
        {R"(<convert-from value="5" unit="USD"/><convert-to unit="JPY"/>)", 6},  // no rate
        {R"(<convert-from value="3" unit="ft"/><convert-to unit="furlongz"/>)", 8},
        {R"(<convert-from value="-500" unit="°C"/>)", 10},  // below absolute zero
        {R"(<convert-from value="-2" unit="ft"/><convert-to unit="m"/>)", 10},
        {R"(<convert-from value="1/0 +" unit="ft"/>)", 12},      // did not evaluate
        {R"(<convert-from value="1/0" unit="furlongz"/>)", 13},  // not finite, before any lookup
        {R"(<convert-from unit="ft"/>)", 12},                    // no amount at all
        // Beyond what a decimal holds: the amount, its value in the reference unit (millimetres), a
        // target, an infinite reciprocal; never the largest number shown as an answer.
        {R"(<convert-from value="4e165" unit="ft"/>)", 13},
        {R"(<convert-from value="1e161" unit="km"/>)", 13},
        {R"(<convert-from value="1e162" unit="mm"/><convert-to unit="nm"/>)", 13},
        {R"(<convert-from value="0" unit="mpg"/><convert-to unit="l/100km"/>)", 13},
        {R"(<convert-from value="3e163" unit="EUR"/><convert-to unit="USD"/>)", 13},
        // Below the smallest decimal but not zero: the amount (also below the smallest double), its
        // value in millimetres, a target, a currency; never 0 shown as an answer.
        {R"(<convert-from value="1e-200" unit="ft"/>)", 14},
        {R"(<convert-from value="-1e-150" unit="kg"/><convert-to unit="g"/>)", 14},
        {R"(<convert-from value="1e-400" unit="m"/>)", 14},
        {R"(<convert-from value="1e-127" unit="nm"/><convert-to unit="m"/>)", 14},
        {R"(<convert-from value="1e-127" unit="mm"/><convert-to unit="km"/>)", 14},
        {R"(<convert-from value="1e-128" unit="USD"/><convert-to unit="GBP"/>)", 14},
        {R"(<convert-from value="5" unit="USD"/><convert-from value="3" unit=""/><convert-to unit="EUR"/>)",
         5},
    };
    // ASSERT_NE stops at the first case that gives no error, because error is dereferenced on the
    // next line.
    for (const Case& c : cases) {
        QVResolvedValue value = resolve(c.pieces);
        auto* error = std::get_if<QVCommandConversionError>(&value);
        ASSERT_NE(error, nullptr) << c.pieces;
        EXPECT_EQ(error->errorCode(), c.code) << c.pieces;
        // Every failing case here carries severity 2, whereas a default-constructed error has 0
        // (see KeysAndTexts).
        EXPECT_EQ(error->errorSeverity(), 2);
    }
}

// Zero itself is no number too small, nor a temperature whose offset reaches zero, nor the last of
// several targets left with nothing.
TEST_F(Resolution, ZeroIsAnAnswer) {
    // The default Decimal is compared as the zero answer: 0 m in km must come back as a
    // conversion, not as error 14 for amounts that are too small.
    EXPECT_EQ(conversion(R"(<convert-from value="0" unit="m"/><convert-to unit="km"/>)")->targetValue(),
              Decimal());
    // -273.15 °C is exactly 0 K. Landing on zero must count neither as below absolute zero (10)
    // nor as too small (14).
    EXPECT_EQ(conversion(R"(<convert-from value="-273.15" unit="°C"/><convert-to unit="K"/>)")->targetValue(),
              Decimal());
    // 12 in is exactly 1 ft, so the second target, inches, is left with nothing. It still gets a
    // value of zero.
    auto feet =
        conversion(R"(<convert-from value="12" unit="in"/><convert-to unit="ft"/><convert-to unit="in"/>)");
    EXPECT_EQ(feet->targetArray().back().itemValue(), Decimal());
}

// An unknown word keeps both pieces as children. A category mismatch and a successful conversion
// both leave children() testing false.
TEST_F(Resolution, GatheringFailuresKeepThePiecesLaterOnesDoNot) {
    resolve(R"(<convert-from value="3" unit="furlongz"/><convert-to unit="m"/>)");
    EXPECT_EQ(last->children()->size(), 2u);
    resolve(R"(<convert-from value="3" unit="ft"/><convert-to unit="kg"/>)");
    EXPECT_FALSE(last->children());
    resolve(R"(<convert-from value="3" unit="ft"/>)");
    EXPECT_FALSE(last->children());
}

// A convert-category piece makes the result a QVCommandConversionType even after an amount and an
// unknown target, and all three children stay. An unknown amount word before it still gives error
// 6.
TEST_F(Resolution, ACategoryEndsResolution) {
    QVResolvedValue value = resolve(R"(<convert-category category="length"/>)");
    // std::get throws bad_variant_access if another alternative was resolved, which fails the
    // test.
    EXPECT_EQ(std::get<QVCommandConversionType>(value).conversionType(), QVConversionUnitTypeLength);
    value = resolve(
        R"(<convert-from value="3" unit="ft"/><convert-category category="mass"/><convert-to unit="furlongz"/>)");
    EXPECT_EQ(std::get<QVCommandConversionType>(value).conversionType(), QVConversionUnitTypeMass);
    EXPECT_EQ(last->children()->size(), 3u);
    value = resolve(R"(<convert-from value="3" unit="furlongz"/><convert-category category="mass"/>)");
    EXPECT_EQ(std::get<QVCommandConversionError>(value).errorCode(), 6);
}

// A lone convert-unit whose word is unknown or empty resolves to monostate rather than to an
// error. By contrast, convert-from with "furlongz" gives 6.
TEST_F(Resolution, AnUnknownBareWordLeavesNothingToShow) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve(R"(<convert-unit unit="furlongz"/>)")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve(R"(<convert-unit unit=""/>)")));
}

// Amounts add up in the reference unit: 3 ft = 914.4 mm and 4 in = 101.6 mm, so 1016 mm, which is
// 101.6 cm. sourceValue gives the total in the first source unit, 1016 / 304.8 feet. A unit
// conversion carries no date.
TEST_F(Resolution, AmountsAddUp) {
    auto c = conversion(
        R"(<convert-from value="3" unit="ft"/><convert-from value="4" unit="in"/><convert-to unit="cm"/>)");
    EXPECT_EQ(c->conversionType(), QVConversionUnitTypeLength);
    EXPECT_EQ(c->siValue(), dec("1016"));  // millimetres
    EXPECT_FALSE(c->autoConversion());
    EXPECT_EQ(unitsOf(c->targetArray()), std::vector<int>{QVUnit::CENTIMETER});
    EXPECT_EQ(c->targetValue(), dec("101.6"));
    EXPECT_EQ(c->targetArray().front().itemValue(), dec("101.6"));
    EXPECT_EQ(c->targetArray().front().itemFlag(), 1 << 11);
    EXPECT_EQ(unitsOf(c->sourceArray()), (std::vector<int>{QVUnit::FOOT, QVUnit::INCH}));
    EXPECT_EQ(c->sourceValue(), dec("1016") / dec("304.8"));
    EXPECT_FALSE(c->date());
}

// A unitless amount after 5 ft is taken as inches: 1524 + 76.2 = 1600.2 mm. The conversion is
// marked automatic and gets a target even though none was asked for.
TEST_F(Resolution, ABareNumberTakesTheImpliedSmallerUnit) {
    auto c = conversion(R"(<convert-from value="5" unit="ft"/><convert-from value="3" unit=""/>)");
    EXPECT_EQ(c->siValue(), dec("1600.2"));
    EXPECT_TRUE(c->autoConversion());
    EXPECT_FALSE(c->targetArray().empty());
    EXPECT_EQ(c->sourceArray().at(1).itemUnit(), QVUnit::INCH);

    // With normalisation off the query's own items stay.
    defaults().setBool(false, "qax.NormalizeInput");
    // The bare 76 after metres is read as centimetres: 1000 + 760 = 1760 mm. With normalisation
    // off, the item keeps its typed value of 76.
    c = conversion(
        R"(<convert-from value="1" unit="m"/><convert-from value="76" unit=""/><convert-to unit="ft"/>)");
    EXPECT_EQ(c->siValue(), dec("1760"));
    EXPECT_EQ(unitsOf(c->sourceArray()), (std::vector<int>{QVUnit::METER, QVUnit::CENTIMETER}));
    EXPECT_EQ(c->sourceArray().at(1).itemValue(), dec("76"));
}

// With normalisation on, 30 in (762 mm) is rebuilt into other source items. With it off, the
// single inch item stays as typed, so the two source arrays differ.
TEST_F(Resolution, NormalisedInputIsRebuiltFromTheQuantity) {
    auto c = conversion(R"(<convert-from value="30" unit="in"/><convert-to unit="m"/>)");
    EXPECT_EQ(c->siValue(), dec("762"));
    defaults().setBool(false, "qax.NormalizeInput");
    auto kept = conversion(R"(<convert-from value="30" unit="in"/><convert-to unit="m"/>)");
    EXPECT_EQ(unitsOf(kept->sourceArray()), std::vector<int>{QVUnit::INCH});
    EXPECT_NE(c->sourceArray(), kept->sourceArray());
}

TEST_F(Resolution, BareUnitsAndSpellings) {
    // A bare unit counts as one of it: 1 ft gives 304.8 mm with a source value of 1, and it is
    // marked automatic.
    auto c = conversion(R"(<convert-unit unit="ft"/>)");
    EXPECT_EQ(c->siValue(), dec("304.8"));
    EXPECT_EQ(c->sourceValue(), dec("1"));
    EXPECT_TRUE(c->autoConversion());

    // MB is no word of the tables: retried as mB (megabyte), then in lower case.
    c = conversion(R"(<convert-from value="2" unit="GB"/><convert-to unit="MB"/>)");
    EXPECT_EQ(c->sourceArray().front().itemUnit(), QVUnit::GIGABYTE);
    EXPECT_EQ(c->targetArray().front().itemUnit(), QVUnit::MEGABYTE);
    std::string word = "FT";
    // mapUnitsFor rewrites the word in place and returns whether a table knows it. "FT" is found
    // as "ft".
    ASSERT_TRUE(QVCommandConvert::mapUnitsFor(word));
    EXPECT_EQ(word, "ft");
    // A word no table knows comes back in the last form looked up.
    for (auto [asked, rewritten] :
         {std::pair{"zzq", "zzq"}, std::pair{"ZZQ", "zzq"}, std::pair{"ZQB", "zqb"}}) {
        word = asked;
        EXPECT_FALSE(QVCommandConvert::mapUnitsFor(word)) << asked;
        EXPECT_EQ(word, rewritten);
    }

    // "mb" is a data size and a pressure: the target settles it.
    c = conversion(R"(<convert-from value="1000" unit="mb"/><convert-to unit="bar"/>)");
    EXPECT_EQ(c->conversionType(), QVConversionUnitTypePressure);
    EXPECT_EQ(c->targetValue(), dec("1"));

    // Every target word gets its unit in the category ("oz" is also a volume) and its amount.
    c = conversion(R"(<convert-from value="5" unit="kg"/><convert-to unit="lb"/><convert-to unit="oz"/>)");
    EXPECT_EQ(unitsOf(c->targetArray()), (std::vector<int>{QVUnit::POUND, QVUnit::OUNCE}));
    // The second target keeps its unit as ounce of mass, because the category is already fixed by
    // kg and lb.
    EXPECT_EQ(c->targetArray().at(1).itemFlag(), 1 << 12);
}

// Targets that subdivide one another split the quantity. 5 kg is about 11.0231 lb, so the first
// target takes 11 whole pounds and the remaining 0.0231 lb is about 0.36981 oz. targetValue keeps
// the undivided amount in pounds.
TEST_F(Resolution, SeveralTargetsEachGetTheirAmount) {
    // A unit and its subdivisions share the quantity: whole pounds, the rest in ounces.
    auto c =
        conversion(R"(<convert-from value="5" unit="kg"/><convert-to unit="lb"/><convert-to unit="oz"/>)");
    EXPECT_EQ(c->targetArray().at(0).itemValue(), dec("11"));
    EXPECT_EQ(c->targetArray().at(1).itemValue()->rounded(5, platform::RoundingMode::Plain), dec("0.36981"));
    EXPECT_EQ(c->targetValue(), c->siValue() / dec("453592.37"));  // the first target's unit, all of it
    // Down a chain of implied units (hours, minutes, seconds), and an exact split leaves no 5.99...
    c = conversion(R"(<convert-from value="2" unit="h"/><convert-to unit="min"/><convert-to unit="s"/>)");
    EXPECT_EQ(c->targetArray().at(0).itemValue(), dec("120"));
    EXPECT_EQ(c->targetArray().at(1).itemValue(), dec("0"));
    c = conversion(
        R"(<convert-from value="1.8288" unit="m"/><convert-to unit="ft"/><convert-to unit="in"/>)");
    EXPECT_EQ(c->targetArray().at(0).itemValue(), dec("6"));
    EXPECT_TRUE(c->targetArray().at(1).itemValue()->isZero());
    // Units that do not subdivide one another each show all of it.
    c = conversion(
        R"(<convert-from value="36" unit="km/h"/><convert-to unit="m/s"/><convert-to unit="mph"/>)");
    EXPECT_EQ(c->targetArray().at(0).itemValue()->rounded(4, platform::RoundingMode::Plain), dec("10"));
    EXPECT_EQ(c->targetArray().at(1).itemValue()->rounded(4, platform::RoundingMode::Plain), dec("22.3694"));
}

// The generic word "gallon" takes the gallon of the current locale: 3.785411784 l in the US and
// 4.54609 l in Britain. The locale set here is not put back by this test.
TEST_F(Resolution, GenericUnitsFollowTheCountry) {
    struct Case {
        const char* locale;
        int unit;
        const char* liters;
    };
    for (const Case& c :
         {Case{"en_US", QVUnit::USGALLON, "3.785411784"}, Case{"en_GB", QVUnit::UKGALLON, "4.54609"}}) {
        platform::Locale::setCurrentIdentifier(c.locale);
        auto result = conversion(R"(<convert-from value="1" unit="gallon"/><convert-to unit="l"/>)");
        EXPECT_EQ(result->sourceArray().front().itemUnit(), c.unit) << c.locale;
        EXPECT_EQ(result->targetValue(), dec(c.liters)) << c.locale;
    }
}

// Angles accept negative amounts, whereas -2 ft fails with code 10.
TEST_F(Resolution, NegativeAnglesAreAccepted) {
    auto c = conversion(R"(<convert-from value="-30" unit="°"/>)");
    EXPECT_EQ(c->conversionType(), QVConversionUnitTypeAngle);
    EXPECT_EQ(c->sourceValue(), dec("-30"));
}

TEST_F(Resolution, CurrencySumsConvertThroughTheRates) {
    web->setRate("CHF", "GBP", "0.8", day(1));
    web->setRate("USD", "GBP", "0.6", day(2));
    auto c = conversion(
        R"(<convert-from value="5" unit="CHF"/><convert-from value="3" unit="USD"/><convert-to unit="GBP"/>)");
    EXPECT_EQ(c->conversionType(), QVConversionUnitTypeCurrency);
    EXPECT_FALSE(c->autoConversion());
    EXPECT_EQ(c->sourceValue(), dec("8"));
    EXPECT_EQ(c->targetValue(), dec("5.8"));
    EXPECT_EQ(c->targetArray().front().itemValue(), dec("5.8"));
    EXPECT_EQ(c->siValue(), dec("0.6"));
    EXPECT_EQ(c->date(), day(2));
    EXPECT_EQ(unitsOf(c->sourceArray()), (std::vector<int>{QVUnit::CURRENCY_CHF, QVUnit::CURRENCY_USD}));

    // Without a target: the default currency of the first one (the locale's, or euros for dollars).
    web->setRate("USD", "EUR", "0.75", day(3));
    // With no target, dollars go to euros: 4 × 0.75 = 3 EUR. The typed word "dollars" is kept as
    // the item's name.
    c = conversion(R"(<convert-from value="4" unit="dollars"/>)");
    EXPECT_TRUE(c->autoConversion());
    EXPECT_EQ(unitsOf(c->targetArray()), std::vector<int>{QVUnit::CURRENCY_EUR});
    EXPECT_EQ(c->targetValue(), dec("3"));
    EXPECT_EQ(c->sourceArray().front().itemName(), "dollars");

    // A rate that is not a number makes the total not a number, not an error.
    web->setRate("USD", "JPY", "NaN", day(3));
    c = conversion(R"(<convert-from value="4" unit="usd"/><convert-to unit="jpy"/>)");
    EXPECT_TRUE(c->targetValue().isNaN());

    // The same currency needs no rate.
    c = conversion(R"(<convert-from value="4" unit="usd"/><convert-to unit="$"/>)");
    EXPECT_EQ(c->targetValue(), dec("4"));
}

// Unlike unit targets, currency targets each take the whole sum: 10 USD is 8 EUR and 6 GBP.
TEST_F(Resolution, SeveralCurrencyTargetsEachGetTheWholeSum) {
    web->setRate("USD", "EUR", "0.8", day(1));
    web->setRate("USD", "GBP", "0.6", day(2));
    auto c = conversion(
        R"(<convert-from value="10" unit="USD"/><convert-to unit="EUR"/><convert-to unit="GBP"/>)");
    EXPECT_EQ(c->targetArray().at(0).itemValue(), dec("8"));
    EXPECT_EQ(c->targetArray().at(1).itemValue(), dec("6"));
    EXPECT_EQ(c->siValue(), dec("0.8"));  // the rate and date of the first target
    EXPECT_EQ(c->date(), day(1));
    // A further target without a rate fails the request, as the first would.
    QVResolvedValue value =
        resolve(R"(<convert-from value="10" unit="USD"/><convert-to unit="EUR"/><convert-to unit="JPY"/>)");
    EXPECT_EQ(std::get<QVCommandConversionError>(value).errorCode(), 6);
}

// "pounds" and "$" can each name more than one thing. When the other side of the query is a
// currency, pounds are sterling. Alone, or next to kg, they are mass. Checked: 20 $ × 0.75 = 15
// GBP.
TEST_F(Resolution, AWordOfAUnitAndACurrencyFollowsTheRestOfTheQuery) {
    web->setRate("USD", "GBP", "0.75", day(1));
    web->setRate("EUR", "GBP", "0.85", day(1));
    web->setRate("GBP", "USD", "1.3", day(1));
    web->setRate("GBP", "EUR", "1.2", day(1));
    struct Case {
        const char* pieces;
        int category;  // of the resolved conversion
    };
    for (const Case& c : {
             Case{R"(<convert-from unit="$" value="20"/><convert-to unit="pounds"/>)",
                  QVConversionUnitTypeCurrency},
             Case{R"(<convert-from value="100" unit="EUR"/><convert-to unit="pound"/>)",
                  QVConversionUnitTypeCurrency},
             Case{R"(<convert-from value="3" unit="pounds"/><convert-to unit="USD"/>)",
                  QVConversionUnitTypeCurrency},
             Case{R"(<convert-unit unit="pounds"/><convert-to unit="EUR"/>)", QVConversionUnitTypeCurrency},
             Case{R"(<convert-from value="5" unit="pounds"/><convert-to unit="kg"/>)",
                  QVConversionUnitTypeMass},
             Case{R"(<convert-from value="5" unit="pounds"/>)", QVConversionUnitTypeMass},
         }) {
        EXPECT_EQ(conversion(c.pieces)->conversionType(), c.category) << c.pieces;
    }
    auto c = conversion(R"(<convert-from unit="$" value="20"/><convert-to unit="pounds"/>)");
    EXPECT_EQ(unitsOf(c->targetArray()), std::vector<int>{QVUnit::CURRENCY_GBP});
    EXPECT_EQ(c->targetValue(), dec("15"));
    // Nothing to read as money: still the mismatch.
    QVResolvedValue value = resolve(R"(<convert-from value="5" unit="pounds"/><convert-to unit="m"/>)");
    EXPECT_EQ(std::get<QVCommandConversionError>(value).errorCode(), 2);
}

// resolveToError(0) leaves the request unresolved, while 9 resolves it. A later processor pass
// then keeps error 9 and leaves the added child in place.
TEST_F(Resolution, AConversionRequestResolvesOnce) {
    auto request = std::make_shared<QVCommandConvert>();
    request->resolveToError(0);
    EXPECT_FALSE(request->isResolved());
    request->resolveToError(9);
    auto amount = std::make_shared<QVCommandConvertFrom>();
    amount->setConvertFromValue(dec("1"));
    amount->setConvertFromUnit("ft");
    request->addChildNode(amount);
    QVCommandProcessor().autoResolveCommandNode(request.get());
    EXPECT_EQ(std::get<QVCommandConversionError>(request->resolvedValue()).errorCode(), 9);
    EXPECT_EQ(request->children()->size(), 1u);
}

// Codes map to localization keys. Code 0 and code 15 have none. A default-constructed error has
// code 0, severity 0 and no text.
TEST(ConversionErrors, KeysAndTexts) {
    EXPECT_EQ(QVCommandConversionError::localizationKeyFor(1),
              "ERROR_CONVERSION_CURRENCY_SERVICE_UNAVAILABLE");
    EXPECT_EQ(QVCommandConversionError::localizationKeyFor(2), "ERROR_CONVERSION_ERROR_UNIT_TYPE_MISMATCH");
    EXPECT_EQ(QVCommandConversionError::localizationKeyFor(12), "ERROR_CONVERSION_INVALID_VALUE");
    EXPECT_FALSE(QVCommandConversionError::localizationKeyFor(0));
    EXPECT_EQ(QVCommandConversionError::localizationKeyFor(13), "ERROR_CONVERSION_NUMBER_TOO_LARGE");
    EXPECT_EQ(QVCommandConversionError::localizationKeyFor(14), "ERROR_CONVERSION_NUMBER_TOO_SMALL");
    EXPECT_FALSE(QVCommandConversionError::localizationKeyFor(15));
    QVCommandConversionError bare;
    EXPECT_EQ(bare.errorCode(), 0);
    EXPECT_EQ(bare.errorSeverity(), 0);
    EXPECT_FALSE(bare.localizedErrorText());

    platform::setPreferredLanguages({"en"});
    // With English preferred, every code from 1 to 14 has a non-empty text.
    for (int code = 1; code <= 14; ++code)
        EXPECT_FALSE(
            QVCommandConversionError::conversionErrorWithErrorCode(code).localizedErrorText()->empty())
            << code;
    EXPECT_EQ(QVCommandConversionError::conversionErrorWithErrorCode(5).localizedErrorText(),
              "A unit is missing after the amount.");
    // Tables without the key: the empty text, not the key.
    testsupport::TempHome empty;
    platform::Bundle::mainBundle().setBundlePathForTesting(empty.path());
    EXPECT_EQ(QVCommandConversionError::conversionErrorWithErrorCode(5).localizedErrorText(), "");
    platform::Bundle::mainBundle().setBundlePathForTesting(platform::Bundle::defaultMainBundlePath());
    platform::setPreferredLanguages({});
}

}  // namespace

namespace {

// Every word of both unit tables, as an amount without target, resolves to a conversion without an
// assertion: the default target of every unit a word can name exists.
TEST_F(Resolution, EveryUnitWordResolvesWithoutTarget) {
    // QV_BUILD_DIR must name the build tree that holds data/tables/<language>_conversions.tsv.
    const char* build = std::getenv("QV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    for (const char* language : {"en", "fr"}) {
        platform::setPreferredLanguages({language});
        // Both managers are reinitialised after the language switch so that their tables follow
        // the new language.
        QVConversionManager::sharedManager().initializeInternalPackedArray();
        QVCurrencyManager::sharedManager().initializeInternalPackedArray();
        std::ifstream table(std::filesystem::path(build) / "data" / "tables" /
                            (std::string(language) + "_conversions.tsv"));
        ASSERT_TRUE(table) << language;
        std::string line;
        int words = 0, conversions = 0;
        while (std::getline(table, line)) {
            // Blank lines and lines starting with '#' are skipped. The word is the first
            // tab-separated field, or the whole line if it has no tab.
            if (line.empty() || line[0] == '#') continue;
            std::string word = line.substr(0, line.find('\t'));
            auto request = std::make_shared<QVCommandConvert>();
            auto amount = std::make_shared<QVCommandConvertFrom>();
            amount->setConvertFromValue(dec("2"));
            amount->setConvertFromUnit(word);
            request->addChildNode(amount);
            // ASSERT_NO_THROW ends the test at the first word whose resolution throws.
            ASSERT_NO_THROW(request->autoResolve()) << language << " " << word;
            ++words;
            if (std::holds_alternative<std::shared_ptr<QVCommandConversion>>(request->resolvedValue()))
                ++conversions;
            else
                ADD_FAILURE() << language << " " << word;
        }
        // More than 1000 words guards against an empty or truncated table passing trivially. Every
        // word must resolve to a conversion.
        EXPECT_GT(words, 1000) << language;
        EXPECT_EQ(conversions, words) << language;
    }
    // Puts English back and rebuilds the managers, so tests that run later see the usual tables.
    platform::setPreferredLanguages({"en"});
    QVConversionManager::sharedManager().initializeInternalPackedArray();
    QVCurrencyManager::sharedManager().initializeInternalPackedArray();
}

}  // namespace
