// Arithmetic evaluator for calculator queries ("= 2^10") and for the amount text of a query:
// a top-down operator-precedence parser that evaluates in double precision while it reads, with
// the functions sqrt ... abs, the constants pi and phi, and an angle mode for the trigonometric
// functions. An evaluator keeps state between calls (error, angle mode): give each thread its own.
// It touches no global state, so separate evaluators may run at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Token types (type 11 was never used).
enum MathTokenType : int {
    MathTokenInvalid = 0,  // a character or word the tokenizer rejects
    MathTokenEnd = 1,
    MathTokenOpenParenthesis = 2,
    MathTokenCloseParenthesis = 3,
    MathTokenPlus = 4,
    MathTokenMinus = 5,
    MathTokenMultiply = 6,   // "*" and "×"
    MathTokenDivide = 7,     // "/" and "÷"
    MathTokenRemainder = 8,  // "%"
    MathTokenPower = 9,      // "^"
    MathTokenNumber = 10,
    MathTokenFunction = 12,
    MathTokenExponent = 13,  // "e": x e y is x times 10 to the y
};

struct MathToken {
    int tokenType = MathTokenEnd;
    unsigned leftBindingPower = 0;  // how strongly the token binds to an operand on its left
    double tokenValue = 0;          // numbers and named constants
    int function = 0;               // function tokens: the function number
};

// Splits a lower-cased expression into tokens.
class MathTokenizer {
public:
    void setExpression(std::string_view utf8Text);
    MathToken nextToken();
    // A number of the expression other than zero read as 0 (beyond the smallest double), or one read as
    // infinite (beyond the largest).
    bool underflowed() const { return underflowed_; }
    bool overflowed() const { return overflowed_; }

private:
    std::u32string expression_;  // lower-cased; an undecodable byte becomes U+FFFD
    size_t currentPos_ = 0;      // index into expression_
    bool underflowed_ = false;
    bool overflowed_ = false;
};

class MathEvaluator {
public:
    enum Error : int {
        NoError = 0,
        SyntaxError = 1,  // rejected character or word, missing "(" or ")", or text left over
        // An operand raising an exception under "*" "/", under a sign, "+" or "-", under "%":
        // double arithmetic here never raises, so these are answered by no evaluation today.
        MultiplicativeOperandError = 2,
        AdditiveOperandError = 6,
        RemainderOperandError = 7,
    };
    enum TrigonometryMode : int { Radians = 0, Degrees = 1, Grads = 2 };

    // The value of the text; not-a-number whenever error() is not 0 afterwards. Without an error
    // the value may still be not-a-number or infinite (sqrt(-1), 1/0).
    double evaluateExpression(std::string_view utf8Text);

    int error() const { return error_; }
    void setError(int error) { error_ = error; }
    // Whether the last evaluation lost a number other than zero below the smallest double: a literal
    // such as 1e-400, or a product, quotient or power of operands other than zero that came out 0. The
    // amount of a query then is no zero but too small to hold.
    bool underflowed() const { return underflowed_; }
    // Whether the last evaluation went above the largest double on the way: a literal such as 1e400, or
    // a sum, product, quotient, power or function of finite operands that came out infinite other than
    // at a pole (a division by zero, 0^-1, ln(0)). Its infinity then stands for a number too large to
    // hold, not for the infinity of 1/0.
    bool overflowed() const { return overflowed_; }
    int trigonometryMode() const { return trigonometryMode_; }
    void setTrigonometryMode(int mode) { trigonometryMode_ = mode; }
    // Locale whose conventions ("." as decimal separator) callers use to read amounts.
    const std::string& evaluatorLocale() const { return evaluatorLocale_; }
    const MathToken& currentToken() const { return currentToken_; }

    // An angle in the given mode converted to radians (unchanged in any mode but 1 and 2).
    static double valueFor(double angle, int trigonometryMode);

private:
    double expression(unsigned rightBindingPower);
    bool advance(int tokenType);
    void moveOn();
    double nullDenotation(const MathToken& token);
    double leftDenotation(const MathToken& token, double left);
    double applyFunction(int function, double argument) const;
    // operation(left, right), noting a result lost below the smallest double or above the largest.
    template <typename Operation>
    double noteRange(double left, double right, Operation operation);

    MathTokenizer tokenizer_;
    MathToken currentToken_;
    int error_ = NoError;
    bool underflowed_ = false;
    bool overflowed_ = false;
    int trigonometryMode_ = Degrees;
    unsigned depth_ = 0;  // nesting of expression(), bounded so that no text can exhaust the stack
    std::string evaluatorLocale_ = "en_US";
};
