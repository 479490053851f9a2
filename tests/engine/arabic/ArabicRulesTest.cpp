/*
 * Tests loading Arabic typography rules from a UTF-16 key=value file into a bit set, and the
 * letter checks that use those rules. Loading sets one bit per key whose value is YES, plus a bit
 * that marks a successful load. The letter tests classify single characters as solar or lunar and
 * decide, with or without omission rules, whether a word is preceded by the definite article and
 * its proclitics.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"
#include "engine/Engine.h"
#include "engine/arabic/ArabicRules.h"
#include "engine/memfiles/MemFile.h"

using namespace engine;
using namespace engine_test;

namespace {

// Error output goes to "*arabic-err" so a test can search it; TearDown restores the stream and
// removes the file. The TempDir holds the rules files.
class ArabicRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        initialize_engine();
        set_stderr_mem_file("*arabic-err", false);
    }
    void TearDown() override {
        set_stderr_mem_file(nullptr, false);
        remove_mem_file("*arabic-err");
    }
    TempDir dir;
};

// The mask starts with every bit set, so the result shows a load replaces it instead of adding
// bits. "NO", the lowercase "yes" and the unknown key all leave their bits clear.
TEST_F(ArabicRulesTest, OnlyKeysWithYesTurnRulesOn) {
    write_utf16_file(dir.file("rules.txt"),
                     u"fatha omission=YES\n"
                     u"kasra omission=NO\n"
                     u"sukun omission=yes\n"
                     u"Al with wasla=YES\n"
                     u"alef maqsura hamza equiv hamza above yeh=YES\n"
                     u"unknown rule=YES\n");
    ArabicRules rules = 0xFFFFFFFF;
    ASSERT_EQ(load_arabic_typo_rules(dir.file("rules.txt").c_str(), &rules), 1);
    EXPECT_EQ(rules, (1u << ARABIC_RULES_LOADED) | (1u << FATHA_OMISSION) | (1u << AL_WITH_WASLA) |
                         (1u << ALEF_MAQSURA_HAMZA_EQUIV_HAMZA_ABOVE_YEH));
}

// A missing file gives 0, clears the loaded bit along with the rest, and reports "Cannot load" on
// the error stream.
TEST_F(ArabicRulesTest, MissingFileLeavesEveryRuleOffAndNullPathIsFatal) {
    ArabicRules rules = 0xFFFFFFFF;
    EXPECT_EQ(load_arabic_typo_rules(dir.file("absent.txt").c_str(), &rules), 0);
    EXPECT_EQ(rules, 0u);
    EXPECT_NE(enginetest::mem_file("*arabic-err").find("Cannot load"), std::string::npos);
    expect_fatal([&] { load_arabic_typo_rules(nullptr, &rules); },
                 "NULL arabic rule configuration file name!");
}

// Writes one "=YES" line for every key from index 1 up; the expected value sets bits 0 through 27,
// each key's bit together with the bit set by the load itself.
TEST_F(ArabicRulesTest, EveryRuleKeyHasItsOwnBit) {
    std::u16string text;
    for (int bit = 1; bit < ARABIC_RULE_COUNT; bit++) {
        for (const char* p = kArabicRuleKeys[bit]; *p; p++) text += static_cast<char16_t>(*p);
        text += u"=YES\n";
    }
    write_utf16_file(dir.file("all.txt"), text);
    ArabicRules rules = 0;
    ASSERT_EQ(load_arabic_typo_rules(dir.file("all.txt").c_str(), &rules), 1);
    EXPECT_EQ(rules, (1u << 28) - 1);
}

TEST(ArabicLetters, SolarAndLunarClasses) {
    struct Case {
        unichar c;
        bool solar, lunar;
    } cases[] = {
        {0x062A, true, false},  {0x0644, true, false},      {0x0646, true, false},  {0x0631, true, false},
        {0x0621, false, true},  {0x0626, false, true},      {0x0628, false, true},  {0x0671, false, true},
        {0x064A, false, true},  {0x0627 - 7, false, false}, {0x0627, false, false}, {0x0629, false, false},
        {0x064E, false, false}, {'a', false, false},
    };
    // Each character is checked against both classes; those expected in neither, such as a Latin
    // "a", must answer zero to both.
    for (const Case& c : cases) {
        EXPECT_EQ(is_solar_letter(c.c) != 0, c.solar) << std::hex << static_cast<int>(c.c);
        EXPECT_EQ(is_lunar_letter(c.c) != 0, c.lunar) << std::hex << static_cast<int>(c.c);
    }
}

TEST(ArabicLetters, DefiniteArticleWithProcliticsAndOmissions) {
    using namespace arabic;
    // The value 1 sets bit 0 alone, the bit a load sets without any key, so no omission rule
    // applies; all sets bits 0 through 27.
    const ArabicRules none = 1;
    const ArabicRules all = 0x0FFFFFFF;
    const unichar X = 0x0634;  // sheen, the word's first letter after the article
    struct Case {
        std::u16string text;  // the word's first letter is the last character
        ArabicRules rules;
        bool expected;
    } cases[] = {
        {{ALEF, LAM, X}, none, true},         // al-
        {{LAM, X}, all, false},               // a lam alone is no article
        {{ALEF_WASLA, LAM, X}, none, false},  // wasla needs its rule
        {{ALEF_WASLA, LAM, X}, 1u << AL_WITH_WASLA | 1, true},
        {{LAM, LAM, X}, none, false},  // li + al, alef and kasra left out
        {{LAM, LAM, X}, 1u << KASRA_OMISSION | 1, true},
        {{LAM, KASRA, LAM, X}, none, true},        // li with its kasra
        {{BEH, KASRA, ALEF, LAM, X}, none, true},  // bi-l-
        {{BEH, ALEF, LAM, X}, none, false},        // bi- without kasra
        {{BEH, ALEF, LAM, X}, 1u << KASRA_OMISSION | 1, true},
        {{KAF, ALEF, LAM, X}, none, false},
        {{KAF, ALEF, LAM, X}, 1u << FATHA_OMISSION | 1, true},
        {{WAW, ALEF, LAM, X}, 1u << FATHA_OMISSION | 1, true},
        {{WAW, ALEF, LAM, X}, none, false},
        {{BEH, WAW, ALEF, LAM, X}, all, false},  // waw must come first
        {{FEH, BEH, KASRA, ALEF, LAM, X}, 1u << FATHA_OMISSION | 1, true},
        {{WAW, FATHA, BEH, KASRA, ALEF, LAM, X}, none, true},
        {{BEH, FATHA, BEH, KASRA, ALEF, LAM, X}, all, false},
        {{FEH, LAM, KASRA, LAM, X}, 1u << FATHA_OMISSION | 1, true},  // fa-li-l-
        {{FEH, LAM, KASRA, LAM, X}, none, false},
        {{0x0645, ALEF, LAM, X}, all, false},  // meem is no proclitic
    };
    // The index handed over is that of the word's first letter, the last character, and the check
    // looks at what comes before it. In the cases, 1u << RULE | 1 keeps bit 0 beside the chosen
    // rule, since << binds tighter than |.
    for (const Case& c : cases) {
        const int i = static_cast<int>(c.text.size()) - 1;
        EXPECT_EQ(follows_definite_article(U(c.text.c_str()), i, c.rules) != 0, c.expected)
            << "case of length " << c.text.size() << " rules " << std::hex << c.rules;
    }
}

}  // namespace
