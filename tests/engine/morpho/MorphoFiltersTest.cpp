/*
 * Checks the morphological filters that grammar tags carry between << and >>, and three helpers:
 * w_extract_inflected, find_by_dichotomy and the dictionary-variable list. The fixture writes a
 * case-paired alphabet and a one-graph grammar into a temporary directory. It sends error output
 * to a memory file, which TearDown detaches and removes. new_FilterSet numbers the distinct
 * filters of the grammar's tags. new_FilterMatchIndex then records which tokens each filter
 * accepts, and token_match_filter reads that index for a token and a filter number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"
#include "engine/Engine.h"
#include "engine/chars/Alphabet.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/memfiles/MemFile.h"
#include "engine/morpho/DicVariables.h"
#include "engine/morpho/Dichotomy.h"
#include "engine/morpho/MorphoFilters.h"

using namespace engine;
using namespace engine_test;

namespace {

class MorphoFiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        initialize_engine();
        // Errors are written to "*morpho-err" so that the tests can search the reported messages
        // through errors().
        set_stderr_mem_file("*morpho-err", false);
        std::u16string letters;
        for (char16_t c = u'A'; c <= u'Z'; c++)
            letters += std::u16string{c, static_cast<char16_t>(c + 32), u'\n'};
        write_utf16_file(dir.file("Alphabet.txt"), letters);
        alphabet.reset(load_alphabet_file(dir.file("Alphabet.txt").c_str()));
        ASSERT_TRUE(alphabet);
    }
    void TearDown() override {
        set_stderr_mem_file(nullptr, false);
        remove_mem_file("*morpho-err");
    }

    // A one-graph grammar whose tags (after <E>) each lead from the initial state to the final one.
    Fst2Ptr grammar(const std::vector<std::u16string>& tags) {
        std::u16string g = u"0000000001\n-1 main\n: ";
        // Tags are numbered from 1 because tag 0 is <E>; with two tags the line reads ": 1 1 2 1
        // ". The number is a single digit character, so the helper serves up to nine tags.
        for (size_t i = 1; i <= tags.size(); i++) g += std::u16string(u"") + char16_t(u'0' + i) + u" 1 ";
        g += u"\nt \nf \n%<E>\n";
        for (const auto& t : tags) g += t + u"\n";
        g += u"f\n";
        write_utf16_file(dir.file("g.fst2"), g);
        Fst2Ptr loaded(load_fst2_file(dir.file("g.fst2").c_str(), 1, -1));
        EXPECT_TRUE(loaded);
        return loaded;
    }

    std::string errors() { return enginetest::mem_file("*morpho-err"); }

    TempDir dir;
    AlphabetPtr alphabet;
};

TEST_F(MorphoFiltersTest, CaseRewriteUnlessKeptAsWrittenAndTagTokensByTheirForm) {
    // Tags 1 and 2 share a filter text but tag 2 adds _f_, tag 3 repeats tag 1's filter on
    // <TOKEN>, and tag 4 has no filter, so two distinct filters are expected.
    auto g = grammar({u"%<MOT><<ion$>>", u"%<MOT><<ion$>>_f_", u"%<TOKEN><<ion$>>", u"%<MOT>"});
    auto set = new_FilterSet(g.get(), alphabet.get());
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 2);
    // Equal filter texts share one number; a tag without filter has none.
    EXPECT_EQ(g->tags[1]->filter_number, 0);
    EXPECT_EQ(g->tags[2]->filter_number, 1);
    EXPECT_EQ(g->tags[3]->filter_number, 0);
    EXPECT_EQ(g->tags[4]->filter_number, -1);

    const std::vector<std::u16string> tokens{
        u"ION",      u"NATION", u"nation", u"Onion", u"ions", u"{S}", u"{STOP}", u" ", u"{NATION,nation.N}",
        u"{le,.DET}"};
    struct Case {
        int token;
        bool any_case, as_written;
    } cases[] = {
        {0, true, false},  {1, true, false},  {2, true, true},   {3, true, true},  {4, false, false},
        {5, false, false}, {6, false, false}, {7, false, false}, {8, true, false}, {9, false, false},
    };
    auto index = new_FilterMatchIndex(set.get(), tokens);
    for (const Case& c : cases) {
        EXPECT_EQ(token_match_filter(index.get(), c.token, 0) != 0, c.any_case) << c.token;
        EXPECT_EQ(token_match_filter(index.get(), c.token, 1) != 0, c.as_written) << c.token;
    }
    // filter_matches_text tests raw text against a filter given by number: "NatIoN" passes the
    // any-case filter 0 but not the as-written filter 1.
    EXPECT_TRUE(filter_matches_text(set.get(), U(u"NatIoN"), 0));
    EXPECT_FALSE(filter_matches_text(set.get(), U(u"NatIoN"), 1));
    expect_fatal([&] { token_match_filter(nullptr, 0, 0); }, "NULL filter match index in token_match_filter");
}

TEST_F(MorphoFiltersTest, FilterThatNoTokenMatchesHasNoArray) {
    auto g = grammar({u"%<MOT><<^z+$>>"});
    auto set = new_FilterSet(g.get(), alphabet.get());
    ASSERT_TRUE(set);
    // Neither token matches ^z+$, so the index keeps a slot for the filter holding no array, and
    // token_match_filter answers 0 from it.
    auto index = new_FilterMatchIndex(set.get(), {u"abc", u"def"});
    ASSERT_EQ(index->matches.size(), 1u);
    EXPECT_EQ(index->matches[0], nullptr);
    EXPECT_EQ(token_match_filter(index.get(), 0, 0), 0);
}

TEST_F(MorphoFiltersTest, BasicSyntaxOnlyWithOptionB) {
    // With _fb_, + is a literal, so filter 0 matches the text "a+" and not "aa". Filter 1 has no
    // b, and its + repeats the a.
    auto g = grammar({u"%<MOT><<^a+$>>_fb_", u"%<MOT><<^a+$>>_f"});
    auto set = new_FilterSet(g.get(), alphabet.get());
    ASSERT_TRUE(set);
    EXPECT_TRUE(filter_matches_text(set.get(), U(u"a+"), 0));
    EXPECT_FALSE(filter_matches_text(set.get(), U(u"aa"), 0));
    EXPECT_TRUE(filter_matches_text(set.get(), U(u"aa"), 1));
    EXPECT_FALSE(filter_matches_text(set.get(), U(u"a+"), 1));
}

TEST_F(MorphoFiltersTest, BadFiltersAreReportedAndGiveNoSet) {
    {
        // The report names the whole filter with its options, then the option letters it rejects.
        auto g = grammar({u"%<MOT><<ion$>>_x_"});
        EXPECT_FALSE(new_FilterSet(g.get(), alphabet.get()));
        const std::string e = errors();
        EXPECT_NE(e.find("Morphological filter '<<ion$>>_x_' : "), std::string::npos) << e;
        EXPECT_NE(e.find("Invalid option(s) : 'x'"), std::string::npos) << e;
    }
    {
        auto g = grammar({u"%<MOT><<(ab>>"});
        EXPECT_FALSE(new_FilterSet(g.get(), alphabet.get()));
        EXPECT_NE(errors().find("Syntax error : "), std::string::npos) << errors();
    }
    // An empty filter is not reported as an error and stops the run through a fatal error instead.
    auto g = grammar({u"%<MOT><<>>"});
    expect_fatal([&] { new_FilterSet(g.get(), alphabet.get()); }, "Empty filter in split_filter");
}

TEST(MorphoTagTokens, InflectedFormOfTagTokens) {
    EXPECT_EQ(w_extract_inflected(U(u"{NATION,nation.N}")), u"NATION");
    // The backslash escaping the comma is dropped from the result. A token lacking either brace or
    // the comma, or ending on a lone backslash, is fatal.
    EXPECT_EQ(w_extract_inflected(U(u"{a\\,b,ab.N}")), u"a,b");
    for (const char16_t* bad : {u"{NATION}", u"{NATION", u"NATION,nation.N}", u"{a\\"}) {
        expect_fatal([&] { w_extract_inflected(U(bad)); }, "Invalid tag token in w_extract_inflected");
    }
}

// find_by_dichotomy returns the value's index when present, otherwise the index where it would be
// inserted to keep the order: 4 in {1, 3, 5} gives 2, and 9 gives 3. An empty array gives 0, and
// so does a null one even with count 3.
TEST(MorphoDichotomy, FindsValueOrInsertionPoint) {
    const int odd[] = {1, 3, 5};
    const int many[] = {2, 4, 6, 8, 10, 12, 14};
    struct Case {
        const int* array;
        int count, value, expected;
    } cases[] = {
        {odd, 3, 3, 1}, {odd, 3, 4, 2},   {odd, 3, 0, 0},  {odd, 3, 9, 3},  {odd, 3, 1, 0},   {odd, 3, 5, 2},
        {odd, 0, 7, 0}, {many, 7, 14, 6}, {many, 7, 2, 0}, {many, 7, 9, 4}, {many, 7, 15, 7}, {many, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_by_dichotomy(c.value, c.array, c.count), c.expected) << c.value;
    EXPECT_EQ(find_by_dichotomy(4, nullptr, 3), 0);
}

TEST(MorphoDicVariables, SetReplaceGetAndCloneKeepOrder) {
    auto entry = [](const char16_t* line) { return tokenize_DELAF_line_plain(U(line)); };
    dic_variable* list = nullptr;
    set_dic_variable(U(u"a"), entry(u"chats,chat.N:mp"), &list, 0);
    DelaEntryPtr kept(entry(u"mange,manger.V:P3s"));
    // Entries passed with 0 are never freed by the test, so the list releases them. "b" is passed
    // with 1, and the pointer check below shows the list stores its own copy, leaving kept with
    // the caller.
    set_dic_variable(U(u"b"), kept.get(), &list, 1);
    // Setting "a" again replaces its entry where it stands, so the list and its clone still read
    // "a" before "b".
    set_dic_variable(U(u"a"), entry(u"chien,chien.N:ms"), &list, 0);
    ASSERT_NE(get_dic_variable(U(u"a"), list), nullptr);
    EXPECT_EQ(S(get_dic_variable(U(u"a"), list)->lemma), u"chien");
    EXPECT_NE(get_dic_variable(U(u"b"), list), kept.get());
    EXPECT_EQ(get_dic_variable(U(u"c"), list), nullptr);
    dic_variable* copy = clone_dic_variable_list(list);
    // The clone is read after the original list is freed, so it must hold entries of its own.
    free_dic_variable_list(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(S(copy->name), u"a");
    ASSERT_NE(copy->next, nullptr);
    EXPECT_EQ(S(copy->next->name), u"b");
    EXPECT_EQ(S(copy->next->dic_entry->lemma), u"manger");
    EXPECT_EQ(copy->next->next, nullptr);
    free_dic_variable_list(copy);
}

}  // namespace
