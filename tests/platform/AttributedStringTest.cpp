/*
 * Exercises MutableAttributedString, whose indices and lengths count UTF-16 units while its text
 * is read and written as UTF-8. Runs of attributes are checked by index after setting, replacing
 * and deleting characters, and ranges that run past the end must raise platform::AssertionFailure
 * and leave the text untouched.
 */
#include "platform/AttributedString.h"

#include "platform/Assert.h"

#include <gtest/gtest.h>

namespace {

using platform::MutableAttributedString;
using platform::Value;

const MutableAttributedString::Attributes kBold = {{"font", Value("Bold")}};
const MutableAttributedString::Attributes kRed = {{"colour", Value("red")}};

// Ranges count UTF-16 units; attributes follow their characters through replacements.
TEST(MutableAttributedString, RunsFollowTheirCharacters) {
    // The euro sign is three UTF-8 bytes but a single UTF-16 unit, so "1 € = 2 $" has length 9.
    MutableAttributedString text("1 € = 2 $", kBold);
    EXPECT_EQ(text.length(), 9u);
    text.setAttributes(kRed, 2, 1);  // the euro sign, one unit
    EXPECT_EQ(text.attributesAtIndex(1), kBold);
    EXPECT_EQ(text.attributesAtIndex(2), kRed);
    EXPECT_EQ(text.attributesAtIndex(3), kBold);

    // "EUR" fills indices 2 to 4 and all three take red; index 5 is the following space and stays
    // bold.
    text.replaceCharacters(2, 1, "EUR");  // takes the replaced character's attributes
    EXPECT_EQ(text.string(), "1 EUR = 2 $");
    EXPECT_EQ(text.attributesAtIndex(4), kRed);
    EXPECT_EQ(text.attributesAtIndex(5), kBold);
    text.replaceCharacters(text.length(), 0, "!");  // at the end: the last character's
    EXPECT_EQ(text.attributesAtIndex(text.length() - 1), kBold);
    // Removing six units from "1 EUR = 2 $!" drops "1 EUR ", leaving "= 2 $!".
    text.deleteCharacters(0, 6);
    EXPECT_EQ(text.string(), "= 2 $!");
    EXPECT_EQ(text.attributesAtIndex(0), kBold);
}

TEST(MutableAttributedString, RangesPastTheEndAreProgrammingErrors) {
    MutableAttributedString text("abc");
    // Start 2 plus length 2 reaches 4, past the length of 3.
    EXPECT_THROW(text.deleteCharacters(2, 2), platform::AssertionFailure);
    // Start 4 lies past the end, so even a zero length is refused.
    EXPECT_THROW(text.setAttributes(kRed, 4, 0), platform::AssertionFailure);
    // Index 3 equals the length, one past the last character.
    EXPECT_THROW(text.attributesAtIndex(3), platform::AssertionFailure);
    // None of the refused calls changed the text.
    EXPECT_EQ(text.string(), "abc");
}

}  // namespace
