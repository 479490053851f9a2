/*
 * Checks a decimal number type whose value is an unsigned mantissa of at most 39 digits (up to
 * 2^128 − 1), a sign and a power-of-ten exponent, against fixed digit strings. Text goes in
 * through fromString and comes out through toString, and most checks compare the printed form.
 * Arithmetic takes a behaviour object: its rounding mode decides which digit survives when a
 * result is too wide, its scale rounds the result, and its error hook may replace the result or
 * throw. The raw platform functions return the CalculationError directly, so the tests can check
 * the error code apart from any behaviour. Conversions to and from doubles, floats and 64-bit
 * integers, and ordering that places not-a-number first, are checked the same way.
 */
#include "platform/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using platform::CalculationError;
using platform::Decimal;
using platform::DecimalBehavior;
using platform::DecimalHandler;
using platform::DecimalOperation;
using platform::RoundingMode;

namespace {

// Parses with the default separator and no end position, so each row of a table stays one short
// call.
Decimal D(const char* text) {
    return Decimal::fromString(text);
}

// The 39 digits of 2^128 − 1 followed by 127 zeros, which is 166 characters and the widest value
// the type prints.
const std::string kMaximumText = "340282366920938463463374607431768211455" + std::string(127, '0');

// The conversion model's behaviour: plain rounding, no scale, and results replaced on errors.
class ReplacingBehavior : public DecimalBehavior {
public:
    // Ignores both operands and the operation: only the error picks the answer. Returning nullopt
    // leaves the result as the operation computed it; the tests below then expect the truncated
    // quotient when precision is lost.
    std::optional<Decimal> exceptionDuringOperation(DecimalOperation, CalculationError error, const Decimal&,
                                                    const Decimal&) const override {
        switch (error) {
            case CalculationError::Underflow:
                return Decimal::zero();
            case CalculationError::Overflow:
            case CalculationError::DivideByZero:
                // Both errors give the largest positive value whatever the signs, so dividing −1
                // by zero also answers the maximum here.
                return Decimal::maximum();
            default:
                return std::nullopt;
        }
    }
};

}  // namespace

// Leading spaces and a sign are skipped and parsing stops at the first character that cannot
// continue a number. A bare "e" is not consumed, so "1e" reads as 1. "1e200" is beyond the
// exponent range and becomes not-a-number, while "1e-200" falls to zero. The 52-digit pi keeps 39
// digits ending "419" even though the next digit is 7, so parsing truncates.
TEST(Decimal, ParsesAndPrintsWithoutExponent) {
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        {"1E6", "1000000"},
        {"1.0E-42", "0.000000000000000000000000000000000000000001"},
        {"-459.67", "-459.67"},
        {"0.9", "0.9"},
        {"1000000000000000000.00", "1000000000000000000"},
        {"3.08568025E19", "30856802500000000000"},
        {"  +12.50kg", "12.5"},
        {".5", "0.5"},
        {"5.", "5"},
        {"-0", "0"},
        {"0.000", "0"},
        {"1e", "1"},
        {"2E+3", "2000"},
        {"NaN", "NaN"},
        {"", "NaN"},
        {"abc", "NaN"},
        {".", "NaN"},
        {"-", "NaN"},
        {"1e200", "NaN"},
        {"1e-200", "0"},
        {"3.14159265358979323846264338327950288419716939937510", "3.14159265358979323846264338327950288419"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D(c.text).toString(), c.printed) << c.text;
    }
    // The separator passed in replaces the point both when reading and when printing.
    EXPECT_EQ(Decimal::fromString("1234,5", ",").toString(","), "1234,5");
    // Where the number ends, so that a caller can tell a number from a text that only starts with one.
    const std::pair<const char*, std::size_t> ends[] = {{"  +12.50kg", 8}, {"1e", 1}, {"2E+3", 4},
                                                        {"5.", 2},         {"7 ", 1}, {"abc", 0}};
    for (const auto& [text, expected] : ends) {
        // Starting from 99 shows that the parse always writes the end. "7 " ends at 1 because a
        // trailing space is not part of the number, and "abc" ends at 0.
        std::size_t end = 99;
        Decimal::fromString(text, ".", &end);
        EXPECT_EQ(end, expected) << text;
    }
}

TEST(Decimal, LargestNumberPrintsAsItsDigitsAndReadsBack) {
    EXPECT_EQ(kMaximumText.size(), 166u);
    EXPECT_EQ(Decimal::maximum().toString(), kMaximumText);
    EXPECT_EQ(Decimal::minimum().toString(), "-" + kMaximumText);
    // The 166 digits do not fit the mantissa, but the 127 trailing zeros move into the exponent,
    // so reading the text gives exactly the maximum.
    EXPECT_EQ(D(kMaximumText.c_str()), Decimal::maximum());
    EXPECT_EQ(D(kMaximumText.c_str()).toString(), kMaximumText);
}

TEST(Decimal, PrintedTextReadsBackAsTheSameValue) {
    for (const char* text : {"0", "1", "-1", "0.000001", "123456789012345678901234567890123456789",
                             "-0.00000000000000000000000000000000000000000000012345",
                             "310.927777777777777777777777777777777777", "1E-128", "9.9E127"}) {
        const Decimal d = D(text);
        // Both the value and the text must survive a round trip, so printing never drops a digit
        // the value holds and never adds one.
        EXPECT_EQ(D(d.toString().c_str()), d) << text;
        EXPECT_EQ(D(d.toString().c_str()).toString(), d.toString()) << text;
    }
}

TEST(Decimal, ReproducesThePlatformsConversionDigits) {
    const ReplacingBehavior model;
    // 100 degrees Fahrenheit to kelvin and on to Celsius.
    const Decimal kelvin = D("100").add(D("459.67"), model).divide(D("1.8"), model);
    EXPECT_EQ(kelvin.toString(), "310.927777777777777777777777777777777777");
    EXPECT_EQ(kelvin.subtract(D("273.15"), model).toString(), "37.777777777777777777777777777777777777");

    struct Case {
        const char* left;
        const char* right;
        const char* quotient;
    } quotients[] = {
        {"1760", "304.8", "5.774278215223097112860892388451443569"},
        {"10", "4.448222", "2.2480892365533914449413720807999"},
        {"44.704", "0.27777778", "160.934398712524810299801517601587859"},
        {"236", "25.4", "9.2913385826771653543307086614173228346"},
        {"100", "1.3558179", "73.7562175569447784986464627735"},
        {"2.35214583333333", "30", "0.078404861111111"},
        {"1", "3", "0.33333333333333333333333333333333333333"},
        {"2", "3", "0.66666666666666666666666666666666666666"},
        {"-1", "8", "-0.125"},
        {"1", "-3", "-0.33333333333333333333333333333333333333"},
    };
    for (const auto& c : quotients) {
        // How many digits divide keeps differs from row to row: 10 / 4.448222 stops after 32
        // digits, and the full-division test below carries the same quotient further.
        EXPECT_EQ(D(c.left).divide(D(c.right), model).toString(), c.quotient) << c.left << " / " << c.right;
    }
    const Decimal pi = D("3.14159265358979323846264338327950288");
    // 90 · π / 180 gives π / 2 at the 36 digits of this π, with no error added by the two steps.
    EXPECT_EQ(D("90").multiply(pi, model).divide(D("180.0"), model).toString(),
              "1.57079632679489661923132169163975144");
    EXPECT_EQ(D("360.0").multiply(pi, model).divide(D("180.0"), model).toString(),
              "6.28318530717958647692528676655900576");
    // The trailing zero of 100.0 leaves no mark on the product.
    EXPECT_EQ(D("0.078404861111111").multiply(D("100.0"), model).toString(), "7.8404861111111");
}

TEST(Decimal, FullDivisionKeepsEveryDigitTheMantissaHolds) {
    const ReplacingBehavior model;
    struct Case {
        const char* left;
        const char* right;
        const char* quotient;
    } quotients[] = {
        // Plain division gives 1 here: a one-digit dividend over a 38-digit divisor.
        {"1", "0.64944142857142857142857142857142857142", "1.5397847380936145126911257806158699014"},
        {"10", "4.448222", "2.2480892365533914449413720807999241045"},
        {"2", "3", "0.66666666666666666666666666666666666666"},
        {"-1", "7", "-0.142857142857142857142857142857142857142"},
        {"1", "8", "0.125"},
    };
    // divideFully fills the mantissa: 10 / 4.448222 continues past divide's "…807999" to
    // "…807999241045".
    for (const auto& c : quotients)
        EXPECT_EQ(D(c.left).divideFully(D(c.right), model).toString(), c.quotient)
            << c.left << " / " << c.right;
    // Dividing by zero goes through the model's hook, which answers the maximum.
    EXPECT_EQ(D("1").divideFully(Decimal::zero(), model), Decimal::maximum());
    // 1E-100 / 1E100 = 1E-200 underflows, and the model turns that into zero.
    EXPECT_EQ(D("1E-100").divideFully(D("1E100"), model), Decimal::zero());
    // Not-a-number carries through the default behaviour.
    EXPECT_TRUE(Decimal::notANumber().divideFully(D("2")).isNaN());
}

// 38 nines plus 0.5 needs the 39 digits 99…95, which is more than 2^128 − 1. The last digit goes,
// and rounding its 5 up gives 1E38. With 37 nines the 38 digits fit and the sum stays exact. The
// 30-digit square has 59 digits, and only its leading 39 survive before the zeros.
TEST(Decimal, AddsSubtractsAndMultipliesExactlyWhileDigitsFit) {
    struct Case {
        const char* left;
        char op;
        const char* right;
        const char* result;
    } cases[] = {
        {"0", '+', "273.15", "273.15"},
        {"1", '+', "1E-37", "1.0000000000000000000000000000000000001"},
        {"1E20", '-', "1E20", "0"},
        {"-5", '+', "3", "-2"},
        {"3", '-', "5", "-2"},
        {"0.1", '+', "0.2", "0.3"},
        {"1.25", '*', "-4", "-5"},
        {"0", '*', "-4", "0"},
        {"8.00", '*', "1024", "8192"},
        // 39 digits fit below 2^128; one more digit goes with plain rounding.
        {"340282366920938463463374607431768211455", '+', "0", "340282366920938463463374607431768211455"},
        {"340282366920938463463374607431768211455", '+', "1", "340282366920938463463374607431768211460"},
        {"9999999999999999999999999999999999999", '+', "0.5", "9999999999999999999999999999999999999.5"},
        {"99999999999999999999999999999999999999", '+', "0.5", "100000000000000000000000000000000000000"},
        {"1E40", '+', "1", "10000000000000000000000000000000000000000"},
        {"1E38", '-', "1", "99999999999999999999999999999999999999"},
        {"3E50", '-', "1", "300000000000000000000000000000000000000000000000000"},
        {"123456789012345678901234567890", '*', "123456789012345678901234567890",
         "15241578753238836750495351562536198787500000000000000000000"},
    };
    for (const auto& c : cases) {
        Decimal l = D(c.left), r = D(c.right);
        // The operators take no behaviour and use the default one, which here rounds plainly.
        Decimal result = c.op == '+' ? l + r : c.op == '-' ? l - r : l * r;
        EXPECT_EQ(result.toString(), c.result) << c.left << ' ' << c.op << ' ' << c.right;
    }
}

TEST(Decimal, ArithmeticRoundsWithTheBehaviourMode) {
    // 2^128 - 1 + 0.5 ... has 40 digits: one digit must go, rounded by the mode.
    const Decimal big = D("34028236692093846346337460743176821145");  // 38 digits
    struct Case {
        RoundingMode mode;
        const char* addend;
        const char* result;
    } cases[] = {
        {RoundingMode::Plain, "0.25", "34028236692093846346337460743176821145.3"},
        {RoundingMode::Plain, "0.05", "34028236692093846346337460743176821145.1"},
        {RoundingMode::Bankers, "0.05", "34028236692093846346337460743176821145"},
        {RoundingMode::Bankers, "0.15", "34028236692093846346337460743176821145.2"},
        {RoundingMode::Bankers, "0.051", "34028236692093846346337460743176821145.1"},
        {RoundingMode::Down, "0.09", "34028236692093846346337460743176821145"},
        {RoundingMode::Up, "0.01", "34028236692093846346337460743176821145.1"},
    };
    for (const auto& c : cases) {
        // The behaviour is made with only a mode, so its scale does not touch these results.
        const DecimalHandler behavior(c.mode);
        EXPECT_EQ(big.add(D(c.addend), behavior).toString(), c.result) << c.addend;
        Decimal raw;
        // Every row loses a digit, so the raw call reports LossOfPrecision even though the rounded
        // sum is usable.
        EXPECT_EQ(platform::decimalAdd(raw, big, D(c.addend), c.mode), CalculationError::LossOfPrecision);
    }
    // Down and up follow the number line for negative values too.
    // Digits of the smaller operand far below the result's last digit still decide the rounding.
    EXPECT_EQ(D("3E50").subtract(D("1"), DecimalHandler(RoundingMode::Down)).toString(),
              "299999999999999999999999999999999999999" + std::string(12, '0'));
    EXPECT_EQ(D("3E50").add(D("1"), DecimalHandler(RoundingMode::Up)).toString(),
              "300000000000000000000000000000000000001" + std::string(12, '0'));
    // −…145 − 0.01 is −…145.01. Down moves toward minus infinity and gives −…145.1, while Up on
    // −…145.09 gives −…145.0.
    const Decimal negative = big.negated();
    EXPECT_EQ(negative.subtract(D("0.01"), DecimalHandler(RoundingMode::Down)).toString(),
              "-34028236692093846346337460743176821145.1");
    EXPECT_EQ(negative.subtract(D("0.09"), DecimalHandler(RoundingMode::Up)).toString(),
              "-34028236692093846346337460743176821145");
}

// The scale counts decimal places, and a negative scale rounds to tens, hundreds and so on. Down
// is a floor and Up is a ceiling, so −0.004 goes down to −0.01. Bankers' rounding sends an exact
// half to the even neighbour.
TEST(Decimal, RoundsToAScaleInEveryMode) {
    struct Case {
        const char* value;
        short scale;
        const char* plain;
        const char* down;
        const char* up;
        const char* bankers;
    } cases[] = {
        {"2.5", 0, "3", "2", "3", "2"},
        {"3.5", 0, "4", "3", "4", "4"},
        {"-2.5", 0, "-3", "-3", "-2", "-2"},
        {"2.51", 0, "3", "2", "3", "3"},
        {"-2.49", 0, "-2", "-3", "-2", "-2"},
        {"1.25", 1, "1.3", "1.2", "1.3", "1.2"},
        {"1.2501", 1, "1.3", "1.2", "1.3", "1.3"},
        {"1234.5", -2, "1200", "1200", "1300", "1200"},
        {"1250", -2, "1300", "1200", "1300", "1200"},
        {"0.004", 2, "0", "0", "0.01", "0"},
        {"-0.004", 2, "0", "-0.01", "0", "0"},
        {"7", 0, "7", "7", "7", "7"},
        {"0.0000001", 2, "0", "0", "0.01", "0"},
    };
    for (const auto& c : cases) {
        const Decimal v = D(c.value);
        EXPECT_EQ(v.rounded(c.scale, RoundingMode::Plain).toString(), c.plain) << c.value;
        EXPECT_EQ(v.rounded(c.scale, RoundingMode::Down).toString(), c.down) << c.value;
        EXPECT_EQ(v.rounded(c.scale, RoundingMode::Up).toString(), c.up) << c.value;
        EXPECT_EQ(v.rounded(c.scale, RoundingMode::Bankers).toString(), c.bankers) << c.value;
    }
    // DecimalNoScale leaves the value as it is, whatever the mode.
    EXPECT_EQ(D("2.5").rounded(platform::DecimalNoScale, RoundingMode::Down).toString(), "2.5");
    EXPECT_EQ(D("2.5").rounded(DecimalHandler(RoundingMode::Down, 0)).toString(), "2");
    // A behaviour's scale also rounds arithmetic results.
    EXPECT_EQ(D("10").divide(D("3"), DecimalHandler(RoundingMode::Plain, 2)).toString(), "3.33");
    // 1.2345 · 10^2 = 123.45, and scale 0 rounds it plainly to 123.
    EXPECT_EQ(D("1.2345").multiplyByPowerOf10(2, DecimalHandler(RoundingMode::Plain, 0)).toString(), "123");
}

TEST(Decimal, ReplacingHandlerAnswersTheLargestNumberOrZero) {
    const ReplacingBehavior model;
    EXPECT_EQ(D("1").divide(Decimal::zero(), model), Decimal::maximum());
    EXPECT_EQ(D("1E-100").multiply(D("1E-100"), model), Decimal::zero());
    EXPECT_EQ(Decimal::maximum().multiply(D("10"), model), Decimal::maximum());
    // 1E-120 · 10^-20 = 1E-140 is below the smallest exponent, so the underflow becomes zero.
    EXPECT_EQ(D("1E-120").multiplyByPowerOf10(-20, model), Decimal::zero());
    // 10^200 overflows, and the model answers the maximum.
    EXPECT_EQ(D("10").raiseToPower(200, model), Decimal::maximum());

    // The default behaviour answers not-a-number and zero, and never throws.
    EXPECT_TRUE((D("1") / Decimal::zero()).isNaN());
    EXPECT_TRUE((Decimal::maximum() * D("10")).isNaN());
    EXPECT_TRUE((D("1E-100") * D("1E-100")).isZero());
    EXPECT_TRUE((Decimal::notANumber() + D("1")).isNaN());

    // Raw errors as the platform reports them.
    Decimal r;
    EXPECT_EQ(platform::decimalDivide(r, D("1"), D("0"), RoundingMode::Plain),
              CalculationError::DivideByZero);
    // 0 / 0 is also reported as division by zero, not as a separate case.
    EXPECT_EQ(platform::decimalDivide(r, D("0"), D("0"), RoundingMode::Plain),
              CalculationError::DivideByZero);
    EXPECT_EQ(platform::decimalMultiply(r, D("1E-100"), D("1E-100"), RoundingMode::Plain),
              CalculationError::Underflow);
    EXPECT_EQ(platform::decimalMultiply(r, Decimal::maximum(), D("2"), RoundingMode::Plain),
              CalculationError::Overflow);
    EXPECT_EQ(platform::decimalAdd(r, Decimal::notANumber(), D("2"), RoundingMode::Plain),
              CalculationError::Overflow);
    // 1 / 4 = 0.25 is exact, so it is NoError, while 1 / 3 is cut off and reported as
    // LossOfPrecision.
    EXPECT_EQ(platform::decimalDivide(r, D("1"), D("4"), RoundingMode::Plain), CalculationError::NoError);
    EXPECT_EQ(platform::decimalDivide(r, D("1"), D("3"), RoundingMode::Plain),
              CalculationError::LossOfPrecision);
    // An exponent beyond the range is absorbed by the mantissa when it can be.
    EXPECT_EQ(platform::decimalMultiply(r, D("1E100"), D("1E30"), RoundingMode::Plain),
              CalculationError::NoError);
    EXPECT_EQ(r.toString(), "1" + std::string(130, '0'));
}

TEST(Decimal, HandlerRaisesOnlyWhenAsked) {
    // With all four flags on, division by zero, lost precision and underflow each throw
    // DecimalException.
    const DecimalHandler raising(RoundingMode::Plain, platform::DecimalNoScale, true, true, true, true);
    try {
        (void)D("1").divide(Decimal::zero(), raising);
        FAIL() << "division by zero did not raise";
    } catch (const platform::DecimalException& e) {
        EXPECT_EQ(e.error(), CalculationError::DivideByZero);
    }
    EXPECT_THROW((void)D("1").divide(D("3"), raising), platform::DecimalException);
    EXPECT_THROW((void)D("1E-100").multiply(D("1E-100"), raising), platform::DecimalException);
    // An exact quotient raises nothing, even with every flag on.
    EXPECT_EQ(D("1").divide(D("4"), raising).toString(), "0.25");
    const DecimalHandler quiet;
    // A handler built with no arguments never throws.
    EXPECT_NO_THROW((void)D("1").divide(Decimal::zero(), quiet));
}

TEST(Decimal, PowersAndPowersOfTen) {
    EXPECT_EQ(D("2").raiseToPower(10).toString(), "1024");
    EXPECT_EQ(D("-1.5").raiseToPower(3).toString(), "-3.375");
    EXPECT_EQ(D("7").raiseToPower(0).toString(), "1");
    // 2^127 still fits the mantissa.
    EXPECT_EQ(D("2").raiseToPower(127).toString(), "170141183460469231731687303715884105728");
    // 2^128 is one more than the largest mantissa: its last digit goes.
    EXPECT_EQ(D("2").raiseToPower(128).toString(), "340282366920938463463374607431768211460");
    EXPECT_EQ(D("1.5").multiplyByPowerOf10(3).toString(), "1500");
    EXPECT_EQ(D("1.5").multiplyByPowerOf10(-3).toString(), "0.0015");
    EXPECT_EQ(Decimal::fromMantissa(1, -2, false).toString(), "0.01");
    // The exponent reads 3, so the three trailing zeros of 1000 moved out of the mantissa.
    EXPECT_EQ(Decimal::fromMantissa(1000, 0, true).exponent(), 3);
}

TEST(Decimal, ComparesByValueWithNotANumberFirst) {
    // The list is in ascending order, so comparing any two entries must match comparing their
    // indices.
    std::vector<Decimal> ascending = {Decimal::notANumber(),
                                      Decimal::minimum(),
                                      D("-1E9"),
                                      D("-0.005"),
                                      D("0"),
                                      D("1E-128"),
                                      D("0.01"),
                                      D("1.1"),
                                      D("1.10000000000000000000000000000000000001"),
                                      D("9.99"),
                                      D("10"),  // one digit more
                                      D("1E9"),
                                      D("99999999999999999999999999999999999999"),
                                      D("100000000000000000000000000000000000000"),
                                      D("3.4E38"),  // same leading digit, 34 x 10^37
                                      D("340282366920938463463374607431768211455"),  // the widest mantissa
                                      D("3.5E38"),  // 35 x 10^37 no longer fits a mantissa
                                      Decimal::maximum()};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << ' ' << j;
        }
    }
    // Equality compares values, so trailing zeros and exponent spellings do not matter.
    EXPECT_EQ(D("1.10"), D("1.1"));
    EXPECT_EQ(D("100"), D("1E2"));
}

// 5e-324 is below 1E-128 and becomes zero. The largest double is far above the maximum and becomes
// not-a-number. 0.30000000000000004 keeps exactly the 17 digits that identify that double.
TEST(Decimal, ConvertsToAndFromBinaryFloatingPoint) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.1, "0.1"},
                 {-459.67, "-459.67"},
                 {1e21, "1000000000000000000000"},
                 {5e-324, "0"},
                 {1.7976931348623157e308, "NaN"},
                 {0.30000000000000004, "0.30000000000000004"},
                 {1024, "1024"}};
    for (const auto& c : cases) {
        const Decimal d = Decimal::fromDouble(c.value);
        EXPECT_EQ(d.toString(), c.text) << c.value;
        // Zero and not-a-number lose the double's exact value, so only the other rows must convert
        // back unchanged.
        if (!d.isNaN() && !d.isZero()) {
            EXPECT_EQ(d.toDouble(), c.value) << c.value;
        }
    }
    EXPECT_TRUE(Decimal::fromDouble(std::nan("")).isNaN());
    EXPECT_TRUE(Decimal::fromDouble(INFINITY).isNaN());
    EXPECT_EQ(Decimal::fromFloat(1.1f).toString(), "1.1");
    EXPECT_EQ(Decimal::fromFloat(0.85f).toFloat(), 0.85f);
    EXPECT_TRUE(std::isnan(Decimal::notANumber().toDouble()));
    EXPECT_EQ(D("310.927777777777777777777777777777777777").toDouble(),
              std::strtod("310.927777777777777777777777777777777777", nullptr));
    // The maximum, about 3.4E165, is beyond the float range and converts to infinity.
    EXPECT_EQ(Decimal::maximum().toFloat(), std::numeric_limits<float>::infinity());
}

TEST(Decimal, ConvertsToAndFromIntegers) {
    EXPECT_EQ(Decimal::fromInteger(-9223372036854775807LL - 1).toString(), "-9223372036854775808");
    EXPECT_EQ(Decimal::fromUnsigned(18446744073709551615ULL).toString(), "18446744073709551615");
    // Conversion to an integer cuts toward zero, so −12.9 becomes −12.
    EXPECT_EQ(D("-12.9").toInteger(), -12);
    // A value above the long long range clamps to its maximum.
    EXPECT_EQ(D("1E30").toInteger(), std::numeric_limits<long long>::max());
    EXPECT_EQ(D("-9223372036854775808").toInteger(), std::numeric_limits<long long>::min());
    // Not-a-number converts to 0.
    EXPECT_EQ(Decimal::notANumber().toInteger(), 0);
}

// Exact results are kept compact whatever way they are reached: trailing zeros go into the exponent up
// to its largest value, and a quotient far wider than the mantissa loses exactly its lowest digits.
TEST(Decimal, ResultsKeepTheCompactFormUpToTheLargestExponent) {
    struct Case {
        const char* what;
        Decimal value;
        const char* mantissa;
        int exponent;
    };
    // Prints a mantissa in base ten. The do-while makes a zero mantissa print as "0" instead of an
    // empty string.
    auto digits = [](platform::DecimalMantissa m) {
        std::string text;
        do {
            text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
            m /= 10;
        } while (m != 0);
        return text;
    };
    const Case cases[] = {
        {"10^38 from a division", D("1E30") / D("1E-8"), "1", 38},
        {"zeros up to exponent 127", D("7E100") * D("1E27"), "7", 127},
        {"zeros beyond exponent 127 stay", D("1E100") * D("1E30"), "1000", 127},
        {"a wide exact quotient", D("120000000000") / D("3"), "4", 10},
        {"a truncated quotient", D("2") / D("3"), "66666666666666666666666666666666666666", -38},
        {"39 digits kept of a wider quotient", D("340282366920938463463374607431768211455") / D("0.3"),
         "113427455640312821154458202477256070485", 1},
        {"some zeros of a product", D("123.456") / D("1E-30"), "123456", 27},
        {"nothing left", D("1E-100") / D("1E50"), "0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digits(c.value.mantissa()), c.mantissa) << c.what;
        EXPECT_EQ(c.value.exponent(), c.exponent) << c.what;
    }
}
