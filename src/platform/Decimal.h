// Decimal floating-point numbers with the phone platform's semantics: an unsigned mantissa of up to
// 2^128-1 (38 or 39 significant digits), a power-of-ten exponent from -128 to 127, a sign and
// not-a-number. Every arithmetic result is rounded to fit the mantissa; what happens on rounding,
// overflow, underflow and division by zero is decided by a DecimalBehavior. Nothing throws unless a
// behaviour asks for it: by default overflow and division by zero give not-a-number, underflow gives 0.
//
// Values are immutable and always kept compact (no trailing zeros in the mantissa while the exponent
// allows), so "1.10" and "1.1" are the same value and print alike.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

__extension__ typedef unsigned __int128 DecimalMantissa;

// How a result that does not fit is rounded. Plain: to nearest, halves away from zero; Down: towards
// minus infinity; Up: towards plus infinity; Bankers: to nearest, halves to the even digit.
enum class RoundingMode { Plain = 0, Down = 1, Up = 2, Bankers = 3 };

// What went wrong in one operation (values as the platform numbers them).
enum class CalculationError {
    NoError = 0,
    LossOfPrecision = 1,
    Underflow = 2,
    Overflow = 3,
    DivideByZero = 4
};

// The operation a behaviour is asked about.
enum class DecimalOperation { Add, Subtract, Multiply, Divide, MultiplyByPowerOf10, RaiseToPower, Round };

// A behaviour's scale when results keep every digit they can.
inline constexpr short DecimalNoScale = 32767;

class DecimalBehavior;
const DecimalBehavior& defaultDecimalBehavior();

class Decimal {
public:
    // Zero.
    Decimal() = default;

    static Decimal zero() { return Decimal(); }
    static Decimal one() { return fromMantissa(1, 0, false); }
    static Decimal notANumber();
    // 340282366920938463463374607431768211455 followed by 127 zeros, and its negative.
    static Decimal maximum();
    static Decimal minimum();

    // mantissa x 10^exponent, negative when asked; out-of-range exponents are brought in range when the
    // mantissa allows (rounding plain), else the result is not-a-number (too large) or 0 (too small).
    static Decimal fromMantissa(DecimalMantissa mantissa, int exponent, bool negative);
    static Decimal fromInteger(long long value);
    static Decimal fromUnsigned(unsigned long long value);
    // The shortest decimal text that reads back as the same double / float; infinities and NaN give
    // not-a-number, magnitudes beyond the range not-a-number or 0.
    static Decimal fromDouble(double value);
    static Decimal fromFloat(float value);

    // Reads the longest number at the start of the text after white space, as the platform's
    // decimal-number-from-string does: optional sign, digits with an optional decimal separator, an
    // optional exponent ("1E6", "1.0E-42", "-459.67", ".5"). Digits beyond the mantissa's capacity are
    // dropped. Anything else ("", "abc", "NaN") is not-a-number; text after the number is ignored, and
    // where it starts is written to *end when given (text.size() when the number takes all of it).
    static Decimal fromString(std::string_view text, std::string_view decimalSeparator = ".",
                              std::size_t* end = nullptr);

    // Plain notation, never an exponent: "0.000001", "-459.67", "NaN", the maximum as its 166 digits.
    std::string toString(std::string_view decimalSeparator = ".") const;

    // Nearest double / float; not-a-number gives NaN.
    double toDouble() const;
    float toFloat() const;
    // Integer part (towards zero), saturated to the range of long long; not-a-number gives 0.
    long long toInteger() const;

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && mantissa_ == 0; }
    bool isNegative() const { return negative_; }
    DecimalMantissa mantissa() const { return mantissa_; }
    int exponent() const { return exponent_; }

    // Arithmetic as the platform's decimal numbers do it with a behaviour: compute, round with the
    // behaviour's mode, on an error let the behaviour replace the result (or raise), then round to the
    // behaviour's scale.
    Decimal add(const Decimal& other, const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    Decimal subtract(const Decimal& other, const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    Decimal multiply(const Decimal& other, const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    Decimal divide(const Decimal& other, const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    // A quotient with every digit the mantissa holds, however many digits the divisor has: divide()
    // keeps only the digits of left x 10^38 / right, so 1 / 0.6494414285714285714285714285714285714
    // would give 1 there and 1.5397... here.
    Decimal divideFully(const Decimal& other,
                        const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    Decimal multiplyByPowerOf10(short power,
                                const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    Decimal raiseToPower(unsigned power, const DecimalBehavior& behavior = defaultDecimalBehavior()) const;
    // Rounded to the behaviour's scale with its mode (unchanged with no scale).
    Decimal rounded(const DecimalBehavior& behavior) const;
    // Rounded to `scale` digits after the decimal point (negative: to tens, hundreds ...).
    Decimal rounded(short scale, RoundingMode mode) const;

    Decimal negated() const;

    // Total order by value; not-a-number is below every number and equal to itself.
    std::strong_ordering compare(const Decimal& other) const;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return a.compare(b); }
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }

    // Shorthands with the default behaviour.
    friend Decimal operator+(const Decimal& a, const Decimal& b) { return a.add(b); }
    friend Decimal operator-(const Decimal& a, const Decimal& b) { return a.subtract(b); }
    friend Decimal operator*(const Decimal& a, const Decimal& b) { return a.multiply(b); }
    friend Decimal operator/(const Decimal& a, const Decimal& b) { return a.divide(b); }
    Decimal operator-() const { return negated(); }

private:
    friend struct DecimalCalculator;

    DecimalMantissa mantissa_ =
        0;              // <= 2^128-1; 0 for zero and not-a-number; no trailing zero unless exponent_ is 127
    int exponent_ = 0;  // -128..127; 0 for zero and not-a-number
    bool negative_ = false;  // never set for zero or not-a-number
    bool nan_ = false;
};

// The raw operations without a behaviour, as the platform's decimal functions: the result and what
// went wrong. Overflow and division by zero leave not-a-number, underflow leaves 0, loss of precision
// leaves the rounded result; a not-a-number operand gives not-a-number and Overflow.
CalculationError decimalAdd(Decimal& result, const Decimal& left, const Decimal& right, RoundingMode mode);
CalculationError decimalSubtract(Decimal& result, const Decimal& left, const Decimal& right,
                                 RoundingMode mode);
CalculationError decimalMultiply(Decimal& result, const Decimal& left, const Decimal& right,
                                 RoundingMode mode);
// The quotient keeps the digits of left x 10^38 / right that fit the mantissa, the rest truncated.
CalculationError decimalDivide(Decimal& result, const Decimal& left, const Decimal& right, RoundingMode mode);
// The quotient to the full mantissa (at least 38 digits), the rest truncated.
CalculationError decimalDivideFully(Decimal& result, const Decimal& left, const Decimal& right,
                                    RoundingMode mode);
CalculationError decimalMultiplyByPowerOf10(Decimal& result, const Decimal& number, short power,
                                            RoundingMode mode);
CalculationError decimalPower(Decimal& result, const Decimal& number, unsigned power, RoundingMode mode);

// Raised by a DecimalHandler that was asked to raise on an error.
class DecimalException : public std::runtime_error {
public:
    DecimalException(CalculationError error, const std::string& message)
        : std::runtime_error(message), error_(error) {}
    CalculationError error() const { return error_; }

private:
    CalculationError error_;
};

// How arithmetic rounds and what it answers on errors (the platform's decimal-behaviour protocol).
// Override what differs from the defaults: plain rounding, no scale, keep the computed result.
class DecimalBehavior {
public:
    virtual ~DecimalBehavior() = default;
    virtual RoundingMode roundingMode() const { return RoundingMode::Plain; }
    virtual short scale() const { return DecimalNoScale; }
    // A replacement for the result of `operation` that ran into `error`, or nothing to keep the computed
    // result (not-a-number for overflow and division by zero, 0 for underflow, the rounded value for
    // loss of precision). `right` is the left operand again for one-operand operations.
    virtual std::optional<Decimal> exceptionDuringOperation(DecimalOperation operation,
                                                            CalculationError error, const Decimal& left,
                                                            const Decimal& right) const;
};

// The platform's ready-made behaviour: a mode, a scale, and whether each kind of error raises a
// DecimalException (otherwise the computed result stands).
class DecimalHandler : public DecimalBehavior {
public:
    explicit DecimalHandler(RoundingMode mode = RoundingMode::Plain, short scale = DecimalNoScale,
                            bool raiseOnExactness = false, bool raiseOnOverflow = false,
                            bool raiseOnUnderflow = false, bool raiseOnDivideByZero = false);

    RoundingMode roundingMode() const override { return mode_; }
    short scale() const override { return scale_; }
    std::optional<Decimal> exceptionDuringOperation(DecimalOperation operation, CalculationError error,
                                                    const Decimal& left, const Decimal& right) const override;

private:
    RoundingMode mode_;
    short scale_;
    bool raiseOnExactness_;
    bool raiseOnOverflow_;
    bool raiseOnUnderflow_;
    bool raiseOnDivideByZero_;
};

}  // namespace platform
