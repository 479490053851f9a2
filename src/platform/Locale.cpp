#include "platform/Locale.h"

#include "platform/KnownCurrencies.h"
#include "platform/KnownNumberSymbols.h"
#include "platform/Languages.h"
#include "platform/Text.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex& localeOverrideMutex() {
    static std::mutex m;
    return m;
}

std::string& overrideIdentifier() {
    static std::string identifier;
    return identifier;
}

std::string normalise(std::string_view name) {
    const auto end = name.find_first_of(".@");
    std::string id(name.substr(0, end));
    if (namesNoLocale(id)) return "en_US";
    for (char& c : id) {
        if (c == '-') c = '_';
    }
    return id;
}

std::string symbol(const std::string& identifier, icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    if (const detail::KnownNumberSymbols* known = detail::knownNumberSymbols(identifier)) {
        if (which == icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)
            return std::string(known->decimalSeparator);
        if (which == icu::DecimalFormatSymbols::kGroupingSeparatorSymbol)
            return std::string(known->groupingSeparator);
    }
    // A locale's symbols never change, and reading them from ICU's data costs far more than a lookup.
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::string> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(identifier, static_cast<int>(which));
    if (auto found = known.find(key); found != known.end()) return found->second;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(identifier.c_str());
    // The symbols of the locale's number format, which ICU keeps for the number formatters made next,
    // rather than a set of symbols of their own read from the same data.
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format.get());
        U_SUCCESS(status) && decimal && decimal->getDecimalFormatSymbols())
        return known[key] = utf8FromUtf16(decimal->getDecimalFormatSymbols()->getSymbol(which));
    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) return which == icu::DecimalFormatSymbols::kDecimalSeparatorSymbol ? "." : ",";
    return known[key] = utf8FromUtf16(symbols.getSymbol(which));
}

// The locale of a language the system answers in, the first of its regions the table of known
// symbols has ("fr" is "fr_FR"); empty for another language.
std::string_view ownLocaleOf(std::string_view language) {
    for (const detail::KnownNumberSymbols& known : detail::kKnownNumberSymbols) {
        const std::string_view id = known.identifier;
        if (id.size() > language.size() && id.starts_with(language) && id[language.size()] == '_') return id;
    }
    return {};
}

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

Locale::Locale(std::string_view identifier) : identifier_(normalise(identifier)) {}

Locale::Locale(std::string_view identifier, std::string_view numbersIdentifier) : Locale(identifier) {
    if (std::string numbers = normalise(numbersIdentifier); numbers != identifier_)
        numbers_ = std::move(numbers);
}

Locale Locale::current() {
    {
        std::lock_guard<std::mutex> lock(localeOverrideMutex());
        if (!overrideIdentifier().empty()) return Locale(overrideIdentifier());
    }
    // The language answers are written in, and that language's own locale.
    const std::vector<std::string> languages = platform::preferredLanguages();
    std::string_view own = ownLocaleOf(languages.front());
    const std::string_view language = own.empty() ? "en" : std::string_view(languages.front());
    if (own.empty()) own = ownLocaleOf(language);
    // LC_ALL and LC_NUMERIC name the number format itself, unless they name C; LANG (or LC_ALL) the
    // region, whose numbers count only in its own language.
    const char* all = nonEmptyEnv("LC_ALL");
    const char* numeric = all ? all : nonEmptyEnv("LC_NUMERIC");
    if (numeric && !namesNoLocale(numeric)) return Locale(numeric);
    const char* region = all ? all : nonEmptyEnv("LANG");
    if (!region || namesNoLocale(region)) return Locale(own);
    return languageCodeOf(region) == language ? Locale(region) : Locale(region, own);
}

void Locale::setCurrentIdentifier(std::string identifier) {
    std::lock_guard<std::mutex> lock(localeOverrideMutex());
    overrideIdentifier() = std::move(identifier);
}

std::vector<std::string> Locale::preferredLanguages() {
    return platform::preferredLanguages();
}

const std::vector<std::string>& Locale::availableLocaleIdentifiers() {
    static const std::vector<std::string> identifiers = [] {
        std::vector<std::string> list;
        const int32_t count = uloc_countAvailable();
        list.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) list.emplace_back(uloc_getAvailable(i));
        return list;
    }();
    return identifiers;
}

std::string Locale::languageCode() const {
    return icu::Locale(identifier_.c_str()).getLanguage();
}

std::string Locale::countryCode() const {
    return icu::Locale(identifier_.c_str()).getCountry();
}

bool Locale::usesMetricSystem() const {
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(identifier_.c_str(), &status);
    return U_FAILURE(status) || system != UMS_US;
}

namespace {

// The currency ICU gives the locale's country, as its code in UTF-16 (empty when there is none).
std::u16string countryCurrency(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[8] = {};
    const int32_t length = ucurr_forLocale(identifier.c_str(), buffer, 8, &status);
    if (U_FAILURE(status) || length <= 0) return {};
    return std::u16string(buffer, static_cast<size_t>(length));
}

// A currency's name in the locale's language, in the given style; nothing where ICU has none.
std::optional<std::string> currencyName(const std::u16string& code, const std::string& identifier,
                                        UCurrNameStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar* name =
        ucurr_getName(code.c_str(), identifier.c_str(), style, &isChoiceFormat, &length, &status);
    if (U_FAILURE(status) || name == nullptr) return std::nullopt;
    return utf8FromUtf16(std::u16string_view(name, static_cast<size_t>(length)));
}

}  // namespace

std::string Locale::currencyCode() const {
    if (const detail::KnownCurrency* known = detail::knownCurrency(identifier_))
        return std::string(known->code);
    if (countryCode().empty()) return "";
    return utf8FromUtf16(countryCurrency(identifier_));
}

std::string Locale::currencySymbol() const {
    // The symbol of the country's currency read straight from the currency data, as the number format's
    // symbols take it: making those symbols costs ten times as much. A locale without a country has no
    // currency there and gets the format's generic sign.
    if (const detail::KnownCurrency* known = detail::knownCurrency(identifier_))
        return std::string(known->symbol);
    if (!countryCode().empty()) {
        if (const std::u16string code = countryCurrency(identifier_); code.size() == 3) {
            std::optional<std::string> name = currencyName(code, identifier_, UCURR_SYMBOL_NAME);
            if (name && !name->empty()) return *name;
        }
    }
    return symbol(identifier_, icu::DecimalFormatSymbols::kCurrencySymbol);
}

std::string Locale::displayNameForCurrency(std::string_view isoCode) const {
    if (const detail::KnownCurrency* known = detail::knownCurrency(identifier_);
        known && known->code == isoCode)
        return std::string(known->name);
    icu::UnicodeString code = icu::UnicodeString::fromUTF8(icu::StringPiece(isoCode.data(), isoCode.size()));
    if (code.length() != 3) return std::string(isoCode);
    const std::u16string code16(code.getBuffer(), static_cast<size_t>(code.length()));
    return currencyName(code16, identifier_, UCURR_LONG_NAME).value_or(std::string(isoCode));
}

std::optional<std::string> Locale::displayNameForLanguage(std::string_view languageCode) const {
    if (languageCode.empty()) return std::nullopt;
    std::string code(languageCode);
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale(identifier_.c_str()), name);
    std::string text = utf8FromUtf16(name);
    // ICU answers the code itself when it knows no name.
    if (text.empty() || text == code) return std::nullopt;
    return text;
}

std::string Locale::decimalSeparator() const {
    return symbol(numbersIdentifier(), icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
}

std::string Locale::groupingSeparator() const {
    return symbol(numbersIdentifier(), icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
}

std::string pluralCategory(std::string_view languageCode, double number) {
    // The rules of a language are made once: an answer read aloud asks for each of its amounts.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> rules;
    const std::lock_guard lock(mutex);
    auto found = rules.find(languageCode);
    if (found == rules.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> made(
            icu::PluralRules::forLocale(icu::Locale(std::string(languageCode).c_str()), status));
        if (U_FAILURE(status)) made.reset();
        found = rules.emplace(std::string(languageCode), std::move(made)).first;
    }
    if (!found->second) return "other";
    return utf8FromUtf16(found->second->select(number));
}

}  // namespace platform
