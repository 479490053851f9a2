// The built converter given lines no person means as a query: NULs, terminal control sequences,
// ill-formed UTF-8, blank lines and lines longer than a query may be. Each line that asks something still
// gets its one answer line, nothing it echoes can drive a terminal, and a refusal is said once.
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

}  // namespace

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
        "not understood: " + longLine.substr(0, 2000) + "\u2026",  // refused unread past the limit
        "5 kg = 11.02 lb",
    };
    std::string expected;
    for (const auto& answer : answers) expected += answer + "\n";
    EXPECT_EQ(testsupport::readFile(out), expected);
    EXPECT_EQ(testsupport::readFile(err),
              "converter: warning: query refused: the query is longer than 2000 characters\n");
}

// Standard input is read in lines of at most a query: a longer one is refused in its one line and the
// next is answered, however long it was (a stream of NULs without a line end among them); blank lines
// ask nothing and count for nothing.
TEST(ConverterInput, ReadsLinesOfAtMostAQueryAndSkipsBlankOnes) {
    testsupport::TempHome home;
    const std::string query = "10 km in miles", answer = "10 km = 6.21 mi\n";
    const std::string refused =
        "converter: warning: query refused: the query is longer than 2000 characters\n";
    struct Row {
        const char* what;
        std::string input;  // a shell command writing the input
        std::string output, errors;
        int status;
    };
    const Row rows[] = {
        {"blank lines", "printf '\\n  \\n%s\\n\\t\\r\\n\\n' '" + query + "'", answer, "", 0},
        {"only blank lines", "printf '\\n \\n'", "", "", 0},
        // A NUL is no character: a line of NULs is a blank one.
        {"lines of NULs alone", "printf '\\0\\n%s\\n\\0 \\0\\t\\n' '" + query + "'", answer, "", 0},
        // 2,000 characters are a query, blanks included; one more is not.
        {"a line at the limit", "printf '%-2000s\\n' '" + query + "'", answer, "", 0},
        {"a line past the limit", "printf '%-2001s\\n%s\\n' '" + query + "' '" + query + "'",
         "not understood: " + query + std::string(2000 - query.size(), ' ') + "\u2026\n" + answer, refused,
         1},
        // A line's end written "\r\n" is no character of it.
        {"lines at the limit ending in CR LF",
         "printf '%-2000s\\r\\n%-2000s\\r\\n' '" + query + "' '" + query + "'", answer + answer, "", 0},
        {"a line past the limit ending in CR LF", "printf '%-2001s\\r\\n' '" + query + "'",
         "not understood: " + query + std::string(2000 - query.size(), ' ') + "\u2026\n", refused, 1},
        {"a line of as many bytes as a query may have, ending in CR LF",
         "{ for i in $(seq 2000); do printf '\\360\\235\\220\\200'; done; printf '\\r\\n'; }",
         "not understood: " + repeated("\U0001D400", 2000) + "\n", "", 1},
        // Bytes no character starts: each would be a character of its own.
        {"bytes past the limit",
         "{ head -c 9000 /dev/zero | tr '\\0' '\\200'; printf '\\n%s' '" + query + "'; }",
         "not understood: " + repeated("\uFFFD", 8000) + "\u2026\n" + answer, refused, 1},
        {"megabytes of NULs", "{ head -c 8000000 /dev/zero; printf '\\n%s\\n' '" + query + "'; }",
         "not understood: \u2026\n" + answer, refused, 1},
    };
    for (const Row& row : rows) {
        const auto out = home.path() / "out", err = home.path() / "err";
        const int status =
            testsupport::runBuiltProgram("converter", "> '" + out.string() + "'",
                                         row.input + " | env -u LC_ALL -u LC_NUMERIC LANG=C.UTF-8", err);
        EXPECT_EQ(status, row.status) << row.what;
        EXPECT_EQ(testsupport::readFile(out), row.output) << row.what;
        EXPECT_EQ(testsupport::readFile(err), row.errors) << row.what;
    }
}

// A byte-order mark, as editors begin a file with one (and files joined keep theirs), is dropped at the
// start of standard input, of each line and of each argument, wherever a read cut it; elsewhere, and
// bytes that only begin like one, stay the query's.
TEST(ConverterInput, ByteOrderMarksAtTheStartAreDropped) {
    testsupport::TempHome home;
    const std::string mark = "\xEF\xBB\xBF", query = "10 km in miles", answer = "10 km = 6.21 mi\n";
    struct Row {
        const char* what;
        std::string arguments;  // shell words
        std::string input;
        std::string output;
    };
    const Row rows[] = {
        {"a file an editor saved", "", mark + query + "\r\n1 m in cm\r\n", answer + "1 m = 100 cm\n"},
        {"files joined, a line of a mark alone", "", mark + mark + query + "\n" + mark + "\n" + mark + query,
         answer + answer},
        {"a line at the limit after its mark", "",
         mark + query + std::string(2000 - query.size(), ' ') + "\n", answer},
        // The first read ends after the mark's first byte: the next completes it.
        {"a mark cut by a read", "", std::string(65534, 'x') + "\n" + mark + query + "\n",
         "not understood: " + std::string(2000, 'x') + "\u2026\n" + answer},
        {"inside a line", "", "10 km" + mark + " in miles\n", "not understood: 10 km" + mark + " in miles\n"},
        {"bytes that begin like a mark", "",
         "\xEF\xBB"
         "X\n\xEF\xBC\x91 km in m\n",
         "not understood: \uFFFDX\nnot understood: \uFF11 km in m\n"},
        {"arguments", "'" + mark + query + "' '" + mark + "'", "", answer + "not understood: \n"},
    };
    for (const Row& row : rows) {
        const auto in = home.path() / "in", out = home.path() / "out";
        std::ofstream(in, std::ios::binary) << row.input;
        testsupport::runBuiltProgram("converter",
                                     row.arguments + " < '" + in.string() + "' > '" + out.string() + "'",
                                     "env -u LC_ALL -u LC_NUMERIC -u LANGUAGE LANG=C.UTF-8");
        EXPECT_EQ(testsupport::readFile(out), row.output) << row.what;
    }
}
