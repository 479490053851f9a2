// The engine's character: one UTF-16 code unit. Engine strings are zero-terminated arrays of it
// (see text/UnicodeString.h); text files convert to and from it (text/UnicodeFile.h) with the
// engine's own codec (core/Utf8.h). Characters above U+FFFF travel as surrogate pairs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

using unichar = char16_t;

constexpr bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// The character of a high and a low surrogate.
constexpr char32_t join_surrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The halves of a character above U+FFFF.
constexpr unichar high_surrogate_of(char32_t c) {
    return static_cast<unichar>(0xD800 + ((c - 0x10000) >> 10));
}
constexpr unichar low_surrogate_of(char32_t c) {
    return static_cast<unichar>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

}  // namespace engine
