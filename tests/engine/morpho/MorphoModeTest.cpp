// The morphological mode through the Locate tool: grammars between "$<" and "$>" over a small memory
// text, with a compiled dictionary given by "-m" and filters compiled with TRE; with outputs, entries
// captured into dictionary variables and read back, lexical patterns looked up through the .inf, and
// captures carried out of a subgraph.
#include <gtest/gtest.h>

#include "ToolRun.h"
#include "engine/dico/VirtualDictionary.h"
#include "locate/LocateTestUtil.h"

using namespace locate_test;

namespace {

// Token positions: the0 nation2 of4 lions6 sat8, spaces between.
const char* const kText = "the nation of lions sat";

// Runs Locate with what it reports on the error output kept in `*reported`.
int locate_reporting(MemCorpus& corpus, const std::vector<std::string>& options, std::string* reported) {
    engine::set_stderr_mem_file("*morpho-reported", false);
    const int status = corpus.locate(options);
    engine::set_stderr_mem_file(nullptr, false);
    *reported = enginetest::mem_file("*morpho-reported");
    engine::delete_mem_file("*morpho-reported");
    return status;
}

struct MorphoCase {
    const char* name;
    std::vector<std::string> tags;  // one after another from the initial state to the final one
    const char* expected;           // concord.ind
};

const MorphoCase kCases[] = {
    {"dictionary words that end a token",
     {"$<", "<DIC>", "$>"},
     "#I\n2.0.0 2.5.0\n4.0.0 6.4.0\n8.0.0 8.2.0\n"},
    {"a filter on the dictionary content", {"$<", "<DIC><<ion$>>", "$>"}, "#I\n2.0.0 2.5.0\n"},
    {"a word across a space token", {"$<", "<DIC><<f l>>", "$>"}, "#I\n4.0.0 6.4.0\n"},
    {"letters inside a token", {"$<", "li", "<MOT>", "<MOT>", "<MOT>", "$>"}, "#I\n6.0.0 6.4.0\n"},
    {"no exit in the middle of a token", {"$<", "li", "$>"}, "#I\n"},
    {"a literal stays inside its token", {"$<", "the nation", "$>"}, "#I\n"},
    {"a filter on one character", {"$<", "<TOKEN><<[ls]>>", "<MOT>", "<MOT>", "$>"}, "#I\n8.0.0 8.2.0\n"},
    {"a filter on whole tokens", {"<MOT><<ion>>"}, "#I\n2.0.0 2.5.0\n6.0.0 6.4.0\n"},
    {"case kept as written", {"<MOT><<ION>>_f_"}, "#I\n"},
    {"the mode begins after a space",
     {"<MOT>", "$<", "<DIC>", "$>"},
     "#I\n0.0.0 2.5.0\n2.0.0 6.4.0\n6.0.0 8.2.0\n"},
    {"no mode after the last token",
     {"<MOT>", "$<", "$>"},
     "#I\n0.0.0 1.0.0\n2.0.0 3.0.0\n4.0.0 5.0.0\n6.0.0 7.0.0\n"},
};

void PrintTo(const MorphoCase& c, std::ostream* os) {
    *os << c.name;
}

class MorphoModeTest : public ::testing::TestWithParam<MorphoCase> {};

TEST_P(MorphoModeTest, WritesTheExpectedMatches) {
    const MorphoCase& c = GetParam();
    MemCorpus corpus("morpho/", kText);
    put_mem("*morpho/dic.dic", bytes_utf16(u"nation,.N\nlion,.N\nsat,sit.V\nof lions,.N\n"));
    ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho/dic.dic"}), 0);
    corpus.set_grammar(chain(c.tags.size()), c.tags);
    EXPECT_EQ(corpus.locate({"-L", "-m", "*morpho/dic.bin"}), 0) << enginetest::mem_file("*test-stderr");
    EXPECT_EQ(corpus.concord_ind(), c.expected) << c.name;
    for (const char* n : {"*morpho/dic.dic", "*morpho/dic.bin", "*morpho/dic.inf"})
        engine::delete_mem_file(n);
}

INSTANTIATE_TEST_SUITE_P(Cases, MorphoModeTest, ::testing::ValuesIn(kCases));

// The tokens the mode reads past its origin count as examined: an origin whose word failed further on
// neither marks its token as starting nothing nor lends its shorter matches to a later origin of the
// same token. Every case is run with the cache (default) and without it.
TEST(MorphoModeExamined, TokensReadInsideTheModeKeepLaterOriginsExplored) {
    struct Case {
        const char* text;
        const char16_t* dic;
        const char* expected;
    } cases[] = {
        // of0 lies2 of4 lions6: "of" failed at origin 0 after reading "lies"
        {"of lies of lions", u"of lions,.N\n", "#I\n4.0.0 6.4.0\n"},
        // "of" matched alone at origin 0; origin 4 must still find the longer word
        {"of lies of lions", u"of,.PREP\nof lions,.N\n", "#I\n0.0.0 0.1.0\n4.0.0 6.4.0\n"},
    };
    for (const Case& c : cases) {
        for (bool cache : {true, false}) {
            MemCorpus corpus("morpho-seen/", c.text);
            put_mem("*morpho-seen/dic.dic", bytes_utf16(c.dic));
            ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-seen/dic.dic"}), 0);
            corpus.set_grammar(chain(3), {"$<", "<DIC>", "$>"});
            std::vector<std::string> options{"-L", "-m", "*morpho-seen/dic.bin"};
            if (!cache) options.push_back("-e");
            EXPECT_EQ(corpus.locate(options), 0) << enginetest::mem_file("*test-stderr");
            EXPECT_EQ(corpus.concord_ind(), c.expected) << c.text << " cache " << cache;
            for (const char* n : {"*morpho-seen/dic.dic", "*morpho-seen/dic.bin", "*morpho-seen/dic.inf"}) {
                engine::delete_mem_file(n);
            }
        }
    }
}

TEST(MorphoModeRegistry, ADictionaryRegisteredInMemoryFindsWhatItsFilesFind) {
    MemCorpus corpus("morpho-reg/", kText);
    put_mem("*morpho-reg/dic.dic", bytes_utf16(u"nation,.N\nlion,.N\nsat,sit.V\nof lions,.N\n"));
    ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-reg/dic.dic"}), 0);
    corpus.set_grammar(chain(3), {"$<", "<DIC>", "$>"});
    ASSERT_EQ(corpus.locate({"-L", "-m", "*morpho-reg/dic.bin"}), 0);
    const std::string from_files = corpus.concord_ind();
    ASSERT_EQ(from_files, "#I\n2.0.0 2.5.0\n4.0.0 6.4.0\n8.0.0 8.2.0\n");
    ASSERT_TRUE(engine::load_virtual_dictionary("*morpho-reg/dic.bin", "**morpho-reg.bin", false));
    // Only the registry can serve the dictionary now.
    for (const char* n : {"*morpho-reg/dic.dic", "*morpho-reg/dic.bin", "*morpho-reg/dic.inf"})
        engine::delete_mem_file(n);
    EXPECT_EQ(corpus.locate({"-L", "-m", "**morpho-reg.bin"}), 0) << enginetest::mem_file("*test-stderr");
    EXPECT_EQ(corpus.concord_ind(), from_files);
    engine::unload_virtual_dictionary("**morpho-reg.bin");
}

TEST(MorphoModeFilterErrors, AnInvalidOptionStopsLocate) {
    MemCorpus corpus("morpho-bad/", kText);
    corpus.set_grammar(chain(1), {"<MOT><<ion>>_x_"});
    EXPECT_EQ(corpus.locate({"-L"}), 1);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
}

// Tags that have no meaning inside the mode stop the run with a message.
TEST(MorphoModeErrors, TagsTheModeCannotReadAreFatal) {
    const struct {
        std::vector<std::string> tags;
        const char* message;
    } cases[] = {
        {{"$<", "<MOT>"}, "Unexpected end of graph in morphological mode!"},
        {{"$<", "#", "$>"}, "Unexpected # tag in morphological mode"},
        {{"$<", "<SDIC>", "$>"}, "Unexpected <SDIC> tag in morphological mode"},
        {{"$<", "<CDIC>", "$>"}, "Unexpected <CDIC> tag in morphological mode"},
        {{"$<", "<TDIC>", "$>"}, "Unexpected <TDIC> tag in morphological mode"},
        {{"$<", "<PRE>", "$>"}, "Unexpected <PRE> tag in morphological mode"},
        {{"$<", "<NB>", "$>"}, "Unexpected <NB> tag in morphological mode"},
        {{"$<", "$<", "$>"}, "Unexpected morphological mode begin tag $<"},
        {{"$<", "$*", "$>"}, "Unexpected left context mark in morphological mode"},
        {{"$<", "$[", "<MOT>", "$]", "$>"}, "Unexpected use of contexts in morphological mode"},
    };
    for (const auto& c : cases) {
        MemCorpus corpus("morpho-fatal/", kText);
        corpus.set_grammar(chain(c.tags.size()), c.tags);
        std::string reported;
        EXPECT_EQ(locate_reporting(corpus, {"-L"}, &reported), 1) << c.message;
        EXPECT_NE(reported.find(c.message), std::string::npos) << c.message << reported;
    }
}

TEST(MorphoModeLimits, AnEmptyLoopStopsAtTheNestingLimit) {
    MemCorpus corpus("morpho-loop/", kText);
    using S = GraphSpec::State;
    corpus.set_grammar(
        {{"main", {S{false, {{0, 1}}}, S{false, {{1, 1}, {2, 2}}}, S{false, {{3, 3}}}, S{true, {}}}}},
        {"$<", "<E>", "zzz", "$>"});
    std::string reported;
    EXPECT_EQ(locate_reporting(corpus, {"-L", "-n", "1"}, &reported), 0);
    EXPECT_NE(reported.find("Maximal stack size reached!"), std::string::npos);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
}

TEST(MorphoModeArabic, RulesFileLetsTheWalkPassOverOmittedVowels) {
    MemCorpus corpus("morpho-ar/", "\xD9\x83\xD8\xAA\xD8\xA8");  // kaf teh beh, written without vowels
    put_mem("*morpho-ar/dic.dic", bytes_utf16(u"\u0643\u064E\u062A\u064E\u0628\u064E,.V\n"));
    put_mem("*morpho-ar/rules.txt", bytes_utf16(u"fatha omission=YES\n"));
    ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-ar/dic.dic"}), 0);
    corpus.set_grammar(chain(3), {"$<", "<DIC>", "$>"});
    ASSERT_EQ(corpus.locate({"-L", "-m", "*morpho-ar/dic.bin"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
    ASSERT_EQ(corpus.locate({"-L", "-m", "*morpho-ar/dic.bin", "-u", "*morpho-ar/rules.txt"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n0.0.0 0.2.0\n");
    for (const char* n :
         {"*morpho-ar/dic.dic", "*morpho-ar/dic.bin", "*morpho-ar/dic.inf", "*morpho-ar/rules.txt"}) {
        engine::delete_mem_file(n);
    }
}

// ---- outputs and dictionary variables ----

const char16_t* const kDic = u"nation,.N+Abst:s\nlions,lion.N:p\nsat,sit.V:K\nsat,sat.A\n";

struct OutputCase {
    const char* name;
    std::vector<std::string> tags;  // one after another from the initial state to the final one
    std::vector<std::string> options;
    const char* expected;  // concord.ind
};

const OutputCase kOutputCases[] = {
    {"a captured entry gives its lemma and codes",
     {"$<", "<DIC>/$w$", "$>", "<E>/[$w.LEMMA$|$w.CODE$]"},
     {"-R"},
     "#R\n2.0.0 2.5.0 [nation|N+Abst:s]\n6.0.0 6.4.0 [lion|N:p]\n8.0.0 8.2.0 [sat|A]\n8.0.0 8.2.0 "
     "[sit|V:K]\n"},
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
    {"a pattern that captures",
     {"$<", "<.N>/$n$", "$>", "<E>/$n.LEMMA$"},
     {"-R"},
     "#R\n2.0.0 2.5.0 nation\n6.0.0 6.4.0 lion\n"},
    {"an input variable inside a token",
     {"$<", "nat", "$a(", "<MOT>", "<MOT>", "$a)", "<MOT>", "$>", "<E>/[$a$]"},
     {"-R"},
     "#R\n2.0.0 2.5.0 [io]\n"},
    {"an input variable that ends with its token",
     {"$<", "nat", "$a(", "<MOT>", "<MOT>", "<MOT>", "$a)", "$>", "<E>/[$a$]"},
     {"-R"},
     "#R\n2.0.0 2.5.0 [ion]\n"},
    {"an output variable takes the outputs inside the mode",
     {"$<", "$|o(", "li/LI", "$|o)", "<MOT>", "<MOT>", "<MOT>", "$>", "<E>/[$o$]"},
     {"-R"},
     "#R\n6.0.0 6.4.0 [LI]\n"},
    {"no capture while an output variable is open",
     {"$<", "$|o(", "<DIC>/$w$", "$|o)", "$>", "<E>/[$o$]"},
     {"-R", "-Z"},
     "#R\n"},
    {"the merged text keeps the space before the mode",
     {"<MOT>", "$<", "<DIC>", "$>"},
     {"-M"},
     "#M\n0.0.0 2.5.0 the nation\n4.0.0 6.4.0 of lions\n6.0.0 8.2.0 lions sat\n"},
    {"a variable of the wrong kind of field is refused by policy",
     {"$<", "<DIC>/$w$", "$>", "<E>/$w.NOPE$"},
     {"-R", "-Z"},
     "#R\n"},
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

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

INSTANTIATE_TEST_SUITE_P(Cases, MorphoOutputTest, ::testing::ValuesIn(kOutputCases));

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

// Graphs called inside the mode: matched from the same character, the caller going on from each end
// with the output and the captures made inside.
TEST(MorphoModeSubgraphs, CallsInsideTheModeGoOnFromEachEnd) {
    using S = GraphSpec::State;
    MemCorpus corpus("morpho-call/", kText);
    put_mem("*morpho-call/dic.dic", bytes_utf16(kDic));
    ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-call/dic.dic"}), 0);
    // $< part <MOT> <MOT> <MOT> $>, part: li/L
    GraphSpec main{"main",
                   {S{false, {{0, 1}}}, S{false, {{-2, 2}}}, S{false, {{3, 3}}}, S{false, {{3, 4}}},
                    S{false, {{3, 5}}}, S{false, {{1, 6}}}, S{true, {}}}};
    GraphSpec part{"part", {S{false, {{2, 1}}}, S{true, {}}}};
    corpus.set_grammar({main, part}, {"$<", "$>", "li/L", "<MOT>"});
    ASSERT_EQ(corpus.locate({"-R"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n6.0.0 6.4.0 L\n");

    // $< word $> <E>/($w.LEMMA$), word: <DIC>/$w$
    GraphSpec caller{
        "main",
        {S{false, {{0, 1}}}, S{false, {{-2, 2}}}, S{false, {{1, 3}}}, S{false, {{3, 4}}}, S{true, {}}}};
    GraphSpec word{"word", {S{false, {{2, 1}}}, S{true, {}}}};
    corpus.set_grammar({caller, word}, {"$<", "$>", "<DIC>/$w$", "<E>/($w.LEMMA$)"});
    ASSERT_EQ(corpus.locate({"-m", "*morpho-call/dic.bin", "-R"}), 0);
    // Both entries of "sat" end alike with the same (empty) output: the call keeps the last.
    EXPECT_EQ(corpus.concord_ind(), "#R\n2.0.0 2.5.0 (nation)\n6.0.0 6.4.0 (lion)\n8.0.0 8.2.0 (sit)\n");

    // An input variable bounded inside the called graph is read after the call.
    GraphSpec around{"word", {S{false, {{2, 1}}}, S{false, {{4, 2}}}, S{false, {{5, 3}}}, S{true, {}}}};
    GraphSpec lions{"main",
                    {S{false, {{0, 1}}}, S{false, {{-2, 2}}}, S{false, {{6, 3}}}, S{false, {{6, 4}}},
                     S{false, {{6, 5}}}, S{false, {{1, 6}}}, S{false, {{3, 7}}}, S{true, {}}}};
    corpus.set_grammar({lions, around}, {"$<", "$>", "$a(", "<E>/[$a$]", "li", "$a)", "<MOT>"});
    ASSERT_EQ(corpus.locate({"-R"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#R\n6.0.0 6.4.0 [li]\n");

    // "$>" belongs to the level of its "$<".
    GraphSpec closer{"word", {S{false, {{1, 1}}}, S{true, {}}}};
    corpus.set_grammar({caller, closer}, {"$<", "$>", "<DIC>/$w$", "<E>"});
    EXPECT_NE(corpus.locate({"-R"}), 0);
    for (const char* n : {"*morpho-call/dic.dic", "*morpho-call/dic.bin", "*morpho-call/dic.inf"}) {
        engine::delete_mem_file(n);
    }
}

// Going in and out of the mode word after word: the levels of the mode and of the token matcher count
// together, so the exploration stops at the nesting limit instead of running out of stack.
TEST(MorphoModeLimits, LevelsInAndOutOfTheModeShareTheNestingLimit) {
    std::string text = "start";
    for (int i = 0; i < 900; i++) text += " " + std::string(30, 'a');
    MemCorpus corpus("morpho-deep/", text);
    using S = GraphSpec::State;
    // start ($< <MOT>+ $>)+ with no final state: one path that only goes deeper, word after word.
    corpus.set_grammar({{"main",
                         {S{false, {{3, 1}}}, S{false, {{0, 2}}}, S{false, {{1, 3}}},
                          S{false, {{1, 3}, {2, 1}}}, S{true, {}}}}},
                       {"$<", "<MOT>", "$>", "start"});
    std::string reported;
    EXPECT_EQ(locate_reporting(corpus, {"-L", "-o", "100000000"}, &reported), 0);
    EXPECT_NE(reported.find("Maximal stack size reached!"), std::string::npos);
    EXPECT_EQ(corpus.concord_ind(), "#I\n");
}

TEST(MorphoModeLimits, AGraphCalledInsideTheModeKeepsAtMostFiftyEnds) {
    using S = GraphSpec::State;
    MemCorpus corpus("morpho-many/", kText);
    GraphSpec main{
        "main",
        {S{false, {{0, 1}}}, S{false, {{-2, 2}}}, S{false, {{2, 3}}}, S{false, {{1, 4}}}, S{true, {}}}};
    GraphSpec many{"many", {S{false, {}}, S{true, {}}}};
    for (int i = 0; i < 51; i++) many.states[0].transitions.push_back({3, 1});
    corpus.set_grammar({main, many}, {"$<", "$>", "<DIC>", "<E>"});
    std::string reported;
    EXPECT_EQ(locate_reporting(corpus, {"-L"}, &reported), 0);
    EXPECT_NE(reported.find("Maximal number of matches per subgraph reached!"), std::string::npos);
}

}  // namespace

namespace {

// Three letters read by `width` parallel "<MOT>" each: width^3 arrivals at the end of "the" and "sat".
int locate_parallel_letters(MemCorpus& corpus, int width, std::string* reported) {
    using S = GraphSpec::State;
    GraphSpec g{
        "main",
        {S{false, {{0, 1}}}, S{false, {}}, S{false, {}}, S{false, {}}, S{false, {{2, 5}}}, S{true, {}}}};
    for (int layer = 1; layer <= 3; layer++) {
        for (int i = 0; i < width; i++) g.states[layer].transitions.push_back({1, layer + 1});
    }
    corpus.set_grammar({g}, {"$<", "<MOT>", "$>"});
    return locate_reporting(corpus, {"-L"}, reported);
}

TEST(MorphoModeLimits, AnOriginKeepsAtMostFourHundredMatches) {
    const std::string message = "Too many (ambiguous) matches starting from one position in text!";
    // 7^3 = 343 arrivals stay under the limit; 8^3 = 512 pass it, at each of the two origins.
    for (int width : {7, 8}) {
        MemCorpus corpus("morpho-400/", kText);
        std::string err;
        ASSERT_EQ(locate_parallel_letters(corpus, width, &err), 0) << err;
        EXPECT_EQ(err.find(message) != std::string::npos, width == 8) << width;
        // The matches found before the limit are kept.
        EXPECT_EQ(corpus.concord_ind(), "#I\n0.0.0 0.2.0\n8.0.0 8.2.0\n") << width;
    }
}

}  // namespace
