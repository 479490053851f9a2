/*
 * Checks that QV_ASSERT throws platform::AssertionFailure carrying its message, source file and
 * line when the condition is false, and does nothing when it holds.
 */
#include "platform/Assert.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

TEST(Assert, FailureCarriesMessageAndLocation) {
    // A sink that drops every line keeps the failed assertion's log output out of the test run; it
    // is cleared again at the end.
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    try {
        QV_ASSERT(1 + 1 == 3, "QVConversionUnitType unknown assert");
        // Reached only if the false condition did not throw.
        FAIL() << "no assertion";
    } catch (const platform::AssertionFailure& failure) {
        EXPECT_EQ(failure.message(), "QVConversionUnitType unknown assert");
        EXPECT_NE(failure.file().find("AssertTest.cpp"), std::string::npos);
        EXPECT_GT(failure.line(), 0);
    }
    platform::setLogSink({});
}

TEST(Assert, PassingConditionDoesNothing) {
    EXPECT_NO_THROW(QV_ASSERT(true, "never"));
}
