#include "query/QueryLimits.h"

std::optional<std::string> queryRefusal(std::string_view text) {
    std::size_t characters = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        // Continuation bytes of UTF-8 do not start a character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > kQueryMaximumDigits)
            return "a number in the query has more than " + std::to_string(kQueryMaximumDigits) + " digits";
        if (characters > kQueryMaximumCharacters) return overlongQueryReason();
    }
    if (text.size() > kQueryMaximumBytes) return overlongQueryReason();
    return std::nullopt;
}

std::string overlongQueryReason() {
    return "the query is longer than " + std::to_string(kQueryMaximumCharacters) + " characters";
}
