// A unit's name typed with one letter wrong ("kilometes", "centimters", "celcius"), read as the name.
// The words it is measured against are the long words of the language, written by the build beside the
// dictionaries (<lang>_spelling.txt, tools/gen_engine.py): the long single-word names of units, and the
// other words of the dictionaries and the grammar, which stand for nothing but make a misspelling one
// letter from them ambiguous. The engine analyzer (EngineTextAnalyzer.h) reads a query once more with its
// misspelt names replaced when it did not understand it as typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class MisspeltUnitNames {
public:
    // Shorter words, typed or known, are too often one letter from another word (the build marks no
    // shorter name as standing for its unit either).
    static constexpr std::size_t kShortestName = 7;

    // Words from the resource's text (UTF-8 lines "word<TAB>units", "-" for none; "#" a comment) and
    // letters from the engine's alphabet (UTF-16 little-endian, byte-order mark first: a line holds an
    // upper-case letter and its lower case, a caseless letter, or "#" and the first and last of a run of
    // caseless letters). A word is a run of the alphabet's letters.
    MisspeltUnitNames(std::string_view words, std::u16string_view alphabet);

    // The query with each word read as a unit's name: a word of at least kShortestName letters that is
    // no word of the language and lies one letter (dropped, added or changed) from the names of one unit
    // and from no other word, replaced by the first of those names; nullopt when no word is.
    std::optional<std::string> corrected(std::string_view query) const;

    // Whether the two differ by exactly one dropped, added or changed letter.
    static bool oneLetterApart(std::u16string_view a, std::u16string_view b);

private:
    struct Word {
        std::u16string text;  // lower case
        std::string units;    // what a misspelling stands for; empty: nothing
    };
    // The unit's name a typed word (lower case) is read as, or nullopt.
    const Word* nameFor(std::u16string_view typed) const;

    std::vector<Word> words_;                         // in the resource's order
    std::unordered_map<char16_t, char16_t> letters_;  // every letter of the alphabet, to its lower case
};
