// The user's preferred interface languages, as language codes ("fr", "en"), most preferred first.
// Taken from LANGUAGE (a colon-separated list), else LC_ALL, LC_MESSAGES, LANG ("fr_FR.UTF-8" gives "fr");
// "C" and "POSIX" give "en". Tests replace the list with setPreferredLanguagesForTesting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> preferredLanguages();

// The language code of a locale or language name: "fr_FR.UTF-8" -> "fr", "en-GB" -> "en", "C" -> "en".
std::string languageCodeOf(std::string_view localeName);

// Overrides the environment; an empty list restores it.
void setPreferredLanguagesForTesting(std::vector<std::string> languages);

}  // namespace platform
