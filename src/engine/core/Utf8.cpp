/*
 * Converts UTF-16 text to UTF-8. utf8_encode writes one code point as 1 to 4 bytes, and
 * utf16_to_utf8 joins surrogate pairs into code points and appends their encodings.
 */
#include "engine/core/Utf8.h"

namespace engine {

// The byte count grows with the code point's range. For example, U+00E9 becomes 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
int utf8_encode(char32_t c, unsigned char out[UTF8_MAX_BYTES]) {
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | c >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    // The reservation assumes one byte per unit, which fits ASCII text exactly; longer encodings
    // make the string grow.
    out.reserve(text.size());
    unsigned char bytes[UTF8_MAX_BYTES];
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is joined. A lone surrogate is encoded as
        // the three bytes of its own value.
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1]))
            c = join_surrogates(c, text[++i]);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(utf8_encode(c, bytes)));
    }
    return out;
}

}  // namespace engine
