/*
 * Tests MathEvaluator, which evaluates an expression string to a double and reports its state
 * through error(), underflowed() and overflowed() after each evaluateExpression call. The cases
 * cover precedence and associativity, functions and constants under the angle modes, and syntax
 * errors that give NaN with SyntaxError. They also cover NaN or infinite results that carry no
 * error, the out-of-range flags, limits on nesting depth, separate evaluators on separate threads,
 * and a fixed locale. Each evaluation starts from a cleared error, so one evaluator is reused
 * across many cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "model/commands/MathEvaluator.h"

namespace {

// Pi to double precision, compared under EXPECT_DOUBLE_EQ's tolerance of four ulps.
constexpr double kPi = 3.141592653589793;

struct ValueCase {
    const char* text;
    double value;
};

TEST(MathEvaluator, EvaluatesWithPrecedenceAndAssociativity) {
    // Points to note: ^ groups from the right (2^3^2 = 2^9 = 512), and unary minus binds tighter
    // than ^ (-2^2 = 4). % keeps the sign of the dividend (-7%3 = -1), and × and ÷ work as * and
    // /. "1.2.3" is accepted as 1.2 with no error.
    const ValueCase cases[] = {
        {"2+3*4", 14},   {"(2+3)*4", 20}, {"2^3^2", 512},        {"-2^2", 4},    {"10%3", 1}, {"2e3", 2000},
        {"2e-3", 0.002}, {"7-2-1", 4},    {"16/4/2", 2},         {"-(2+3)", -5}, {"+5", 5},   {"2*-3", -6},
        {"3 × 4", 12},   {"12 ÷ 4", 3},   {"  1.5\n+\t2 ", 3.5}, {"1.2.3", 1.2}, {".5", 0.5}, {"5.", 5},
        {"-7%3", -1},    {"2^-1", 0.5},   {"1e2e1", 1e20},
    };
    MathEvaluator evaluator;
    for (const ValueCase& c : cases) {
        EXPECT_DOUBLE_EQ(evaluator.evaluateExpression(c.text), c.value) << c.text;
        EXPECT_EQ(evaluator.error(), 0) << c.text;
    }
}

TEST(MathEvaluator, FunctionsConstantsAndAngleModes) {
    // Degrees is the default mode. Function names ignore case (SIN). round takes halves away from
    // zero (2.5 → 3, -2.5 → -3), while rint takes them to even (2.5 → 2). sqrt(2)^2 expects the
    // double rounding result 2.0000000000000004.
    const ValueCase degrees[] = {
        {"sin(90)", 1},
        {"SIN(30)", 0.5},
        {"cos(60)", 0.5},
        {"dtor(180)", kPi},
        {"rtod(pi)", 180},
        {"abs(-3)", 3},
        {"sqrt(16)", 4},
        {"log(1000)", 3},
        {"ln(exp(2))", 2},
        {"ceil(1.2)", 2},
        {"floor(-1.2)", -2},
        {"round(2.5)", 3},
        {"round(-2.5)", -3},
        {"rint(2.5)", 2},
        {"trunc(-2.7)", -2},
        {"π", kPi},
        {"PI", kPi},
        {"phi", 1.618033988749895},
        {"ɸ", 1.618033988749895},
        {"Φ", 1.618033988749895},
        {"2*pi", 2 * kPi},
        {"sqrt(2)^2", 2.0000000000000004},
    };
    MathEvaluator evaluator;
    EXPECT_EQ(evaluator.trigonometryMode(), MathEvaluator::Degrees);
    for (const ValueCase& c : degrees) {
        EXPECT_DOUBLE_EQ(evaluator.evaluateExpression(c.text), c.value) << c.text;
        EXPECT_EQ(evaluator.error(), 0) << c.text;
    }
    evaluator.setTrigonometryMode(MathEvaluator::Grads);
    EXPECT_DOUBLE_EQ(evaluator.evaluateExpression("sin(100)"), 1);
    evaluator.setTrigonometryMode(MathEvaluator::Radians);
    EXPECT_DOUBLE_EQ(evaluator.evaluateExpression("sin(pi/2)"), 1);
    evaluator.setTrigonometryMode(7);  // unknown modes leave the argument as it is
    // cos(0) is 1 whatever is done to the argument, so this only shows that an unknown mode still
    // evaluates.
    EXPECT_DOUBLE_EQ(evaluator.evaluateExpression("cos(0)"), 1);
}

TEST(MathEvaluator, SyntaxErrorsGiveNotANumber) {
    // Each case must give NaN with SyntaxError. These include operands side by side (2 3, 2pi,
    // (1)(2)), a function without parentheses, unknown names and symbols, letters outside ASCII,
    // raw bytes, and trailing text after a complete expression.
    const char* cases[] = {
        "(2",
        "sin 30",
        "foo(2)",
        "2$3",
        "2 3",
        "2pi",
        "2)",
        "(1)(2)",
        "sin(30",
        "sqrt",
        "3 # 4",
        "2 + é",
        "\xC0\xA8"
        "2)",
        "\xFF",
        "abs(-3) 1",
        "*2",
    };
    MathEvaluator evaluator;
    for (const char* text : cases) {
        EXPECT_TRUE(std::isnan(evaluator.evaluateExpression(text))) << text;
        EXPECT_EQ(evaluator.error(), MathEvaluator::SyntaxError) << text;
    }
    // The next evaluation starts without the previous error.
    EXPECT_EQ(evaluator.evaluateExpression("1+1"), 2);
    EXPECT_EQ(evaluator.error(), 0);
}

TEST(MathEvaluator, NonFiniteResultsWithoutError) {
    MathEvaluator evaluator;
    // Empty input, blanks, a lone "e", a lone ")" or a lone "*" give NaN without an error, as do
    // sqrt(-1) and 0/0. By contrast, "*2" and "2)" are syntax errors.
    for (const char* text : {"", "   ", "e", ")", "sqrt(-1)", "0/0", "*"}) {
        EXPECT_TRUE(std::isnan(evaluator.evaluateExpression(text))) << text;
        EXPECT_EQ(evaluator.error(), 0) << text;
    }
    EXPECT_EQ(evaluator.evaluateExpression("1/0"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(evaluator.error(), 0);
    // Four hundred nines exceed the double range and give infinity. A 1 after four hundred zeros
    // rounds to 0, again without an error.
    EXPECT_EQ(evaluator.evaluateExpression(std::string(400, '9')), std::numeric_limits<double>::infinity());
    EXPECT_EQ(evaluator.evaluateExpression("0." + std::string(400, '0') + "1"), 0);
    EXPECT_EQ(evaluator.error(), 0);
}

// A number other than zero lost below the smallest double is told from zero itself, and one lost above
// the largest from the infinity of a pole (a division by zero, 0^-1, ln(0)).
TEST(MathEvaluator, ANumberLostBelowTheSmallestOrAboveTheLargestDoubleIsNoted) {
    // underflowed is set only when a nonzero value is lost to zero; 1e-300 is still a double, and
    // exact zeros do not count. overflowed is set when a finite value grows past the largest
    // double. Poles and infinities carried through (1/0, ln(0), (1/0)*2) set neither flag.
    MathEvaluator evaluator;
    struct Case {
        std::string text;
        bool underflowed;
        bool overflowed = false;
    };
    for (const Case& c : {Case{"1e-400", true},
                          Case{"0." + std::string(400, '0') + "1", true},
                          Case{"2^-2000", true},
                          Case{"1e-200*1e-200", true},
                          Case{"1e-200/1e200", true},
                          Case{"1e-300", false},
                          Case{"0", false},
                          Case{"0*5", false},
                          Case{"1-1", false},
                          Case{"0e-400", false},
                          Case{"1/(1/0)", false},
                          Case{"10^400", false, true},
                          Case{"1e400", false, true},
                          Case{std::string(400, '9'), false, true},
                          Case{"1e300*1e300", false, true},
                          Case{"1e308+1e308", false, true},
                          Case{"-1e308-1e308", false, true},
                          Case{"1e300/1e-300", false, true},
                          Case{"exp(1000)", false, true},
                          Case{"10^300", false, false},
                          Case{"1/0", false, false},
                          Case{"-1/0", false, false},
                          Case{"0^-1", false, false},
                          Case{"ln(0)", false, false},
                          Case{"(1/0)*2", false, false}}) {
        evaluator.evaluateExpression(c.text);
        EXPECT_EQ(evaluator.error(), 0) << c.text;
        EXPECT_EQ(evaluator.underflowed(), c.underflowed) << c.text;
        EXPECT_EQ(evaluator.overflowed(), c.overflowed) << c.text;
    }
}

TEST(MathEvaluator, DeepNestingIsRejectedNotOverflowed) {
    MathEvaluator evaluator;
    // One hundred levels of parentheses still evaluate. A hundred thousand opening parentheses or
    // unary minuses are rejected as a syntax error instead of running out of stack.
    std::string nested = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_EQ(evaluator.evaluateExpression(nested), 1);
    for (const std::string& text : {std::string(100000, '('), std::string(100000, '-') + "1"}) {
        EXPECT_TRUE(std::isnan(evaluator.evaluateExpression(text)));
        EXPECT_EQ(evaluator.error(), MathEvaluator::SyntaxError);
    }
}

TEST(MathEvaluator, SeparateEvaluatorsRunConcurrently) {
    // Each thread owns its own evaluator in a different angle mode and alternates a valid
    // expression with an invalid one. Failures are counted per thread index, so no two threads
    // write to the same counter.
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            MathEvaluator evaluator;
            evaluator.setTrigonometryMode(t % 2 ? MathEvaluator::Degrees : MathEvaluator::Grads);
            const char* right = t % 2 ? "sin(90)" : "sin(100)";
            for (int i = 0; i < 2000; ++i) {
                if (evaluator.evaluateExpression(right) != 1) ++failures[t];
                if (!std::isnan(evaluator.evaluateExpression("(2"))) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(MathEvaluator, EvaluatorLocaleIsFixed) {
    // Expected to be en_US.
    EXPECT_EQ(MathEvaluator().evaluatorLocale(), "en_US");
}

}  // namespace
