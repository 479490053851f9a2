/*
 * Tests the alphabet loader and the letter and case queries built on it. Each test writes an
 * alphabet text, as a UTF-16 file on disk or as a memory file, and loads it. It then checks the
 * forms list kept for each letter, the case predicates, the bitset of listed forms and the regex
 * class builder. A null alphabet falls back to built-in case tables, and Korean mode records a
 * Hangul syllable for each Chinese character.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"
#include "engine/chars/Alphabet.h"
#include "engine/text/Ustring.h"

using namespace engine;
using namespace engine_test;

namespace {

// Every call writes to the same Alphabet.txt, so a later load in one test replaces the earlier
// file's text; korean is passed straight through as the load mode.
AlphabetPtr load(const TempDir& dir, const std::u16string& text, int korean = 0) {
    write_utf16_file(dir.file("Alphabet.txt"), text);
    return AlphabetPtr(load_alphabet_with_mode(dir.file("Alphabet.txt").c_str(), korean));
}

// An index entry of 0 means the letter has no list, giving an empty string; lists are numbered
// from 1, as the loop in expect_listed_as_lists_say shows.
std::u16string forms(const Alphabet* a, unichar c) {
    return a->index[c] ? S(a->lists[a->index[c]]) : u"";
}

TEST(AlphabetTest, IntervalLinesMakeCaselessLetters) {
    TempDir dir;
    // An interval line "#az" makes each of the 26 letters a letter of its own, counted once, whose
    // only form is itself and which passes both case tests.
    AlphabetPtr a = load(dir, u"#az\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count, 26);
    for (char16_t c = u'a'; c <= u'z'; c++) {
        EXPECT_EQ(forms(a.get(), c), std::u16string(1, c));
        EXPECT_TRUE(is_upper_case_letter(c, a.get()));
        EXPECT_EQ(is_lower_case_letter(c, a.get()), 2);
    }
    EXPECT_FALSE(is_alphabet_letter(u'A', a.get()));
    // The bounds must be in ascending order: "#za" yields a null alphabet rather than an empty
    // one.
    EXPECT_FALSE(load(dir, u"#za\n"));  // interval backwards: no alphabet
}

TEST(AlphabetTest, PairLinesAndCaseTests) {
    TempDir dir;
    // Forms gather in file order: "Éé" then "Eé" gives é the forms "ÉE". The lone "a" line makes a
    // caseless as well, and the empty line is skipped.
    AlphabetPtr a = load(dir, u"Aa\na\n\nÉé\nEé\nß\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(forms(a.get(), u'a'), u"Aa");
    EXPECT_EQ(forms(a.get(), u'é'), u"ÉE");
    EXPECT_TRUE(is_upper_case_letter(u'A', a.get()));
    EXPECT_EQ(is_lower_case_letter(u'A', a.get()), 0);
    EXPECT_EQ(is_lower_case_letter(u'a', a.get()), 2);
    EXPECT_TRUE(is_upper_case_letter(u'a', a.get()));  // also declared caseless
    // The first argument is the lower letter: E is listed for é, but nothing is listed for E, so
    // the reverse call is false.
    EXPECT_TRUE(is_same_or_upper_of(u'é', u'E', a.get()));
    EXPECT_TRUE(is_same_or_upper_of(u'é', u'é', a.get()));
    EXPECT_FALSE(is_same_or_upper_of(u'E', u'é', a.get()));
    EXPECT_TRUE(is_same_or_upper_string(U(u"éa"), U(u"EA"), a.get()));
    // Strings of different lengths never match, even when the shared part does.
    EXPECT_FALSE(is_same_or_upper_string(U(u"éa"), U(u"EAx"), a.get()));
    EXPECT_TRUE(is_letter_sequence(U(u""), a.get()));
    // An empty string counts as a letter sequence; a single non-letter, here '1', makes the whole
    // string fail.
    EXPECT_FALSE(is_letter_sequence(U(u"aé1"), a.get()));
    // É matches é and A matches a, but x and z differ, so the prefix length is 2.
    EXPECT_EQ(case_insensitive_prefix_length(U(u"ÉAx"), U(u"éaz"), a.get()), 2);
}

TEST(AlphabetTest, LoadedListsTakeFormsAddedLater) {
    TempDir dir;
    // a gets [A] and à gets [À, A]; the repeated "Aa" line adds nothing, so a stays a single
    // letter.
    AlphabetPtr a = load(dir, u"Aa\nÀà\nAà\nAa\n");
    ASSERT_TRUE(a);
    add_letter_equivalence(a.get(), u'a', u'Â');  // a list of the file grows
    // Adding the same pair twice must not list Â twice: the expected forms of a are "AÂ".
    add_letter_equivalence(a.get(), u'a', u'Â');
    add_letter_equivalence(a.get(), u'ç', u'Ç');  // a letter the file does not have
    add_letter_equivalence(a.get(), u'ç', u'C');
    struct Case {
        char16_t letter;
        const char16_t* forms;
    };
    for (Case c : {Case{u'a', u"AÂ"}, Case{u'à', u"ÀA"}, Case{u'ç', u"ÇC"}, Case{u'b', u""}})
        EXPECT_EQ(forms(a.get(), c.letter), c.forms) << static_cast<int>(c.letter);
    // Three letters: a and à from the file, and ç, given a list of its own by
    // add_letter_equivalence.
    EXPECT_EQ(a->count, 3);
}

// Every form listed for some letter, read off the lists, against the alphabet's own record of them.
void expect_listed_as_lists_say(const Alphabet* a) {
    std::vector<bool> listed(65536, false);
    for (int n = 1; n <= a->count; n++)
        for (const unichar* f = a->lists[n]; *f != 0; f++) listed[*f] = true;
    for (int c = 0; c < 65536; c++) {
        const bool recorded = c / 64 < a->listed_words && ((a->listed[c / 64] >> (c % 64)) & 1) != 0;
        ASSERT_EQ(recorded, listed[c]) << c;
    }
    for (int w = a->listed_words; w < 65536 / 64; w++) ASSERT_EQ(a->listed[w], 0u) << w;
}

// A file read in place (a memory file) and one read from disk, with any line ends, give one alphabet.
TEST(AlphabetTest, LineEndsAndStorageGiveTheSameAlphabet) {
    TempDir dir;
    // Seven letters: a, é, ß and σ, plus x, y and z from the interval.
    const std::string text = "Aa\n\nÉé\nEé\n#xz\nß\nΣσ";  // the last line unended
    struct Case {
        const char* name;
        const char* line_end;
        bool in_memory;
        bool big_endian = false;
    };
    for (Case c : {Case{"lf", "\n", true}, Case{"crlf", "\r\n", true}, Case{"cr", "\r", true},
                   Case{"crlf", "\r\n", false}, Case{"cr", "\r", false}, Case{"be-crlf", "\r\n", true, true},
                   Case{"be-cr", "\r", false, true}}) {
        std::string lines;
        // Every '\n' is replaced by the case's line end, so an unended last line stays unended.
        for (char ch : text) lines += ch == '\n' ? std::string(c.line_end) : std::string(1, ch);
        std::string bytes = enginetest::utf16le(lines);
        // Byte mark included, every unit swapped.
        if (c.big_endian)
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        std::string path;
        if (c.in_memory) {
            // A leading '*' names a memory file, read in place; the other cases go through disk.
            path = std::string("*alphabet-") + c.name + ".txt";
            enginetest::put_mem_file(path, bytes);
        } else {
            path = dir.file(std::string("Alphabet-") + c.name + ".txt");
            write_bytes_file(path, bytes);
        }
        SCOPED_TRACE(path);
        AlphabetPtr a(load_alphabet_file(path.c_str()));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->count, 7);
        EXPECT_EQ(forms(a.get(), u'a'), u"A");
        EXPECT_EQ(forms(a.get(), u'é'), u"ÉE");
        EXPECT_EQ(forms(a.get(), u'y'), u"y");
        EXPECT_EQ(forms(a.get(), u'ß'), u"ß");
        EXPECT_EQ(forms(a.get(), u'σ'), u"Σ");
        EXPECT_EQ(is_lower_case_letter(u'σ', a.get()), 2);
        // A CR from "\r\n" or "\r" endings must be taken as a line end, never as a letter.
        EXPECT_FALSE(is_alphabet_letter(u'\r', a.get()));
        expect_listed_as_lists_say(a.get());
        add_letter_equivalence(a.get(), u'ω', u'Ω');  // a letter of its own, after loading
        // U+FF21 falls in word 1020, far above every word the file's letters touch (σ, U+03C3, is
        // in word 15), so the record of listed words must grow to take it.
        add_letter_equivalence(a.get(), u'a', u'\uFF21');
        expect_listed_as_lists_say(a.get());
    }
}

// A file naming each letter once is read in one pass; naming a letter again sends it the general way.
// Both give the same alphabet when the repeated line adds nothing.
TEST(AlphabetTest, FilesNamingLettersOnceReadAsTheGeneralWay) {
    TempDir dir;
    // The third text has no final line end, so its repeated first line is "ＡａＡ"-free: it is just
    // "Ａａ", appended after a new '\n'.
    for (const std::u16string text : {u"Aa\nÉé\nß\n#xz\nΣσ\n", u"#09\nKk\n", u"\uFF21\uFF41\nq"}) {
        AlphabetPtr once = load(dir, text);
        AlphabetPtr again = load(dir, text + u"\n" + text.substr(0, text.find(u'\n')) + u"\n");
        ASSERT_TRUE(once);
        ASSERT_TRUE(again);
        EXPECT_EQ(once->count, again->count);
        EXPECT_EQ(once->listed_words, again->listed_words);
        // Index numbers, forms and both case tests must agree for every 16-bit unit, not just for
        // the letters in the file.
        for (int c = 0; c < 65536; c++) {
            const auto u = static_cast<unichar>(c);
            ASSERT_EQ(once->index[u], again->index[u]) << c;
            ASSERT_EQ(forms(once.get(), u), forms(again.get(), u)) << c;
            ASSERT_EQ(is_upper_case_letter(u, once.get()), is_upper_case_letter(u, again.get())) << c;
            ASSERT_EQ(is_lower_case_letter(u, once.get()), is_lower_case_letter(u, again.get())) << c;
        }
        for (int w = 0; w < 65536 / 64; w++) ASSERT_EQ(once->listed[w], again->listed[w]) << w;
        expect_listed_as_lists_say(once.get());
    }
}

TEST(AlphabetTest, BuiltInFallback) {
    // With a null alphabet the built-in case mapping answers, so é has É as its upper form.
    EXPECT_TRUE(is_same_or_upper_of(u'é', u'É', nullptr));
    EXPECT_EQ(is_lower_case_letter(u'x', nullptr), 2);
    EXPECT_EQ(is_lower_case_letter(u'X', nullptr), 0);
    EXPECT_TRUE(is_upper_case_letter(u'X', nullptr));
    EXPECT_FALSE(is_alphabet_letter(u'1', nullptr));
}

TEST(AlphabetTest, KoreanModeRecordsChineseForms) {
    TempDir dir;
    // In Korean mode a line "中가" records 가 as the syllable for 中, besides any forms.
    AlphabetPtr a = load(dir, u"가\n中가\n國가\n", 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->korean_equivalent_syllable[u'中'], u'가');
    EXPECT_EQ(a->korean_equivalent_syllable[u'國'], u'가');
    // A Chinese character given two different syllables is fatal, not resolved by taking the first
    // or the last one.
    expect_fatal([&] { load(dir, u"가\n나\n中가\n中나\n", 1); },
                 "Chinese character 中 has several equivalent Hangul characters");
}

TEST(AlphabetTest, MissingFileGivesNone) {
    // A file that cannot be opened gives nullptr, without a fatal error.
    EXPECT_EQ(load_alphabet_file("/nonexistent/Alphabet.txt"), nullptr);
}

TEST(AlphabetTest, CaseInsensitiveClass) {
    TempDir dir;
    AlphabetPtr a = load(dir, u"Aa\nBb\n");
    struct Case {
        const char16_t* regex;
        const Alphabet* alphabet;
        const char16_t* expected;
    };
    // Lower and caseless letters become a bracket of their forms, and a class already written
    // merges the forms inside it. A, which has no list, stays as written, as do '.', '*', digits
    // and a trailing lone backslash. An escaped letter like "\a" is expanded too, and with no
    // alphabet é takes É from the built-in tables.
    for (Case c : {Case{u"ab", a.get(), u"[aA][bB]"}, Case{u"[ab]x", a.get(), u"[aAbB]x"},
                   Case{u"A1.*", a.get(), u"A1.*"}, Case{u"\\a\\.\\", a.get(), u"[aA]\\.\\"},
                   Case{u"é", nullptr, u"[éÉ]"}, Case{u"(a|b)+", a.get(), u"([aA]|[bB])+"}}) {
        Ustring* out = new_Ustring_empty();
        build_case_insensitive_class(c.alphabet, out, U(c.regex));
        EXPECT_EQ(S(out->str), c.expected) << std::string(c.regex, c.regex + 0);
        free_Ustring(out);
    }
}

}  // namespace
