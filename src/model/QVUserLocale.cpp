/*
 * Answers the locale questions with ICU. The locale name comes from the test override, or else
 * from the first non-empty of LC_ALL, LC_MONETARY and LANG. It is cut before any '.' or '@', and C
 * or POSIX become empty. QVLocaleCurrencyFor asks ICU for the region's currency code and then for
 * its symbol and long name in that locale; each failure leaves the matching field empty.
 */
#include "model/QVUserLocale.h"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex overrideMutex;
std::optional<std::string> overrideName;  // guarded by overrideMutex

std::string environmentLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MONETARY", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    // With none of the variables set the name is "C", which icuName turns into the empty name.
    return "C";
}

std::string utf8(const UChar* text, int32_t length) {
    std::string out;
    icu::UnicodeString(text, length).toUTF8String(out);
    return out;
}

// "fr_FR.UTF-8@euro" -> "fr_FR"; empty for the C locale.
std::string icuName(const std::string& localeName) {
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    return name == "C" || name == "POSIX" ? std::string() : name;
}

std::string countryOf(const std::string& name) {
    if (name.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    char country[ULOC_COUNTRY_CAPACITY] = {};
    uloc_getCountry(name.c_str(), country, sizeof country, &status);
    return U_SUCCESS(status) ? std::string(country) : std::string();
}

std::string currentLocaleName() {
    // The lock covers reading the override, which QVSetLocaleNameForTesting may change from
    // another thread.
    std::lock_guard<std::mutex> lock(overrideMutex);
    return icuName(overrideName.value_or(environmentLocaleName()));
}

}  // namespace

QVLocaleCurrency QVLocaleCurrencyFor(const std::string& localeName) {
    std::string name = icuName(localeName);
    QVLocaleCurrency currency;
    // Without a country ICU has no region to choose a currency from, so a bare "fr" answers an
    // empty currency.
    if (countryOf(name).empty()) return currency;
    UChar code[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucurr_forLocale(name.c_str(), code, 4, &status);
    // A currency code is exactly three UTF-16 units; any other length counts as no currency.
    if (U_FAILURE(status) || length != 3) return currency;
    currency.code = utf8(code, 3);

    for (auto [style, target] : {std::pair{UCURR_SYMBOL_NAME, &currency.symbol}, std::pair{UCURR_LONG_NAME, &currency.displayName}}) {
        UBool isChoiceFormat = false;
        int32_t nameLength = 0;
        status = U_ZERO_ERROR;
        const UChar* text = ucurr_getName(code, name.c_str(), style, &isChoiceFormat, &nameLength, &status);
        if (U_SUCCESS(status) && text != nullptr) *target = utf8(text, nameLength);
    }
    return currency;
}

QVLocaleCurrency QVCurrentLocaleCurrency() { return QVLocaleCurrencyFor(currentLocaleName()); }

std::string QVCurrentLocaleCountryCode() { return countryOf(currentLocaleName()); }

bool QVCurrentLocaleUsesMetric() {
    std::string name = currentLocaleName();
    if (name.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    UMeasurementSystem system = ulocdata_getMeasurementSystem(name.c_str(), &status);
    // A failed lookup counts as metric, as does the empty C locale above.
    return U_FAILURE(status) || system != UMS_US;
}

void QVSetLocaleNameForTesting(std::optional<std::string> localeName) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overrideName = std::move(localeName);
}
