// Korean syllables and jamo. In Korean mode the matcher and the dictionary lookups work on letters, not
// on syllables: each Hangul syllable of a token becomes the syllable marker followed by the basic
// conjoining jamo of its initial consonant, vowel and final consonant (decomposition), and a grammar's
// output is composed back into syllables (composition).
//
// A Korean object belongs to one matcher run (its cache is not locked); the alphabet it is given must be
// a Korean-mode alphabet (chars/Alphabet.h) or none, and must outlive it.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Unichar.h"

namespace engine {

struct Alphabet;

constexpr unichar KR_SYLLABLE_MARK = 0x318D;
constexpr int KR_JAMO_ROWS = 68;
constexpr int KR_JAMO_RECORD = 8;
// The longest token after marking; a longer one is fatal.
constexpr int KR_MAX_MARKED_TOKEN = 1024;
// An output buffer of this many units holds any decomposition: a unit of the marked token expands to
// at most eight (a syllable: the marker, then 2 + 3 + 2 jamo).
constexpr int KR_JAMO_OUTPUT_SIZE = 8 * KR_MAX_MARKED_TOKEN + 1;

class Korean {
public:
    explicit Korean(const Alphabet* alphabet);

    // Decomposes `token` into `out` (at least KR_JAMO_OUTPUT_SIZE units); returns the output length.
    // Fatal when the marked token passes KR_MAX_MARKED_TOKEN units.
    int Hanguls_to_Jamos(const unichar* token, unichar* out, int keep_compatibility_jamo);

    // Rows 0-18 initials, 19-39 vowels, 40 no final, 41-67 finals: conjoining jamo, compatibility jamo
    // (0 for none), decomposition, zeros.
    unichar jamo_table[KR_JAMO_ROWS][KR_JAMO_RECORD];
    // U+3130..U+318E: the decomposition of each compatibility jamo (a final row wins over an initial
    // row), or null.
    const unichar* compatibility_index[0x318E - 0x3130 + 1];
    const Alphabet* alphabet;

    // token (prefixed by the keep flag) -> its conversion
    std::unordered_map<std::u16string, std::u16string> cache;
    int conversions = 0;  // Hanguls_to_Jamos calls made through the cache
};

void init_korean_jamo_table(Korean* korean);

// Without a Korean object the token is copied unchanged; otherwise a token converted before gives its
// stored conversion. Returns the output length.
int hanguls_to_jamos_cached(const unichar* token, unichar* out, Korean* korean, int keep_compatibility_jamo);

// Write at `position` in `out`; return the next position. Fatal on a character outside the range.
int single_Hangul_to_Jamos(const Korean* korean, unichar syllable, unichar* out, int position);
int single_HCJ_to_Jamos(const Korean* korean, unichar jamo, unichar* out, int position);

// Composition back to syllables; `out` needs no more room than `text` (plus the terminator). Returns
// the output length.
int jamos_to_hanguls(const unichar* text, unichar* out);
// The composition used by the matcher's outputs: returns 1.
int mark_jamo_syllables(const unichar* text, unichar* out);

}  // namespace engine
