// Built-in character knowledge of the engine, used wherever no alphabet is given (chars/Alphabet.h):
// which 16-bit code units are letters, the upper- and lower-case mapping of one code unit, and a few
// range tests. Code units only: nothing here handles surrogate pairs.
#pragma once

#include "engine/core/Unichar.h"

namespace engine {

inline bool u_is_digit(unichar c) {
    return c >= '0' && c <= '9';
}
inline bool u_is_hangul_syllable(unichar c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}
inline bool u_is_cjk_ideograph(unichar c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}
inline bool u_is_cjk_compatibility_ideograph(unichar c) {
    return c >= 0xF900 && c <= 0xFAFF;
}
inline bool u_is_hangul_compatibility_jamo(unichar c) {
    return c >= 0x3130 && c <= 0x3163;
}
inline bool u_is_hangul_jamo(unichar c) {
    return c >= 0x1100 && c <= 0x11FF;
}

// Thai character classes.
inline bool is_thai_tone_mark(unichar c) {
    return c >= 0x0E47 && c <= 0x0E4C;
}
inline bool is_thai_leading_vowel(unichar c) {
    return c >= 0x0E40 && c <= 0x0E44;
}
inline bool is_thai_combining(unichar c) {
    return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E);
}
// Characters a Thai string takes on screen: combining marks take no place of their own.
int thai_display_length(const unichar* s);

// The letter rule itself (a search through the letter ranges); `u_is_letter` reads the bitmap built from it.
bool u_is_letter_computed(unichar c);
// One bit lookup in the 65,536-bit letter bitmap, built at compile time.
bool u_is_letter(unichar c);
// Every character of `s` is a letter (true for the empty string). A null string is fatal.
bool is_word(const unichar* s);

// The fixed case tables; a character absent from a table maps to itself. The tables are not inverses.
unichar u_toupper(unichar c);
unichar u_tolower(unichar c);

}  // namespace engine
