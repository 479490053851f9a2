/*
 * Strips control characters from text by filtering its UTF-16 units, then converts it back to
 * UTF-8.
 */
#include "rates/PrintableText.h"

#include "platform/Text.h"

#include <algorithm>

std::string printableText(std::string_view text) {
    std::u16string units = platform::utf16FromUtf8(text);
    // Tabs and newlines are below 0x20, so they are dropped too; surrogate units are far above
    // 0x9F, so characters beyond the BMP are kept.
    std::erase_if(units, [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
    return platform::utf8FromUtf16(units);
}
