// The number symbols of the locales this system answers in (its own languages' usual regions), known
// without reading ICU's locale data: making ICU's symbols and formatter for a locale costs more than
// the rest of a first answer. NumberFormatter and Locale read them; a test holds them to what ICU says,
// and switching plain formatting off for tests (NumberFormatter) makes both ask ICU again.
#pragma once

#include <string_view>

namespace platform::detail {

struct KnownNumberSymbols {
    std::string_view identifier;  // as Locale normalises it
    std::string_view decimalSeparator, groupingSeparator, minus;
    int groupingSize;  // the decimal pattern's groups ("#,##0.###"), one size for every group
    int defaultMaximumFraction;
};

inline constexpr KnownNumberSymbols kKnownNumberSymbols[] = {
    {"en_US", ".", ",", "-", 3, 3},
    {"fr_FR", ",", "\u202F", "-", 3, 3},
};

// None for another locale, or while formatting goes through ICU alone.
const KnownNumberSymbols* knownNumberSymbols(std::string_view identifier);

}  // namespace platform::detail
