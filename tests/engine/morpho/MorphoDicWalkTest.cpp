/*
 * Checks walk_dictionary_in_morpho_mode, which reads a compiled dictionary image against a
 * tokenized text from a {token, character} position and returns each position where a dictionary
 * word ends. Each test compiles a word list with the local compile helper and builds a MorphoText
 * over a token vector and a buffer of token indices. It then compares the ends reported. The plain
 * walk gets an alphabet for case equivalence. The Arabic tests pass no alphabet and an ArabicRules
 * bit set that turns optional spelling rules on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/arabic/ArabicRules.h"
#include "engine/chars/Alphabet.h"
#include "engine/dico/BinDictionary.h"
#include "engine/morpho/MorphoDicWalk.h"

using namespace engine;
using namespace engine_test;

namespace {

// Every form gets the same "1.N" code, so entries differ only in spelling. The builder steps run
// in a fixed order: add, minimize, compact, layout, build. Failures are reported with EXPECT
// rather than ASSERT because the helper returns a value, so a failed step marks the test failed
// without leaving the helper early.
std::vector<uint8_t> compile(const std::vector<std::u16string>& forms) {
    DictionaryBuilder builder;
    for (const auto& form : forms) EXPECT_TRUE(builder.add_entry(U(form.c_str()), U(u"1.N")));
    builder.minimize();
    builder.compact_inf_lines();
    std::string reason;
    EXPECT_TRUE(builder.layout(&reason)) << reason;
    // build_image reports its state and transition counts through these out-parameters; the tests
    // never read them.
    int states = 0, transitions = 0;
    return builder.build_image(&states, &transitions);
}

TEST(MorphoDicWalk, PlainWalkInsideTokensAndAcrossSpacesButNotStop) {
    const auto bin = compile({u"the cat", u"he", u"cat", u"catdog", u"t"});
    BinImage image(bin.data(), bin.size());
    AlphabetPtr alphabet(new_alphabet(0));
    // Only the h/H and t/T pairs are added, which is what lets the text token "The" be read as the
    // dictionary's "the".
    add_letter_equivalence(alphabet.get(), u'h', u'H');
    add_letter_equivalence(alphabet.get(), u't', u'T');
    const std::vector<std::u16string> tokens{u"The", u" ", u"cat", u"{STOP}", u"dog"};
    const int buffer[] = {0, 1, 2, 3, 4};
    // The buffer maps text positions 0–4 one to one onto the tokens, and 5 is its length. The last
    // field names token 3, "{STOP}", which the cases show the walk never crosses; the single-token
    // texts below pass -1 there.
    const MorphoText text{&tokens, buffer, 5, 3};
    // An end at the close of a token is written as character 0 of the next token, so "he" read
    // from {0, 1} ends at {1, 0}.
    struct Case {
        MorphoPosition start;
        std::vector<MorphoPosition> ends;
    } cases[] = {
        {{0, 0}, {{0, 1}, {3, 0}}},  // "T", and "the cat" over the space token, ending before {STOP}
        {{0, 1}, {{1, 0}}},          // "he" ends the token: the end is the next token's start
        {{2, 0}, {{3, 0}}},          // "cat", but never "catdog" across {STOP}
        {{3, 0}, {}},
        {{0, 3}, {}},  // past a token is the next one: a space starts no word
    };
    for (const Case& c : cases) {
        std::vector<MorphoPosition> found;
        for (const DicWalkEnd& e : walk_dictionary_in_morpho_mode(image, text, c.start, alphabet.get(), 0)) {
            found.push_back(e.end);
        }
        // The tests rely on no particular order of ends, so they are sorted by token, then by
        // character, before the comparison with the expected list.
        std::sort(found.begin(), found.end(), [](auto a, auto b) {
            return a.token != b.token ? a.token < b.token : a.character < b.character;
        });
        EXPECT_EQ(found, c.ends) << c.start.token << ":" << c.start.character;
    }
}

// A damaged image whose initial state loops on itself: no word is read longer than 4,096 letters,
// whichever walk reads it and however long the token.
TEST(MorphoDicWalk, ALoopInADamagedImageStopsAtTheLongestWord) {
    const uint8_t looped[] = {0, 0, 0, 14, 0x00, 0x01, 0, 0, 0, 0x00, 'a', 0, 0, 4};
    BinImage image(looped, sizeof looped);
    // valid() accepts this image, so the bound on word length has to come from the walk and not
    // from the loader.
    ASSERT_TRUE(image.valid());
    // The token holds 5,000 letters, more than the 4,096 bound, so a longest end of 4,096 shows
    // the walk stopped at the bound and not at the token's end.
    const std::vector<std::u16string> tokens{std::u16string(5000, u'a')};
    const int buffer[] = {0};
    const MorphoText text{&tokens, buffer, 1, -1};
    // The walk is run with no rule bit and with the lowest bit set, so the 4,096 bound is checked
    // whichever walk the rule bits select.
    for (ArabicRules rules : {0u, 1u}) {
        int longest = 0;
        for (const DicWalkEnd& e : walk_dictionary_in_morpho_mode(image, text, {0, 0}, nullptr, rules)) {
            longest = std::max(longest, e.end.character);
        }
        EXPECT_EQ(longest, 4096) << "rules " << rules;
    }
}

// Tatweels of the text are skipped without passing a dictionary letter: a word is still found across
// a long run of them, and an endless run ends the walk instead of the stack.
TEST(MorphoDicWalk, ArabicWalkSkipsTatweelsWithinTheWordLimit) {
    using namespace arabic;
    constexpr unichar TEH = 0x062A;
    const auto bin = compile({{KAF, TEH, BEH}});
    BinImage image(bin.data(), bin.size());
    // A run of 4,000 tatweels plus the three letters stays within 4,096 characters, so the word is
    // found once. A run of 200,000 passes the bound, and the walk must return no end instead of
    // descending through every tatweel.
    for (int run : {4000, 200000}) {
        const std::vector<std::u16string> tokens{std::u16string{KAF} +
                                                 std::u16string(static_cast<size_t>(run), TATWEEL) +
                                                 std::u16string{TEH, BEH}};
        const int buffer[] = {0};
        const MorphoText text{&tokens, buffer, 1, -1};
        const auto ends =
            walk_dictionary_in_morpho_mode(image, text, {0, 0}, nullptr, 1u << ARABIC_RULES_LOADED);
        EXPECT_EQ(ends.size(), run == 4000 ? 1u : 0u) << run;
    }
}

TEST(MorphoDicWalk, ArabicWalkFollowsOnlyTheRulesThatAreOn) {
    using namespace arabic;
    constexpr unichar TEH = 0x062A, SHEEN = 0x0634, MEEM = 0x0645, SEEN = 0x0633, HAH = 0x062D, DAL = 0x062F,
                      REH = 0x0631, YEH = 0x064A, QAF = 0x0642, HEH = 0x0647, THAL = 0x0630;
    const std::u16string kataba{KAF, FATHA, TEH, FATHA, BEH, FATHA};
    const std::u16string shams{SHEEN, MEEM, SEEN};
    const std::u16string article{ALEF, LAM};
    const std::u16string ahmad{ALEF_HAMZA_ABOVE, HAH, MEEM, DAL};
    const std::u16string radda{REH, DAL, SHADDA, FATHA};
    const std::u16string baytun{BEH, YEH, TEH, DAMMATAN};
    const std::u16string shay{SHEEN, ALEF_MAQSURA, HAMZA};
    const std::u16string kitaban{KAF, TEH, BEH, FATHATAN, ALEF};
    const std::u16string al_qamar{ALEF, LAM, QAF, MEEM, REH};
    const std::u16string maktab{MEEM, KAF, SUKUN, TEH, BEH};
    const std::u16string hatha{HEH, SUPERSCRIPT_ALEF, THAL, ALEF};
    const std::u16string islam{ALEF_HAMZA_BELOW, SEEN, LAM, ALEF, MEEM};
    const std::u16string hudan{HEH, DAL, FATHATAN, ALEF_MAQSURA};
    // Each form is met below by cases that spell it differently; a difference is accepted only
    // when its rule bit is on. For example, {ALEF, LAM, SHEEN, SHADDA, MEEM, SEEN} started at 2
    // walks only shams, and the extra shadda passes only under SOLAR_ASSIMILATION.
    const auto bin = compile(
        {kataba, shams, article, ahmad, radda, baytun, shay, kitaban, al_qamar, maktab, hatha, islam, hudan});
    BinImage image(bin.data(), bin.size());
    // Every rule set includes ARABIC_RULES_LOADED, so on({}) is the Arabic walk with no optional
    // rule, and each listed bit is added on top of it.
    auto on = [](std::initializer_list<int> bits) {
        ArabicRules r = 1u << ARABIC_RULES_LOADED;
        for (int b : bits) r |= 1u << b;
        return r;
    };
    struct Case {
        std::u16string token;
        int start;
        ArabicRules rules;
        bool found;  // a word that ends with the token
    } cases[] = {
        {kataba, 0, on({}), true},
        {{KAF, TEH, BEH}, 0, on({}), false},
        {{KAF, TEH, BEH}, 0, on({FATHA_OMISSION}), true},
        {{KAF, TATWEEL, TEH, BEH}, 0, on({FATHA_OMISSION}), true},
        {{KAF, FATHA, TEH, BEH}, 0, on({DAMMA_OMISSION}), false},
        {{ALEF, LAM, SHEEN, SHADDA, MEEM, SEEN}, 2, on({}), false},
        {{ALEF, LAM, SHEEN, SHADDA, MEEM, SEEN}, 2, on({SOLAR_ASSIMILATION}), true},
        {{ALEF_WASLA, LAM}, 0, on({}), false},
        {{ALEF_WASLA, LAM}, 0, on({AL_WITH_WASLA}), true},
        {{ALEF, HAH, MEEM, DAL}, 0, on({}), false},
        {{ALEF, HAH, MEEM, DAL}, 0, on({ALEF_HAMZA_ABOVE_O_TO_A}), true},
        {{ALEF, HAH, MEEM, DAL}, 0, on({ALEF_HAMZA_BELOW_I_TO_A}), false},
        {{REH, DAL}, 0, on({}), false},
        {{REH, DAL}, 0, on({SHADDA_FATHA_OMISSION_AT_END}), true},
        {{REH, DAL, FATHA}, 0, on({SHADDA_FATHA_OMISSION_AT_END}), true},
        {{REH, DAL, FATHA}, 0, on({SHADDA_FATHA_OMISSION}), false},  // a missing shadda needs an at-end rule
        {{REH, DAL, SHADDA}, 0, on({SHADDA_FATHA_OMISSION}), true},
        {{BEH, YEH, TEH}, 0, on({DAMMATAN_OMISSION_AT_END}), true},
        {{BEH, YEH, TEH}, 0, on({FATHATAN_OMISSION_AT_END}), false},
        {{SHEEN, YEH_HAMZA_ABOVE}, 0, on({}), false},
        {{SHEEN, YEH_HAMZA_ABOVE}, 0, on({ALEF_MAQSURA_HAMZA_EQUIV_HAMZA_ABOVE_YEH}), true},
        {{KAF, TEH, BEH, ALEF, FATHATAN}, 0, on({}), false},
        {{KAF, TEH, BEH, ALEF, FATHATAN}, 0, on({FATHATAN_ALEF_EQUIV_ALEF_FATHATAN}), true},
        {{ALEF, LAM, SUKUN, QAF, MEEM, REH}, 0, on({}), false},
        {{ALEF, LAM, SUKUN, QAF, MEEM, REH}, 0, on({LUNAR_ASSIMILATION}), true},
        {{ALEF, LAM, SUKUN, SHEEN, MEEM, SEEN}, 2, on({LUNAR_ASSIMILATION}), false},  // sheen is solar
        {{ALEF_WASLA, LAM, QAF, MEEM, REH},
         0,
         on({AL_WITH_WASLA}),
         false},  // the wasla reads the article only
        {{MEEM, KAF, TEH, BEH}, 0, on({}), false},
        {{MEEM, KAF, TEH, BEH}, 0, on({SUKUN_OMISSION}), true},
        {{HEH, THAL, ALEF}, 0, on({FATHA_OMISSION}), false},
        {{HEH, THAL, ALEF}, 0, on({SUPERSCRIPT_ALEF_OMISSION}), true},
        {{ALEF, SEEN, LAM, ALEF, MEEM}, 0, on({ALEF_HAMZA_BELOW_I_TO_A}), true},
        {{ALEF_WASLA, SEEN, LAM, ALEF, MEEM}, 0, on({ALEF_HAMZA_BELOW_I_TO_A}), false},
        {{ALEF_WASLA, SEEN, LAM, ALEF, MEEM}, 0, on({ALEF_HAMZA_BELOW_I_TO_L}), true},
        {{HEH, DAL, ALEF_MAQSURA, FATHATAN}, 0, on({FATHATAN_ALEF_EQUIV_ALEF_FATHATAN}), false},
        {{HEH, DAL, ALEF_MAQSURA, FATHATAN},
         0,
         on({FATHATAN_ALEF_MAQSURA_EQUIV_ALEF_MAQSURA_FATHATAN}),
         true},
        {{REH, DAL, SHADDA}, 0, on({SHADDA_FATHATAN_OMISSION_AT_END}), false},  // the rule is on tanween only
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::vector<std::u16string> tokens{c.token};
        const int buffer[] = {0};
        const MorphoText text{&tokens, buffer, 1, -1};
        bool found = false;
        for (const DicWalkEnd& e :
             walk_dictionary_in_morpho_mode(image, text, {0, c.start}, nullptr, c.rules)) {
            // Only an end at {1, 0}, the close of the single token, counts. In the {ALEF_WASLA,
            // LAM, QAF, MEEM, REH} case, the article ending after two letters does not make that
            // case true.
            found |= e.end == MorphoPosition{1, 0};
        }
        // The index n names the failing case, since the cases carry no labels.
        EXPECT_EQ(found, c.found) << "case " << n;
        n++;
    }
}

}  // namespace
