// The own currency of the locales this system answers in, known without opening ICU's currency data:
// a first currency word that several currencies share asks for it, and opening that data costs more
// than the rest of reading the word. Locale reads them; a test holds them to what ICU says.
#pragma once

#include <string_view>

namespace platform::detail {

struct KnownCurrency {
    std::string_view identifier;          // as Locale normalises it
    std::string_view code, symbol, name;  // the name in the locale's language
};

inline constexpr KnownCurrency kKnownCurrencies[] = {
    {"en_US", "USD", "$", "US Dollar"},
    {"fr_FR", "EUR", "\u20AC", "euro"},
};

// None for another locale.
constexpr const KnownCurrency* knownCurrency(std::string_view identifier) {
    for (const KnownCurrency& known : kKnownCurrencies)
        if (known.identifier == identifier) return &known;
    return nullptr;
}

}  // namespace platform::detail
