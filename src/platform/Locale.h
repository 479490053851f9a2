// A locale: the language and region conventions that number and date formatting follow, answered by
// ICU. The current locale comes from the environment as the C library reads it for numbers (LC_ALL,
// then LC_NUMERIC, then LANG; "fr_FR.UTF-8" is "fr_FR"), unless the program chooses it
// (setCurrentIdentifier). Numbers are written the way of the language answers are written in (the first
// preferred language, where the system speaks it, else English: "fr" writes "3 500,5", "en" "3,500.5")
// whenever the environment gives no number format of its own: a locale of C or POSIX (with any encoding,
// "POSIX.UTF-8"), or none, is that language's own locale (fr_FR, en_US); LANG naming a locale of another
// language keeps its region but writes numbers the language's way, unless LC_ALL or LC_NUMERIC names a
// locale for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Locale {
public:
    // An identifier such as "fr_FR", "en_US_POSIX", "en-GB" or a POSIX name such as "de_CH.UTF-8";
    // "C" and "POSIX", with any encoding or modifier, are "en_US".
    explicit Locale(std::string_view identifier);
    // The locale of identifier that writes numbers as the locale numbersIdentifier does.
    Locale(std::string_view identifier, std::string_view numbersIdentifier);

    static Locale current();
    // The program's own current locale, in place of the environment's; an empty identifier gives the
    // environment's back.
    static void setCurrentIdentifier(std::string identifier);
    // The user's preferred interface languages as language codes ("fr", "en"), most preferred first.
    static std::vector<std::string> preferredLanguages();
    // Every locale ICU has data for ("af", "af_NA", …, "fr_CH", …), in ICU's own order, so that a walk
    // looking for the first locale of a country always finds the same one.
    static const std::vector<std::string>& availableLocaleIdentifiers();

    // "fr_FR"
    const std::string& identifier() const { return identifier_; }
    // The locale whose number symbols and formats this one uses: identifier() unless made otherwise.
    const std::string& numbersIdentifier() const { return numbers_.empty() ? identifier_ : numbers_; }
    // "fr"; "" when the identifier names none.
    std::string languageCode() const;
    // "FR"; "" when the identifier names no region.
    std::string countryCode() const;
    // Everywhere but the United States and the few regions that measure like it.
    bool usesMetricSystem() const;
    // "EUR"; "" when the locale names no region.
    std::string currencyCode() const;
    // "€", "$", "CHF"
    std::string currencySymbol() const;
    // The name of a currency in this locale's language: "euro" in French, "Swiss Franc" in English;
    // the code itself when unknown.
    std::string displayNameForCurrency(std::string_view isoCode) const;
    // The name of a language in this locale's language: "français" for "fr" in fr_FR, "English" for
    // "en" in en_US; nullopt when no name is known.
    std::optional<std::string> displayNameForLanguage(std::string_view languageCode) const;
    // "." or "," (or whatever the locale writes numbers with, in UTF-8).
    std::string decimalSeparator() const;
    // "," in en_US, U+202F (narrow no-break space) in fr_FR, "’" in de_CH.
    std::string groupingSeparator() const;

    friend bool operator==(const Locale& a, const Locale& b) {
        return a.identifier_ == b.identifier_ && a.numbersIdentifier() == b.numbersIdentifier();
    }

private:
    std::string identifier_;  // normalised: underscores, no encoding or modifier
    std::string numbers_;     // normalised as identifier_; empty: identifier_ itself
};

// The plural category (CLDR's "one", "few", "many", "other"...) a number takes in a language, as
// written without trailing zeros: 1 is "one" in English ("1 meter", but "1.5 meters"), and so are 0
// and 1.5 in French ("1,5 mètre"). "other" for a language the rules do not know.
std::string pluralCategory(std::string_view languageCode, double number);

}  // namespace platform
