// The currency of the user's locale, as the currency identities and the default currency pair need it:
// its ISO 4217 code, its symbol and its name in the locale's language. The locale comes from the
// environment (LC_ALL, LC_MONETARY, LANG); "C", "POSIX" and locales without a country have no currency.
#pragma once

#include <optional>
#include <string>

struct QVLocaleCurrency {
    std::string code;         // "EUR"; empty when the locale has no currency
    std::string symbol;       // "€", "$"; empty when none
    std::string displayName;  // "euro", "US Dollar"; empty when none
};

QVLocaleCurrency QVCurrentLocaleCurrency();

// The currency of a locale name such as "fr_FR.UTF-8" or "en_US".
QVLocaleCurrency QVLocaleCurrencyFor(const std::string& localeName);

// Replaces the environment's locale for these questions; nullopt restores it. For tests.
void QVSetLocaleNameForTesting(std::optional<std::string> localeName);
