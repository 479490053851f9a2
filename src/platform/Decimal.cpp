/*
 * Decimal arithmetic on a sign, a 128-bit mantissa and a decimal exponent from -128 to 127, with a
 * NaN flag. Operations compute in Wide, a fixed 448-bit unsigned integer, and hand the magnitude,
 * exponent and sign to DecimalCalculator::finish. finish drops digits with rounding until mantissa
 * and exponent fit, strips trailing zeros and reports any loss as a CalculationError. The member
 * operations wrap the free functions in withBehavior, which lets a DecimalBehavior replace the
 * result or throw on an error, then rounds to the behavior's scale. Text, integers and
 * floating-point values come in and go out as decimal digit strings.
 */
#include "platform/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// All 128 bits set, 2^128 - 1 or about 3.4 × 10^38, so a mantissa holds every 38-digit number and
// some of 39 digits.
constexpr DecimalMantissa kMaxMantissa = ~DecimalMantissa(0);
constexpr int kMaxExponent = 127;
constexpr int kMinExponent = -128;
// The dividend of a division is scaled by 10^38 before the integer quotient is taken.
constexpr int kDivisionScale = 38;

// Powers up to 10^9, the largest below 2^32, so each fits the 32-bit factor or divisor of the
// one-limb steps.
constexpr std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// Unsigned integer wide enough for a mantissa product (256 bits) or a mantissa scaled by 10^40,
// in 32-bit limbs, least significant first.
struct Wide {
    // 448 bits: a product of two mantissas needs 256, and a mantissa scaled by up to 10^77 (about
    // 2^256) needs 384.
    static constexpr int kLimbs = 14;
    std::uint32_t limb[kLimbs] = {};

    // Fills the low four limbs; the rest stay zero.
    static Wide of(DecimalMantissa m) {
        Wide w;
        for (int i = 0; i < 4; ++i) w.limb[i] = static_cast<std::uint32_t>(m >> (32 * i));
        return w;
    }
    int used() const { return usedBelow(kLimbs); }
    // The limbs in use when none from `bound` up is.
    int usedBelow(int bound) const {
        // Skips zero limbs from the top down; an all-zero value gives 0.
        int n = bound;
        while (n > 0 && limb[n - 1] == 0) --n;
        return n;
    }
    bool isZero() const { return used() == 0; }
    bool fitsMantissa() const { return used() <= 4; }
    DecimalMantissa mantissa() const {
        DecimalMantissa m = 0;
        // Reads only the low four limbs, so it is used once the value fits 128 bits.
        for (int i = 3; i >= 0; --i) m = (m << 32) | limb[i];
        return m;
    }
    bool isOdd() const { return limb[0] & 1; }
    // Multiplies the limbs below `n` (none above is in use) and answers the limbs then in use, at most
    // one more: every factor is below 2^32.
    int multiplySmall(std::uint32_t factor, int n = kLimbs) {
        std::uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            // limb × factor + carry stays below 2^64, since each term is below 2^32.
            std::uint64_t p = std::uint64_t(limb[i]) * factor + carry;
            limb[i] = static_cast<std::uint32_t>(p);
            carry = p >> 32;
        }
        if (carry != 0 && n < kLimbs) limb[n++] = static_cast<std::uint32_t>(carry);
        return n;
    }
    void multiplyByPowerOf10(int k) {
        int n = used();
        // Nine decimal places per pass. Example: k = 40 is four passes of 10^9 and one of 10^4.
        for (; k >= 9; k -= 9) n = multiplySmall(kPow10[9], n);
        if (k > 0) multiplySmall(kPow10[k], n);
    }
    std::uint32_t divideSmall(std::uint32_t divisor) { return divideSmall(divisor, used()); }
    // Divides the limbs below `n` (none above is in use).
    std::uint32_t divideSmall(std::uint32_t divisor, int n) {
        std::uint64_t rem = 0;
        for (int i = n - 1; i >= 0; --i) {
            // rem is below divisor, so (rem << 32) | limb fits 64 bits and each quotient limb fits
            // 32.
            std::uint64_t cur = (rem << 32) | limb[i];
            limb[i] = static_cast<std::uint32_t>(cur / divisor);
            rem = cur % divisor;
        }
        return static_cast<std::uint32_t>(rem);
    }
    void addOne() {
        for (auto& l : limb) {
            // The carry ripples upward and stops at the first limb that did not wrap to zero.
            if (++l != 0) break;
        }
    }
    static int compare(const Wide& a, const Wide& b) {
        for (int i = kLimbs - 1; i >= 0; --i) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
        }
        return 0;
    }
    static Wide add(const Wide& a, const Wide& b) {
        Wide r;
        std::uint64_t carry = 0;
        for (int i = 0; i < kLimbs; ++i) {
            std::uint64_t s = std::uint64_t(a.limb[i]) + b.limb[i] + carry;
            r.limb[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
        return r;
    }
    // a - b, with a >= b.
    static Wide subtract(const Wide& a, const Wide& b) {
        Wide r;
        std::int64_t borrow = 0;
        for (int i = 0; i < kLimbs; ++i) {
            std::int64_t d = std::int64_t(a.limb[i]) - b.limb[i] - borrow;
            // borrow is 1 when the limb went negative; adding 2^32 back gives the limb modulo
            // 2^32.
            borrow = d < 0;
            r.limb[i] = static_cast<std::uint32_t>(d + (borrow << 32));
        }
        return r;
    }
    static Wide multiply(DecimalMantissa a, DecimalMantissa b) {
        Wide x = of(a), y = of(b), r;
        for (int i = 0; i < 4; ++i) {
            std::uint64_t carry = 0;
            for (int j = 0; j < 4; ++j) {
                // Schoolbook product of two four-limb numbers into eight limbs; t stays below 2^64
                // because (2^32 - 1)^2 plus two terms below 2^32 fits.
                std::uint64_t t = std::uint64_t(x.limb[i]) * y.limb[j] + r.limb[i + j] + carry;
                r.limb[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            r.limb[i + 4] = static_cast<std::uint32_t>(carry);
        }
        return r;
    }
    // Integer quotient of u by a non-zero v (long division on 32-bit digits); tells whether a
    // remainder was left.
    static Wide divide(const Wide& u, DecimalMantissa divisor, bool& inexact) {
        Wide v = of(divisor), q;
        const int n = v.used();
        const int m = u.used();
        inexact = false;
        // A dividend with fewer limbs than the divisor gives quotient zero, inexact unless the
        // dividend is zero.
        if (m < n) {
            inexact = !u.isZero();
            return q;
        }
        // A one-limb divisor takes the simple path.
        if (n == 1) {
            Wide copy = u;
            inexact = copy.divideSmall(v.limb[0]) != 0;
            return copy;
        }
        // Long division after normalising: both numbers shift left until the divisor's top limb
        // has its high bit set, which keeps each estimated quotient digit at most two too large. s
        // is below 32 because that limb is non-zero. With s equal to 0, the right shifts by 32 act
        // on 64-bit values and give 0.
        const int s = __builtin_clz(v.limb[n - 1]);
        std::uint32_t vn[4] = {};
        std::uint32_t un[kLimbs + 1] = {};
        for (int i = n - 1; i > 0; --i)
            vn[i] = static_cast<std::uint32_t>((std::uint64_t(v.limb[i]) << s) |
                                               (std::uint64_t(v.limb[i - 1]) >> (32 - s)));
        vn[0] = v.limb[0] << s;
        // un has one limb more than u, for the bits shifted out of the top.
        un[m] = static_cast<std::uint32_t>(std::uint64_t(u.limb[m - 1]) >> (32 - s));
        for (int i = m - 1; i > 0; --i)
            un[i] = static_cast<std::uint32_t>((std::uint64_t(u.limb[i]) << s) |
                                               (std::uint64_t(u.limb[i - 1]) >> (32 - s)));
        un[0] = u.limb[0] << s;
        const std::uint64_t base = std::uint64_t(1) << 32;
        for (int j = m - n; j >= 0; --j) {
            std::uint64_t numerator = (std::uint64_t(un[j + n]) << 32) | un[j + n - 1];
            // Estimates the quotient digit from the top two limbs of the remainder and the
            // divisor's top limb. The loop lowers the estimate while the next divisor limb shows
            // it is too large, and stops once rhat no longer fits 32 bits.
            std::uint64_t qhat = numerator / vn[n - 1];
            std::uint64_t rhat = numerator - qhat * vn[n - 1];
            while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
                --qhat;
                rhat += vn[n - 1];
                if (rhat >= base) break;
            }
            std::int64_t borrow = 0;
            std::int64_t t = 0;
            // Subtracts qhat times the divisor from the remainder limbs j to j + n, carrying the
            // borrow in signed 64-bit arithmetic.
            for (int i = 0; i < n; ++i) {
                std::uint64_t p = qhat * vn[i];
                t = std::int64_t(un[i + j]) - borrow - std::int64_t(p & 0xFFFFFFFFu);
                un[i + j] = static_cast<std::uint32_t>(t);
                borrow = std::int64_t(p >> 32) - (t >> 32);
            }
            t = std::int64_t(un[j + n]) - borrow;
            un[j + n] = static_cast<std::uint32_t>(t);
            q.limb[j] = static_cast<std::uint32_t>(qhat);
            // A negative result means qhat was still one too large, so the digit is lowered and
            // the divisor added back once.
            if (t < 0) {
                --q.limb[j];
                std::uint64_t carry = 0;
                for (int i = 0; i < n; ++i) {
                    std::uint64_t sum = std::uint64_t(un[i + j]) + vn[i] + carry;
                    un[i + j] = static_cast<std::uint32_t>(sum);
                    carry = sum >> 32;
                }
                un[j + n] = static_cast<std::uint32_t>(un[j + n] + carry);
            }
        }
        // The remainder is still shifted, but it is zero exactly when the unshifted one is.
        for (int i = 0; i < n; ++i) inexact = inexact || un[i] != 0;
        return q;
    }
};

// 10^0 .. 10^38: every power of ten a mantissa holds.
constexpr auto kMantissaPowersOf10 = [] {
    // 10^38 is the largest power of ten below 2^128; the last multiplication in the loop wraps but
    // is not stored.
    std::array<DecimalMantissa, 39> powers{};
    DecimalMantissa power = 1;
    for (auto& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();

// From the bit length rather than divided down: comparisons of numbers ask for it, and a 128-bit division
// per digit is dear. A number of b bits has (b x 1233) >> 12 digits or one more (1233 / 4096 is just
// below log10 2); one power of ten tells which.
int digitCount(DecimalMantissa m) {
    if (m == 0) return 0;
    const auto high = static_cast<std::uint64_t>(m >> 64);
    const int bits =
        high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<std::uint64_t>(m));
    // Example: 1000 has 10 bits, giving estimate 12330 >> 12 = 3, and 1000 >= 10^3 makes it 4; 999
    // also has 10 bits and stays at 3. A 128-bit number gives estimate 38, still inside the table.
    const int estimate = (bits * 1233) >> 12;
    return estimate + (m >= kMantissaPowersOf10[estimate] ? 1 : 0);
}

std::string mantissaDigits(DecimalMantissa m) {
    if (m == 0) return "0";
    char buffer[40];
    int i = 40;
    // Digits are written from the end of the buffer backwards; 40 places hold the 39 digits a
    // mantissa can have.
    while (m != 0) {
        buffer[--i] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    return std::string(buffer + i, buffer + 40);
}

// Whether a magnitude with last discarded digit `digit` (and non-zero digits below it when `sticky`)
// moves one unit away from zero.
bool roundsAway(RoundingMode mode, bool negative, int digit, bool sticky, bool odd) {
    // Nothing was dropped, so no mode rounds.
    if (digit == 0 && !sticky) return false;
    switch (mode) {
        case RoundingMode::Plain:
            // Half away from zero, on the magnitude.
            return digit >= 5;
        case RoundingMode::Bankers:
            // Half to even: an exact half rounds away only from an odd last kept digit. Example:
            // 2.5 gives 2, 3.5 gives 4 and 2.51 gives 3.
            return digit > 5 || (digit == 5 && (sticky || odd));
        case RoundingMode::Down:
            // Down goes toward negative infinity, so only a negative magnitude grows; Up is the
            // mirror case.
            return negative;
        case RoundingMode::Up:
            return !negative;
    }
    return false;
}

// The inverse of an odd number modulo 2^128 (Newton's iteration doubles the bits that are right).
constexpr DecimalMantissa inverseModulo(DecimalMantissa odd) {
    // Any odd x times itself is 1 modulo 8, so three bits are right. Six iterations take that to
    // 6, 12, 24, 48, 96 and 192 bits, which covers all 128.
    DecimalMantissa x = odd;  // right in its lowest 3 bits
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}

constexpr DecimalMantissa kFivePower8 = 390625;
constexpr DecimalMantissa kInverseOf5 = inverseModulo(5);
constexpr DecimalMantissa kInverseOf5Power8 = inverseModulo(kFivePower8);
static_assert(kInverseOf5 * 5 == 1 && kInverseOf5Power8 * kFivePower8 == 1);

// Removes at most `limit` trailing zeros from m and answers how many went. A multiple of 10^k is a
// multiple of 2^k whose k-bit shift, times the inverse of 5^k, gives its quotient by 5^k exactly; for
// any other the product exceeds the largest quotient there is. No 128-bit division per digit.
int stripTrailingZeros(DecimalMantissa& m, long limit) {
    int removed = 0;
    // Removes eight zeros at a time while the low eight bits are zero and the quotient by 5^8
    // proves exact, then one at a time. Example: 100 goes to 10, then 1, and 2 is returned.
    while (removed + 8 <= limit && (m & 0xFF) == 0) {
        const DecimalMantissa quotient = (m >> 8) * kInverseOf5Power8;
        // An exact quotient of m >> 8 by 5^8 is at most kMaxMantissa / 5^8; a larger product means
        // m was not a multiple of 10^8, and m is left as it was.
        if (quotient > kMaxMantissa / kFivePower8) break;
        m = quotient;
        removed += 8;
    }
    while (removed < limit && (m & 1) == 0) {
        const DecimalMantissa quotient = (m >> 1) * kInverseOf5;
        if (quotient > kMaxMantissa / 5) break;
        m = quotient;
        ++removed;
    }
    return removed;
}

}  // namespace

// Turns an exact magnitude x 10^exponent (plus a fraction below the last digit when `sticky`) into a
// Decimal: drops digits until the mantissa and the exponent fit, rounding with the mode (or truncating),
// and reports what was lost.
struct DecimalCalculator {
    static CalculationError finish(Decimal& result, Wide magnitude, long exponent, bool negative, bool sticky,
                                   RoundingMode mode, bool truncate) {
        // result starts as zero, so every early return below leaves a defined value.
        result = Decimal();
        int used = magnitude.used();
        // Zero with nothing below it is exactly zero, whatever the exponent.
        const bool wasZero = used == 0 && !sticky;
        if (wasZero) return CalculationError::NoError;
        // digit is the most significant digit dropped so far, which decides the rounding; sticky
        // records whether anything non-zero lay below it.
        int digit = 0;
        // Nine digits at a time while at least that many must surely go (2^160 > 10^9 x 2^128).
        while (used > 5 || exponent <= kMinExponent - 9) {
            // The chunk's top digit becomes the deciding digit; the previous one and the chunk's
            // lower eight digits only feed sticky.
            const std::uint32_t chunk = magnitude.divideSmall(kPow10[9], used);
            used = magnitude.usedBelow(used);
            sticky = sticky || digit != 0 || chunk % kPow10[8] != 0;
            digit = static_cast<int>(chunk / kPow10[8]);
            exponent += 9;
        }
        if (used == 5) {
            // Below 2^160 and at least 2^128: of its digits (at least 39), all but 39 surely go, and
            // they go at once. A magnitude of b bits has more than (b - 1) x 0.30102 digits.
            const int bits = 160 - __builtin_clz(magnitude.limb[4]);
            // Example: a magnitude of 150 bits has more than 149 × 0.30102 digits, and ((149 ×
            // 1233) >> 12) + 1 = 45, so 6 digits go in one step.
            int excess = (((bits - 1) * 1233) >> 12) + 1 - 39;
            while (excess > 0) {
                const int step = std::min(excess, 9);
                const std::uint32_t rest = magnitude.divideSmall(kPow10[step], used);
                used = magnitude.usedBelow(used);
                sticky = sticky || digit != 0 || rest % kPow10[step - 1] != 0;
                digit = static_cast<int>(rest / kPow10[step - 1]);
                exponent += step;
                excess -= step;
            }
        }
        // Then one digit at a time, until the magnitude fits 128 bits and the exponent is at least
        // -128; a 39-digit magnitude above 2^128 - 1 loses one more digit here.
        while (used > 4 || exponent < kMinExponent) {
            if (used == 0) {
                // Everything is gone: the rest is only a sticky fraction.
                sticky = sticky || digit != 0;
                digit = 0;
                // The exponent can only be below -128 here; setting it to -128 makes any rounding
                // up give the smallest magnitude, 1 × 10^-128.
                exponent = std::max(exponent, long(kMinExponent));
                break;
            }
            sticky = sticky || digit != 0;
            digit = static_cast<int>(magnitude.divideSmall(10, used));
            used = magnitude.usedBelow(used);
            ++exponent;
        }
        const bool inexact = digit != 0 || sticky;
        // truncate skips rounding, so a division keeps its cut-off quotient and only reports the
        // loss.
        if (!truncate && roundsAway(mode, negative, digit, sticky, magnitude.isOdd())) {
            magnitude.addOne();
            // Adding one to 2^128 - 1 spills into a fifth limb.
            if (!magnitude.fitsMantissa()) {
                // Only 2^128 itself can get here: one more digit goes, rounded the same way.
                int last = static_cast<int>(magnitude.divideSmall(10));
                ++exponent;
                if (roundsAway(mode, negative, last, false, magnitude.isOdd())) magnitude.addOne();
            }
        }
        DecimalMantissa m = magnitude.mantissa();
        // Everything was dropped and nothing rounded up: the value lies below 1 × 10^-128, and the
        // result stays zero.
        if (m == 0) return CalculationError::Underflow;
        // An exponent above 127 is traded for zeros in the mantissa while they fit. Example: 5 ×
        // 10^130 becomes 5000 × 10^127.
        while (exponent > kMaxExponent && m <= kMaxMantissa / 10) {
            m *= 10;
            --exponent;
        }
        // Too large for any mantissa, so the result is NaN with Overflow.
        if (exponent > kMaxExponent) {
            result = Decimal::notANumber();
            return CalculationError::Overflow;
        }
        // Trailing zeros move into the exponent but not past 127; after this the mantissa ends in
        // zero only when the exponent is 127.
        exponent += stripTrailingZeros(m, kMaxExponent - exponent);
        result.mantissa_ = m;
        result.exponent_ = static_cast<int>(exponent);
        result.negative_ = negative;
        return inexact ? CalculationError::LossOfPrecision : CalculationError::NoError;
    }

    static CalculationError addSigned(Decimal& result, const Decimal& left, const Decimal& right,
                                      bool negateRight, RoundingMode mode) {
        // NaN in gives NaN out, reported as Overflow.
        if (left.nan_ || right.nan_) {
            result = Decimal::notANumber();
            return CalculationError::Overflow;
        }
        // Subtraction is addition of the negated right side.
        Decimal b = negateRight ? right.negated() : right;
        if (left.isZero()) {
            result = b;
            return CalculationError::NoError;
        }
        if (b.isZero()) {
            result = left;
            return CalculationError::NoError;
        }
        // x has the larger exponent; it is scaled up to meet y, at most far enough that y's lost digits
        // lie below the result's last digit.
        const Decimal& x = left.exponent_ >= b.exponent_ ? left : b;
        const Decimal& y = left.exponent_ >= b.exponent_ ? b : left;
        const int difference = x.exponent_ - y.exponent_;
        // x scaled by 10^40 has at least 41 digits, while y stays below 10^39, so whatever is cut
        // from y lies below the digits the result keeps and matters only through sticky. Example:
        // 1 × 10^100 plus 3 scales x to 10^40 at exponent 60, and 3 / 10^60 leaves only sticky.
        const int shift = std::min(difference, 40);
        Wide xs = Wide::of(x.mantissa_);
        xs.multiplyByPowerOf10(shift);
        Wide ys = Wide::of(y.mantissa_);
        bool sticky = false;
        for (int left = difference - shift; left > 0 && !ys.isZero(); left -= 9) {
            // y is cut down nine places at a time; any remainder only sets sticky.
            sticky = ys.divideSmall(kPow10[std::min(left, 9)]) != 0 || sticky;
        }
        const long exponent = long(x.exponent_) - shift;
        if (x.negative_ == y.negative_) {
            return finish(result, Wide::add(xs, ys), exponent, x.negative_, sticky, mode, false);
        }
        const int order = Wide::compare(xs, ys);
        // Equal magnitudes of opposite sign cancel to an exact zero.
        if (order == 0) {
            result = Decimal();
            return CalculationError::NoError;
        }
        if (order > 0) {
            Wide difference = Wide::subtract(xs, ys);
            // With a fraction f cut from y, the true difference xs - ys - f equals (xs - ys - 1)
            // plus (1 - f). Taking the one off keeps the integer part right, and sticky stands for
            // 1 - f.
            if (sticky) difference = Wide::subtract(difference, Wide::of(1));
            return finish(result, difference, exponent, x.negative_, sticky, mode, false);
        }
        // y's magnitude is the larger, so the result takes y's sign.
        return finish(result, Wide::subtract(ys, xs), exponent, y.negative_, sticky, mode, false);
    }
};

Decimal Decimal::notANumber() {
    Decimal d;
    d.nan_ = true;
    return d;
}

// The largest value, (2^128 - 1) × 10^127.
Decimal Decimal::maximum() {
    Decimal d;
    d.mantissa_ = kMaxMantissa;
    d.exponent_ = kMaxExponent;
    return d;
}

Decimal Decimal::minimum() {
    Decimal d = maximum();
    d.negative_ = true;
    return d;
}

Decimal Decimal::fromMantissa(DecimalMantissa mantissa, int exponent, bool negative) {
    Decimal d;
    // finish strips trailing zeros and brings the exponent into range with Plain rounding; its
    // error is dropped. Example: fromMantissa(1500, 0) is 15 × 10^2.
    DecimalCalculator::finish(d, Wide::of(mantissa), exponent, negative, false, RoundingMode::Plain, false);
    return d;
}

Decimal Decimal::fromInteger(long long value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also handles LLONG_MIN, whose magnitude a long long cannot
    // hold.
    const unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    return fromMantissa(magnitude, 0, negative);
}

Decimal Decimal::fromUnsigned(unsigned long long value) {
    return fromMantissa(value, 0, false);
}

Decimal Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return notANumber();
    char buffer[64];
    // to_chars writes the shortest text that reads back as the same value, so 0.1 becomes exactly
    // 1 × 10^-1 rather than its binary expansion; exponent forms such as "1e+300" are read by
    // fromString too.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return notANumber();
    return fromString(std::string_view(buffer, end - buffer));
}

Decimal Decimal::fromFloat(float value) {
    if (!std::isfinite(value)) return notANumber();
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return notANumber();
    return fromString(std::string_view(buffer, end - buffer));
}

Decimal Decimal::fromString(std::string_view text, std::string_view decimalSeparator, std::size_t* end) {
    // Reads leading white space, an optional sign, digits with an optional separator, then an
    // optional exponent. end receives how many characters were read.
    std::size_t i = 0;
    if (end) *end = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    DecimalMantissa mantissa = 0;
    long exponent = 0;
    bool anyDigit = false;
    bool full = false;  // further digits no longer fit the mantissa and are dropped
    auto take = [&](int digit, bool fraction) {
        anyDigit = true;
        // Digits that would overflow the mantissa are dropped without rounding: an integer digit
        // still raises the exponent to keep its place, while a fraction digit is simply lost.
        if (!full && mantissa <= (kMaxMantissa - digit) / 10) {
            mantissa = mantissa * 10 + digit;
            if (fraction) --exponent;
            return;
        }
        full = true;
        if (!fraction) ++exponent;
    };
    while (i < text.size() && isDigit(text[i])) take(text[i++] - '0', false);
    // The separator may be several characters long; an empty one turns fractions off.
    if (!decimalSeparator.empty() && text.substr(i, decimalSeparator.size()) == decimalSeparator) {
        std::size_t j = i + decimalSeparator.size();
        // A separator counts only next to a digit: "5." and ".5" are numbers, "." is not.
        if (anyDigit || (j < text.size() && isDigit(text[j]))) {
            i = j;
            while (i < text.size() && isDigit(text[i])) {
                take(text[i++] - '0', true);
                // Clamped so that a very long run of fraction digits cannot drive the exponent
                // without bound; finish turns anything this small into zero.
                if (exponent < -100000) exponent = -100000;
            }
        }
    }
    // With no digit at all, as in "", "-" or ".", the result is NaN and end stays 0.
    if (!anyDigit) return notANumber();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) {
            negativeExponent = text[j] == '-';
            ++j;
        }
        // An 'e' with no digits after it is not part of the number, and end stops before it.
        if (j < text.size() && isDigit(text[j])) {
            long value = 0;
            while (j < text.size() && isDigit(text[j])) {
                // Exponent digits saturate at 100000, far beyond any exponent that can be held, so
                // the long cannot overflow.
                value = std::min(value * 10 + (text[j] - '0'), 100000L);
                ++j;
            }
            exponent += negativeExponent ? -value : value;
            i = j;
        }
    }
    // Example: "  -12.5e3x" gives mantissa 125, exponent -1 + 3 = 2, negative, and sets end to 9,
    // just before the x.
    if (end) *end = i;
    Decimal d;
    const CalculationError error = DecimalCalculator::finish(d, Wide::of(mantissa), exponent, negative, false,
                                                             RoundingMode::Plain, false);
    // A value that is too large becomes NaN; one that is too small quietly becomes zero.
    if (error == CalculationError::Overflow) return notANumber();
    return d;
}

std::string Decimal::toString(std::string_view decimalSeparator) const {
    if (nan_) return "NaN";
    if (mantissa_ == 0) return "0";
    std::string digits = mantissaDigits(mantissa_);
    std::string out;
    if (negative_) out.push_back('-');
    // Exponential notation is not used: 5 × 10^3 prints as "5000".
    if (exponent_ >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent_), '0');
        return out;
    }
    const int fraction = -exponent_;
    const int count = static_cast<int>(digits.size());
    // Example: 12345 × 10^-2 prints as "123.45"; 5 × 10^-3 has fewer digits than fraction places
    // and prints as "0.005".
    if (count > fraction) {
        out.append(digits, 0, count - fraction);
        out += decimalSeparator;
        out.append(digits, count - fraction);
    } else {
        out.push_back('0');
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(fraction - count), '0');
        out += digits;
    }
    return out;
}

double Decimal::toDouble() const {
    if (nan_) return std::numeric_limits<double>::quiet_NaN();
    // Goes through text so that from_chars does the rounding; every value from 10^-128 up to about
    // 3.4 × 10^165 lies within a double's range.
    std::string text = (negative_ ? "-" : "") + mantissaDigits(mantissa_) + "e" + std::to_string(exponent_);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

float Decimal::toFloat() const {
    if (nan_) return std::numeric_limits<float>::quiet_NaN();
    std::string text = (negative_ ? "-" : "") + mantissaDigits(mantissa_) + "e" + std::to_string(exponent_);
    float value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    // A float's range ends near 3.4 × 10^38 at the top and 10^-45 at the bottom, so large and tiny
    // Decimals land here.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone out of range: give what a conversion would.
        value = exponent_ > 0 ? (negative_ ? -std::numeric_limits<float>::infinity()
                                           : std::numeric_limits<float>::infinity())
                              : (negative_ ? -0.0f : 0.0f);
    }
    return value;
}

long long Decimal::toInteger() const {
    if (nan_ || mantissa_ == 0) return 0;
    DecimalMantissa m = mantissa_;
    if (exponent_ < 0) {
        // Digits after the point are cut off toward zero: -2.7 gives -2.
        for (int i = 0; i < -exponent_ && m != 0; ++i) m /= 10;
    } else {
        for (int i = 0; i < exponent_; ++i) {
            // Saturates once the value would pass 2^128 - 1.
            if (m > kMaxMantissa / 10)
                return negative_ ? std::numeric_limits<long long>::min()
                                 : std::numeric_limits<long long>::max();
            m *= 10;
        }
    }
    const DecimalMantissa limit = DecimalMantissa(std::numeric_limits<long long>::max());
    if (negative_) {
        if (m > limit + 1) return std::numeric_limits<long long>::min();
        // A magnitude of exactly 2^63 is LLONG_MIN itself, which negating a long long cannot
        // produce.
        return m == limit + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(m);
    }
    return m > limit ? std::numeric_limits<long long>::max() : static_cast<long long>(m);
}

Decimal Decimal::negated() const {
    Decimal d = *this;
    // Zero and NaN are left alone, so no negative zero appears.
    if (!nan_ && mantissa_ != 0) d.negative_ = !negative_;
    return d;
}

std::strong_ordering Decimal::compare(const Decimal& other) const {
    // NaN sorts below every number and equal to another NaN.
    if (nan_ || other.nan_) {
        if (nan_ && other.nan_) return std::strong_ordering::equal;
        return nan_ ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const int signA = mantissa_ == 0 ? 0 : (negative_ ? -1 : 1);
    const int signB = other.mantissa_ == 0 ? 0 : (other.negative_ ? -1 : 1);
    if (signA != signB) return signA <=> signB;
    if (signA == 0) return std::strong_ordering::equal;
    // Compare magnitudes: first by the position of the leading digit, then digit by digit.
    const int leadA = exponent_ + digitCount(mantissa_);
    const int leadB = other.exponent_ + digitCount(other.mantissa_);
    std::strong_ordering magnitude = std::strong_ordering::equal;
    if (leadA != leadB) {
        magnitude = leadA <=> leadB;
    } else {
        // Same leading digit position: the mantissa with the larger exponent has that many fewer digits,
        // and scaled by the difference it has as many as the other (one that no longer fits is larger).
        DecimalMantissa a = mantissa_, b = other.mantissa_;
        bool aOver = false, bOver = false;
        // With equal leads the exponents differ by the difference in digit counts, at most 38, so
        // the table index is in range. Example: for 1.5 against 1.25, 15 is scaled to 150 and
        // compared with 125.
        if (exponent_ > other.exponent_)
            aOver = __builtin_mul_overflow(a, kMantissaPowersOf10[exponent_ - other.exponent_], &a);
        if (other.exponent_ > exponent_)
            bOver = __builtin_mul_overflow(b, kMantissaPowersOf10[other.exponent_ - exponent_], &b);
        magnitude = aOver ? std::strong_ordering::greater : bOver ? std::strong_ordering::less : a <=> b;
    }
    // When both are negative, the larger magnitude is the smaller number.
    if (signA < 0) return 0 <=> magnitude;
    return magnitude;
}

CalculationError decimalAdd(Decimal& result, const Decimal& left, const Decimal& right, RoundingMode mode) {
    return DecimalCalculator::addSigned(result, left, right, false, mode);
}

CalculationError decimalSubtract(Decimal& result, const Decimal& left, const Decimal& right,
                                 RoundingMode mode) {
    return DecimalCalculator::addSigned(result, left, right, true, mode);
}

CalculationError decimalMultiply(Decimal& result, const Decimal& left, const Decimal& right,
                                 RoundingMode mode) {
    if (left.isNaN() || right.isNaN()) {
        result = Decimal::notANumber();
        return CalculationError::Overflow;
    }
    if (left.isZero() || right.isZero()) {
        result = Decimal();
        return CalculationError::NoError;
    }
    // The full 256-bit product and the summed exponent go to finish, which rounds by mode down to
    // what a mantissa holds.
    return DecimalCalculator::finish(result, Wide::multiply(left.mantissa(), right.mantissa()),
                                     long(left.exponent()) + right.exponent(),
                                     left.isNegative() != right.isNegative(), false, mode, false);
}

namespace {

// left x 10^scale / right, its digits beyond the mantissa truncated.
CalculationError divideScaled(Decimal& result, const Decimal& left, const Decimal& right, RoundingMode mode,
                              int scale) {
    if (left.isNaN() || right.isNaN()) {
        result = Decimal::notANumber();
        return CalculationError::Overflow;
    }
    if (right.isZero()) {
        result = Decimal::notANumber();
        return CalculationError::DivideByZero;
    }
    if (left.isZero()) {
        result = Decimal();
        return CalculationError::NoError;
    }
    // The dividend is widened by 10^scale so that the integer quotient keeps scale more digits.
    // Example: 1 / 3 at scale 38 divides 10^38 by 3, giving 38 threes at exponent -38.
    Wide dividend = Wide::of(left.mantissa());
    dividend.multiplyByPowerOf10(scale);
    bool inexact = false;
    Wide quotient = Wide::divide(dividend, right.mantissa(), inexact);
    // truncate is set, so the quotient's extra digits are cut off rather than rounded by mode; a
    // remainder still yields LossOfPrecision through sticky.
    return DecimalCalculator::finish(result, quotient, long(left.exponent()) - right.exponent() - scale,
                                     left.isNegative() != right.isNegative(), inexact, mode, true);
}

}  // namespace

CalculationError decimalDivide(Decimal& result, const Decimal& left, const Decimal& right,
                               RoundingMode mode) {
    return divideScaled(result, left, right, mode, kDivisionScale);
}

CalculationError decimalDivideFully(Decimal& result, const Decimal& left, const Decimal& right,
                                    RoundingMode mode) {
    // Scaled by as many more digits as the divisor has, the quotient has at least 38 digits
    // (a 39-digit dividend times 10^77 still fits the wide integer).
    return divideScaled(result, left, right, mode, kDivisionScale + digitCount(right.mantissa()));
}

CalculationError decimalMultiplyByPowerOf10(Decimal& result, const Decimal& number, short power,
                                            RoundingMode mode) {
    if (number.isNaN()) {
        result = Decimal::notANumber();
        return CalculationError::Overflow;
    }
    if (number.isZero()) {
        result = Decimal();
        return CalculationError::NoError;
    }
    return DecimalCalculator::finish(result, Wide::of(number.mantissa()), long(number.exponent()) + power,
                                     number.isNegative(), false, mode, false);
}

CalculationError decimalPower(Decimal& result, const Decimal& number, unsigned power, RoundingMode mode) {
    if (number.isNaN()) {
        result = Decimal::notANumber();
        return CalculationError::Overflow;
    }
    // Square and multiply; the first error met is the one reported.
    Decimal accumulator = Decimal::one();
    Decimal base = number;
    CalculationError first = CalculationError::NoError;
    auto step = [&](Decimal& target, const Decimal& a, const Decimal& b) {
        CalculationError e = decimalMultiply(target, a, b, mode);
        if (first == CalculationError::NoError) first = e;
        // Only Overflow or Underflow ends the loop; a loss of precision is noted and the work goes
        // on.
        return e == CalculationError::Overflow || e == CalculationError::Underflow;
    };
    while (power != 0) {
        if (power & 1u) {
            Decimal product;
            if (step(product, accumulator, base)) {
                result = product;
                return first;
            }
            accumulator = product;
        }
        power >>= 1;
        if (power != 0) {
            Decimal square;
            if (step(square, base, base)) {
                result = square;
                return first;
            }
            base = square;
        }
    }
    result = accumulator;
    return first;
}

Decimal Decimal::rounded(short scale, RoundingMode mode) const {
    // Already within scale, or no scale asked for, so the value is unchanged; 1.25 at scale 2 or
    // 3, for example.
    if (nan_ || mantissa_ == 0 || scale == DecimalNoScale || exponent_ >= -scale) return *this;
    Wide magnitude = Wide::of(mantissa_);
    int digit = 0;
    bool sticky = false;
    // Up to nine digits go at a time: the last one dropped decides the rounding, the others only
    // whether anything lay below it.
    int used = magnitude.used();
    // Example: 1.25 (125 × 10^-2) at scale 1 drops one digit, a 5 with nothing below it; Plain
    // gives 13, so 1.3, and Bankers keeps the even 12, so 1.2.
    for (int drop = -scale - exponent_; drop > 0;) {
        const int step = std::min(drop, 9);
        const std::uint32_t rest = magnitude.divideSmall(kPow10[step], used);
        used = magnitude.usedBelow(used);
        sticky = sticky || digit != 0 || rest % kPow10[step - 1] != 0;
        digit = static_cast<int>(rest / kPow10[step - 1]);
        drop -= step;
    }
    if (roundsAway(mode, negative_, digit, sticky, magnitude.isOdd())) magnitude.addOne();
    Decimal d;
    // finish strips zeros left by rounding: 1.96 at scale 1 becomes 20 × 10^-1, then 2.
    DecimalCalculator::finish(d, magnitude, -long(scale), negative_, false, mode, false);
    return d;
}

namespace {

// Runs one raw operation under a behaviour: replacement on errors, then the behaviour's scale.
template <typename Compute>
Decimal withBehavior(DecimalOperation operation, const DecimalBehavior& behavior, const Decimal& left,
                     const Decimal& right, Compute compute) {
    Decimal result;
    const RoundingMode mode = behavior.roundingMode();
    // compute fills result even on an error, with NaN, zero or a cut-off value.
    const CalculationError error = compute(result, mode);
    if (error != CalculationError::NoError) {
        // A replacement from the behavior is returned as it is, without rounding to the scale.
        if (auto replacement = behavior.exceptionDuringOperation(operation, error, left, right))
            return *replacement;
    }
    // Without a replacement, the result is rounded to the behavior's scale, even after an error.
    return result.rounded(behavior.scale(), mode);
}

}  // namespace

Decimal Decimal::add(const Decimal& other, const DecimalBehavior& behavior) const {
    return withBehavior(DecimalOperation::Add, behavior, *this, other,
                        [&](Decimal& r, RoundingMode mode) { return decimalAdd(r, *this, other, mode); });
}

Decimal Decimal::subtract(const Decimal& other, const DecimalBehavior& behavior) const {
    return withBehavior(
        DecimalOperation::Subtract, behavior, *this, other,
        [&](Decimal& r, RoundingMode mode) { return decimalSubtract(r, *this, other, mode); });
}

Decimal Decimal::multiply(const Decimal& other, const DecimalBehavior& behavior) const {
    return withBehavior(
        DecimalOperation::Multiply, behavior, *this, other,
        [&](Decimal& r, RoundingMode mode) { return decimalMultiply(r, *this, other, mode); });
}

Decimal Decimal::divide(const Decimal& other, const DecimalBehavior& behavior) const {
    return withBehavior(DecimalOperation::Divide, behavior, *this, other,
                        [&](Decimal& r, RoundingMode mode) { return decimalDivide(r, *this, other, mode); });
}

Decimal Decimal::divideFully(const Decimal& other, const DecimalBehavior& behavior) const {
    return withBehavior(DecimalOperation::Divide, behavior, *this, other, [&](Decimal& r, RoundingMode mode) {
        return decimalDivideFully(r, *this, other, mode);
    });
}

Decimal Decimal::multiplyByPowerOf10(short power, const DecimalBehavior& behavior) const {
    // Both operands are this number, since the operation has only one.
    return withBehavior(
        DecimalOperation::MultiplyByPowerOf10, behavior, *this, *this,
        [&](Decimal& r, RoundingMode mode) { return decimalMultiplyByPowerOf10(r, *this, power, mode); });
}

Decimal Decimal::raiseToPower(unsigned power, const DecimalBehavior& behavior) const {
    return withBehavior(DecimalOperation::RaiseToPower, behavior, *this, *this,
                        [&](Decimal& r, RoundingMode mode) { return decimalPower(r, *this, power, mode); });
}

Decimal Decimal::rounded(const DecimalBehavior& behavior) const {
    return rounded(behavior.scale(), behavior.roundingMode());
}

std::optional<Decimal> DecimalBehavior::exceptionDuringOperation(DecimalOperation, CalculationError,
                                                                 const Decimal&, const Decimal&) const {
    // The base behavior does not replace any result.
    return std::nullopt;
}

DecimalHandler::DecimalHandler(RoundingMode mode, short scale, bool raiseOnExactness, bool raiseOnOverflow,
                               bool raiseOnUnderflow, bool raiseOnDivideByZero)
    : mode_(mode),
      scale_(scale),
      raiseOnExactness_(raiseOnExactness),
      raiseOnOverflow_(raiseOnOverflow),
      raiseOnUnderflow_(raiseOnUnderflow),
      raiseOnDivideByZero_(raiseOnDivideByZero) {}

std::optional<Decimal> DecimalHandler::exceptionDuringOperation(DecimalOperation, CalculationError error,
                                                                const Decimal&, const Decimal&) const {
    // Each error throws only when its flag is set; otherwise the computed result stands.
    switch (error) {
        case CalculationError::NoError:
            break;
        case CalculationError::LossOfPrecision:
            if (raiseOnExactness_) throw DecimalException(error, "Decimal number: loss of precision");
            break;
        case CalculationError::Underflow:
            if (raiseOnUnderflow_) throw DecimalException(error, "Decimal number: underflow");
            break;
        case CalculationError::Overflow:
            if (raiseOnOverflow_) throw DecimalException(error, "Decimal number: overflow");
            break;
        case CalculationError::DivideByZero:
            if (raiseOnDivideByZero_) throw DecimalException(error, "Decimal number: division by zero");
            break;
    }
    return std::nullopt;
}

const DecimalBehavior& defaultDecimalBehavior() {
    // A single DecimalHandler, built on first use and shared by every caller.
    static const DecimalHandler handler;
    return handler;
}

}  // namespace platform
