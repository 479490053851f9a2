// The morphological mode with outputs: dictionary entries captured into variables and read back,
// lexical patterns looked up in the compiled dictionary, and captures carried out of a subgraph.
#include <gtest/gtest.h>

#include "LocateTestUtil.h"
#include "ToolRun.h"

using namespace locate_test;

namespace {

// Token positions: the0 nation2 of4 lions6 sat8, spaces between.
const char* const kText = "the nation of lions sat";
const char16_t* const kDic = u"nation,.N+Abst:s\nlions,lion.N:p\nsat,sit.V:K\nsat,sat.A\n";

struct OutputCase {
  const char* name;
  std::vector<std::string> tags;  // one after another from the initial state to the final one
  std::vector<std::string> options;
  const char* expected;  // concord.ind
};

std::vector<GraphSpec> chain(size_t n) {
  GraphSpec g{"main", {}};
  for (int i = 0; i < static_cast<int>(n); i++) g.states.push_back(GraphSpec::State{false, {{i, i + 1}}});
  g.states.push_back(GraphSpec::State{true, {}});
  return {g};
}

const OutputCase kCases[] = {
    {"a captured entry gives its lemma and codes",
     {"$<", "<DIC>/$w$", "$>", "<E>/[$w.LEMMA$|$w.CODE$]"},
     {"-R"},
     "#R\n2.0.0 2.5.0 [nation|N+Abst:s]\n6.0.0 6.4.0 [lion|N:p]\n8.0.0 8.2.0 [sat|A]\n8.0.0 8.2.0 [sit|V:K]\n"},
    {"the code parts and the dictionary's spelling",
     {"$<", "<DIC>/$w$", "$>", "<E>/$w.INFLECTED$=$w.CODE.GRAM$,$w.CODE.SEM$,$w.CODE.FLEX$"},
     {"-R"},
     "#R\n2.0.0 2.5.0 nation=N,Abst,s\n6.0.0 6.4.0 lions=N,,p\n8.0.0 8.2.0 sat=A,,\n8.0.0 8.2.0 sat=V,,K\n"},
    {"an EQ= test keeps only the entries with that code",
     {"$<", "<DIC>/$w$", "$>", "<E>/$w.EQ=V$verb"},
     {"-R"},
     "#R\n8.0.0 8.2.0 verb\n"},
    {"a captured variable is set, and its inflected form is an operand",
     {"$<", "<DIC>/$w$", "$>", "<E>/$w.SET$$w.EQUAL=#sat$ok"},
     {"-R"},
     "#R\n8.0.0 8.2.0 ok\n"},
    {"a lexical pattern by code", {"$<", "<.N>", "$>"}, {"-L"}, "#I\n2.0.0 2.5.0\n6.0.0 6.4.0\n"},
    {"a lexical pattern by lemma", {"$<", "<sit>", "$>"}, {"-L"}, "#I\n8.0.0 8.2.0\n"},
    {"a pattern that captures", {"$<", "<.N>/$n$", "$>", "<E>/$n.LEMMA$"}, {"-R"},
     "#R\n2.0.0 2.5.0 nation\n6.0.0 6.4.0 lion\n"},
    {"a variable of the wrong kind of field is refused by policy",
     {"$<", "<DIC>/$w$", "$>", "<E>/$w.NOPE$"},
     {"-R", "-Z"},
     "#R\n"},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class MorphoOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(MorphoOutputTest, WritesTheExpectedMatches) {
  const OutputCase& c = GetParam();
  MemCorpus corpus("morpho-out/", kText);
  put_mem("*morpho-out/dic.dic", bytes_utf16(kDic));
  ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-out/dic.dic"}), 0);
  corpus.set_grammar(chain(c.tags.size()), c.tags);
  std::vector<std::string> options = {"-m", "*morpho-out/dic.bin"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  EXPECT_EQ(corpus.locate(options), 0) << enginetest::mem_file("*test-stderr");
  EXPECT_EQ(corpus.concord_ind(), c.expected) << c.name;
  for (const char* n : {"*morpho-out/dic.dic", "*morpho-out/dic.bin", "*morpho-out/dic.inf"}) {
    engine::delete_mem_file(n);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MorphoOutputTest, ::testing::ValuesIn(kCases));

// A capture made inside a subgraph is still readable by the caller after the call returns.
TEST(MorphoOutputSubgraph, CapturesTravelWithTheResult) {
  MemCorpus corpus("morpho-sub/", kText);
  put_mem("*morpho-sub/dic.dic", bytes_utf16(kDic));
  ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-sub/dic.dic"}), 0);
  using S = GraphSpec::State;
  GraphSpec main{"main", {S{false, {{-2, 1}}}, S{false, {{3, 2}}}, S{true, {}}}};
  GraphSpec word{"word", {S{false, {{0, 1}}}, S{false, {{1, 2}}}, S{false, {{2, 3}}}, S{true, {}}}};
  corpus.set_grammar({main, word}, {"$<", "<DIC>/$w$", "$>", "<E>/($w.LEMMA$)"});
  ASSERT_EQ(corpus.locate({"-m", "*morpho-sub/dic.bin", "-R"}), 0);
  // Without ambiguous outputs the call keeps one result per end: the last entry found.
  EXPECT_EQ(corpus.concord_ind(), "#R\n2.0.0 2.5.0 (nation)\n6.0.0 6.4.0 (lion)\n8.0.0 8.2.0 (sit)\n");
  for (const char* n : {"*morpho-sub/dic.dic", "*morpho-sub/dic.bin", "*morpho-sub/dic.inf"}) {
    engine::delete_mem_file(n);
  }
}

}  // namespace
