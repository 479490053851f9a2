// What the unit model asks of the user's locale: its currency (ISO 4217 code, symbol, name in the
// locale's language), its country and whether it measures in metric units. The locale comes from the
// environment (LC_ALL, LC_MONETARY, LANG); "C", "POSIX" and locales without a country have no currency
// and no country.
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

// Upper-case country code ("GB", "US"); empty when the locale names none.
std::string QVCurrentLocaleCountryCode();
// False only for locales measuring in US customary units.
bool QVCurrentLocaleUsesMetric();

// Replaces the environment's locale for these questions; nullopt restores it. For tests.
void QVSetLocaleNameForTesting(std::optional<std::string> localeName);
