// Alphabets: which characters are letters of a language and how lower-case and upper-case forms
// correspond, loaded from an alphabet file. Every test here falls back to the built-in letters and case
// tables (chars/CharClass.h) when given no alphabet.
//
// The alphabet file, one entry a line: "Xx" (upper-case X, lower-case x: X is added to x's forms),
// "x" (a caseless letter, its own form), or "#AZ" (every character from A to Z, caseless).
#pragma once

#include <cstddef>
#include <cstdint>
#include "engine/core/Owned.h"

#include "engine/core/Unichar.h"
#include "engine/text/Ustring.h"

namespace engine {

struct Alphabet {
    int count;        // equivalence lists 1..count; 0 means none
    int capacity;     // of `lists`: 256, then x16 up to 65,536
    unichar** lists;  // lists[n]: the forms listed for one letter (a lower-case letter's upper-case forms)
    uint16_t index[65536];  // the list number of each character, or 0
    // Two bits per character, four characters a byte (character c at bits 2*(c%4) and 2*(c%4)+1 of byte c/4).
    uint8_t case_flags[65536 / 4];
    // A bit per character listed as a form of some letter (c at bit c%64 of word c/64); the words from
    // `listed_words` on are all zero.
    uint64_t listed[65536 / 64];
    int listed_words;
    // Korean mode only (else null): 65,536 entries, entry c is the letter whose list holds the Chinese
    // character c.
    unichar* korean_equivalent_syllable;
    // The lists of a loaded file lie in this one allocation (null when none); a list outside it was
    // allocated on its own.
    unichar* block;
    size_t block_size;
};

constexpr int ALPHABET_UPPER = 1;
constexpr int ALPHABET_LOWER = 2;

// None when the file cannot be opened or holds a bad interval.
Alphabet* load_alphabet_with_mode(const char* path, int korean_mode);
Alphabet* load_alphabet_file(const char* path);
Alphabet* new_alphabet(int korean_mode);
void free_alphabet(Alphabet* alphabet);
using AlphabetPtr = Owned<Alphabet, free_alphabet>;
void add_letter_equivalence(Alphabet* alphabet, unichar letter, unichar form);

int is_upper_case_letter(unichar c, const Alphabet* alphabet);
// 2 (not 1) for a lower-case letter, else 0.
int is_lower_case_letter(unichar c, const Alphabet* alphabet);
int is_alphabet_letter(unichar c, const Alphabet* alphabet);
// `d` is one of the forms listed for `c`.
int is_listed_upper_of(unichar c, unichar d, const Alphabet* alphabet);
// The dictionary letter rule: a text character `d` matches a dictionary letter `c` when it equals it
// or is one of its upper-case forms. Inline: the dictionary walk asks it for every letter it tries.
inline int is_same_or_upper_of(unichar c, unichar d, const Alphabet* alphabet) {
    if (c == d) return 1;
    if (alphabet == nullptr) return is_listed_upper_of(c, d, alphabet);
    const int n = alphabet->index[c];
    if (n == 0 || d == 0) return 0;
    for (const unichar* form = alphabet->lists[n]; form != nullptr && *form != 0; ++form)
        if (*form == d) return 1;
    return 0;
}
int is_same_or_upper_string(const unichar* s, const unichar* t, const Alphabet* alphabet);
int is_letter_sequence(const unichar* s, const Alphabet* alphabet);
int case_insensitive_prefix_length(const unichar* p, const unichar* t, const Alphabet* alphabet);
// Rewrites a regular expression so that each lower-case letter also matches its listed forms; the
// result is appended to `out`.
void build_case_insensitive_class(const Alphabet* alphabet, Ustring* out, const unichar* regex);

}  // namespace engine
