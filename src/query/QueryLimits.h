// What a query may hold before any analyzer looks at it. Longer texts and longer numbers than these
// cannot be a conversion anyone types, yet would keep the engine busy (and its memory large) for
// seconds: they are refused at once, with the reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Characters (code points) in one query.
constexpr std::size_t kQueryMaximumCharacters = 2000;
// Bytes in one query: the longest UTF-8 text of that many characters. Longer text always decodes to more
// characters, since every byte beyond what its lead bytes announce decodes to one of its own.
constexpr std::size_t kQueryMaximumBytes = 4 * kQueryMaximumCharacters;
// Digits in one run: the integer digits of the largest amount a Decimal holds.
constexpr std::size_t kQueryMaximumDigits = 166;

// The bytes of the longest start of text within both lengths above: text.size() when the whole text
// is a query. Counted on the text as typed, before its numbers are written shorter (QueryText.h).
std::size_t queryFittingLength(std::string_view text);
// Why the query is refused, or nullopt when it may be analysed.
std::optional<std::string> queryRefusal(std::string_view text);
// The reason given for a query over either length above.
std::string overlongQueryReason();
