// Dico with local grammars on memory files: the grammar's dictionary lines reach dlf and dlc under
// the priorities, its tag sequences reach tags.ind and leave tags_err, and a copying grammar leaves a
// compiled morpho.dic beside the text.
#include "ToolRun.h"

#include "engine/memfiles/MemFile.h"
#include "support/AnalysisChain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;
using namespace enginetest;

const char* const ALPHABET =
    "\xEF\xBB\xBF"
    "Aa\nBb\nCc\nDd\nEe\nFf\nGg\nHh\nIi\nLl\nMm\nNn\nOo\nPp\nRr\nSs\nTt\nUu\n";
// Paths "Meters", "sea lions" (dictionary lines) and "the big cat" (the tag sequence "/NP").
const char* const GRAMMAR = "engine/dico/phrases.fst2";

class DicoGrammarTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*alph.txt", ALPHABET);
        std::string grammar = utf16le(disk_file(testsupport::fixturesDir() / GRAMMAR));
        for (const char* name : {"*g/g-rb.fst2", "*g/g-r.fst2", "*g/g-rb+.fst2", "*g/grb.fst2"})
            put_mem_file(name, grammar);
    }
    void TearDown() override { clear_mem_files(); }

    static int pipeline(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& text = "{S}Meters of sea lions and the big cat{S}") {
        put_mem_file(folder + "/q.txt", text);
        return run_tools(testsupport::analysisChain(folder, "*alph.txt", arguments));
    }
};

TEST_F(DicoGrammarTest, GrammarLinesTagSequencesAndMorphoDic) {
    ASSERT_EQ(pipeline("*q", {"*g/g-rb.fst2"}), 0) << mem_file("*test-stderr");
    EXPECT_EQ(mem_file("*q/q_snt/dlf"), "Meters,meter.N:p\r\n");
    EXPECT_EQ(mem_file("*q/q_snt/dlc"), "sea lions,sea lion.N:p\r\n");
    // "the big cat" at positions 11 to 15, "cat" ending on its character 2.
    EXPECT_EQ(mem_file("*q/q_snt/tags.ind"), "#T\r\n11.0.0 15.2.0 NP\r\n");
    EXPECT_EQ(mem_file("*q/q_snt/err"), "of\r\nand\r\nthe\r\nbig\r\ncat\r\n");
    EXPECT_EQ(mem_file("*q/q_snt/tags_err"), "of\r\nand\r\n");
    // The copied lines, sorted, compiled into a dictionary local to the text.
    EXPECT_EQ(mem_file("*q/q_snt/morpho.dic"), "Meters,meter.N:p\r\nsea lions,sea lion.N:p\r\n");
    EXPECT_NE(mem_file("*q/q_snt/morpho.bin"), "<missing>");
    EXPECT_NE(mem_file("*q/q_snt/morpho.inf"), "<missing>");
}

TEST_F(DicoGrammarTest, PrioritiesAndNoCopyWithoutTheLetter) {
    put_mem_file("*d/a-.dic", "Meters,metre.N:p\n");
    ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*d/a-.dic"}), 0);
    // The dictionary of priority 1 takes "Meters"; the grammar of priority 3 adds only the rest.
    ASSERT_EQ(pipeline("*p", {"*g/g-rb+.fst2", "*d/a-.bin"}), 0) << mem_file("*test-stderr");
    EXPECT_EQ(mem_file("*p/q_snt/dlf"), "Meters,metre.N:p\r\n");
    EXPECT_EQ(mem_file("*p/q_snt/dlc"), "sea lions,sea lion.N:p\r\n");
    EXPECT_EQ(mem_file("*p/q_snt/morpho.dic"), "sea lions,sea lion.N:p\r\n");

    // Without "b" or "z" no morpho files are left, even from an earlier run on the same text.
    ASSERT_EQ(pipeline("*p", {"*g/g-r.fst2"}), 0);
    EXPECT_EQ(mem_file("*p/q_snt/dlf"), "Meters,meter.N:p\r\n");
    for (const char* name : {"morpho.dic", "morpho.bin", "morpho.inf"})
        EXPECT_EQ(mem_file(std::string("*p/q_snt/") + name), "<missing>") << name;

    // Without the dash the letters belong to the name: no copy.
    ASSERT_EQ(pipeline("*n", {"*g/grb.fst2"}), 0);
    EXPECT_EQ(mem_file("*n/q_snt/morpho.dic"), "<missing>");

    // A copying grammar that finds nothing still leaves an (empty) compiled dictionary.
    ASSERT_EQ(pipeline("*e", {"*g/g-rb.fst2"}, "{S}big sea{S}"), 0) << mem_file("*test-stderr");
    EXPECT_EQ(mem_file("*e/q_snt/morpho.dic"), "");
    EXPECT_NE(mem_file("*e/q_snt/morpho.bin"), "<missing>");
}

// Tag sequences that overlap or share a start are all kept, in order of start, then end, then output.
// A grammar that cannot be loaded fails the run, which still writes every file.
TEST_F(DicoGrammarTest, OverlappingTagSequencesAndMissingGrammar) {
    put_mem_file("*g/ov-ra.fst2",
                 utf16le(disk_file(testsupport::fixturesDir() / "engine/dico/overlaps.fst2")));
    ASSERT_EQ(pipeline("*o", {"*g/ov-ra.fst2", "*g/g-r.fst2"}), 0) << mem_file("*test-stderr");
    // "the big" (/A), "big cat" (/B) and "the big cat" (/NP) at positions 11, 13 and 15.
    EXPECT_EQ(mem_file("*o/q_snt/tags.ind"),
              "#T\r\n11.0.0 13.2.0 A\r\n11.0.0 15.2.0 NP\r\n13.0.0 15.2.0 B\r\n");
    EXPECT_EQ(mem_file("*o/q_snt/tags_err"), "of\r\nand\r\n");

    EXPECT_EQ(pipeline("*x", {"*g/none.fst2", "*g/g-r.fst2"}), 1);
    EXPECT_NE(mem_file("*test-stderr").find("Cannot load grammar *g/none.fst2"), std::string::npos);
    EXPECT_EQ(mem_file("*x/q_snt/dlf"), "Meters,meter.N:p\r\n");
    EXPECT_EQ(mem_file("*x/q_snt/stat_dic.n"), "1\r\n0\r\n5\r\n");
}

// The letters after the last "-" of the name, read from the end: the match policy ("a", "l", "s"),
// then the copy to morpho.dic ("b", or "z" that also compiles it), then the outputs ("m", "r"); a
// name whose letters are out of that order, or without the dash, keeps every default (no copy, merged
// outputs). This grammar's paths do not overlap, so the policy letters only have to be accepted.
TEST_F(DicoGrammarTest, ModeLettersOfTheGrammarName) {
    struct Case {
        const char* name;
        bool copies;
        bool replaces;  // with merged outputs the grammar's lines are not dictionary lines: dlc stays empty
    };
    const Case cases[] = {
        {"g-b", true, false},    {"g-z", true, false},   {"g-rb", true, true},   {"g-mzs", true, false},
        {"g-rba+", true, true},  {"g-bl-", true, false}, {"g-RZA", true, true},  {"g-r", false, true},
        {"g-a", false, false},   {"g-ms", false, false}, {"g-", false, false},   {"grb", false, false},
        {"g-bar", false, false}, {"g-br", false, false}, {"g-bb", false, false},
    };
    const std::string grammar = mem_file("*g/g-rb.fst2");
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "*m" + std::to_string(n++);
        const std::string name = "*g/" + std::string(c.name) + ".fst2";
        put_mem_file(name, grammar);
        ASSERT_EQ(pipeline(folder, {name}), 0) << c.name << mem_file("*test-stderr");
        EXPECT_EQ(mem_file(folder + "/q_snt/morpho.dic") != "<missing>", c.copies) << c.name;
        EXPECT_EQ(mem_file(folder + "/q_snt/dlc"), c.replaces ? "sea lions,sea lion.N:p\r\n" : "") << c.name;
    }
}

}  // namespace
