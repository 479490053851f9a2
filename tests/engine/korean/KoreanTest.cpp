#include <gtest/gtest.h>

#include <string>

#include "EngineFormatsTestUtil.h"
#include "engine/chars/Alphabet.h"
#include "engine/korean/Korean.h"

using namespace engine;
using namespace engine_test;

namespace {

constexpr char16_t M = KR_SYLLABLE_MARK;

std::u16string decompose(Korean& k, const std::u16string& token, int keep = 0) {
    std::u16string out(KR_JAMO_OUTPUT_SIZE, u'\0');
    const int n = k.Hanguls_to_Jamos(token.c_str(), out.data(), keep);
    EXPECT_EQ(n, static_cast<int>(std::u16string(out.c_str()).size()));
    return out.c_str();
}

std::u16string compose(const std::u16string& text) {
    std::u16string out(text.size() + 1, u'\0');
    const int n = jamos_to_hanguls(text.c_str(), out.data());
    EXPECT_EQ(n, static_cast<int>(std::u16string(out.c_str()).size()));
    return out.c_str();
}

struct JamoCase {
    std::u16string input;
    std::u16string output;
};

TEST(KoreanTest, DecompositionTable) {
    Korean k(nullptr);
    const JamoCase cases[] = {
        {u"\uAC00", {M, 0x1100, 0x1161}},                  // no final: row 40 writes nothing
        {u"\uAE4C", {M, 0x1100, 0x1100, 0x1161}},          // tense initial as two basic consonants
        {u"\uAC01", {M, 0x1100, 0x1161, 0x1100}},          // final consonant
        {u"\uAC03", {M, 0x1100, 0x1161, 0x1100, 0x1109}},  // cluster final
        {u"\uC65C", {M, 0x110B, 0x1169, 0x1175, 0x1165}},  // three-jamo vowel
        {u"\u314A", {M, 0x110E}},                          // the final row's decomposition wins
        {u"\u3131", {M, 0x1100}},
        {u"a\uAC00", {M, u'a', M, 0x1100, 0x1161}},  // other letters are marked too
        {u"12-", u"12-"},
    };
    for (const JamoCase& c : cases) EXPECT_EQ(decompose(k, c.input), c.output) << "input " << c.input.size();
    // Keeping compatibility jamo: no markers of their own and no expansion, syllables still expand.
    EXPECT_EQ(decompose(k, u"\u314A\uAC00", 1), (std::u16string{0x314A, M, 0x1100, 0x1161}));
}

TEST(KoreanTest, CompositionTable) {
    const JamoCase cases[] = {
        {{M, 0x1100, 0x1161}, u"\uAC00"},
        {{M, 0x1161}, u"\uC544"},                           // initial U+110B supplied
        {{M, 0x1100}, u"\u3131"},                           // consonant alone before the end
        {{M, 0x1100, M, 0x1100, 0x1161}, u"\u3131\uAC00"},  // ... or before a marker
        {{M, 0x110E}, u"\u314A"},
        {{M, 0x1100, 0x1100, 0x1161}, u"\uAE4C"},
        {{M, 0x1112, 0x110C, 0x1161}, u"\uCC28"},          // aspirated initial from its pair
        {{M, 0x1100, 0x1161, 0x11A8}, u"\uAC01"},          // final in its final form
        {{M, 0x1100, 0x1161, 0x1105, 0x11A8}, u"\uAC09"},  // pair mixing both forms
        {{0x1100, 0x1109}, u"\u3133"},                     // unmarked consonant pair
        {{0x1103, 0x1103}, u"\u3138"},                     // unmarked tense consonant
        {{0x1169, 0x1161}, u"\u3158"},                     // unmarked vowel sequence
        {{M, u'x', u'y'}, u"xy"},                          // no vowel: the marker is dropped
        {{M, 0x1100, 0x1161, 0x1104}, u"\uAC00\u3138"},    // a tense consonant is no final; kept as a letter
        {u"", u""},
    };
    for (const JamoCase& c : cases) EXPECT_EQ(compose(c.input), c.output) << "output " << c.output.size();
    unichar out[8];
    const unichar in[] = {M, 0x1100, 0x1161, 0};
    EXPECT_EQ(mark_jamo_syllables(in, out), 1);
    EXPECT_EQ(S(out), u"\uAC00");
}

TEST(KoreanTest, EverySyllableAndConsonantRoundTrips) {
    Korean k(nullptr);
    for (char16_t c = 0xAC00; c <= 0xD7A3; c++) {
        ASSERT_EQ(compose(decompose(k, std::u16string(1, c))), std::u16string(1, c)) << std::hex << int(c);
    }
    for (char16_t c = 0x3131; c <= 0x314E; c++) {
        ASSERT_EQ(compose(decompose(k, std::u16string(1, c))), std::u16string(1, c)) << std::hex << int(c);
    }
    const std::u16string sentence = u"\uD55C\uAD6D\uC5B4 \u3131 abc 12";
    EXPECT_EQ(compose(decompose(k, sentence)), sentence);
}

TEST(KoreanTest, ChineseCharactersReadAsTheirHangulLetter) {
    TempDir dir;
    write_utf16_file(dir.file("Alphabet.txt"), u"\uAC00\n\u4E2D\uAC00\n\u570B\uAC00\n");
    AlphabetPtr a(load_alphabet_with_mode(dir.file("Alphabet.txt").c_str(), 1));
    ASSERT_TRUE(a);
    Korean k(a.get());
    EXPECT_EQ(decompose(k, u"\u4E2D\u570B"), (std::u16string{M, 0x1100, 0x1161, M, 0x1100, 0x1161}));
}

TEST(KoreanTest, LimitsAreFatal) {
    Korean k(nullptr);
    EXPECT_EQ(decompose(k, std::u16string(1024, u'1')).size(), 1024u);
    expect_fatal([&] { decompose(k, std::u16string(1025, u'1')); },
                 "Token too long in Korean::Hanguls_to_Jamos");
    expect_fatal([&] { decompose(k, std::u16string(513, u'a')); }, "Token too long");  // markers count
    unichar out[16];
    expect_fatal([&] { single_Hangul_to_Jamos(&k, u'a', out, 0); },
                 "Invalid Hangul 61 in single_Hangul_to_Jamos");
    expect_fatal([&] { single_HCJ_to_Jamos(&k, 0x318F, out, 0); },
                 "Invalid Hangul Compatibility Jamo 318F in single_HCJ_to_Jamos");
}

TEST(KoreanTest, CacheConvertsEachTokenOnce) {
    Korean k(nullptr);
    unichar first[KR_JAMO_OUTPUT_SIZE];
    unichar second[KR_JAMO_OUTPUT_SIZE];
    const unichar token[] = {0xD55C, 0xAD6D, 0};
    const int n = hanguls_to_jamos_cached(token, first, &k, 0);
    EXPECT_EQ(hanguls_to_jamos_cached(token, second, &k, 0), n);
    EXPECT_EQ(S(first), S(second));
    EXPECT_EQ(k.conversions, 1);
    hanguls_to_jamos_cached(token, second, &k, 1);  // the other form is its own entry
    EXPECT_EQ(k.conversions, 2);
    EXPECT_EQ(hanguls_to_jamos_cached(token, second, nullptr, 0), 2);  // no Korean object: a copy
    EXPECT_EQ(S(second), S(token));
}

}  // namespace
