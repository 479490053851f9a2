// A unit's name typed with one letter wrong ("kilometes", "centimters", "celcius"), read as the name.
// The words it is measured against are written by the build beside the dictionaries (tools/gen_engine.py,
// <lang>_spelling.txt and the packed form read here, <lang>_spelling.pk): the long single-word names of
// units; the other words of the dictionaries and the grammar, which stand for nothing but make a
// misspelling one letter from them ambiguous; and the words of the language one letter from a name
// ("decades", "pitches"), which are typed right when typed. The engine analyzer (EngineTextAnalyzer.h)
// reads a query once more with its misspelt names replaced when it did not understand it as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class MisspeltUnitNames {
public:
    // Shorter words, typed or known, are too often one letter from another word (the build marks no
    // shorter name as standing for its unit either).
    static constexpr std::size_t kShortestName = 7;

    // The packed table, all numbers little-endian:
    //   0   "QVSP"
    //   4   u32 version, 1
    //   8   u32 R, the runs of letters
    //   12  u32 W, the words
    //   16  u32 T, the UTF-16 units of the words' text
    //   20  R runs of 8 bytes {u16 first, u16 last, u16 lower, u16 0}: the letters first...last of the
    //       engine's alphabet, a letter c of them folding to lower + (c - first); ascending, apart
    //   ..  W words of 12 bytes {u32 start, u16 length, u8 kind, u8 0, u32 unit}: the word's text at
    //       units start...start + length of the text; kind 0 a unit's name (unit: a number that the
    //       names of one unit share), 1 a word that stands for nothing but makes a misspelling one
    //       letter from it ambiguous, 2 a word of the language, which makes nothing ambiguous; ascending
    //       by length, then by text (UTF-16 units), no two alike
    //   ..  T UTF-16 units, the words' text in lower case; the file ends there.
    // An image that breaks any of this reads nothing (valid() is false).
    explicit MisspeltUnitNames(std::span<const std::uint8_t> image);
    bool valid() const { return !letters_.empty(); }

    // The query with each word read as a unit's name: a word of at least kShortestName letters that is
    // no word of the table and lies one letter (dropped, added or changed) from the names of one unit
    // and from no other word but words of the language, replaced by the first of those names in the
    // order of their UTF-16 units; nullopt when no word is.
    std::optional<std::string> corrected(std::string_view query) const;

    // Whether the two differ by exactly one dropped, added or changed letter.
    static bool oneLetterApart(std::u16string_view a, std::u16string_view b);

private:
    enum class Kind : std::uint8_t { Name = 0, Other = 1, LanguageWord = 2 };
    struct Word {
        std::uint32_t start;   // in text_
        std::uint16_t length;  // UTF-16 units, at least one
        Kind kind;
        std::uint32_t unit;  // of a name
    };
    struct LetterRun {
        char16_t first, last, lower;  // first <= last; lower + (last - first) fits a char16_t
    };

    // The word's text; its range was checked against text_ when the image was read.
    std::u16string_view textOf(const Word& word) const { return {text_.data() + word.start, word.length}; }
    // The lower case of a letter of the alphabet, 0 for anything else.
    char16_t lowerCase(char16_t c) const;
    // The unit's name a typed word (lower case) is read as, or null.
    const Word* nameFor(std::u16string_view typed) const;

    std::vector<LetterRun> letters_;  // empty when the image did not read
    std::vector<Word> words_;         // as the image orders them
    std::u16string text_;
};
