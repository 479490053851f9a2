/*
 * Pins the built-in Unicode tables across the whole 16-bit range. It checks the count of letters
 * and of code units changed by upper- and lowercasing. The letter table must agree with its
 * computed form at every unit, and chosen points set where letters stop and where case mapping has
 * no inverse.
 */
#include <gtest/gtest.h>

#include "EngineFormatsTestUtil.h"
#include "engine/chars/CharClass.h"

using namespace engine;
using namespace engine_test;

namespace {

TEST(CharClassTest, TableSizes) {
    int letters = 0, upper = 0, lower = 0;
    for (unsigned c = 0; c < 65536; c++) {
        const auto u = static_cast<unichar>(c);
        letters += u_is_letter(u);
        upper += u_toupper(u) != u;
        lower += u_tolower(u) != u;
        // The stored table and u_is_letter_computed must give the same answer for every unit, so a
        // table edit that drifts from the computation fails here.
        ASSERT_EQ(u_is_letter(u), u_is_letter_computed(u)) << c;
    }
    // These totals catch any entry added or dropped in the tables.
    EXPECT_EQ(letters, 34759);
    EXPECT_EQ(upper, 771);
    EXPECT_EQ(lower, 839);
}

TEST(CharClassTest, Letters) {
    struct Case {
        unichar c;
        bool letter;
    };
    // The signs × and ÷, the ordinals ª and º, Arabic-Indic digits and both jamo blocks are not
    // letters. 0x06FA and 0x06FC, Hangul syllables up to 0xD7A3, and everything up to 0xFAFF are
    // letters.
    for (Case k : {Case{'A', true}, Case{'z', true}, Case{0x00D7, false}, Case{0x00F7, false},
                   Case{0x00AA, false}, Case{0x00BA, false}, Case{0x0660, false}, Case{0x0669, false},
                   Case{0x06FA, true}, Case{0x06FC, true}, Case{0x3131, false}, Case{0x1100, false},
                   Case{0x11FF, false}, Case{0x4E00, true}, Case{0xD7A3, true}, Case{0xFAFF, true},
                   Case{0xFB00, false}, Case{'0', false}}) {
        EXPECT_EQ(u_is_letter(k.c), k.letter) << std::hex << static_cast<int>(k.c);
    }
    EXPECT_TRUE(u_is_hangul_compatibility_jamo(0x3131));
    EXPECT_TRUE(u_is_hangul_jamo(0x11FF));
    EXPECT_TRUE(is_word(U(u"")));
    EXPECT_TRUE(is_word(U(u"Éte")));
    EXPECT_FALSE(is_word(U(u"a b")));
    // A null string is fatal with this exact message, not treated as an empty word.
    expect_fatal([] { is_word(nullptr); }, "NULL error in is_word\n");
}

TEST(CharClassTest, CaseMappings) {
    struct Case {
        unichar c, upper, lower;
    };
    // Mappings need not round-trip: the Angstrom sign 0x212B lowers to å, whose upper form is
    // 0x00C5. Final sigma 0x03C2 lowers to σ, and ß maps to itself both ways.
    for (Case k : {Case{0x00FF, 0x0178, 0x00FF}, Case{0x0178, 0x0178, 0x00FF}, Case{0x00DF, 0x00DF, 0x00DF},
                   Case{0x212B, 0x212B, 0x00E5}, Case{0x00E5, 0x00C5, 0x00E5}, Case{'a', 'A', 'a'},
                   Case{'A', 'A', 'a'}, Case{0x0101, 0x0100, 0x0101}, Case{0x0103, 0x0102, 0x0103},
                   Case{0x0102, 0x0102, 0x0103}, Case{0x1E00, 0x1E00, 0x1E01}, Case{0xFF41, 0xFF21, 0xFF41},
                   Case{0x03C2, 0x03C2, 0x03C3}, Case{0x03BE, 0x039E, 0x03BE}}) {
        EXPECT_EQ(u_toupper(k.c), k.upper) << std::hex << static_cast<int>(k.c);
        EXPECT_EQ(u_tolower(k.c), k.lower) << std::hex << static_cast<int>(k.c);
    }
}

}  // namespace
