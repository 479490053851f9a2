// A unit's name typed with one letter wrong ("kilometes", "centimters", "celcius"), read as the name.
// The table it is read against is written by the build beside the dictionaries (tools/gen_engine.py,
// <lang>_spelling.txt and the packed form read here, <lang>_spelling.pk): the long names of units; the
// other words of the dictionaries and the grammar, and the words of both languages' word lists within
// two letters of a name, which are typed right when typed and may make a misspelling one letter from
// them ambiguous; the decimal prefixes; and as bases every name and abbreviation of every unit of both
// languages, so that a guess never changes a name's prefix or its base. The table's constants come from
// the same generator (query/SpellingTable.h, generated). The engine analyzer (EngineTextAnalyzer.h) reads
// a query once more with its misspelt names replaced when it did not understand it as typed.
#pragma once

#include "query/SpellingTable.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class MisspeltUnitNames {
public:
    // Shorter words, typed or known, are too often one letter from another word (the build marks no
    // shorter name as one to measure against either); a letter's accent alone is read from
    // kShortestAccented letters on.
    static constexpr std::size_t kShortestName = spelling::kShortestName;
    static constexpr std::size_t kShortestAccented = spelling::kShortestAccented;

    // The packed table, all numbers little-endian:
    //   0   "QVSP"
    //   4   u32 version, spelling::kVersion
    //   8   u32 R, the runs of letters
    //   12  u32 P, the prefixes' spellings
    //   16  u32 B, the bases
    //   20  u32 W, the words
    //   24  u32 S, the sets of units
    //   28  u32 M, the units of the sets
    //   32  u32 T, the UTF-16 units of their text
    //   36  R runs of 8 bytes {u16 first, u16 last, u16 lower, u16 0}: the letters first...last of the
    //       engine's alphabet, a letter c of them folding to lower + (c - first); ascending, apart
    //   ..  P + B + W records of 12 bytes {u32 start, u16 length, u8 kind, u8 0, u32 number}, the
    //       record's text at units start...start + length of the text; in three sections (prefixes'
    //       spellings, bases, words), each ascending by length, then by text (UTF-16 units), no two alike:
    //       - a prefix's spelling: kind 0 as written, else bits: kLoose with a letter doubled or dropped
    //         inside ("killo", "mili"), read before a base; kElided without its last vowel, a or o, read
    //         before a base beginning with an a or an o ("hect" + "ares"); kLooseElided such a spelling
    //         misspelt, read before a base beginning with a or o ("hectt" + "ares"); number the prefix,
    //         kAmbiguousPrefix for a misspelling of two;
    //       - a base, a name or abbreviation of a unit of either language, or a name of a unit not
    //         converted ("grams", "livres", "grays"): kind 0, or kAbbreviation for one that is only an
    //         abbreviation ("ins"), which counts only typed right; number the set of units it names;
    //       - a long word: kind a spelling::Kind, number the set of units it names for Name, Inflection
    //         and Form, else 0;
    //   ..  S sets of 8 bytes {u32 first, u32 count}: the units first...first + count - 1 of those
    //       below, at least one; a set for each set of units a base or a word names, no two alike
    //   ..  M u32 units, each set's ascending: a unit's number (a unit not converted has one too)
    //   ..  T UTF-16 units, the text in lower case; the file ends there.
    // The table is read in place: the image must outlive it. Its header and letter runs are checked
    // here (an image that breaks them reads nothing: valid() is false); a record or a set is checked
    // when read, and one that breaks the layout reads as no word, or as no units.
    explicit MisspeltUnitNames(std::span<const std::uint8_t> image);
    bool valid() const { return !image_.empty(); }

    // Whether the query holds a word this could read as a name (kShortestAccented letters or more),
    // asked without a table: a query that does not need one is answered without reading it.
    static bool mayCorrect(std::string_view query);

    // The query with its words read as units' names, or nullopt when no word is. A word that is no word
    // nor base of the table is a misspelt name when it lies one letter (dropped, added or changed, never
    // its first) from a name, and
    //   - is at least kShortestName letters long, as the name is, or differs from it only by a letter's
    //     accent and is at least kShortestAccented long;
    //   - lies one letter from no word of the grammar or the vocabulary standing for no unit, and from no
    //     common word of the word lists unless it is a slip of the name's letters (one doubled or not, an
    //     accent: "galllons", "degress", "kilométres");
    //   - and everything it is or lies one letter from among the names, the bases and the prefixes
    //     followed by a base (a prefix written right followed by a base or one letter from a name, or
    //     misspelt followed by a base) may name each unit the name names: a guess never changes a name's
    //     prefix nor its base ("milligradians" is no "milliradians", "kilolivres" no "kilolitres",
    //     "microins" no "microns"), and reads what every reading near it may mean ("degress" is
    //     "degrees", an angle, though one letter from "degres" too, an angle or Celsius).
    // It is written as the closest of those names (the longest end in common, then the first in UTF-16
    // order). A word of the language inflecting a name ("horsepowers") is written as it.
    std::optional<std::string> corrected(std::string_view query) const;

    // Whether the two differ by exactly one dropped, added or changed letter.
    static bool oneLetterApart(std::u16string_view a, std::u16string_view b);
    // Of a name and a word typed one letter from it, whether the letter is a slip of typing: one doubled
    // or not ("galllons", "milimeters"), a letter typed twice in place of another ("degress"), or an accent
    // changed, dropped or added ("métres", "degrès").
    static bool slipOf(std::u16string_view name, std::u16string_view typed);
    // Of two words one letter apart, whether they differ only in a letter's accent.
    static bool accentApart(std::u16string_view a, std::u16string_view b);

    static constexpr std::uint32_t kAmbiguousPrefix = spelling::kAmbiguousPrefix;

private:
    using Kind = spelling::Kind;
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
    // The units a name, a base, or a prefix and a base may name, ascending: a unit's number, or for a
    // prefix followed by a base that the two spell none of, the prefix's number + 1 above 32 bits and
    // the base's unit below (a unit the table has no name for).
    using Units = std::vector<std::uint64_t>;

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
    // Calls visit(record) for the words one letter from the typed word, its first letter kept, while it
    // answers true; false when it answered false.
    template <class Visit>
    bool visitWordsOneLetterFrom(std::u16string_view typed, Visit visit) const;
    // Calls visit(record) for the bases that are the text or, but for abbreviations, one letter from it,
    // whatever their first letter.
    template <class Visit>
    void visitBasesNear(std::u16string_view text, Visit visit) const;
    // The units of the set, or nullopt when it breaks the layout.
    std::optional<Units> unitsOf(std::uint32_t set) const;
    // The units every reading given may name: nullopt before the first; unreadable once one could
    // not be read (a damaged set, a spelling of two prefixes).
    struct Common {
        std::optional<Units> units;
        bool readable = true;
        void keep(const std::optional<Units>& reading);
        bool none() const { return !readable || (units && units->empty()); }
    };
    // The units of the base's set, each prefixed (the prefix and the base spelling no base).
    std::optional<Units> prefixedUnits(std::uint32_t prefix, const Record& base) const;
    // What the prefix written `spelling` followed by the base names: the base the two spell when they
    // spell one, else the prefix and the base.
    std::optional<Units> unitsOfPrefixed(std::uint32_t prefix, std::u16string_view spelling,
                                         const Record& base) const;
    // What a prefix misspelt followed by the base names: the base a spelling of the prefix and the base
    // spell when they spell one, else the prefix and the base.
    std::optional<Units> unitsOfMisspelt(std::uint32_t prefix, const Record& base) const;
    // The units every base and every prefix followed by a base that the typed word is, or lies one
    // letter from, may name (none in common: empty), or nullopt when it is none of them, a spelling of
    // two prefixes, or a set is damaged.
    std::optional<Units> unitsNear(std::u16string_view typed) const;
    // What a typed word (lower case) is written as, or nullopt.
    std::optional<std::u16string> nameFor(std::u16string_view typed) const;
    // The closest of the names to the typed word (of those naming exactly `only`, when given), or nullopt.
    std::optional<std::u16string> closestName(std::u16string_view typed, const std::vector<Record>& names,
                                              const Units* only) const;

    std::span<const std::uint8_t> image_;  // empty when the header did not read
    std::size_t runsAt_ = 0, setsAt_ = 0, membersAt_ = 0, textAt_ = 0;
    std::uint32_t runs_ = 0, sets_ = 0, members_ = 0, units_ = 0;
    std::size_t prefixShortest_ = 1, prefixLongest_ = 0;  // lengths of the prefixes' spellings
    Section prefixes_, bases_, words_;
};
