// Text operations shared across the application, on UTF-8 strings.
#pragma once

#include "platform/Locale.h"

#include <optional>
#include <string>
#include <string_view>

namespace QVStringExtensions {

// True for no text or a zero-length text.
bool isEmpty(const std::optional<std::string>& text);
inline bool isEmpty(std::string_view text) {
    return text.empty();
}

// The string form of a new random (version 4) UUID, upper-case hexadecimal in 8-4-4-4-12 groups.
std::string uuid();

// Each run of spaces and tabs shrinks to its first character; the ends are not trimmed.
std::string removeExtraneousWhiteSpaces(std::string_view text);

// Canonical decomposition with every combining mark removed ("Québec" gives "Quebec").
std::string removeDiacritics(std::string_view text);

// True when every character is a decimal digit of some script (an empty text too).
bool onlyContainsDigits(std::string_view text);

// With exactly one of the locale's decimal separator in the text, drops the trailing "0" characters
// and then the separator if it ends the text ("1.50" gives "1.5", "3.00" gives "3"); otherwise the
// text unchanged.
std::string substringByRemovingTrailingZerosForLocale(std::string_view text, const platform::Locale& locale);
// The same in two steps, for callers that keep the locale's part: the first character of its decimal
// separator (nullopt when it has none, which leaves every text unchanged), then the trimming.
std::optional<std::string> trailingZerosSeparatorForLocale(const platform::Locale& locale);
std::string substringByRemovingTrailingZerosAfter(std::string_view text, std::string_view separator);

// A localised format with its one placeholder (%d, %ld, %@, %1$d ...) replaced by argument; "%%" is "%".
std::string formatWithArgument(std::string_view format, std::string_view argument);

}  // namespace QVStringExtensions
