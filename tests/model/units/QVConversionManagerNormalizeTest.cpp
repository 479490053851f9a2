/*
 * Checks how the manager splits an SI value into a ladder of amounts in several units of one type,
 * through normalizeValueForTypeWithReferenceUnit and normalizeValueWithUnitArrayForType. The
 * reference unit picks the ladder; units without one get a single amount equal to SIValueToUnit.
 * Separate tests cover the preconditions of the ladder, the thresholds for scientific notation and
 * that concurrent first calls to sharedManager yield one instance.
 */
#include "model/units/QVConversionManager.h"

#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::Decimal;

// "METER 1, CENTIMETER 25" as "1223:1 1205:25"; values cut to 12 characters, flags checked on the way.
std::string render(const QVConversionManager& manager,
                   const std::optional<std::vector<QVConversionItem>>& items, QVConversionUnitType type) {
    // No result prints as "nil", so a case can expect the absence of any amount.
    if (!items) return "nil";
    std::string out;
    for (const QVConversionItem& item : *items) {
        // Every item carries the flag of the requested type and no name.
        EXPECT_EQ(item.itemFlag(), manager.flagForType(type));
        EXPECT_FALSE(item.itemName().has_value());
        // Cuts each value to 12 characters so long fractions compare by their leading digits, as
        // in "48.833333333".
        out += (out.empty() ? "" : " ") + std::to_string(item.itemUnit()) + ":" +
               (item.itemValue() ? item.itemValue()->toString().substr(0, 12) : "none");
    }
    return out;
}

// Ladders give whole amounts for every step but the last, which keeps the remainder; a value that
// fits one step exactly gives a single item.
TEST(Normalize, LaddersAndSingleAmounts) {
    QVConversionManager manager;
    using namespace QVUnit;
    struct Case {
        const char* s;
        QVConversionUnitType type;
        int unit;
        const char* expected;
    } cases[] = {
        {"1250000", QVConversionUnitTypeLength, KILOMETER, "1214:1 1223:250"},
        {"999.999", QVConversionUnitTypeLength, METER, "1205:99 1226:9.999"},
        {"1000.0", QVConversionUnitTypeLength, METER, "1223:1"},
        {"2000", QVConversionUnitTypeLength, METER, "1223:2"},
        {"0.5", QVConversionUnitTypeLength, NANOMETER, "1224:500"},
        {"2743.2", QVConversionUnitTypeLength, FOOT, "1237:3"},
        {"2743.1", QVConversionUnitTypeLength, FOOT, "1210:8 1213:11.996062992"},
        {"1609344", QVConversionUnitTypeLength, INCH, "1225:1"},
        {"31556930", QVConversionUnitTypeTime, HOUR, "1900:365 1901:5 1904:48.833333333"},
        {"90", QVConversionUnitTypeTime, MINUTE, "1904:1 1908:30"},
        {"59", QVConversionUnitTypeTime, MINUTE, "1908:59"},
        {"59", QVConversionUnitTypeTime, SECOND, "1908:59"},
        {"0.0005", QVConversionUnitTypeTime, HOUR, "1902:500"},
        // The tail of a fraction that never ends is no part of the ladder: 1/3 h, 7/3 h, 1/7 h.
        {"1199.9999999999999999999999999999999999", QVConversionUnitTypeTime, HOUR, "1904:20"},
        {"8400.0000000000006", QVConversionUnitTypeTime, HOUR, "1901:2 1904:20"},
        {"514.28571428571428571428571428571428571", QVConversionUnitTypeTime, HOUR,
         "1904:8 1908:34 1903:285.71428571"},
        {"-90", QVConversionUnitTypeTime, MINUTE, "1902:-90000000"},  // negatives take the lowest line
        {"0", QVConversionUnitTypeFuel, 1001, "1001:0"},              // zero is not converted
        {"0", 19, 1001, "1001:0"},                                    // even without a normaliser
        {"0", QVConversionUnitTypeTemperature, CELSIUS, "1800:-273.15"},
        {"12.5", QVConversionUnitTypeCurrency, CURRENCY_EUR, "3041:12.5"},
        {"1", 19, METER, "nil"},
        {"1", 22, METER, "nil"},
    };
    // Each case is run through render, which also checks the flag and name of every item.
    for (const auto& c : cases) {
        auto items = manager.normalizeValueForTypeWithReferenceUnit(Decimal::fromString(c.s), c.type, c.unit);
        EXPECT_EQ(render(manager, items, c.type), c.expected) << c.s << " in " << c.unit;
    }
}

// For these units no ladder applies, and the single amount must equal a direct SIValueToUnit of
// the same value.
TEST(Normalize, OtherUnitsGiveOneConvertedAmount) {
    QVConversionManager manager;
    struct Case {
        QVConversionUnitType type;
        int unit;
    } cases[] = {{QVConversionUnitTypeLength, 1201},
                 {QVConversionUnitTypeMass, QVUnit::KILOGRAM},
                 {QVConversionUnitTypeVolume, QVUnit::LITER},
                 {QVConversionUnitTypeTemperature, QVUnit::FAHRENHEIT},
                 {QVConversionUnitTypeAngle, 100},
                 {QVConversionUnitTypeVolumetricFlow, 2225}};
    // A value with a fractional part, so a truncated or rounded amount would differ from the
    // direct conversion.
    Decimal s = Decimal::fromString("1609344.5");
    for (const auto& c : cases) {
        auto items = manager.normalizeValueForTypeWithReferenceUnit(s, c.type, c.unit);
        ASSERT_TRUE(items && items->size() == 1) << c.unit;
        EXPECT_EQ(items->front().itemUnit(), c.unit);
        EXPECT_EQ(items->front().itemValue(), manager.SIValueToUnit(c.unit, s)) << c.unit;
    }
}

TEST(Normalize, LadderPreconditions) {
    QVConversionManager manager;
    // An empty list of units fails an assertion.
    EXPECT_THROW(manager.normalizeValueWithUnitArrayForType(Decimal::one(), {}, QVConversionUnitTypeLength),
                 platform::AssertionFailure);
    // Every step rounds to nothing and the last one is zero: no amount at all.
    const int units[] = {QVUnit::KILOMETER, QVUnit::METER};
    // Zero through a ladder rounds every step to nothing, which fails an assertion rather than
    // giving an empty list.
    EXPECT_THROW(
        manager.normalizeValueWithUnitArrayForType(Decimal::zero(), units, QVConversionUnitTypeLength),
        platform::AssertionFailure);
}

TEST(Normalize, ScientificThresholds) {
    QVConversionManager manager;
    // The thresholds are plus and minus 1E-9 and 1E9, and print in plain form rather than with an
    // exponent.
    EXPECT_EQ(manager.scientificModeLowPositiveThreshold().toString(), "0.000000001");
    EXPECT_EQ(manager.scientificModeLowNegativeThreshold().toString(), "-0.000000001");
    EXPECT_EQ(manager.scientificModeHighPositiveThreshold().toString(), "1000000000");
    EXPECT_EQ(manager.scientificModeHighNegativeThreshold().toString(), "-1000000000");
}

}  // namespace

namespace {

// Eight threads make the first calls to sharedManager at once; each must get the same address the
// main thread gets afterwards.
TEST(SharedManagers, ConcurrentFirstCallsMakeOneInstance) {
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &QVConversionManager::sharedManager(); });
    for (auto& thread : threads) thread.join();
    for (const void* instance : seen) EXPECT_EQ(instance, &QVConversionManager::sharedManager());
}

}  // namespace
