/*
 * Checks the numeric side of the shared conversion manager against its factor table: which units
 * have a factor row, how many rows of each kind there are, and that every row converts to SI and
 * back. It also checks exact and near conversions, how repeated calls on one thread behave, how
 * many digits reciprocal units keep, and what happens for units without values and for arithmetic
 * errors. Units are compared by relative tolerance in near or by exact text in expectExact. Every
 * test uses the one instance from sharedManager, so anything that instance remembers carries from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "model/units/QVConversionFactorTable.h"
#include "model/units/QVConversionManager.h"

namespace {

using platform::Decimal;

// All tests in this file share this single instance and never build a manager of their own, so
// results it keeps per thread persist across tests run on the same thread.
const QVConversionManager& manager() {
    return QVConversionManager::sharedManager();
}

// The tests pass well-formed literals here; the table's own factor strings also go through this
// and are checked for NaN in EveryRowConvertsToItsReferenceAndBack.
Decimal dec(const char* text) {
    return Decimal::fromString(text);
}

// |a - b| <= |b| * 10^-digits (or <= 10^-digits when b is 0).
bool near(const Decimal& a, const Decimal& b, int digits) {
    // Takes the absolute difference by negating a negative result, since Decimal comparison here
    // is done by value and not by magnitude.
    Decimal diff = a - b;
    if (diff.isNegative()) diff = diff.negated();
    // The tolerance is relative to |b|; a zero b falls back to 1 so the bound becomes absolute.
    // For example, b = 2.5 with digits = 30 allows a difference up to 2.5E-30, and b = 0 with
    // digits = 7 allows up to 1E-7.
    Decimal scale = b.isNegative() ? b.negated() : b;
    if (scale.isZero()) scale = Decimal::one();
    return diff <= scale * Decimal::fromMantissa(1, -digits, false);
}

// Ids that are expected to have no factor row of their own; the coverage test skips them, with
// PECK as the one exception.
const std::set<int> kGenericUnits = [] {
    std::set<int> units = {721,  724,  743,  746,  749,  759,  762,  763,  1008, 1012, 1015, 1016,
                           1017, 1018, 1019, 1031, 1040, 1041, 1042, 1043, 1322, 1323, 2180};
    // Inclusive ranges: 2121 to 2138 adds 18 ids and 2235 to 2248 adds 14, which with the 23
    // literals gives the 55 asserted below.
    for (int u = 2121; u <= 2138; ++u) units.insert(u);
    for (int u = 2235; u <= 2248; ++u) units.insert(u);
    return units;
}();

// Concatenates the display lists of every type that has units, in type order; type 19 is left out
// because unitsForType gives no list for it.
std::vector<int> allUnits() {
    std::vector<int> units;
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21}) {
        // The value is taken without a check, so this relies on each listed type having a display
        // list.
        std::vector<int> ofType = manager().unitsForType(type).value();
        units.insert(units.end(), ofType.begin(), ofType.end());
    }
    return units;
}

TEST(QVConversionFactors, RowsCoverEveryUnitButCurrenciesAndGenericUnits) {
    // Guards the literals and ranges of kGenericUnits: a typo that drops or duplicates an id
    // changes the set's size.
    ASSERT_EQ(kGenericUnits.size(), 55u);
    for (int unit : allUnits()) {
        // A unit should have a row unless it is a currency or generic. PECK is generic but still
        // has a row, which UnitsWithoutValues confirms by converting it.
        bool expected = manager().typeForUnit(unit) != QVConversionUnitTypeCurrency &&
                        (!kGenericUnits.count(unit) || unit == QVUnit::PECK);
        // Streams the unit's identifier so a failure names the unit rather than only the id.
        EXPECT_EQ(manager().convertFromInfoFromUnit(unit) != nullptr, expected)
            << manager().identifierFor(unit);
    }
    // Ids outside every block, ids that are holes inside a block (1808, 3149) and a negative id
    // must all give no row.
    for (int unit : {0, 99, 1330, 3149, 1808, 99999, -1})
        EXPECT_EQ(manager().convertFromInfoFromUnit(unit), nullptr);
}

// Counts the table's rows by kind and collects the unit of each reference row.
TEST(QVConversionFactors, RowCountsPerKindAndReferenceUnits) {
    std::map<uint32_t, int> counts;
    std::set<int> references;
    for (const QVConversionFactorEntry& row : QVConversionFactorTable()) {
        ++counts[row.kind];
        // Because references is a set, two reference rows for the same unit would leave it short
        // of the expected 28 entries.
        if (row.kind == QVFactorReference) references.insert(static_cast<int>(row.unit));
    }
    // Kind 9 appears in no row and the kinds 6 to 8 and 10 to 15 have one row each; the counts add
    // up to 755 rows in all.
    const std::map<uint32_t, int> expected = {{1, 28}, {2, 529}, {3, 13}, {4, 136}, {5, 40},
                                              {6, 1},  {7, 1},   {8, 1},  {10, 1},  {11, 1},
                                              {12, 1}, {13, 1},  {14, 1}, {15, 1}};
    EXPECT_EQ(counts, expected);
    using namespace QVUnit;
    // A type may have several references, as density does with five units that all equal the SI
    // reference.
    const std::set<int> expectedReferences = {DEGREE,
                                              SQUARECENTIMETER,
                                              BITPERSECOND,
                                              BIT,
                                              KILOGRAMPERCUBICMETER,
                                              GRAMPERCUBICDECIMETER,
                                              GRAMPERLITER,
                                              MILLIGRAMPERCUBICCENTIMETER,
                                              MILLIGRAMPERMILLILITER,
                                              JOULE,
                                              NEWTONMETER,
                                              NEWTON,
                                              LITERPERKILOMETER,
                                              LUX,
                                              LUMENPERSQUAREMETER,
                                              METERCANDLE,
                                              MILLIMETER,
                                              MILLIGRAM,
                                              WATT,
                                              JOULEPERSECOND,
                                              NEWTONMETERPERSECOND,
                                              PASCAL,
                                              BECQUEREL,
                                              METERPERSECOND,
                                              KELVIN,
                                              SECOND,
                                              LITER,
                                              CUBICMETERPERSECOND};
    EXPECT_EQ(references, expectedReferences);
}

// Each row must parse and survive a round trip through SI for positive, negative, fractional and
// larger values, to 30 significant digits.
TEST(QVConversionFactors, EveryRowConvertsToItsReferenceAndBack) {
    for (const QVConversionFactorEntry& row : QVConversionFactorTable()) {
        const int unit = static_cast<int>(row.unit);
        const char* name = manager().identifierFor(unit);
        // A row may leave either factor null; only the factors present are parsed.
        for (const char* f : {row.factor1, row.factor2}) {
            if (!f) continue;
            EXPECT_FALSE(dec(f).isNaN()) << name << " " << f;
        }
        // Includes a negative and a non-terminating-free fraction so that offset and reciprocal
        // rows are exercised on both sides of zero.
        for (const char* text : {"1", "2.5", "-0.75", "123456.789"}) {
            const Decimal x = dec(text);
            // ASSERT stops the whole test at the first row that yields no SI value, since the
            // conversion back would have nothing to work on.
            std::optional<Decimal> s = manager().SIValueFromUnit(unit, x);
            ASSERT_TRUE(s) << name;
            EXPECT_FALSE(s->isNaN()) << name;
            std::optional<Decimal> back = manager().SIValueToUnit(unit, *s);
            ASSERT_TRUE(back) << name;
            // The failure message prints the text that came back so a drift in the last digits
            // shows directly.
            EXPECT_TRUE(near(*back, x, 30)) << name << " " << text << " gave " << back->toString();
        }
    }
}

// A thread remembers its last few results: asked again, in any order, for values that differ only in
// sign or exponent and for units of other kinds, it answers what a thread that never asked does.
TEST(QVConversionFactors, RepeatedConversionsAnswerAsTheFirst) {
    // Mixes plain linear units with an offset scale and a unit on the inverse scale of its
    // reference.
    const std::vector<int> units = {QVUnit::MILE, QVUnit::KILOMETER,         QVUnit::FAHRENHEIT,
                                    QVUnit::INCH, QVUnit::KILOMETERPERLITER, QVUnit::MILLIMETER};
    // Values differ from one another only in sign or exponent, plus a zero, which are the cases
    // this test expects the per-thread memory not to confuse.
    const std::vector<Decimal> values = {dec("1"),   dec("-1"), dec("10"),
                                         dec("0.1"), dec("0"),  dec("-2.5E-3")};
    // Units form the outer loop and values the inner one, so the result for unit u and value v
    // sits at index u * values.size() + v.
    auto all = [&] {
        std::vector<std::string> out;
        for (int unit : units)
            for (const Decimal& value : values) {
                auto result = manager().SIValueToUnit(unit, value);
                out.push_back(result ? result->toString() : "none");
            }
        return out;
    };
    std::vector<std::string> fresh;
    // The baseline comes from a new thread that has asked nothing before, which makes it the
    // answer of a thread with no remembered results.
    std::thread([&] { fresh = all(); }).join();
    // The main thread asks the same sequence three times; each round must match the baseline
    // exactly as text.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(all(), fresh) << round;
    // Counting down with u-- > 0 walks from the last index to 0 without unsigned underflow.
    for (std::size_t u = units.size(); u-- > 0;) {  // the other way round, each asked twice in a row
        for (std::size_t v = values.size(); v-- > 0;) {
            for (int twice = 0; twice < 2; ++twice) {
                auto result = manager().SIValueToUnit(units[u], values[v]);
                // Example: unit index 1 and value index 2 read fresh[1 * 6 + 2], that is fresh[8].
                EXPECT_EQ(result ? result->toString() : "none", fresh[u * values.size() + v]);
            }
        }
    }
}

// A conversion case: the input value, the source and target unit ids, and the expected result, all
// as text.
struct Conversion {
    const char* value;
    int from;
    int to;
    const char* expected;
};

// Each conversion agrees with its expected value to the given number of significant digits.
void expectNear(std::span<const Conversion> cases, int digits) {
    // digits is a relative tolerance as in near, so 7 accepts a result that differs from the
    // expected one by up to one part in ten million.
    for (const Conversion& c : cases) {
        // ASSERT ends the test at the first case that yields no result, since there would be
        // nothing to compare.
        std::optional<Decimal> result = manager().convertValue(dec(c.value), c.from, c.to);
        ASSERT_TRUE(result) << manager().identifierFor(c.from);
        EXPECT_TRUE(near(*result, dec(c.expected), digits))
            << c.value << " " << manager().identifierFor(c.from) << " gave " << result->toString();
    }
}

// Compares the printed text, so besides the value the expected string also fixes how many digits
// the result carries.
void expectExact(std::span<const Conversion> cases) {
    for (const Conversion& c : cases) {
        std::optional<Decimal> result = manager().convertValue(dec(c.value), c.from, c.to);
        ASSERT_TRUE(result) << manager().identifierFor(c.from);
        // For example, 100 FAHRENHEIT in CELSIUS must print with exactly 38 significant digits, no
        // more and no fewer.
        EXPECT_EQ(result->toString(), c.expected)
            << c.value << " " << manager().identifierFor(c.from) << " in " << manager().identifierFor(c.to);
    }
}

// Values that the registered default conversions were computed with, and other exact results.
TEST(QVConversionFactors, ExactConversions) {
    using namespace QVUnit;
    // Several expected values pin the stored definitions rather than exact mathematics: one
    // EXBIBIT in BIT ends in zeros after 15 significant digits, and 100 MILEPERHOUR gives a long
    // KILOMETERPERHOUR value.
    const Conversion cases[] = {
        {"100", FAHRENHEIT, CELSIUS, "37.777777777777777777777777777777777777"},
        {"100", FAHRENHEIT, KELVIN, "310.927777777777777777777777777777777777"},
        {"0", CELSIUS, KELVIN, "273.15"},
        {"0", KELVIN, CELSIUS, "-273.15"},
        {"90", DEGREE, RADIAN, "1.57079632679489661923132169163975144"},
        {"1", REVOLUTION, RADIAN, "6.28318530717958647692528676655900576"},
        {"1000", SQUAREFOOT, SQUAREMETER, "92.90304"},
        {"100", KILOBITPERSECOND, MEGABITPERSECOND, "0.1"},
        {"100", KILOBYTE, KILOBIT, "800"},
        {"100", OUNCEPERUSGALLON, GRAMPERLITER, "748.915171"},
        {"100", JOULE, FOOTPOUND, "73.7562175569447784986464627735"},
        {"10", NEWTON, POUNDFORCE, "2.2480892365533914449413720807999"},
        {"30", MILEPERUSGALLON, LITERPER100KILOMETERS, "7.8404861111111"},
        {"1", FOOTCANDLE, LUX, "10.7639104"},
        {"1760", MILLIMETER, FOOT, "5.774278215223097112860892388451443569"},
        {"10", METER, FOOT, "32.808398950131233595800524934383202"},
        {"100", POUND, KILOGRAM, "45.359237"},
        {"100", HORSEPOWER, KILOWATT, "74.569987"},
        {"10", INCHOFMERCURY, KILOPASCAL, "33.863887"},
        {"10", CURIE, KILOBECQUEREL, "370000000"},
        {"100", MILEPERHOUR, KILOMETERPERHOUR, "160.934398712524810299801517601587859"},
        {"1", DAY, SECOND, "86400"},
        {"1", USGALLON, LITER, "3.785411784"},
        {"1", OILBARREL, LITER, "158.987295"},
        {"1", OILBARRELPERSECOND, LITERPERSECOND, "158.987295"},
        {"1", POUND, MILLIGRAM, "453592.37"},
        {"2", PECK, LITER, "17.619536"},
        {"1", MILE, YARD, "1760"},
        {"1", HOUR, SECOND, "3600"},
        {"1", USGALLON, CUBICINCH, "231"},
        {"1", KIBIBYTE, BYTE, "1024"},
        {"1", BYTE, NIBBLE, "2"},
        {"1", NIBBLEPERMINUTE, BITPERSECOND, "0.066666666666666666666666666666666666666"},
        {"9", KILOBYTEPERHOUR, KILOBITPERHOUR, "72"},
        {"1", EXBIBIT, BIT, "1152921504606850000"},
        {"1", YEAR, DAY, "365.2425"},
        {"212", FAHRENHEIT, CELSIUS, "100"},
        {"100", CELSIUS, REAUMUR, "80"},
        {"100", CELSIUS, DELISLE, "0"},
        {"0", CELSIUS, DELISLE, "150"},
        {"100", CELSIUS, NEWTONDEGREE, "33"},
        {"100", CELSIUS, ROMER, "60"},
        {"0", CELSIUS, ROMER, "7.5"},
        {"491.67", RANKINE, CELSIUS, "0"},
        {"1000", MILLIRADIAN, RADIAN, "1"},
        {"1", RADIAN, DEGREE, "57.295779513082320876798154814105170409"},
        {"1", KILOMETERPERLITER, LITERPER100KILOMETERS, "100"},
        {"2", SECONDPERMETER, METERPERSECOND, "0.5"},
        {"60", MILEPERHOUR, MILEPERMINUTE, "1"},
        {"1", REVOLUTION, GRAD, "400"},
        {"1", REVOLUTION, MIL, "6400"},
        {"1", DEGREE, ARCSECOND, "3600"},
        {"1", SHORTTON, POUND, "2000"},
        {"1", UKGALLON, UKFLUIDOUNCE, "160"},
        {"1", USGALLON, USFLUIDOUNCE, "128"},
        {"1", KILOWATTHOUR, KILOJOULE, "3600"},
        {"1", NAUTICALMILE, METER, "1852"},
        // Into the reciprocal, radian, offset and per-period units.
        {"10", LITERPER100KILOMETERS, KILOMETERPERLITER, "10"},
        {"4", METERPERSECOND, SECONDPERKILOMETER, "250"},
        {"180", DEGREE, MILLIRADIAN, "3141.59265358979323846264338327950288"},
        {"50", KELVIN, NEWTONDEGREE, "-73.6395"},
        {"300", KELVIN, FAHRENHEIT, "80.33"},
        {"1", MEGABITPERSECOND, GIGABYTEPERDAY, "10.8"},
    };
    // Any difference in digits, rounding or formatting fails here, not just a numeric difference.
    expectExact(cases);
}

// Identities that hold to the digits the rounded definitions keep.
TEST(QVConversionFactors, PhysicalIdentities) {
    using namespace QVUnit;
    // Each identity holds only as far as the rounded stored definitions allow, hence the looser
    // check that follows.
    const Conversion cases[] = {
        {"1", ACRE, SQUAREFOOT, "43560"},
        {"1", SQUAREMILE, ACRE, "640"},
        {"2", KILOBYTEPERHOUR, KILOBITPERHOUR, "16"},
        {"1", ATMOSPHERE, TORR, "760"},
        {"1", KNOT, NAUTICALMILEPERHOUR, "1"},
        {"1", MILEPERUSGALLON, KILOMETERPERUSGALLON, "1.609344"},
        {"5", MINUTEPERKILOMETER, KILOMETERPERHOUR, "12"},
        {"1", POUNDPERSQUAREINCH, PASCAL, "6894.757"},
        {"1", SLUG, KILOGRAM, "14.593903"},
        {"1", LIGHTYEAR, KILOMETER, "9460730472580"},
        {"1", PARSEC, LIGHTYEAR, "3.2615666"},
        {"1", TONOFREFRIGERATION, BTUPERHOUR, "12000"},
        {"1", USGALLONPERMINUTE, USGALLONPERHOUR, "60"},
        {"1", SHO, GO, "10"},
        {"1", KAH, HECTARE, "0.9699174"},
    };
    // Seven significant digits: PARSEC in LIGHTYEAR passes if it lies within about 3.3E-7 of
    // 3.2615666.
    expectNear(cases, 7);
}

// A month is a twelfth of the year, in time and in every flow counted per month: twelve of them make
// exactly a year, and a month is not 30 days.
TEST(QVConversionFactors, TwelveMonthsMakeAYear) {
    using namespace QVUnit;
    // A month is a twelfth of 365.2425 days: 30.436875 days, and 30.436875 × 86400 = 2629746
    // seconds.
    const Conversion exact[] = {
        {"12", MONTH, YEAR, "1"},
        {"1", YEAR, MONTH, "12"},
        {"120", MONTH, YEAR, "10"},
        // A twelfth of 365.2425 days.
        {"1", MONTH, DAY, "30.436875"},
        {"1", MONTH, SECOND, "2629746"},
    };
    // These cases compare as text, so a month of 30 days or any rounding would fail.
    expectExact(exact);
    // The flows keep their 15 digits.
    const Conversion flows[] = {
        {"1", CUBICMETERPERMONTH, CUBICMETERPERYEAR, "12"},
        {"12", LITERPERMONTH, LITERPERYEAR, "144"},
        {"1", CUBICFOOTPERYEAR, CUBICFOOTPERMONTH, "0.0833333333333333"},
        {"1", CUBICYARDPERMONTH, CUBICYARDPERYEAR, "12"},
        {"1", OILBARRELPERMONTH, OILBARRELPERYEAR, "12"},
        {"1", UKBEERBARRELPERMONTH, UKBEERBARRELPERYEAR, "12"},
        {"1", UKGALLONPERMONTH, UKGALLONPERYEAR, "12"},
        {"1", USBEERBARRELPERMONTH, USBEERBARRELPERYEAR, "12"},
        {"1", USGALLONPERMONTH, USGALLONPERYEAR, "12"},
        {"1", USGALLONPERMONTH, USGALLONPERDAY, "0.0328548840838621"},
        {"1", CUBICMETERPERMONTH, LITERPERSECOND, "0.000380264862081737"},
    };
    // The per-month flows are stored with 15 digits, for example a twelfth as 0.0833333333333333,
    // so 13 digits leaves room for the last places.
    expectNear(flows, 13);
}

// A reciprocal unit divides its constant by a value that an earlier step may have given 38 digits;
// the result keeps the digits of the exact quotient of the stored constants.
TEST(QVConversionFactors, ReciprocalUnitsKeepTheirDigits) {
    using namespace QVUnit;
    // Expected values carry about 45 digits of the exact quotient of the stored constants, not of
    // the physical value: 9 NAUTICALMILEPERLITER departs from 16.668 in its fourteenth digit.
    const Conversion cases[] = {
        {"7", KILOMETERPERUKGALLON, KILOMETERPERLITER, "1.53978473809361451269112578061586990138778599"},
        {"23", MILEPERUSGALLON, KILOMETERPERLITER, "9.77830527089626993550962634653808739838813358"},
        {"9", NAUTICALMILEPERLITER, KILOMETERPERLITER, "16.6679999999999858655360000000119860254720000"},
        {"7", MILEPERUKGALLON, MILEPERUSGALLON, "5.82871929240291708377898906220803619611344326"},
        {"3", LITERPER100MILES, MILEPERUSGALLON, "126.180392799999821184"},
        {"7", MINUTEPERMILE, MINUTEPERKILOMETER, "4.34959834566134648651873061321880219518014794"},
    };
    // Thirty significant digits: an intermediate rounded to fewer digits before the division would
    // fail here.
    expectNear(cases, 30);
}

// GALLON is generic, so it has no SI value in either direction; a currency and id 0 have none
// either.
TEST(QVConversionFactors, UnitsWithoutValues) {
    using namespace QVUnit;
    EXPECT_FALSE(manager().SIValueFromUnit(GALLON, dec("1")));
    EXPECT_FALSE(manager().SIValueToUnit(GALLON, dec("1")));
    EXPECT_FALSE(manager().SIValueFromUnit(CURRENCY_EUR, dec("1")));
    EXPECT_FALSE(manager().SIValueFromUnit(0, dec("1")));
    // A conversion with a side that has no value gives no result at all.
    EXPECT_FALSE(manager().convertValue(dec("1"), GALLON, LITER));
    EXPECT_FALSE(manager().convertValue(dec("1"), LITER, PINT));
    // PECK, though generic, has its own factor: one peck is 8.809768 liters, half of the 17.619536
    // that two pecks give in ExactConversions.
    EXPECT_EQ(*manager().SIValueFromUnit(PECK, dec("1")), dec("8.809768"));
    // Units of different types, or a currency against a length, give a NaN result instead of no
    // result.
    EXPECT_TRUE(manager().convertValue(dec("1"), METER, KILOGRAM)->isNaN());
    EXPECT_TRUE(manager().convertValue(dec("1"), CURRENCY_EUR, METER)->isNaN());
}

TEST(QVConversionFactors, ErrorsAreReplacedByTheManagersBehaviour) {
    using namespace QVUnit;
    // Zero into a unit on the inverse scale divides by zero, and the manager answers the largest
    // decimal instead.
    EXPECT_EQ(*manager().convertValue(dec("0"), MILEPERUSGALLON, LITERPERKILOMETER), Decimal::maximum());
    EXPECT_EQ(*manager().convertValue(dec("0"), KILOMETERPERLITER, LITERPERKILOMETER), Decimal::maximum());
    EXPECT_EQ(*manager().convertValue(dec("0"), METERPERSECOND, MINUTEPERKILOMETER), Decimal::maximum());
    // Far beyond the exponent range: too small becomes 0, too large the largest number.
    EXPECT_EQ(*manager().SIValueFromUnit(SHED, dec("1E-100")), Decimal::zero());
    EXPECT_EQ(*manager().SIValueFromUnit(YOBIBYTE, dec("1E150")), Decimal::maximum());
    // The manager reports plain rounding and no fixed scale for its calculations.
    EXPECT_EQ(manager().roundingMode(), platform::RoundingMode::Plain);
    EXPECT_EQ(manager().scale(), platform::DecimalNoScale);
    using platform::CalculationError;
    using platform::DecimalOperation;
    const Decimal one = Decimal::one();
    // The error handler is called directly: divide by zero and overflow become the largest decimal
    // and underflow becomes zero.
    EXPECT_EQ(manager().exceptionDuringOperation(DecimalOperation::Divide, CalculationError::DivideByZero,
                                                 one, one),
              Decimal::maximum());
    EXPECT_EQ(
        manager().exceptionDuringOperation(DecimalOperation::Multiply, CalculationError::Overflow, one, one),
        Decimal::maximum());
    EXPECT_EQ(
        manager().exceptionDuringOperation(DecimalOperation::Multiply, CalculationError::Underflow, one, one),
        Decimal::zero());
    // Loss of precision gets no replacement value.
    EXPECT_FALSE(manager().exceptionDuringOperation(DecimalOperation::Add, CalculationError::LossOfPrecision,
                                                    one, one));
}

// The expected set holds 42 ids: 14 literals and the inclusive ranges 1718 to 1721, 1723 to 1732,
// 1736 to 1742 and 1754 to 1760, so 1722 and 1733 to 1735 are not inverted.
TEST(QVConversionFactors, InvertedUnits) {
    std::set<int> expected = {1000, 1006, 1007, 1009, 1010, 1011, 1013,
                              1014, 1030, 1032, 1033, 1038, 1039, 1801};
    for (int u : {1718, 1719, 1720, 1721}) expected.insert(u);
    for (int u = 1723; u <= 1732; ++u) expected.insert(u);
    for (int u = 1736; u <= 1742; ++u) expected.insert(u);
    for (int u = 1754; u <= 1760; ++u) expected.insert(u);
    // Only the units that appear in some display list are checked, so an inverted id outside every
    // list goes unnoticed.
    std::set<int> inverted;
    for (int unit : allUnits())
        if (manager().isUnitInvertedFromSI(unit)) inverted.insert(unit);
    EXPECT_EQ(inverted, expected);

    using namespace QVUnit;
    struct Case {
        int a;
        int b;
        bool inverted;
    };
    // Two fuel-economy units that share a scale give false, while one of them against
    // LITERPER100KILOMETERS gives true; DELISLE runs against KELVIN, as its 150 at 0 °C and 0 at
    // 100 °C show.
    const Case cases[] = {
        {MILEPERUSGALLON, LITERPER100KILOMETERS, true},
        {KILOMETERPERLITER, LITERPER100KILOMETERS, true},
        {DELISLE, KELVIN, true},
        {CELSIUS, FAHRENHEIT, false},
        {MILEPERUSGALLON, KILOMETERPERLITER, false},
        {GALLON, LITER, false},
        {MINUTEPERKILOMETER, METERPERSECOND, true},
    };
    // Streams both ids so a failing pair can be found.
    for (const Case& c : cases)
        EXPECT_EQ(manager().invertedScaleBetween(c.a, c.b), c.inverted) << c.a << " " << c.b;
}

}  // namespace
