// The morphological mode on a Korean text ("-K"): literals and dictionary words are read against the
// jamo forms of the tokens (a syllable bound U+318D, then the jamo), the mode ends only between tokens,
// outputs are composed back into syllables, and variables keep characters of the text.
#include <gtest/gtest.h>

#include "ToolRun.h"
#include "locate/LocateTestUtil.h"

using namespace locate_test;

namespace {

// Tokens: 한국0 space1 사람2. 한 is U+318D U+1112 U+1161 U+1102 as jamo, 국 U+318D U+1100 U+116E U+1100.
const char* const kKoreanText = "한국 사람";

struct KoreanCase {
    const char* name;
    std::vector<std::string> tags;  // one after another from the initial state to the final one
    std::vector<std::string> options;
    const char16_t* expected;  // concord.ind
};

const KoreanCase kKoreanCases[] = {
    {"syllables of a literal are read as jamo", {"$<", "한국", "$>"}, {"-K"}, u"#I\n0.0.0 0.1.0\n"},
    {"a literal may stop and go on inside a syllable",
     {"$<", "한\u318D\u1100\u116E", "<TOKEN>", "$>"},
     {"-K"},
     u"#I\n0.0.0 0.1.0\n"},
    {"jamo with their syllable bounds",
     {"$<", "\u318D\u1112\u1161\u1102\u318D\u1100\u116E\u1100", "$>"},
     {"-K"},
     u"#I\n0.0.0 0.1.0\n"},
    {"a syllable bound matches only a syllable bound",
     {"$<", "\u1112\u1161\u1102\u1100\u116E\u1100", "$>"},
     {"-K"},
     u"#I\n"},
    {"without -K the text keeps its syllables",
     {"$<", "\u318D\u1112\u1161\u1102\u318D\u1100\u116E\u1100", "$>"},
     {},
     u"#I\n"},
    {"no exit inside a syllable or between two", {"$<", "한\u318D\u1100", "$>"}, {"-K"}, u"#I\n"},
    {"dictionary syllables are read as jamo",
     {"$<", "<DIC>", "$>"},
     {"-K"},
     u"#I\n0.0.0 0.1.0\n2.0.0 2.1.0\n"},
    {"a captured form goes out as syllables",
     {"$<", "<DIC>/$w$", "$>", "<E>/[$w.INFLECTED$|$w.CODE$]"},
     {"-K", "-R"},
     u"#R\n0.0.0 0.1.0 [한국|N]\n2.0.0 2.1.0 [사람|N+Hum]\n"},
    {"jamo written by the grammar are composed",
     {"$<", "한/\u318D\u1112\u1161\u1102\u318D\u1100\u116E\u1100", "국", "$>"},
     {"-K", "-R"},
     u"#R\n0.0.0 0.1.0 한국\n"},
    {"a variable ending inside the token keeps whole characters",
     {"$<", "$a(", "한", "$a)", "국", "$>", "<E>/[$a$]"},
     {"-K", "-R"},
     u"#R\n0.0.0 0.1.0 [한]\n"},
    {"a variable starting inside the token keeps whole characters",
     {"$<", "한", "$a(", "국", "$a)", "$>", "<E>/[$a$]"},
     {"-K", "-R"},
     u"#R\n0.0.0 0.1.0 [국]\n"},
};

void PrintTo(const KoreanCase& c, std::ostream* os) {
    *os << c.name;
}

class MorphoKoreanTest : public ::testing::TestWithParam<KoreanCase> {};

TEST_P(MorphoKoreanTest, WritesTheExpectedMatches) {
    const KoreanCase& c = GetParam();
    MemCorpus corpus("morpho-kr/", kKoreanText);
    put_mem("*morpho-kr/dic.dic", bytes_utf16(u"한국,.N\n사람,.N+Hum\n"));
    ASSERT_EQ(enginetest::run_tools({"Compress", "*morpho-kr/dic.dic"}), 0);
    corpus.set_grammar(chain(c.tags.size()), c.tags);
    std::vector<std::string> options = {"-L", "-m", "*morpho-kr/dic.bin"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(corpus.locate(options), 0) << c.name;
    EXPECT_EQ(corpus.concord_ind_u16(), c.expected) << c.name;
    for (const char* n : {"*morpho-kr/dic.dic", "*morpho-kr/dic.bin", "*morpho-kr/dic.inf"})
        engine::delete_mem_file(n);
}

INSTANTIATE_TEST_SUITE_P(Cases, MorphoKoreanTest, ::testing::ValuesIn(kKoreanCases));

// "-K" loads the alphabet in Korean mode: a Chinese character paired with a syllable there is read as
// that syllable's jamo.
TEST(MorphoKoreanAlphabet, ChineseCharactersReadAsTheirSyllable) {
    MemCorpus corpus("morpho-kr-alph/", "漢국");
    put_mem("*morpho-kr-alph/alph.txt", bytes_utf16(u"한\n漢한\n국\n"));
    corpus.set_grammar(chain(3), {"$<", "\u318D\u1112\u1161\u1102\u318D\u1100\u116E\u1100", "$>"});
    ASSERT_EQ(corpus.locate({"-L", "-K", "-a", "*morpho-kr-alph/alph.txt"}), 0);
    EXPECT_EQ(corpus.concord_ind(), "#I\n0.0.0 0.1.0\n");
    engine::delete_mem_file("*morpho-kr-alph/alph.txt");
}

// Grammars that cannot be read in Korean mode stop the run with a message.
TEST(MorphoKoreanErrors, MergeModeAndBrokenJamoLiteralsAreFatal) {
    const struct {
        std::vector<std::string> tags;
        const char* mode;
        const char* message;
    } cases[] = {
        {{"$<", "한국", "$>"}, "-M", "Unsupported MERGE mode in Korean morphological mode"},
        {{"$<", "한\u318D", "$>"}, "-I", "Unexpected end of Jamo sequence"},
        {{"$<", "\u318Dx", "$>"}, "-I", "Unexpected non Jamo character after a syllable bound"},
    };
    for (const auto& c : cases) {
        MemCorpus corpus("morpho-kr-bad/", kKoreanText);
        corpus.set_grammar(chain(c.tags.size()), c.tags);
        engine::set_stderr_mem_file("*morpho-kr-err", false);
        const int status = corpus.locate({"-L", "-K", c.mode});
        engine::set_stderr_mem_file(nullptr, false);
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_NE(enginetest::mem_file("*morpho-kr-err").find(c.message), std::string::npos) << c.message;
        engine::delete_mem_file("*morpho-kr-err");
    }
}

}  // namespace
