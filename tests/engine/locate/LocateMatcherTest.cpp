// The matcher through the Locate tool: metas, graph calls, contexts, variables in outputs and the
// match policies, each case a grammar over one small memory text.
#include <gtest/gtest.h>

#include "LocateTestUtil.h"

using namespace locate_test;

namespace {

// Token positions: {S}0 The1 ice3 cream5 cat7 sat9 on11 "3"13 "4"15 "5"16 mats18 "."19 {S}20,
// spaces between.
const char* const kText = "{S}The ice cream cat sat on 3 45 mats.{S}";
const char* const kDlf = "the,.DET\ncat,.N:s\nsat,sit.V:K\nmats,mat.N:p\non,.PREP\nice,.N:s\ncream,.N:s\n";
const char* const kDlc = "ice cream,.N:s\n";

using St = GraphSpec::State;

struct MatcherCase {
    const char* name;
    std::vector<GraphSpec> graphs;
    std::vector<std::string> tags;
    std::vector<std::string> options;
    const char* expected;  // concord.ind
};

const MatcherCase kCases[] = {
    {"word",
     chain(1),
     {"<MOT>"},
     {"-L"},
     "#I\n1.0.0 1.2.0\n3.0.0 3.2.0\n5.0.0 5.4.0\n7.0.0 7.2.0\n9.0.0 9.2.0\n11.0.0 11.1.0\n18.0.0 18.3.0\n"},
    {"dictionary words and compounds",
     chain(1),
     {"<DIC>"},
     {"-L"},
     "#I\n1.0.0 1.2.0\n3.0.0 5.4.0\n7.0.0 7.2.0\n9.0.0 9.2.0\n11.0.0 11.1.0\n18.0.0 18.3.0\n"},
    {"digit runs", chain(1), {"<NB>"}, {"-L"}, "#I\n13.0.0 13.0.0\n15.0.0 16.0.0\n"},
    {"a filter on a digit run reads the whole run",
     chain(1),
     {"<NB><<^45$>>"},
     {"-L"},
     "#I\n15.0.0 16.0.0\n"},
    {"a filter on a digit run rejects its first digit alone", chain(1), {"<NB><<^4$>>"}, {"-L"}, "#I\n"},
    {"a filter on a compound word reads all its tokens",
     chain(1),
     {"<DIC><<^ice$>>"},
     {"-L"},
     "#I\n3.0.0 3.2.0\n"},
    {"any token, three at most",
     chain(1),
     {"<TOKEN>"},
     {"-L", "-n", "3"},
     "#I\n0.0.0 0.2.0\n1.0.0 1.2.0\n3.0.0 3.2.0\n"},
    {"empty word at the top level", chain(1), {"<E>"}, {"-L", "-n", "2"}, "#I\n0.0.0 0.2.0\n1.0.0 1.2.0\n"},
    {"negated word", chain(1), {"<!MOT>"}, {"-A", "-n", "2"}, "#I\n13.0.0 13.0.0\n15.0.0 15.0.0\n"},
    {"codes and lemma patterns", chain(2), {"<N>", "<sit>"}, {"-L"}, "#I\n7.0.0 9.2.0\n"},
    {"literal word, case-insensitive", chain(1), {"the"}, {"-L"}, "#I\n1.0.0 1.2.0\n"},
    {"literal word respecting case", chain(1), {"@the"}, {"-L"}, "#I\n"},
    {"graph call with outputs",
     {{"main", {St{false, {{-2, 1}}}, St{true, {}}}},
      {"np", {St{false, {{0, 1}}}, St{false, {{1, 2}}}, St{true, {}}}}},
     {"<DET>/D", "<N>/N"},
     {"-L", "-R"},
     "#R\n1.0.0 5.4.0 DN\n"},
    {"merge mode keeps the text",
     chain(2),
     {"<DET>/[", "<N>/]"},
     {"-L", "-M"},
     "#M\n1.0.0 5.4.0 [The ]ice cream\n"},
    {"input variable in an output",
     chain(4),
     {"$a(", "<DET>", "$a)", "<N>/<$a$>"},
     {"-L", "-R"},
     "#R\n1.0.0 5.4.0 <The>\n"},
    {"output variable captures",
     chain(4),
     {"$|o(", "<DET>/x", "$|o)", "<N>/[$o$]"},
     {"-L", "-R"},
     "#R\n1.0.0 5.4.0 [x]\n"},
    {"a variable over several tokens, copied twice into a capture",
     chain(9),
     {"$a(", "<DET>", "<N>", "$a)", "$|o(", "<N>/($a$)", "<V>/-$a$", "$|o)", "<PREP>/[$o$]"},
     {"-L", "-R"},
     "#R\n1.0.0 11.1.0 [(The ice cream)-The ice cream]\n"},
    {"equality test on a variable",
     chain(4),
     {"$a(", "<MOT>", "$a)", "<MOT>/$a.EQUAL=#cat$ok"},
     {"-L", "-R"},
     "#R\n7.0.0 9.2.0 ok\n"},
    {"positive context",
     {{"main",
       {St{false, {{0, 1}}}, St{false, {{1, 2}}}, St{false, {{2, 3}}}, St{false, {{3, 4}}}, St{true, {}}}}},
     {"<N>", "$[", "<V>", "$]"},
     {"-L"},
     "#I\n7.0.0 7.2.0\n"},
    {"negative context",
     {{"main",
       {St{false, {{0, 1}}}, St{false, {{1, 2}}}, St{false, {{2, 3}}}, St{false, {{3, 4}}}, St{true, {}}}}},
     {"<N>", "$![", "<V>", "$]"},
     {"-L"},
     "#I\n3.0.0 5.4.0\n18.0.0 18.3.0\n"},
    {"left context shifts the start", chain(3), {"<DET>", "$*", "<N>"}, {"-L"}, "#I\n3.0.0 5.4.0\n"},
    {"longest",
     {{"main", {St{false, {{0, 1}}}, St{true, {{0, 2}}}, St{true, {}}}}},
     {"<MOT>"},
     {"-L"},
     "#I\n1.0.0 3.2.0\n3.0.0 5.4.0\n5.0.0 7.2.0\n7.0.0 9.2.0\n9.0.0 11.1.0\n18.0.0 18.3.0\n"},
    {"shortest",
     {{"main", {St{false, {{0, 1}}}, St{true, {{0, 2}}}, St{true, {}}}}},
     {"<MOT>"},
     {"-S"},
     "#I\n1.0.0 1.2.0\n3.0.0 3.2.0\n5.0.0 5.4.0\n7.0.0 7.2.0\n9.0.0 9.2.0\n11.0.0 11.1.0\n18.0.0 18.3.0\n"},
    {"all",
     {{"main", {St{false, {{0, 1}}}, St{true, {{0, 2}}}, St{true, {}}}}},
     {"<MOT>"},
     {"-A", "-n", "5"},
     "#I\n1.0.0 1.2.0\n1.0.0 3.2.0\n3.0.0 3.2.0\n3.0.0 5.4.0\n5.0.0 5.4.0\n"},
    {"no space before", chain(2), {"<MOT>", "#"}, {"-L"}, "#I\n18.0.0 18.3.0\n"},
    {"words across a space when matches may start on one",
     chain(2),
     {"<MOT>", "<MOT>"},
     {"-L", "-s", "-n", "2"},
     "#I\n1.0.0 3.2.0\n2.0.0 5.4.0\n"},
    {"negated codes: words without such an entry",
     chain(1),
     {"<!N>"},
     {"-L"},
     "#I\n1.0.0 1.2.0\n9.0.0 9.2.0\n11.0.0 11.1.0\n"},
    {"negated lemma: words that are none of its forms",
     chain(1),
     {"<!cat>"},
     {"-L", "-n", "3"},
     "#I\n1.0.0 1.2.0\n3.0.0 3.2.0\n5.0.0 5.4.0\n"},
};

void PrintTo(const MatcherCase& c, std::ostream* os) {
    *os << c.name;
}

class LocateMatcherTest : public ::testing::TestWithParam<MatcherCase> {};

TEST_P(LocateMatcherTest, WritesTheExpectedMatches) {
    const MatcherCase& c = GetParam();
    MemCorpus corpus("matcher/", kText, kDlf, kDlc);
    corpus.set_grammar(c.graphs, c.tags);
    ASSERT_EQ(corpus.locate(c.options), 0);
    EXPECT_EQ(corpus.concord_ind(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LocateMatcherTest, ::testing::ValuesIn(kCases));

}  // namespace

// The longest-match search passes over origins whose matches could only end within the last match
// kept; a later match that reaches a token the last one did not (a digit of a run, a listed "{S}", any
// token) must still be found. Tokens: {S}0 ten1 big3 "4"5 "5"6 {S}7, spaces between the words.
TEST(LocateLongestTest, LaterMatchesPastTheLastOneKeptAreFound) {
    // big " " 4 5, or 5 then the tag `last` (tags: big, " ", 4, 5, last).
    const std::vector<GraphSpec> big_45_or_5_then_last = {
        {"main",
         {St{false, {{0, 1}, {3, 5}}}, St{false, {{1, 2}}}, St{false, {{2, 3}}}, St{false, {{3, 4}}},
          St{true, {}}, St{false, {{4, 4}}}}}};
    const struct {
        const char* name;
        std::vector<GraphSpec> graphs;
        std::vector<std::string> tags;
        const char* expected;
    } cases[] = {
        {"one or two words",
         {{"main", {St{false, {{0, 1}}}, St{true, {{0, 2}}}, St{true, {}}}}},
         {"<MOT>"},
         "#I\n1.0.0 3.2.0\n"},
        {"words with spaces between",
         {{"main", {St{false, {{0, 1}}}, St{true, {{1, 0}}}}}},
         {"<MOT>", " "},
         "#I\n1.0.0 3.2.0\n"},
        {"a digit run from its first digit",
         {{"main",
           {St{false, {{0, 1}, {2, 4}}}, St{false, {{1, 2}}}, St{false, {{2, 3}}}, St{true, {}},
            St{false, {{3, 3}}}}}},
         {"big", " ", "4", "<NB>"},
         "#I\n3.0.0 5.0.0\n5.0.0 6.0.0\n"},
        {"a listed sentence mark",
         big_45_or_5_then_last,
         {"big", " ", "4", "5", "{S}"},
         "#I\n3.0.0 6.0.0\n6.0.0 7.2.0\n"},
        {"any token",
         big_45_or_5_then_last,
         {"big", " ", "4", "5", "<TOKEN>"},
         "#I\n3.0.0 6.0.0\n6.0.0 7.2.0\n"},
    };
    MemCorpus corpus("longest/", "{S}ten big 45{S}");
    for (const auto& c : cases) {
        corpus.set_grammar(c.graphs, c.tags);
        ASSERT_EQ(corpus.locate({"-L"}), 0) << c.name;
        EXPECT_EQ(corpus.concord_ind(), c.expected) << c.name;
    }
}

// A compound word's tokens count among those a tag could take: a match that ends inside a compound
// word must not keep the search from the compound's first token. Tokens: {S}0 ten1 big3 "4"5 "5"6
// {S}7, "big 45" a compound word and no tag taking a digit.
TEST(LocateLongestTest, ACompoundWordPastTheLastOneKeptIsFound) {
    // ten big, or a dictionary word (tags: ten, big, <DIC>).
    const std::vector<GraphSpec> ten_big_or_word = {
        {"main", {St{false, {{0, 1}, {2, 2}}}, St{false, {{1, 2}}}, St{true, {}}}}};
    MemCorpus corpus("longest-compound/", "{S}ten big 45{S}", "", "big 45,.N\n");
    corpus.set_grammar(ten_big_or_word, {"ten", "big", "<DIC>"});
    ASSERT_EQ(corpus.locate({"-L"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n1.0.0 3.2.0\n3.0.0 6.0.0\n");
}
