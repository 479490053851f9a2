// The built converter given lines no person means as a query: NULs, terminal control sequences,
// ill-formed UTF-8 and a line longer than a query may be. Each line still gets its one answer line,
// nothing it echoes can drive a terminal, and a refusal is said once.
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

TEST(ConverterInput, HostileLinesGetOneSafeLineEach) {
    testsupport::TempHome home;
    const auto in = home.path() / "in", out = home.path() / "out", err = home.path() / "err";
    const std::string longLine(2500, 'a');
    {
        std::ofstream queries(in, std::ios::binary);
        queries << std::string("10 km\0 in miles\n", 16)  // a NUL inside a query
                << "abc\x1b]0;title\x07 \x1b[2J xyz\n"    // retitles the window, clears the screen
                << "\xff\xfe in m\n"                      // not UTF-8
                << longLine << "\n"                       // refused before any analysis
                << "5 kg in lb\n";
    }
    const std::string command = "env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8 QV_BUNDLE_DIR='" +
                                testsupport::bundleDir().string() + "' '" +
                                (testsupport::buildDir() / "src/programs/converter").string() + "' < '" +
                                in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // some lines were not understood

    const std::string answers[] = {
        "10 km = 6.21 mi",
        "not understood: abc]0;title [2J xyz",
        "not understood: \uFFFD\uFFFD in m",
        "not understood: " + longLine,
        "5 kg = 11.02 lb",
    };
    std::string expected;
    for (const auto& answer : answers) expected += answer + "\n";
    EXPECT_EQ(testsupport::readFile(out), expected);
    EXPECT_EQ(testsupport::readFile(err),
              "converter: warning: query refused: the query is longer than 2000 characters\n");
}
