// Top-down operator-precedence evaluation: each token has a left binding power, a meaning at the
// start of an expression (null denotation) and a meaning after a left operand (left denotation).
#include "model/commands/MathEvaluator.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
// Deeper nesting than any typed expression; the bound keeps hostile text off the stack limit.
constexpr unsigned kMaxDepth = 256;

// Binding powers: a leading sign binds tighter than everything, "^" and "e" bind to the right.
constexpr unsigned kAdditivePower = 10;
constexpr unsigned kMultiplicativePower = 20;
constexpr unsigned kPowerPower = 30;
constexpr unsigned kSignPower = 100;

// Codes carried in MathToken::function and switched on in applyFunction.
enum Function : int {
    Sqrt = 0,
    Log,
    Ln,
    Exp,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Sinh,
    Cosh,
    Tanh,
    Asinh,
    Acosh,
    Atanh,
    Ceil,
    Floor,
    Round,
    Trunc,
    Rint,
    Unnamed,
    Dtor,
    Rtod,
    Abs,
};

struct FunctionName {
    std::u32string_view name;
    int function;
};

// Spellings that a whole symbol run must match exactly to become a function token; nextToken tries
// them after "e", "pi" and "phi".
constexpr FunctionName kFunctions[] = {
    {U"sqrt", Sqrt},   {U"log", Log},   {U"ln", Ln},       {U"exp", Exp},     {U"sin", Sin},
    {U"cos", Cos},     {U"tan", Tan},   {U"asin", Asin},   {U"acos", Acos},   {U"atan", Atan},
    {U"sinh", Sinh},   {U"cosh", Cosh}, {U"tanh", Tanh},   {U"asinh", Asinh}, {U"acosh", Acosh},
    {U"atanh", Atanh}, {U"ceil", Ceil}, {U"floor", Floor}, {U"round", Round}, {U"trunc", Trunc},
    {U"rint", Rint},   {U"dtor", Dtor}, {U"rtod", Rtod},   {U"abs", Abs},
};

// Whitespace skipped between tokens: ASCII spaces and controls plus further Unicode spaces and
// line breaks, U+2000 to U+200A included, so pasted text with no-break or thin spaces still reads.
bool isWhitespace(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isNumberChar(char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U'.';
}

// A word is the longest run of these characters, so "sinpi" is one unknown word and not sin
// followed by pi.
bool isSymbolChar(char32_t c) {
    return (c >= U'a' && c <= U'z') || c == U'π' || c == U'φ' || c == U'ɸ';
}

// Lower-casing of the characters that can become tokens; every other character is rejected as
// it stands, so its case does not matter.
char32_t lowered(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    if (c == U'Π') return U'π';
    if (c == U'Φ') return U'φ';
    if (c == 0x212A) return U'k';  // KELVIN SIGN
    return c;
}

// UTF-8 to lower-cased code points; a malformed or overlong sequence becomes U+FFFD, which no
// token accepts.
std::u32string decodeLowered(std::string_view text) {
    // Smallest code point for each sequence length, indexed by the count of continuation bytes; a
    // smaller value is an overlong encoding.
    constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // Continuation bytes the lead announces: 110xxxxx one, 1110xxxx two, 11110xxx three. A
        // stray continuation byte or a longer lead gives -1.
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        // The whole sequence must fit in the text, so a sequence cut off at the end is rejected.
        bool ok = extra >= 0 && i + extra < text.size();
        // The lead keeps only its payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        char32_t c = extra <= 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // When extra is -1, ok is false and kMinimum is never indexed. On rejection only the lead
        // byte is consumed, so the next byte is decoded afresh.
        if (!ok || c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(lowered(c));
        i += extra + 1;
    }
    return out;
}

// The longest valid leading decimal of a run of digits and points ("1.2.3" reads 1.2, "." reads 0);
// `underflow` is set when a number other than zero reads as 0, `overflow` when it reads as infinite.
double readNumber(std::u32string_view run, bool& underflow, bool& overflow) {
    // The run holds only digits and '.', so narrowing each code point to char keeps it intact.
    std::string ascii(run.begin(), run.end());
    double value = 0;
    auto [end, ec] =
        std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::fixed);
    if (ec == std::errc::invalid_argument) return 0;
    const std::string_view read(ascii.data(), static_cast<size_t>(end - ascii.data()));
    const size_t first = read.find_first_of("123456789");
    // Out of range with a non-zero digit before the point means too large, such as "1" followed by
    // 400 zeros. find('.') is npos when there is no point, so any non-zero digit then counts.
    if (ec == std::errc::result_out_of_range && first < read.find('.')) {
        overflow = true;
        return std::numeric_limits<double>::infinity();  // a significant digit before the point
    }
    // Otherwise the value was too small, such as "0." followed by 400 zeros and a 1; it reads as 0
    // and sets underflow below.
    if (ec == std::errc::result_out_of_range) value = 0;
    if (value == 0 && first != std::string_view::npos) underflow = true;
    return value;
}

MathToken makeToken(int type, unsigned leftBindingPower, double value = 0, int function = 0) {
    return MathToken{type, leftBindingPower, value, function};
}

}  // namespace

// Decodes and lower-cases the whole text up front, and clears the range flags, which nextToken
// only ever sets.
void MathTokenizer::setExpression(std::string_view utf8Text) {
    expression_ = decodeLowered(utf8Text);
    currentPos_ = 0;
    underflowed_ = false;
    overflowed_ = false;
}

MathToken MathTokenizer::nextToken() {
    while (currentPos_ < expression_.size() && isWhitespace(expression_[currentPos_])) ++currentPos_;
    if (currentPos_ >= expression_.size()) return makeToken(MathTokenEnd, 0);

    char32_t c = expression_[currentPos_];
    switch (c) {
        case U'(':
            ++currentPos_;
            return makeToken(MathTokenOpenParenthesis, 0);
        case U')':
            ++currentPos_;
            return makeToken(MathTokenCloseParenthesis, 0);
        case U'+':
            ++currentPos_;
            return makeToken(MathTokenPlus, kAdditivePower);
        case U'-':
            ++currentPos_;
            return makeToken(MathTokenMinus, kAdditivePower);
        case U'*':
        case U'×':
            ++currentPos_;
            return makeToken(MathTokenMultiply, kMultiplicativePower);
        case U'/':
        case U'÷':
            ++currentPos_;
            return makeToken(MathTokenDivide, kMultiplicativePower);
        case U'%':
            ++currentPos_;
            return makeToken(MathTokenRemainder, kMultiplicativePower);
        case U'^':
            ++currentPos_;
            return makeToken(MathTokenPower, kPowerPower);
        default:
            break;
    }

    std::u32string_view text(expression_);
    size_t start = currentPos_;
    // A number has binding power 0, so a number right after a complete operand ends the operator
    // loop and is left as trailing text.
    if (isNumberChar(c)) {
        while (currentPos_ < text.size() && isNumberChar(text[currentPos_])) ++currentPos_;
        return makeToken(MathTokenNumber, 0,
                         readNumber(text.substr(start, currentPos_ - start), underflowed_, overflowed_));
    }
    if (isSymbolChar(c)) {
        while (currentPos_ < text.size() && isSymbolChar(text[currentPos_])) ++currentPos_;
        std::u32string_view word = text.substr(start, currentPos_ - start);
        // A lone "e" is the scientific-notation operator and binds like "^": "2e3" is 2 × 10^3 =
        // 2000.
        if (word == U"e") return makeToken(MathTokenExponent, kPowerPower);
        if (word == U"pi" || word == U"π") return makeToken(MathTokenNumber, 0, kPi);
        if (word == U"phi" || word == U"φ" || word == U"ɸ")
            return makeToken(MathTokenNumber, 0, (std::sqrt(5.0) + 1.0) * 0.5);
        for (const FunctionName& f : kFunctions)
            if (word == f.name) return makeToken(MathTokenFunction, 0, 0, f.function);
    }
    // Any other character or unknown word; moveOn turns this token into a syntax error.
    return makeToken(MathTokenInvalid, 0);
}

// Converts an angle in the given mode to radians: 180 in Degrees and 200 in Grads both give π, and
// any other mode leaves the angle as is.
double MathEvaluator::valueFor(double angle, int trigonometryMode) {
    switch (trigonometryMode) {
        case Degrees:
            return angle * kPi / 180.0;
        case Grads:
            return angle * kPi / 200.0;
        default:
            return angle;
    }
}

double MathEvaluator::evaluateExpression(std::string_view utf8Text) {
    // Each call starts clean, and moveOn below reads the first token so that expression() finds it
    // in currentToken_.
    error_ = NoError;
    underflowed_ = false;
    overflowed_ = false;
    depth_ = 0;
    tokenizer_.setExpression(utf8Text);
    moveOn();
    double value = expression(0);
    // Number literals report their own underflow and overflow through the tokenizer; those flags
    // are merged here with the arithmetic ones.
    underflowed_ = underflowed_ || tokenizer_.underflowed();
    overflowed_ = overflowed_ || tokenizer_.overflowed();
    // A complete expression followed by more text ("2 3", "2pi") is not a reading of the text.
    if (error_ == NoError && currentToken_.tokenType != MathTokenEnd) error_ = SyntaxError;
    return error_ == NoError ? value : kNaN;
}

void MathEvaluator::moveOn() {
    currentToken_ = tokenizer_.nextToken();
    if (currentToken_.tokenType == MathTokenInvalid) error_ = SyntaxError;
}

// Consumes the expected token; on a mismatch it sets SyntaxError and leaves the current token in
// place.
bool MathEvaluator::advance(int tokenType) {
    if (currentToken_.tokenType != tokenType) {
        error_ = SyntaxError;
        return false;
    }
    moveOn();
    return true;
}

// The token in hand gives the left operand through its null denotation. Then each following
// operator that binds tighter than rightBindingPower extends it. For "1+2*3" the call made for "+"
// (power 10) takes "2*3", because "*" has 20 > 10, giving 7.
double MathEvaluator::expression(unsigned rightBindingPower) {
    // Each nested call counts one level; past the limit the whole evaluation fails.
    if (depth_ >= kMaxDepth) {
        error_ = SyntaxError;
        return kNaN;
    }
    ++depth_;
    MathToken token = currentToken_;
    moveOn();
    double left = nullDenotation(token);
    // An operator of equal power does not exceed the power its call was made with, so "8-2-1" is
    // (8-2)-1 = 5. "^" and "e" recurse with one less and group to the right: 2^3^2 = 2^9 = 512.
    while (currentToken_.leftBindingPower > rightBindingPower) {
        token = currentToken_;
        moveOn();
        left = leftDenotation(token, left);
    }
    --depth_;
    return error_ != NoError ? kNaN : left;
}

double MathEvaluator::nullDenotation(const MathToken& token) {
    switch (token.tokenType) {
        case MathTokenOpenParenthesis: {
            double value = expression(0);
            advance(MathTokenCloseParenthesis);
            return value;
        }
        case MathTokenPlus:
            // A leading sign takes only what binds above 100, which is a single operand: "-2^2" is
            // (-2)^2 = 4.
            return expression(kSignPower);
        case MathTokenMinus:
            return -expression(kSignPower);
        case MathTokenNumber:
            return token.tokenValue;
        case MathTokenFunction: {
            // A function name must be followed by a parenthesised argument, so "sqrt 4" is a
            // syntax error.
            if (!advance(MathTokenOpenParenthesis)) return kNaN;
            double argument = expression(0);
            if (!advance(MathTokenCloseParenthesis)) return kNaN;
            const double value = applyFunction(token.function, argument);
            // Logarithms of 0 and atanh(1) are poles; any other infinity of a finite argument is too
            // large a value (exp(1000)).
            const bool pole = token.function == Log || token.function == Ln || token.function == Atanh;
            if (std::isinf(value) && std::isfinite(argument) && !pole) overflowed_ = true;
            return value;
        }
        case MathTokenInvalid:
            // SyntaxError is already set by moveOn; the 0 only keeps the value defined until
            // expression() turns it to NaN.
            return 0;
        default:
            return kNaN;  // end of text, ")" and operators that need a left operand
    }
}

// Applies a binary operation and flags lost range, but only when both operands are finite, so
// infinities and NaN passed along are not counted again.
template <typename Operation>
double MathEvaluator::noteRange(double left, double right, Operation operation) {
    const double result = operation(left, right);
    if (!std::isfinite(left) || !std::isfinite(right)) return result;
    // A sum or a difference of doubles is 0 only when the two cancel exactly.
    constexpr bool additive =
        std::is_same_v<Operation, std::plus<>> || std::is_same_v<Operation, std::minus<>>;
    // For example, 1e-200 * 1e-200 gives 0 and sets underflow, while 1 - 1 gives 0 and does not.
    if (result == 0 && left != 0 && right != 0 && !additive) underflowed_ = true;
    // x / 0 and 0 ^ -y are poles: their infinity is the answer, not a value lost.
    const bool pole = (std::is_same_v<Operation, std::divides<>> && right == 0) || (left == 0 && right < 0);
    // 1e200 * 1e200 sets overflow; 1 / 0 and 0 ^ -1 give infinity without setting it.
    if (std::isinf(result) && !pole) overflowed_ = true;
    return result;
}

double MathEvaluator::leftDenotation(const MathToken& token, double left) {
    switch (token.tokenType) {
        case MathTokenPlus:
            return noteRange(left, expression(kAdditivePower), std::plus<>());
        case MathTokenMinus:
            return noteRange(left, expression(kAdditivePower), std::minus<>());
        case MathTokenMultiply:
            return noteRange(left, expression(kMultiplicativePower), std::multiplies<>());
        case MathTokenDivide:
            return noteRange(left, expression(kMultiplicativePower), std::divides<>());
        case MathTokenRemainder:
            // The remainder goes straight to fmod with no range flags: 7 % 3 is 1, and a zero
            // divisor yields NaN.
            return std::fmod(left, expression(kMultiplicativePower));
        case MathTokenPower:
            return noteRange(left, expression(kPowerPower - 1),
                             [](double x, double y) { return std::pow(x, y); });
        case MathTokenExponent:
            // Mantissa times ten to the right operand. With the right side parsed at 29, "2e-3"
            // reads 2 × 10^-3 = 0.002.
            return noteRange(left, expression(kPowerPower - 1),
                             [](double x, double y) { return x * std::pow(10.0, y); });
        default:
            return kNaN;
    }
}

double MathEvaluator::applyFunction(int function, double a) const {
    // m is the argument converted by valueFor for the current mode. The cases Sin through Atanh
    // use m and every other case uses the argument as given, so dtor and rtod convert the same way
    // in any mode.
    const double m = valueFor(a, trigonometryMode_);
    switch (function) {
        case Sqrt:
            return std::sqrt(a);
        case Log:
            return std::log10(a);
        case Ln:
            return std::log(a);
        case Exp:
            return std::exp(a);
        case Sin:
            return std::sin(m);
        case Cos:
            return std::cos(m);
        case Tan:
            return std::tan(m);
        case Asin:
            return std::asin(m);
        case Acos:
            return std::acos(m);
        case Atan:
            return std::atan(m);
        case Sinh:
            return std::sinh(m);
        case Cosh:
            return std::cosh(m);
        case Tanh:
            return std::tanh(m);
        case Asinh:
            return std::asinh(m);
        case Acosh:
            return std::acosh(m);
        case Atanh:
            return std::atanh(m);
        case Ceil:
            return std::ceil(a);
        case Floor:
            return std::floor(a);
        case Round:
            return std::round(a);
        case Trunc:
            return std::trunc(a);
        case Rint:
            return std::rint(a);
        case Dtor:
            return a * kPi / 180.0;
        case Rtod:
            return a * 180.0 / kPi;
        case Abs:
            return a < 0 ? -a : a;
        default:
            return kNaN;
    }
}
