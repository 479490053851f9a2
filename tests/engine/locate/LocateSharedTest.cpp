// Runs of a registered grammar share its prepared form: the tag classification one run made is taken
// by later runs whose texts agree on what it read, and the optimized states with it. Texts that differ
// in those facts (a space token, a single-word pattern that is a code for one dictionary and a lemma
// for another, a compound form of a lemma, a morphological filter) must each still get exactly what a
// run preparing everything itself gets, in whatever order they come.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LocateTestUtil.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/runtime/Prepared.h"

using namespace locate_test;

namespace {

struct Text {
    const char* text;
    const char* dlf;
    const char* dlc;
};

// Turns the prepared resources back on when a test that switches them ends.
struct PreparedResourcesBack {
    ~PreparedResourcesBack() { engine::set_prepared_resources_enabled(true); }
};

struct SharedCase {
    const char* name;
    std::vector<std::string> tags;  // a chain of these, each tag also allowed to be skipped
    std::vector<Text> texts;
};

// Each tag of the chain may be taken or passed by <E>, so that every case matches something in most
// texts and every tag is read at some origin.
std::vector<GraphSpec> optional_chain(size_t n) {
    GraphSpec g{"main", {}};
    const int epsilon = static_cast<int>(n);
    for (size_t i = 0; i < n; i++) {
        const int next = static_cast<int>(i) + 1;
        g.states.push_back(GraphSpec::State{false, {{static_cast<int>(i), next}, {epsilon, next}}});
    }
    g.states.push_back(GraphSpec::State{true, {}});
    return {g};
}

std::vector<SharedCase> shared_cases() {
    const char* const nouns = "cat,.N:s\ncats,cat.N:p\nsat,sit.V:K\n";
    return {
        {"a space tag, with and without a space in the text",
         {"<NB>/n", " ", "cats/c", "<MOT>/w"},
         {{"3 cats sat", nouns, ""}, {"3cats sat", nouns, ""}, {"45 cats", nouns, ""}}},
        {"a single word pattern, a code in one dictionary and a lemma in another",
         {"<N>/x", "<MOT>"},
         {{"cat sat", nouns, ""}, {"foo sat", "foo,N.X\n", ""}, {"cats foo", nouns, ""}}},
        // Negated, it is still a code for one dictionary and a lemma for the other.
        {"a negated single word pattern, a code in one dictionary and a lemma in another",
         {"<!N>/x", "<MOT>"},
         {{"cat sat", nouns, ""}, {"foo sat", "foo,N.X\n", ""}, {"cats foo", nouns, ""}}},
        {"a lemma with a compound form",
         {"<cream>/l", "<MOT>"},
         {{"ice cream sat", "cream,.N:s\nsat,sit.V:K\n", "ice cream,cream.N:s\n"},
          {"cream sat", "cream,.N:s\n", ""},
          {"ice cream cream", "cream,.N:s\n", "ice cream,cream.N:s\n"}}},
        {"a morphological filter", {"<MOT><<^c>>/f", "<MOT>"}, {{"cat sat", nouns, ""}, {"dog cat", "", ""}}},
        // The first case's literal word again, under another tag number: what a run remembers of the
        // words a grammar's literals take is not another grammar's.
        {"a literal word another grammar had", {"<MOT>/w", "cats/c", "sat/s"}, {{"3 cats sat", nouns, ""}}},
        // Literal words of one length, one form under two tags, and words of digits alone (read by
        // their exact form): each tag takes its tokens in whatever case the text has them.
        {"literal words sharing a length or a form",
         {"45/n", "cats/c", "dogs/d", "cats/k", "45/m", "<MOT>"},
         {{"45 cats dogs", nouns, ""}, {"Cats DOGS 45 45", nouns, ""}, {"450 cat", nouns, ""}}},
        // Words of one length alike in their first and last letters, and a text word like them that
        // no tag has: each is told from the others by the whole of it.
        {"literal words alike but in their middle",
         {"abcdxwxyz/x", "abcdywxyz/y", "abcdxwxyz/z", "<MOT>"},
         {{"abcdxwxyz abcdywxyz", "", ""}, {"ABCDYWXYZ abcdzwxyz abcdxwxyz", "", ""}}},
    };
}

class LocateSharedTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LocateSharedTest, EveryTextGetsWhatItsOwnPreparationGives) {
    const PreparedResourcesBack restore;
    const std::string alphabet = "*shared/Alphabet.txt";
    put_mem(alphabet, bytes_utf16(u"#AZ\n#az\n"));
    for (const SharedCase& c : shared_cases()) {
        put_mem("*shared/g.fst2", bytes_utf16(widen(fst2_text(optional_chain(c.tags.size()), [&] {
                    auto tags = c.tags;
                    tags.push_back("<E>");
                    return tags;
                }()))));
        ASSERT_TRUE(engine::load_virtual_fst2("*shared/g.fst2", "**shared.fst2", 1)) << c.name;
        // Each text twice, in turns, so that every run after the first few takes a classification
        // another text made.
        for (int round = 0; round < 2; round++) {
            for (const Text& t : c.texts) {
                MemCorpus corpus("shared/", t.text, t.dlf, t.dlc);
                auto run = [&](bool prepared) {
                    engine::set_prepared_resources_enabled(prepared);
                    // With an alphabet, a grammar's literal words are resolved once per classification.
                    EXPECT_EQ(corpus.locate({"-a", alphabet, GetParam(), "-M"}, "**shared.fst2"), 0);
                    return corpus.concord_ind();
                };
                const std::string shared = run(true);
                const std::string own = run(false);
                EXPECT_EQ(shared, own) << c.name << ": " << t.text;
                EXPECT_NE(own.find('\n', own.find('\n') + 1), std::string::npos)
                    << c.name << ": " << t.text << " matches nothing";
            }
        }
        engine::unload_virtual_fst2("**shared.fst2", 1);
        engine::delete_mem_file("*shared/g.fst2");
    }
    engine::delete_mem_file(alphabet.c_str());
}

INSTANTIATE_TEST_SUITE_P(Policies, LocateSharedTest, ::testing::Values("-L", "-S", "-A"));

// Runs on several threads at once build the shared states of a freshly registered grammar together:
// each still gets what its own preparation gives.
TEST(LocateSharedConcurrencyTest, RunsAtOnceShareOneGrammar) {
    const PreparedResourcesBack restore;
    const SharedCase c = shared_cases()[0];
    auto tags = c.tags;
    tags.push_back("<E>");
    put_mem("*together/g.fst2", bytes_utf16(widen(fst2_text(optional_chain(c.tags.size()), tags))));
    ASSERT_TRUE(engine::load_virtual_fst2("*together/g.fst2", "**together.fst2", 1));
    std::vector<std::unique_ptr<MemCorpus>> corpora;
    for (int i = 0; i < 8; i++) {
        const Text& t = c.texts[static_cast<size_t>(i) % c.texts.size()];
        corpora.push_back(
            std::make_unique<MemCorpus>("together" + std::to_string(i) + "/", t.text, t.dlf, t.dlc));
    }
    auto run = [](MemCorpus& corpus) { return corpus.locate({"-A", "-M"}, "**together.fst2"); };
    engine::set_prepared_resources_enabled(false);
    std::vector<std::string> own;
    for (auto& corpus : corpora) {
        ASSERT_EQ(run(*corpus), 0);
        own.push_back(corpus->concord_ind());
    }
    engine::set_prepared_resources_enabled(true);
    std::vector<int> status(corpora.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < corpora.size(); i++)
        threads.emplace_back([&, i] { status[i] = run(*corpora[i]); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < corpora.size(); i++) {
        EXPECT_EQ(status[i], 0);
        EXPECT_EQ(corpora[i]->concord_ind(), own[i]) << i;
    }
    engine::unload_virtual_fst2("**together.fst2", 1);
    engine::delete_mem_file("*together/g.fst2");
}

// Runs of one registered grammar also share what a search from a token no tag takes was seen to
// find. Here an empty path writes an unbound variable: a run that backtracks on variable errors finds
// nothing at "{S}" and ",", one that ignores them finds an empty match there, whichever came first.
TEST(LocateSharedTest, OriginsNoTagTakesFindWhatTheirOwnOptionsGive) {
    const PreparedResourcesBack restore;
    using St = GraphSpec::State;
    const std::vector<GraphSpec> grammar = {
        {"main", {St{false, {{0, 1}, {1, 2}}}, St{true, {}}, St{false, {{2, 3}}}, St{false, {{3, 1}}}}}};
    put_mem("*unread/g.fst2", bytes_utf16(widen(fst2_text(grammar, {"<E>/<$x$>", "$x(", "<MOT>", "$x)"}))));
    ASSERT_TRUE(engine::load_virtual_fst2("*unread/g.fst2", "**unread.fst2", 1));
    MemCorpus corpus("unread/", "{S}cat, dog{S}");
    auto run = [&](bool prepared, const char* policy) {
        engine::set_prepared_resources_enabled(prepared);
        EXPECT_EQ(corpus.locate({"-L", "-R", policy}, "**unread.fst2"), 0);
        return corpus.concord_ind();
    };
    for (const char* policy : {"-Z", "-Y", "-Z"}) {
        const std::string shared = run(true, policy);
        EXPECT_EQ(shared, run(false, policy)) << policy;
        EXPECT_EQ(shared.find("0.0.0 0.2.0") != std::string::npos, policy[1] == 'Y') << policy << shared;
    }
    engine::unload_virtual_fst2("**unread.fst2", 1);
    engine::delete_mem_file("*unread/g.fst2");
}

// What a shared state's closure (the states it reaches through input bounds and empty transitions)
// settles at once must be what visiting them one by one does: the same matches and the same steps.
// A step limit cuts each origin's search at a place that shows any difference in the steps counted.
TEST(LocateSharedTest, ClosuresCountTheStepsOfTheirVisits) {
    const PreparedResourcesBack restore;
    using St = GraphSpec::State;
    // 0 $a(  1 $a)  2 <NB>  3 cat  4 sat  5 <E>/[  6 <E>/]$a$  7 <E>/] ; 8 is final.
    const std::vector<GraphSpec> grammar = {
        {"main",
         {St{false, {{0, 1}, {5, 2}, {0, 3}, {7, 9}}}, St{false, {{2, 4}, {3, 4}}},
          St{false, {{0, 5}, {7, 3}}}, St{false, {{1, 6}}}, St{false, {{1, 7}}}, St{false, {{3, 4}, {4, 4}}},
          St{false, {{4, 8}}}, St{false, {{6, 8}, {4, 8}}}, St{true, {}}, St{false, {{0, 10}}},
          St{false, {{4, 11}, {1, 6}}}, St{false, {{1, 8}}}}}};
    put_mem("*closure/g.fst2", bytes_utf16(widen(fst2_text(grammar, {"$a(", "$a)", "<NB>", "cat", "sat",
                                                                     "<E>/[", "<E>/]$a$", "<E>/]"}))));
    ASSERT_TRUE(engine::load_virtual_fst2("*closure/g.fst2", "**closure.fst2", 1));
    for (const char* text : {"cat sat 3 cat dog sat", "dog 12 sat sat cat cat"}) {
        MemCorpus corpus("closure/", text);
        auto run = [&](bool prepared, const std::string& steps) {
            engine::set_prepared_resources_enabled(prepared);
            std::vector<std::string> options = {"-A", "-R"};
            if (!steps.empty()) options.insert(options.end(), {"-o", steps});
            EXPECT_EQ(corpus.locate(options, "**closure.fst2"), 0);
            return corpus.concord_ind();
        };
        const std::string whole = run(true, "");
        EXPECT_EQ(whole, run(false, "")) << text;
        EXPECT_NE(whole.find("[]sat"), std::string::npos) << text << whole;
        for (int limit = 1; limit <= 40; limit++) {
            const std::string shared = run(true, std::to_string(limit));
            EXPECT_EQ(shared, run(false, std::to_string(limit))) << text << ", at most " << limit << " steps";
        }
    }
    engine::unload_virtual_fst2("**closure.fst2", 1);
    engine::delete_mem_file("*closure/g.fst2");
}

}  // namespace
