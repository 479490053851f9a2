// Whole Locate runs: the match cache never changes what is written, a cancel in the middle of a run
// keeps what was found, concord.n, and the fatal conditions a query can reach.
#include <gtest/gtest.h>

#include <sstream>

#include "LocateTestUtil.h"
#include "ToolRun.h"
#include "engine/core/Error.h"
#include "engine/locate/Locate.h"
#include "engine/runtime/Cancel.h"

using namespace locate_test;

namespace {

using St = GraphSpec::State;

const char* const kRunDlf =
    "the,.DET\na,.DET\ncat,.N:s\ncats,cat.N:p\ndog,.N:s\nsat,sit.V:K\nsees,see.V:P3s\n"
    "on,.PREP\nice,.N:s\ncream,.N:s\nmat,.N:s\n";
const char* const kRunDlc = "ice cream,.N:s\n";

// A deterministic text of a few thousand tokens over a small vocabulary, with digits and punctuation.
std::string generated_text(int words, unsigned seed) {
    static const char* const vocabulary[] = {"the",  "a",  "cat", "cats",  "dog",  "sat",
                                             "sees", "on", "ice", "cream", "mat",  "The",
                                             "3",    "45", ",",   ".",     "zorg", "ice cream"};
    std::ostringstream out;
    out << "{S}";
    unsigned x = seed;
    for (int i = 0; i < words; i++) {
        x = x * 1103515245u + 12345u;
        const char* w = vocabulary[(x >> 16) % (sizeof vocabulary / sizeof vocabulary[0])];
        out << w << ((x >> 8) % 7 == 0 ? "" : " ");
        if ((x >> 4) % 41 == 0) out << "{S}";
    }
    out << "{S}";
    return out.str();
}

struct GrammarCase {
    const char* name;
    std::vector<GraphSpec> graphs;
    std::vector<std::string> tags;
};

std::vector<GrammarCase> cache_grammars() {
    return {
        {"noun phrases with a loop",
         {{"main", {St{false, {{0, 1}, {1, 1}}}, St{true, {{1, 1}, {2, 2}}}, St{true, {}}}}},
         {"<DET>/D", "<N>/N", "<V>/V"}},
        {"left context", chain(3), {"<DET>", "$*", "<N>/n"}},
        {"left context or not",
         {{"main", {St{false, {{0, 1}}}, St{true, {{1, 2}}}, St{false, {{2, 3}}}, St{true, {}}}}},
         {"<DET>/d", "$*", "<N>/n"}},
        {"no space after", chain(2), {"<N>", "#"}},
        {"right context", chain(4), {"<N>", "$[", "<V>", "$]"}},
        {"negative right context", chain(4), {"<N>", "$![", "<DET>", "$]"}},
        {"graph call and variables",
         {{"main", {St{false, {{-2, 1}}}, St{false, {{2, 2}}}, St{true, {}}}},
          {"np", {St{false, {{0, 1}}}, St{false, {{1, 2}}}, St{false, {{3, 3}}}, St{true, {}}}}},
         {"$a(", "<DET>", "<V>/[$a$]", "$a)"}},
        {"numbers then words", {{"main", {St{false, {{0, 1}}}, St{true, {{1, 1}}}}}}, {"<NB>", "<MOT>"}},
        {"compound words", chain(2), {"<DIC>", "<V>"}},
        {"negated patterns", chain(3), {"<DET>", "<!cat>", "<!N>"}},
    };
}

class LocateCacheTest : public ::testing::TestWithParam<std::string> {};

// Every grammar, in every policy and output mode, gives the same concord.ind with and without the cache.
TEST_P(LocateCacheTest, CacheNeverChangesTheMatches) {
    MemCorpus corpus("cache/", generated_text(3000, 7) + "the cat", kRunDlf, kRunDlc);
    for (const auto& g : cache_grammars()) {
        corpus.set_grammar(g.graphs, g.tags);
        std::vector<std::string> options = {GetParam(), "-R"};
        ASSERT_EQ(corpus.locate(options), 0) << g.name;
        std::string with_cache = corpus.concord_ind();
        std::string stats = corpus.concord_n();
        options.push_back("-e");
        ASSERT_EQ(corpus.locate(options), 0) << g.name;
        EXPECT_EQ(corpus.concord_ind(), with_cache) << g.name << " " << GetParam();
        EXPECT_EQ(corpus.concord_n(), stats) << g.name;
        EXPECT_GT(with_cache.size(), 3u) << g.name;  // the grammar matched something
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, LocateCacheTest, ::testing::Values("-L", "-S", "-A"));

TEST(LocateStatsTest, ConcordNCountsMatchesOutputsAndCoverage) {
    MemCorpus corpus("stats/", "{S}the cat sat{S}", kRunDlf, kRunDlc);
    corpus.set_grammar(chain(1), {"<N>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_n(), "1 match\n1 recognized units\n(14.285% of the text is covered)\n");
    // concord.ind ends its lines with a single line feed, concord.n with CR LF like other text files.
    const void* raw = nullptr;
    size_t size = 0;
    ASSERT_TRUE(engine::get_mem_file_buffer((corpus.dir() + "concord.ind").c_str(), &raw, &size));
    EXPECT_EQ(std::string(static_cast<const char*>(raw), size), std::string("\xFF\xFE#\0I\0\n\0"
                                                                            "3\0.\0"
                                                                            "0\0.\0"
                                                                            "0\0 \0"
                                                                            "3\0.\0"
                                                                            "2\0.\0"
                                                                            "0\0\n\0",
                                                                            32));
    corpus.set_grammar(chain(1), {"<PREP>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
    EXPECT_EQ(corpus.concord_n(), "0 match\n0 recognized units\n(0.000% of the text is covered)\n");
    // Two outputs on one span count as one match and two outputs.
    corpus.set_grammar({{"main", {St{false, {{0, 1}, {1, 1}}}, St{true, {}}}}}, {"<N>/x", "<MOT>/y"});
    ASSERT_EQ(corpus.locate({"-A", "-R"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n1.0.0 1.2.0 y\n3.0.0 3.2.0 y\n3.0.0 3.2.0 x\n5.0.0 5.2.0 y\n");
    EXPECT_EQ(corpus.concord_n(),
              "3 matches\n(4 outputs)\n3 recognized units\n(42.857% of the text is covered)\n");
    // A text covered whole: three digits before the point.
    MemCorpus whole("stats-whole/", "cat", kRunDlf, kRunDlc);
    whole.set_grammar(chain(1), {"<N>"});
    ASSERT_EQ(whole.locate({"-L"}), 0);
    EXPECT_EQ(whole.concord_n(), "1 match\n1 recognized units\n(100.000% of the text is covered)\n");
}

TEST(LocateStatsTest, EmptyTextHasNoCoverageLine) {
    MemCorpus corpus("stats-empty/", "", kRunDlf, kRunDlc);
    corpus.set_grammar(chain(1), {"<E>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
    EXPECT_EQ(corpus.concord_n(), "0 match\n0 recognized units\n");
}

// Conditions that end a run: they fail the tool, never the process.
TEST(LocateFatalTest, QueryReachableLimitsFailTheRun) {
    MemCorpus corpus("fatal/", "{S}the cat{S}", kRunDlf, kRunDlc);
    // An output variable reference left open, with the exit policy.
    corpus.set_grammar(chain(1), {"<N>/$a"});
    EXPECT_EQ(corpus.locate({"-R", "-X"}), 1);
    // The same is ignored by default: the text goes on as output.
    EXPECT_EQ(corpus.locate({"-R"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n3.0.0 3.2.0 \n");
    // An output that overflows the output stack.
    std::string big(6000, 'x');
    corpus.set_grammar(chain(2), {"<DET>/" + big, "<N>/" + big});
    EXPECT_EQ(corpus.locate({"-R"}), 1);
    // A grammar that recurses without consuming text stops at the depth limit, without failing.
    corpus.set_grammar({{"main", {St{false, {{-1, 1}, {0, 1}}}, St{true, {}}}}}, {"<N>"});
    EXPECT_EQ(corpus.locate({"-L"}), 0);
}

// Codes that only the text's tag tokens or a morphological dictionary's .inf use are still codes for
// a grammar's patterns, and a dictionary that Dico compiled into the snt folder is read with the ones
// given by "-m" (every one of them).
TEST(LocateCodesTest, CodesFromTagTokensAndMorphologicalDictionaries) {
    MemCorpus corpus("codes/", "{S}{grams,gram.MASS} of sugar{S}");
    corpus.set_grammar(chain(1), {"<MASS>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n1.0.0 1.16.0\n");

    const std::string dir = corpus.dir();
    put_mem(dir + "morpho.dic", bytes_utf16(u"sugar,.FOOD\n"));
    put_mem("*codes/x.dic", bytes_utf16(u"of,.PREP\n"));
    put_mem("*codes/y.dic", bytes_utf16(u"zzz,.N\n"));
    for (const std::string& d :
         {dir + "morpho.dic", std::string("*codes/x.dic"), std::string("*codes/y.dic")}) {
        ASSERT_EQ(enginetest::run_tools({"Compress", d}), 0);
    }
    corpus.set_grammar(chain(3), {"$<", "<FOOD>", "$>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n5.0.0 5.4.0\n");
    corpus.set_grammar(chain(3), {"$<", "<DIC>", "$>"});
    ASSERT_EQ(corpus.locate({"-L", "-m", "*codes/x.bin", "-m", "*codes/y.bin"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n3.0.0 3.1.0\n5.0.0 5.4.0\n");
    for (const std::string& base : {dir + "morpho", std::string("*codes/x"), std::string("*codes/y")}) {
        for (const char* ext : {".dic", ".bin", ".inf"}) engine::delete_mem_file((base + ext).c_str());
    }
}

// Of a lemma's forms, a pattern keeps those whose entries also have its inflected form or its codes,
// compound words included.
TEST(LocatePatternTest, LemmaFormsKeptByTheRestOfThePattern) {
    MemCorpus corpus("lemma/", "{S}the cats sat on the cat and ice cream{S}", kRunDlf, kRunDlc);
    const std::pair<const char*, const char*> cases[] = {
        {"<cat>", "#I\n3.0.0 3.3.0\n11.0.0 11.2.0\n"}, {"<cats,cat.>", "#I\n3.0.0 3.3.0\n"},
        {"<cats,cat>", "#I\n3.0.0 3.3.0\n"},           {"<cat.N:p>", "#I\n3.0.0 3.3.0\n"},
        {"<ice cream.N>", "#I\n15.0.0 17.4.0\n"},      {"<ice cream.V>", "#I\n"},
    };
    for (const auto& [tag, expected] : cases) {
        corpus.set_grammar(chain(1), {tag});
        ASSERT_EQ(corpus.locate({"-L"}), 0) << tag;
        EXPECT_EQ(corpus.concord_ind(), expected) << tag;
    }
}

// A thread's runs share their containers: a run that follows another on a longer text with other
// dictionary words sees only its own tokens, forms and codes.
TEST(LocatePatternTest, ARunSeesNothingOfTheRunBefore) {
    MemCorpus known("reuse-known/", "{S}the cats sat on the ice cream mat{S}", kRunDlf, kRunDlc);
    MemCorpus unknown("reuse-unknown/", "{S}the cats{S}", "the,.DET\n");
    const struct {
        MemCorpus* corpus;
        const char* tag;
        const char* expected;
    } cases[] = {
        {&known, "<cat>", "#I\n3.0.0 3.3.0\n"},
        {&unknown, "<cat>", "#I\n"},
        {&known, "<N:p>", "#I\n3.0.0 3.3.0\n"},
        {&unknown, "<N>", "#I\n"},
        {&unknown, "<DET>", "#I\n1.0.0 1.2.0\n"},
        {&known, "<sit>", "#I\n5.0.0 5.2.0\n"},
        {&unknown, "<sit>", "#I\n"},
    };
    for (const auto& c : cases) {
        c.corpus->set_grammar(chain(1), {c.tag});
        ASSERT_EQ(c.corpus->locate({"-L"}), 0) << c.tag;
        EXPECT_EQ(c.corpus->concord_ind(), c.expected) << c.corpus->dir() << " " << c.tag;
    }
}

// "<!DIC>" takes the words the dictionary lookup listed as unknown, never one a dictionary line names.
TEST(LocatePatternTest, UnknownWordsFromTheErrList) {
    MemCorpus corpus("err/", "{S}the zorg cat 45{S}", kRunDlf, kRunDlc);
    put_mem(corpus.dir() + "err", bytes_utf16(u"zorg\ncat\n"));
    corpus.set_grammar(chain(1), {"<!DIC>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n3.0.0 3.3.0\n");
    engine::delete_mem_file((corpus.dir() + "err").c_str());
}

int polls_before_cancel = 0;
int cancel_after_polls(void*) {
    return --polls_before_cancel < 0 ? 1 : 0;
}
int64_t frozen_clock() {
    return 1'000'000;
}

// A cancel in the middle of a run stops exploring, keeps the matches found and still succeeds.
TEST(LocateCancelTest, CancelKeepsPartialResults) {
    MemCorpus corpus("cancel/", generated_text(4000, 3), kRunDlf, kRunDlc);
    corpus.set_grammar(chain(3), {"<TOKEN>", "<TOKEN>", "<TOKEN>"});
    ASSERT_EQ(corpus.locate({"-A", "-e"}), 0);
    std::string full = corpus.concord_ind();

    engine::set_timeout_clock(frozen_clock);
    engine::install_timeout_canceller();
    polls_before_cancel = 10;
    engine::start_timeout_counter_callback(1'000'000, cancel_after_polls, nullptr);
    int status = corpus.locate({"-A", "-e"});
    engine::stop_timeout_counter();
    engine::remove_timeout_canceller();
    engine::set_timeout_clock(nullptr);

    EXPECT_EQ(status, 0);
    std::string partial = corpus.concord_ind();
    EXPECT_GT(partial.size(), 3u);
    EXPECT_LT(partial.size(), full.size());
    EXPECT_EQ(full.compare(0, partial.size(), partial), 0);  // what was written is a prefix of the full run
    EXPECT_NE(corpus.concord_n().substr(0, 1), "0");
}

}  // namespace

namespace {

// The in-process launcher that Dico uses gives the same matches as the tool's own command line.
TEST(LocateLauncherTest, RunLocateBuildsTheToolCall) {
    MemCorpus corpus("launcher/", "{S}the cat sat{S}", kRunDlf, kRunDlc);
    corpus.set_grammar(chain(2), {"<N>/n", "<V>/v"});
    ASSERT_EQ(engine::run_Locate(0, 1, 7, corpus.text_path().c_str(), corpus.grammar_path().c_str(), "", 2, 0,
                                 "", false, false, nullptr, "tilde"),
              0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n3.0.0 5.2.0 nv\n");
    // An alphabet kept in a "Thai" folder makes the launcher pass "--thai", which the tool accepts.
    put_mem("*launcher/Thai/Alphabet.txt",
            bytes_utf16(u"Aa\nBb\nCc\nDd\nEe\nGg\nHh\nIi\nMm\nNn\nOo\nRr\nSs\nTt\n"));
    EXPECT_EQ(engine::run_Locate(0, 1, 7, corpus.text_path().c_str(), corpus.grammar_path().c_str(),
                                 "*launcher/Thai/Alphabet.txt", 2, 0, "", false, false, nullptr, "tilde"),
              0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n3.0.0 5.2.0 nv\n");
    engine::delete_mem_file("*launcher/Thai/Alphabet.txt");
    // A bad option is fatal; the dispatcher around the calling tool turns it into a failed run.
    EXPECT_THROW(engine::run_Locate(0, 1, 7, corpus.text_path().c_str(), corpus.grammar_path().c_str(), "", 2,
                                    0, "", false, false, nullptr, "sideways"),
                 engine::FatalError);
}

}  // namespace

#include "engine/arabic/ArabicRules.h"

namespace {

TEST(LocateArabicRulesTest, OnlyYesTurnsARuleOn) {
    put_mem("*arabic/rules.txt",
            bytes_utf16(u"fatha omission=YES\ndamma omission=NO\nsolar assimilation=YES\n"));
    uint32_t rules = 99;
    EXPECT_EQ(engine::load_arabic_typo_rules("*arabic/rules.txt", &rules), 1);
    EXPECT_EQ(rules, 1u | (1u << 1) | (1u << 19));
    EXPECT_EQ(engine::load_arabic_typo_rules("*arabic/missing.txt", &rules), 0);
    EXPECT_EQ(rules, 0u);
    EXPECT_TRUE(engine::is_solar_letter(0x0644));
    EXPECT_FALSE(engine::is_solar_letter(0x0628));
    EXPECT_TRUE(engine::is_lunar_letter(0x0628));
    engine::delete_mem_file("*arabic/rules.txt");
}

}  // namespace
