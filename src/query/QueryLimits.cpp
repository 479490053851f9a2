/*
 * Counts code points by skipping UTF-8 continuation bytes within a byte cap. It refuses text whose
 * digit run or length exceeds the limits, checking the digits first.
 */
#include "query/QueryLimits.h"

#include <algorithm>

std::size_t queryFittingLength(std::string_view text) {
    const std::size_t bytes = std::min(text.size(), kQueryMaximumBytes);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Continuation bytes of UTF-8 do not start a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Gives the byte index of the first character past the limit; 2,001 ASCII characters give
        // 2000.
        if (++characters > kQueryMaximumCharacters) return i;
    }
    return bytes;
}

std::optional<std::string> queryRefusal(std::string_view text) {
    std::size_t digits = 0;
    for (const char c : text) {
        // Any non-digit resets the run, so "1 000" counts as two short runs.
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > kQueryMaximumDigits)
            return "a number in the query has more than " + std::to_string(kQueryMaximumDigits) + " digits";
    }
    if (queryFittingLength(text) < text.size()) return overlongQueryReason();
    return std::nullopt;
}

std::string overlongQueryReason() {
    return "the query is longer than " + std::to_string(kQueryMaximumCharacters) + " characters";
}
