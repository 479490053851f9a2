/*
 * Runs the CheckDic tool through run_tools on a dictionary written into a temporary home folder.
 * It compares the CHECK_DIC.TXT report it leaves beside that dictionary with the expected text.
 * Errors come first, one "Line n:" message each, followed by the statistics, the characters used
 * and the two code lists under their banners. Argument errors and usage text are checked on the
 * stderr and stdout memory files.
 */
#include "ToolRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enginetest::disk_file;
using enginetest::mem_file;
using enginetest::put_disk_file;
using enginetest::run_tools;
using enginetest::without_cr;

// Runs CheckDic in UTF-8 on a dictionary written in a fresh folder; gives the report.
struct Checked {
    // The tool's exit code; 0 when the dictionary was checked.
    int result;
    // The report with every CR removed, so expected texts use plain "\n".
    std::string report;
};
// The given options go between the fixed UTF-8 options and the dictionary path, which always comes
// last.
Checked check(const testsupport::TempHome& home, const std::string& content,
              std::vector<std::string> options) {
    std::string dic = home.path().string() + "/test.dic";
    put_disk_file(dic, content);
    std::vector<std::string> words{"CheckDic", "-k", "utf8", "-q", "utf8"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(dic);
    int result = run_tools(words);
    return Checked{result, without_cr(disk_file(home.path().string() + "/CHECK_DIC.TXT"))};
}

const std::string kStats =
    "-----------------------------------\n"
    "-------------  Stats  -------------\n"
    "-----------------------------------\n";
const std::string kChars =
    "-----------------------------------\n"
    "----  All chars used in forms  ----\n"
    "-----------------------------------\n";
// The two code banners have different widths, so each section must be matched with its own rule.
const std::string kGramRule = "-------------------------------------------------------------\n";
const std::string kInflRule = "-----------------------------------------------------\n";

TEST(CheckDicTest, EmptyDictionaryUsesEverySingular) {
    testsupport::TempHome home;
    Checked c = check(home, "", {"-f", "-p"});
    ASSERT_EQ(c.result, 0);
    // With "-p" the report names only "test.dic"; without it, as in the next test, the full path
    // is shown. Counts of 0 take the singular "line", "entry" and "code".
    EXPECT_EQ(c.report, kStats +
                            "File: test.dic\nType: DELAF\n0 line read\n"
                            "0 simple entry for 0 distinct lemma\n0 compound entry for 0 distinct lemma\n" +
                            kChars + kGramRule +
                            "----    0 grammatical/semantic code used in dictionary  -----\n" + kGramRule +
                            kInflRule + "----    0 inflectional code used in dictionary  -----\n" +
                            kInflRule);
    EXPECT_NE(mem_file("*test-stdout").find("Done."), std::string::npos);
}

TEST(CheckDicTest, ReportsLinesFromOneAndCountsEntriesCodesAndChars) {
    testsupport::TempHome home;
    // Six lines are read, counting the comment and the empty one. The entries "cats", "cat" and
    // "Cat" share the lemma "cat", since an empty lemma stands for the form, giving 3 simple
    // entries for 1 distinct lemma; "ice cream" is the compound.
    Checked c = check(home,
                      "/ a comment line\n"
                      "cats,cat.N:p\n"
                      "\n"
                      "cat,.N:s\n"  // empty lemma
                      "Cat,cat.N+Hum:s\n"
                      "ice cream,.N:s\n",
                      {"-f"});
    ASSERT_EQ(c.result, 0);
    const std::string dic = home.path().string() + "/test.dic";
    EXPECT_EQ(c.report, "Line 3: empty line\n" + kStats + "File: " + dic +
                            "\nType: DELAF\n6 lines read\n"
                            "3 simple entries for 1 distinct lemma\n1 compound entry for 1 distinct lemma\n" +
                            kChars +
                            "  (0020)\nC (0043)\na (0061)\nc (0063)\ne (0065)\ni (0069)\nm (006D)\nr "
                            "(0072)\ns (0073)\nt (0074)\n" +
                            kGramRule + "----    2 grammatical/semantic codes used in dictionary  ----\n" +
                            kGramRule + "N\nHum\n" + kInflRule +
                            "----    2 inflectional codes used in dictionary  ----\n" + kInflRule + "p\ns\n");
}

// A line longer than any buffer is one line: the lines after it keep their numbers.
TEST(CheckDicTest, LongLineKeepsTheLineNumbers) {
    testsupport::TempHome home;
    Checked c = check(home, std::string(5000, 'a') + ",.N\nnocomma\n", {"-f"});
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.report.find("Line 1"), std::string::npos) << c.report.substr(0, 300);
    EXPECT_EQ(c.report.rfind("Line 2: ", 0), 0u) << c.report.substr(0, 300);
    EXPECT_NE(c.report.find("\n2 lines read\n1 simple entry for 1 distinct lemma\n"), std::string::npos);
}

// -r refuses an unprotected dot in a form; -t, the default, lets it pass.
TEST(CheckDicTest, StrictAndTolerantDots) {
    testsupport::TempHome home;
    // "-r" reports the unprotected dot in "km.h" and the offending line; a later "-t" overrides
    // it, and "-t" is also the default.
    for (const auto& [options, errors] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-f", "-r"}, "Line 2: unprotected dot in inflected form\nkm.h,.N\n"},
             {{"-f", "-r", "-t"}, ""},
             {{"-f"}, ""}}) {
        Checked c = check(home, "/ units\nkm.h,.N\n", options);
        ASSERT_EQ(c.result, 0);
        // Only the text before the Stats banner is compared, which is where any error lines go.
        EXPECT_EQ(c.report.substr(0, c.report.find(kStats)), errors) << options.size();
    }
}

TEST(CheckDicTest, OneCodeGetsTheSingularEndingAndSuspectCharsAreShown) {
    testsupport::TempHome home;
    // "x y" after "+" counts as a second grammatical code, and its space is flagged as a suspect
    // char; the entry has no inflectional code.
    Checked c = check(home, "a,.N+x y\n", {"-f"});
    ASSERT_EQ(c.result, 0);
    EXPECT_NE(c.report.find("----    2 grammatical/semantic codes used in dictionary  ----\n"),
              std::string::npos);
    EXPECT_NE(c.report.find("x y warning: 1 suspect char (1 space): (x SPACE y)\n"), std::string::npos);
    EXPECT_NE(c.report.find("----    0 inflectional code used in dictionary  -----\n"), std::string::npos);
    // With "-n" the code is listed plainly as "x y", on a line of its own.
    c = check(home, "a,.N+x y\n", {"-f", "-n"});
    EXPECT_NE(c.report.find("\nx y\n"), std::string::npos);
    // "-s" reads a DELAS, where "a,N" has no dot, and the only code counted is N.
    c = check(home, "a,N\n", {"-s"});
    EXPECT_NE(c.report.find("Type: DELAS\n1 line read\n1 simple entry for 1 distinct lemma\n"),
              std::string::npos);
    EXPECT_NE(
        c.report.find("----    1 grammatical/semantic code used in dictionary  -----\n" + kGramRule + "N\n"),
        std::string::npos);
}

TEST(CheckDicTest, ArgumentErrors) {
    testsupport::TempHome home;
    const std::string dic = home.path().string() + "/test.dic";
    put_disk_file(dic, "a,.N\n");
    // Each case must exit with 1 and put its message on stderr. The cases cover a missing type
    // option, two dictionaries, an absent file, an empty -a value and unknown short and long
    // options.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"CheckDic", dic}, "Invalid arguments: rerun with --help\n"},
        {{"CheckDic", "-f", dic, dic}, "Invalid arguments: rerun with --help\n"},
        {{"CheckDic", "-f", home.path().string() + "/absent.dic"}, "Cannot open dictionary"},
        {{"CheckDic", "-f", "-a", "", dic}, "Empty alphabet argument\n"},
        {{"CheckDic", "-f", "-z", dic}, "Invalid option -z\n"},
        {{"CheckDic", "-f", "--bogus", dic}, "Invalid option --bogus\n"},
    };
    for (const auto& [words, message] : cases) {
        EXPECT_EQ(run_tools(words), 1) << message;
        EXPECT_NE(without_cr(mem_file("*test-stderr")).find(message), std::string::npos) << message;
    }
    // Run with no arguments, the tool prints its usage and exits with 0, not 1.
    EXPECT_EQ(run_tools({"CheckDic"}), 0);
    EXPECT_NE(mem_file("*test-stdout").find("Usage: CheckDic [OPTIONS] <dela>"), std::string::npos);
}

}  // namespace
