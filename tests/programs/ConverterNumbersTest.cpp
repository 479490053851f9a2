// The built converter's numbers in the environments a person starts it in: written the way of the
// answers' language wherever the environment names no number format of its own (the table is the one
// the locale's and the application strip's tests go through).
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/NumberEnvironments.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConverterNumbers, FollowTheLanguageWhereTheEnvironmentNamesNoFormat) {
    testsupport::TempHome home;
    const auto out = home.path() / "out";
    for (const auto& row : testsupport::kNumberEnvironments) {
        const std::string lang = row.chosen ? std::string("--lang ") + row.chosen + " " : "";
        const int status =
            testsupport::runBuiltProgram("converter", lang + "'=3500+1/2' > '" + out.string() + "'",
                                         "env " + testsupport::NumberEnvironmentScope::envArguments(row));
        EXPECT_EQ(status, 0) << row.what;
        EXPECT_EQ(testsupport::readFile(out), std::string("= ") + row.written + "\n") << row.what;
    }
}
