// Tokenize, Dico and Locate handing each other the text's tokens, lexicon and match count in memory
// give the very files Locate and Concord write when every tool reads the files of the one before; a
// handoff that speaks for another folder changes nothing.
#include "ToolRun.h"

#include "engine/formats/TextHandoff.h"
#include "engine/memfiles/MemFile.h"
#include "locate/LocateTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;
using namespace enginetest;
using S = locate_test::GraphSpec::State;

// A number, a unit, "in", then a known word (or compound word) or an unknown one.
std::string unit_grammar() {
    const std::vector<std::string> tags = {
        "$n(",  "<NB>", "$n)", "<N+Unit>", "in", "<DIC>", "<!DIC>", "<E>/<q n=\"$n$\"/>", "<E>/<unknown/>",
        "<N:s>"};
    locate_test::GraphSpec g{"Units", {}};
    g.states = {S{false, {{0, 1}}}, S{false, {{1, 2}}}, S{false, {{2, 3}}},
                S{false, {{3, 4}}}, S{false, {{4, 5}}}, S{false, {{5, 6}, {6, 8}, {9, 6}}},
                S{false, {{7, 7}}}, S{true, {}},        S{false, {{8, 7}}}};
    return locate_test::fst2_text({g}, tags);
}

class TextHandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_mem_files();
        put_mem_file("*h/alph.txt", utf16le("#AZ\n#az\n"));
        put_mem_file("*h/norm.txt", utf16le(""));
        put_mem_file("*h/units.fst2", utf16le(unit_grammar()));
        put_mem_file("*h/units-.dic", "meters,meter.N+Unit:p\nfeet,foot.N+Unit:p\n");
        put_mem_file("*h/more.dic", "sea lion,.N:s\nmiles,mile.N+Unit:p\nfeet,foot.N+Body:p\n");
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*h/units-.dic"}), 0);
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*h/more.dic"}), 0);
    }
    void TearDown() override { clear_mem_files(); }

    // The query road's tools over "<folder>/q.txt", with `handoff` set while Tokenize, Dico and
    // Locate run, then Concord.
    static void analyse(const std::string& folder, const std::string& query, TextHandoff* handoff) {
        put_mem_file(folder + "/q.txt", utf16le("{S}" + query + "{S}"));
        ASSERT_EQ(run_tools({"Normalize", "-r", "*h/norm.txt", folder + "/q.txt"}), 0);
        {
            const TextHandoffScope scope(handoff);
            const std::string text = folder + "/q.snt";
            ASSERT_EQ(run_tools({"Tokenize", "-a", "*h/alph.txt", "--no_statistics", text}), 0);
            ASSERT_EQ(run_tools({"Dico", "-t", text, "-a", "*h/alph.txt", "--lexical_only", "*h/more.bin",
                                 "*h/units-.bin"}),
                      0);
            ASSERT_EQ(run_tools({"Locate", "-t", text, "-a", "*h/alph.txt", "--longest_matches", "--replace",
                                 "--negation_operator=tilde", "-n", "200", "*h/units.fst2"}),
                      0)
                << mem_file("*test-stderr");
        }
        ASSERT_EQ(run_tools({"Concord", "--uima", folder + "/q_snt/concord.ind"}), 0);
    }
};

TEST_F(TextHandoffTest, HandedOverTheToolsFindWhatTheFilesHold) {
    const struct {
        const char* query;
        const char* concord;  // Concord's line, to show the case reaches the part it is about
    } cases[] = {
        {"3 meters in feet", "0 16\t<q n=\"3\"/>\n"},       // simple words of both dictionaries
        {"3 feet in blorps", "0 16\t<unknown/>\n"},         // an unknown word, in err
        {"12 miles in sea lion", "0 20\t<q n=\"12\"/>\n"},  // a compound word, in dlc
        {"nothing to see", ""},                             // no match
    };
    TextHandoff elsewhere, handoff;
    elsewhere.reset("*other/q_snt/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        handoff.reset("*b/q_snt/");
        analyse("*a", c.query, &elsewhere);
        analyse("*b", c.query, &handoff);
        EXPECT_TRUE(handoff.has_tokens);
        EXPECT_TRUE(handoff.has_lexicon);
        EXPECT_FALSE(elsewhere.has_tokens);
        EXPECT_EQ(elsewhere.statistics, TextHandoff::Statistics::None);
        ASSERT_EQ(handoff.statistics, TextHandoff::Statistics::Counted);
        const std::string statistics = locate_test::read_mem_text("*a/q_snt/concord.n");
        EXPECT_EQ(statistics.substr(0, statistics.find(' ')), std::to_string(handoff.matches));
        for (const char* name : {"concord.ind", "concord.txt", "tokens.txt", "text.cod"})
            EXPECT_EQ(mem_file(std::string("*b/q_snt/") + name), mem_file(std::string("*a/q_snt/") + name))
                << name;
        if (c.concord[0] != 0) EXPECT_EQ(locate_test::read_mem_text("*b/q_snt/concord.txt"), c.concord);
        // Dico and Locate wrote the files only when no handoff stood for them.
        for (const char* name : {"dlf", "dlc", "err", "concord.n"}) {
            EXPECT_NE(mem_file(std::string("*a/q_snt/") + name), "<missing>") << name;
            EXPECT_EQ(mem_file(std::string("*b/q_snt/") + name), "<missing>") << name;
        }
        clear_mem_files();
        SetUp();
    }
}

}  // namespace
