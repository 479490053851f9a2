// A unit's name typed with one letter wrong ("kilometes", "centimters", "celcius"), read as the name.
// The table it is read against is written by the build beside the dictionaries (tools/gen_engine.py,
// <lang>_spelling.txt and the packed form read here, <lang>_spelling.pk): the long names of units; the
// other words of the dictionaries and the grammar, and the words of both languages' word lists within
// two letters of a name, which are typed right when typed and make a misspelling one letter from them
// ambiguous; and the decimal prefixes and the bases they take, so that a guess never changes a name's
// prefix or its base. The engine analyzer (EngineTextAnalyzer.h) reads a query once more with its
// misspelt names replaced when it did not understand it as typed.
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
    // shorter name as one to measure against either).
    static constexpr std::size_t kShortestName = 7;

    // The packed table, all numbers little-endian:
    //   0   "QVSP"
    //   4   u32 version, 2
    //   8   u32 R, the runs of letters
    //   12  u32 P, the prefixes' spellings
    //   16  u32 B, the bases
    //   20  u32 W, the words
    //   24  u32 T, the UTF-16 units of their text
    //   28  R runs of 8 bytes {u16 first, u16 last, u16 lower, u16 0}: the letters first...last of the
    //       engine's alphabet, a letter c of them folding to lower + (c - first); ascending, apart
    //   ..  P + B + W records of 12 bytes {u32 start, u16 length, u8 kind, u8 0, u32 number}, the
    //       record's text at units start...start + length of the text; in three sections (prefixes'
    //       spellings, bases, words), each ascending by length, then by text (UTF-16 units), no two alike:
    //       - a prefix's spelling: kind 0 as written, else bits: 1 with a letter doubled or dropped inside
    //         ("killo", "mili"), read before a base; 2 without its last vowel, a or o, read before an a or an
    //         o ("hect" + "ares"); 4 such a spelling misspelt, read before a base beginning with a or o
    //         ("hectt" + "ares"); number the prefix, kAmbiguousPrefix for a misspelling of two;
    //       - a base, a name that prefixes take ("grams", "grays"): number what it names, one number for
    //         the names of one unit;
    //       - a long word: kind a Kind, number its unit for all but Other (one number for the names of
    //         one unit, as for bases but not the same numbers);
    //   ..  T UTF-16 units, the text in lower case; the file ends there.
    // The table is read in place: the image must outlive it. Its header and letter runs are checked
    // here (an image that breaks them reads nothing: valid() is false); a record is checked when read,
    // and one that breaks the layout reads as no word.
    explicit MisspeltUnitNames(std::span<const std::uint8_t> image);
    bool valid() const { return !image_.empty(); }

    // Whether the query holds a word this could read as a name (kShortestName letters or more), asked
    // without a table: a query that does not need one is answered without reading it.
    static bool mayCorrect(std::string_view query);

    // The query with its words read as units' names, or nullopt when no word is. A word of at least
    // kShortestName letters that is no word of the table is a misspelt name when it lies one letter
    // (dropped, added or changed, never its first) from names of one unit and from no other word, and
    // begins with the same prefix as the name and no other, followed by the same base or by no base of
    // another unit; it is written as the closest of those names (the longest end in common, then the
    // first in UTF-16 order). A word of the language inflecting a name ("horsepowers") is written as it.
    std::optional<std::string> corrected(std::string_view query) const;

    // Whether the two differ by exactly one dropped, added or changed letter.
    static bool oneLetterApart(std::u16string_view a, std::u16string_view b);

    static constexpr std::uint32_t kAmbiguousPrefix = 0xFFFF;

private:
    enum class Kind : std::uint8_t {
        Name = 0,        // a name guesses are measured against
        Other = 1,       // a word that stands for no unit
        Inflection = 2,  // a word of the language inflecting a name of the unit, read as that name
        Form = 3,        // a form of the unit never measured against: a misspelling the vocabulary
                         // reads ("kilgram"), a name of the other language
    };
    struct Section {
        std::size_t at = 0;         // of its first record in image_
        std::uint32_t count = 0;    // records
        std::uint8_t lastKind = 0;  // the highest kind a record of it may have
    };
    struct Record {
        std::uint32_t start;   // in the text
        std::uint16_t length;  // UTF-16 units, at least one
        std::uint8_t kind;
        std::uint32_t number;
    };
    // How a word begins: with a prefix (one of its spellings), with none, or with two.
    struct Reading {
        std::optional<std::uint32_t> prefix;
        std::size_t length = 0;  // of the spelling read
        bool ambiguous = false;
    };

    std::uint16_t u16At(std::size_t at) const;
    std::uint32_t u32At(std::size_t at) const;
    // The record, or nullopt when it breaks the layout.
    std::optional<Record> record(const Section& section, std::size_t i) const;
    char16_t unitOf(const Record& r, std::size_t i) const { return u16At(textAt_ + 2 * (r.start + i)); }
    void textOf(const Record& r, std::u16string& out) const;
    // Orders a record against a text as the sections are ordered (a damaged record first).
    int compare(const std::optional<Record>& r, std::u16string_view text) const;
    std::optional<Record> find(const Section& section, std::u16string_view text) const;
    // The records of the section as long as `length` whose text begins with `first`.
    std::pair<std::size_t, std::size_t> rangeOf(const Section& section, std::size_t length,
                                                char16_t first) const;

    // The lower case of a letter of the alphabet, 0 for anything else.
    char16_t lowerCase(char16_t c) const;
    // Whether the record's text and the typed word differ by exactly one dropped, added or changed letter.
    bool oneLetterFrom(const Record& r, std::u16string_view typed) const;
    Reading readingOf(std::u16string_view word) const;
    // What a typed word begins with and what follows it, asked once for all the names it may be.
    struct TypedParts {
        Reading reading;
        std::u16string_view base;                // what follows the prefix
        std::optional<std::uint32_t> exactBase;  // the base it is, typed right
        std::vector<std::uint32_t> nearBases;    // else those one letter from it
    };
    TypedParts partsOf(std::u16string_view typed) const;
    // Whether a typed word keeps the prefix of the name it would be read as, and its base.
    bool keepsPrefixAndBase(const TypedParts& typed, std::u16string_view name) const;
    // Calls visit(record) for the words one letter from the typed word, its first letter kept, while it
    // answers true; false when it answered false.
    template <class Visit>
    bool visitWordsOneLetterFrom(std::u16string_view typed, Visit visit) const;
    // What a typed word (lower case) is written as, or nullopt.
    std::optional<std::u16string> nameFor(std::u16string_view typed) const;
    // The closest of the names to the typed word (kept: of those that keep its prefix and base), or nullopt.
    std::optional<std::u16string> closestName(std::u16string_view typed, const std::vector<Record>& names,
                                              bool kept) const;

    std::span<const std::uint8_t> image_;  // empty when the header did not read
    std::size_t runsAt_ = 0, textAt_ = 0;
    std::uint32_t runs_ = 0, units_ = 0;
    std::size_t prefixShortest_ = 1, prefixLongest_ = 0;  // lengths of the prefixes' spellings
    Section prefixes_, bases_, words_;
};
