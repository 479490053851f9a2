/*
 * Tests how QVConversionManager picks a default target unit and an implied smaller unit for a
 * given unit, under metric and US locales. SetUp sets English as the preferred language and loads
 * the fixture currencies before each test; TearDown clears the preferred languages and the current
 * locale identifier. Each lookup is preceded by setCurrentIdentifier, since the targets for
 * temperature, fuel use, length and currency depend on the current locale.
 */
#include "model/currency/QVCurrencyManager.h"
#include "model/units/QVConversionManager.h"

#include "model/FixtureBundle.h"
#include "platform/Assert.h"
#include "platform/Languages.h"
#include "platform/Locale.h"

#include <gtest/gtest.h>

namespace {

class DefaultUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setPreferredLanguages({"en"});
        QVCurrencyManager::sharedManager().initializeInternalPackedArray();  // the fixture currencies
    }
    void TearDown() override {
        platform::setPreferredLanguages({});
        platform::Locale::setCurrentIdentifier("");
    }
    // Members are built in declaration order, so the bundle exists before the manager is
    // constructed.
    modeltest::FixtureBundle bundle;
    QVConversionManager manager;
};

// Lists the unit numbers these tests treat as generic; no unit may have one of them as its target.
bool isGeneric(int unit) {
    return unit == 721 || unit == 724 || unit == 743 || unit == 746 || unit == 749 || unit == 759 ||
           unit == 762 || unit == 763 || unit == 1008 || unit == 1012 || (unit >= 1015 && unit <= 1019) ||
           unit == 1031 || (unit >= 1040 && unit <= 1043) || unit == 1322 || unit == 1323 ||
           (unit >= 2121 && unit <= 2138) || unit == 2180 || (unit >= 2235 && unit <= 2248);
}

// Over every unit of every category, on a metric and a US locale: a target of the same category other
// than the unit itself (but for two), and an implied unit of the same category (or none).
TEST_F(DefaultUnitsTest, EveryUnitHasATargetOfItsCategory) {
    for (const char* locale : {"fr_FR.UTF-8", "en_US.UTF-8"}) {
        platform::Locale::setCurrentIdentifier(locale);
        int checked = 0;
        // Categories are numbered 1 to 21; one with no units is skipped.
        for (QVConversionUnitType type = 1; type <= 21; ++type) {
            auto units = manager.unitsForType(type);
            if (!units) continue;
            for (int unit : *units) {
                // Generic units other than 1031 and 1040 to 1043 have no target and fail an
                // assertion instead.
                if (isGeneric(unit) && unit != 1031 && !(unit >= 1040 && unit <= 1043)) {
                    EXPECT_THROW(manager.defaultConversionUnitFor(unit), platform::AssertionFailure) << unit;
                    continue;
                }
                int target = manager.defaultConversionUnitFor(unit);
                EXPECT_EQ(manager.typeForUnit(target), type) << locale << " " << unit << " -> " << target;
                // The table makes 2225 (flow) and 1518 (pressure) propose themselves.
                if (unit != 2225 && unit != 1518) {
                    EXPECT_NE(target, unit) << locale << " " << unit;
                }
                EXPECT_FALSE(isGeneric(target)) << unit << " -> " << target;
                // An implied unit of 0 means none.
                int implied = manager.impliedDescendantUnitFor(unit);
                if (implied != 0) {
                    EXPECT_EQ(manager.typeForUnit(implied), type) << unit << " > " << implied;
                }
                ++checked;
            }
        }
        // Over 900 units must be checked for each locale, so an empty or missing table cannot
        // pass.
        EXPECT_GT(checked, 900);
    }
}

TEST_F(DefaultUnitsTest, TargetsByLocale) {
    struct Case {
        int unit;
        int metric;  // on fr_FR
        int us;      // on en_US
    } cases[] = {
        {QVUnit::KELVIN, QVUnit::CELSIUS, QVUnit::FAHRENHEIT},
        {QVUnit::CELSIUS, QVUnit::FAHRENHEIT, QVUnit::FAHRENHEIT},
        {QVUnit::FAHRENHEIT, QVUnit::CELSIUS, QVUnit::CELSIUS},
        {1031, 1001, 1010},           // KILOMETERPERGALLON
        {1239, 1205, 1210},           // length: metric or imperial
        {QVUnit::METER, 1237, 1237},  // METER -> YARD
        {QVUnit::FOOT, 1205, 1205},   // FOOT -> CENTIMETER
        {468, 458, 458},              // KILOBYTEPERSECOND -> KIBIBYTEPERSECOND
        {458, 468, 468},              // and back
        {QVUnit::BYTE, QVUnit::BIT, QVUnit::BIT},
        {QVUnit::BIT, QVUnit::BYTE, QVUnit::BYTE},
        {QVUnit::NIBBLE, QVUnit::BIT, QVUnit::BIT},
        {490, 403, 403},     // NIBBLEPERSECOND -> BITPERSECOND
        {400, 405, 405},     // BITPERDAY -> BYTEPERDAY
        {634, 632, 632},     // ZETTABYTE -> ZEBIBYTE
        {635, 617, 617},     // a CD -> MEGABYTE
        {642, 609, 609},     // a disc -> GIGABYTE
        {9999, 9999, 9999},  // no category: unchanged
    };
    for (const auto& c : cases) {
        platform::Locale::setCurrentIdentifier("fr_FR.UTF-8");
        EXPECT_EQ(manager.defaultConversionUnitFor(c.unit), c.metric) << c.unit;
        platform::Locale::setCurrentIdentifier("en_US.UTF-8");
        EXPECT_EQ(manager.defaultConversionUnitFor(c.unit), c.us) << c.unit;
    }
    // Unit 0 and the generic 1008 fail an assertion rather than return a unit.
    EXPECT_THROW(manager.defaultConversionUnitFor(0), platform::AssertionFailure);
    EXPECT_THROW(manager.defaultConversionUnitFor(1008), platform::AssertionFailure);  // MILEPERGALLON
}

TEST_F(DefaultUnitsTest, CurrencyTargets) {
    struct Case {
        const char* locale;
        int unit;
        int expected;
    } cases[] = {
        {"fr_FR.UTF-8", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR},
        {"fr_FR.UTF-8", QVUnit::CURRENCY_JPY, QVUnit::CURRENCY_EUR},
        {"fr_FR.UTF-8", QVUnit::CURRENCY_EUR, QVUnit::CURRENCY_USD},
        {"en_US.UTF-8", QVUnit::CURRENCY_EUR, QVUnit::CURRENCY_USD},
        {"en_US.UTF-8", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR},
        {"en_GB.UTF-8", QVUnit::CURRENCY_GBP, QVUnit::CURRENCY_USD},
        {"fr", QVUnit::CURRENCY_JPY, QVUnit::CURRENCY_USD},  // no region, no currency: never unit 0
        {"fr", QVUnit::CURRENCY_USD, QVUnit::CURRENCY_EUR},
    };
    for (const auto& c : cases) {
        platform::Locale::setCurrentIdentifier(c.locale);
        EXPECT_EQ(manager.defaultCurrencyConversionFor(c.unit), c.expected) << c.locale << " " << c.unit;
        // For a currency unit, defaultConversionUnitFor must give the same answer as the currency
        // form.
        EXPECT_EQ(manager.defaultConversionUnitFor(c.unit), c.expected) << c.locale << " " << c.unit;
    }
}

TEST_F(DefaultUnitsTest, ImpliedSmallerUnits) {
    struct Case {
        int unit;
        int implied;
    } cases[] = {
        {QVUnit::YARD, QVUnit::FOOT},
        {QVUnit::FOOT, QVUnit::INCH},
        {QVUnit::INCH, 0},
        {QVUnit::METER, 1205},
        {QVUnit::KILOMETER, QVUnit::METER},
        {410, 505},           // EXABITPERDAY -> PETABITPERDAY
        {611, QVUnit::BYTE},  // KIBIBYTE -> BYTE
        {463, 403},           // KILOBITPERSECOND -> BITPERSECOND
        {QVUnit::NIBBLE, QVUnit::BIT},
        {QVUnit::BIT, 0},
        {QVUnit::BYTE, 0},
        {636, 0},
        {QVUnit::HOUR, QVUnit::MINUTE},
        {QVUnit::MINUTE, QVUnit::SECOND},
        {QVUnit::SECOND, 0},
        {QVUnit::CURRENCY_EUR, 0},
        {QVUnit::CELSIUS, 0},
        {9999, 9999},
    };
    for (const auto& c : cases) EXPECT_EQ(manager.impliedDescendantUnitFor(c.unit), c.implied) << c.unit;
    EXPECT_THROW(manager.impliedDescendantUnitFor(0), platform::AssertionFailure);
}

}  // namespace
