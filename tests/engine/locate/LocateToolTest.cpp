// The Locate tool as a person meets it: its usage, its option errors, its progress and step-limit
// messages, the preparation messages of a run, and the graph that a context error names.
#include <gtest/gtest.h>

#include "LocateTestUtil.h"
#include "ToolRun.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Cancel.h"

using namespace locate_test;
using enginetest::mem_file;
using enginetest::run_tools;

namespace {

using St = GraphSpec::State;

const char* const kDlf = "the,.DET\ncat,.N:s\nsat,sit.V:K\n";

// A tool run with fresh message files.
int run(const std::vector<std::string>& words) {
    engine::delete_mem_file("*test-stdout");
    engine::delete_mem_file("*test-stderr");
    return run_tools(words);
}

// Locate over the corpus with the options between the text and the grammar; the messages are kept.
int locate(const MemCorpus& corpus, const std::vector<std::string>& options) {
    std::vector<std::string> words = {"Locate", "-t", corpus.text_path()};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(corpus.grammar_path());
    return run(words);
}
// The tool's messages with their line ends as "\n" (a lone "\r", as the progress line ends, stays).
std::string lines(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}
std::string out() {
    return lines(mem_file("*test-stdout"));
}
std::string err() {
    return lines(mem_file("*test-stderr"));
}

TEST(LocateToolTest, UsageWithoutArgumentsAndWithHelp) {
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"Locate"}, {"Locate", "-h"}, {"Locate", "--help"}}) {
        EXPECT_EQ(run(words), 0);
        EXPECT_NE(out().find("Usage: Locate [OPTIONS] <fst2>"), std::string::npos) << words.back();
    }
}

TEST(LocateToolTest, OptionErrorsFailTheRunWithTheirMessage) {
    MemCorpus corpus("tool-options/", "{S}the cat{S}", kDlf);
    corpus.set_grammar(chain(1), {"<N>"});
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"-n", "0"}, "Invalid search limit argument: 0\n"},
        {{"-n", "2x"}, "Invalid search limit argument: 2x\n"},
        {{"-o", "-2"}, "Invalid stop count argument: -2\n"},
        {{"-o", "5,"}, "Invalid stop count argument: 5,\n"},
        {{"-o", "5,-3"}, "Invalid stop count argument: 5,-3\n"},
        {{"-g", "sideways"}, "You must specify a valid argument for negation operator\n"},
        {{"--text="}, "You must specify a non empty text file name\n"},
        {{"--sntdir="}, "You must specify a non empty snt dir name\n"},
        {{"-Q"}, "Invalid option -Q\n"},
        {{"--frobnicate"}, "Invalid option --frobnicate\n"},
        {{"extra"}, "Invalid arguments: rerun with --help\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locate(corpus, c.options), 1) << c.message;
        EXPECT_EQ(err(), c.message);
    }
    EXPECT_EQ(run({"Locate", "-L", corpus.grammar_path()}), 1);
    EXPECT_EQ(err(), "You must specify a .snt text file\n");
}

// A run tells what it prepares, in order; the compound words are made searchable after the pattern
// tags have added theirs.
TEST(LocateToolTest, RunMessagesInOrder) {
    MemCorpus corpus("tool-messages/", "{S}the cat{S}", kDlf);
    corpus.set_grammar(chain(1), {"<N>"});
    ASSERT_EQ(locate(corpus, {}), 0);
    const std::string text = out();
    size_t at = 0;
    for (const char* line :
         {"Loading fst2...\n", "Loading token list...\n", "Computing fst2 tags...\n", "Loading dlf...\n",
          "Loading dlc...\n", "Optimizing fst2 pattern tags...\n", "Optimizing compound word dictionary...\n",
          "Optimizing fst2...\n", "Working...\n", "100% done      \n\n", "1 match\n", "Done.\n"}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
        at = found + 1;
    }
}

int64_t ticks = 0;
int64_t quick_clock() {
    return ticks += 400'000;  // each look at the clock is 0.4 s later
}

// The progress line comes every thousandth origin, when more than a second has passed since the last.
TEST(LocateToolTest, ProgressLineOnAVirtualClock) {
    std::string text = "{S}";
    for (int i = 0; i < 1500; i++) text += "cat ";
    MemCorpus corpus("tool-progress/", text, kDlf);
    corpus.set_grammar(chain(1), {"<N>"});
    ticks = 0;
    engine::set_timeout_clock(quick_clock);
    const int status = locate(corpus, {});
    engine::set_timeout_clock(nullptr);
    ASSERT_EQ(status, 0);
    // 3,001 tokens; origins 0, 1000, 2000 and 3000 are looked at 0.4, 0.8, 1.2 and 1.6 s after the
    // start: only origin 2000 has a line, and the next look is too soon after it.
    const std::string o = out();
    const size_t line = o.find("% done        \r");
    ASSERT_NE(line, std::string::npos) << o;
    EXPECT_EQ(o.substr(line - 2, 2), "67");
    EXPECT_EQ(o.find("% done        \r", line + 1), std::string::npos);
}

// Step limits per origin: "-o N" stops an origin after N steps (and says so only when it did);
// "-o N,M" warns from N steps and stops at M, -1 standing for the number of tokens.
TEST(LocateToolTest, StepLimitsStopAndWarn) {
    // Tokens: {S}0 the1 cat3 sat5 {S}6; a run of words from each origin.
    MemCorpus corpus("tool-steps/", "{S}the cat sat{S}", kDlf);
    corpus.set_grammar({{"main", {St{false, {{0, 1}}}, St{true, {{0, 1}}}}}}, {"<MOT>"});
    ASSERT_EQ(locate(corpus, {"-e"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n1.0.0 5.2.0\n");

    ASSERT_EQ(locate(corpus, {"-e", "-o", "3"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n1.0.0 3.2.0\n3.0.0 5.2.0\n");
    const std::string stopped = out();
    EXPECT_NE(stopped.find("stop computing token 1 after 3 step computing.\n"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("stop computing token 3"), std::string::npos)
        << stopped;  // three steps were enough
    EXPECT_EQ(stopped.find("warning"), std::string::npos);

    ASSERT_EQ(locate(corpus, {"-e", "--stop_token_count=3,-1"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n1.0.0 5.2.0\n");
    const std::string warned = out();
    EXPECT_NE(warned.find("warning : computing token 1 take 4 step computing.\n"), std::string::npos)
        << warned;
    EXPECT_NE(warned.find("warning : computing token 3 take 3 step computing.\n"), std::string::npos);
    EXPECT_EQ(warned.find("warning : computing token 5"), std::string::npos);
    EXPECT_EQ(warned.find("stop computing"), std::string::npos);
}

// A negated NB behaves like NB and says once per tag that its mark is ignored; "#" marked as
// respecting case is the literal token "#", not the no-space test.
TEST(LocateToolTest, NegatedNumberAndLiteralHash) {
    MemCorpus corpus("tool-tags/", "{S}page # 12 and 3{S}", kDlf);
    corpus.set_grammar(chain(1), {"<!NB>"});
    ASSERT_EQ(locate(corpus, {}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n5.0.0 6.0.0\n10.0.0 10.0.0\n");
    EXPECT_EQ(err(), "Negative mark will be ignored in <!NB>\n");

    corpus.set_grammar(chain(2), {"<!NB>", "<!NB>"});
    ASSERT_EQ(locate(corpus, {}), 0);
    EXPECT_EQ(err(), "Negative mark will be ignored in <!NB>\nNegative mark will be ignored in <!NB>\n");

    corpus.set_grammar(chain(1), {"@#"});
    ASSERT_EQ(locate(corpus, {}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n3.0.0 3.0.0\n");
}

// Outputs: "$$" writes one dollar sign; with "-p" a variable's text has its commas and dots
// protected, while literal output is never touched.
TEST(LocateToolTest, DollarSignsAndProtectedVariables) {
    MemCorpus corpus("tool-outputs/", "{S}3,14 now.{S}", kDlf);
    corpus.set_grammar(chain(6), {"$a(", "<NB>", ",", "<NB>", "$a)", "<E>/=$a$;$$x.y"});
    ASSERT_EQ(locate(corpus, {"-R"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n1.0.0 4.0.0 =3,14;$x.y\n");
    ASSERT_EQ(locate(corpus, {"-R", "-p"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n1.0.0 4.0.0 =3\\,14;$x.y\n");
}

// Context errors name the graph that holds them.
TEST(LocateToolTest, ContextErrorsNameTheGraph) {
    MemCorpus corpus("tool-contexts/", "{S}the cat{S}", kDlf);
    // In "noun", a context whose exploration reaches a final state before its closing mark.
    corpus.set_grammar(
        {{"main", {St{false, {{-2, 1}}}, St{true, {}}}},
         {"noun",
          {St{false, {{0, 1}}}, St{false, {{1, 2}}}, St{true, {{2, 3}}}, St{false, {{3, 4}}}, St{true, {}}}}},
        {"<DET>", "$[", "<N>", "$]"});
    EXPECT_EQ(locate(corpus, {}), 1);
    EXPECT_NE(err().find("ERROR: unclosed context in graph \"noun\"\n"), std::string::npos) << err();
    // A closing mark without an opening one, in "tail": reported, and the run goes on.
    corpus.set_grammar({{"main", {St{false, {{0, 1}}}, St{false, {{-2, 2}}}, St{true, {}}}},
                        {"tail", {St{false, {{1, 1}}}, St{true, {}}}}},
                       {"<DET>", "$]"});
    EXPECT_EQ(locate(corpus, {}), 0);
    EXPECT_NE(err().find("ERROR: unexpected closing context mark in graph \"tail\"\n"), std::string::npos)
        << err();
}

}  // namespace
