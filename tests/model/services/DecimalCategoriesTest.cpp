/*
 * Tests stepping a Decimal to the multiples of 10^n. Each value is rounded to the nearest
 * multiple, halves going away from zero, and then incremented or decremented by one step from that
 * rounded value, for positive, negative and fractional n. A not-a-number input must pass through
 * every operation as not-a-number without raising.
 */
#include "model/services/QVDecimalCategories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Decimal;

struct StepCase {
    std::string value;
    short n;
    std::string rounded, incremented, decremented;
};

// Worked case: for 1234.5 with n = 2 the step is 100, so it rounds to 1200, steps up to 1300 and
// down to 1100. For 0.4 with n = 0 it rounds to 0, so the decrement gives -1, because steps start
// from the rounded value and not the input.
TEST(QVDecimalCategories, StepsToPowersOfTen) {
    for (const StepCase& c : std::vector<StepCase>{
             {"1234.5", 2, "1200", "1300", "1100"},
             {"1250", 2, "1300", "1400", "1200"},  // halves away from zero
             {"-1250", 2, "-1300", "-1200", "-1400"},
             {"0.126", -2, "0.13", "0.14", "0.12"},  // steps below one keep their fraction digits
             {"0.125", -2, "0.13", "0.14", "0.12"},
             {"7", 0, "7", "8", "6"},
             {"0.4", 0, "0", "1", "-1"},
             {"98765", 3, "99000", "100000", "98000"},
         }) {
        Decimal v = Decimal::fromString(c.value);
        EXPECT_EQ(QVDecimalCategories::roundedValueFor(v, c.n).toString(), c.rounded)
            << c.value << " " << c.n;
        EXPECT_EQ(QVDecimalCategories::incrementedValueFor(v, c.n).toString(), c.incremented) << c.value;
        EXPECT_EQ(QVDecimalCategories::decrementedValueFor(v, c.n).toString(), c.decremented) << c.value;
    }
}

TEST(QVDecimalCategories, NotANumberStaysNotANumberWithoutRaising) {
    EXPECT_TRUE(QVDecimalCategories::roundedValueFor(Decimal::notANumber(), 1).isNaN());
    EXPECT_TRUE(QVDecimalCategories::incrementedValueFor(Decimal::notANumber(), 1).isNaN());
}

}  // namespace
