// The user's preferred interface languages, as language codes ("fr", "en"), most preferred first.
// Taken from LANGUAGE (a colon-separated list), else LC_ALL, LC_MESSAGES, LANG ("fr_FR.UTF-8" gives "fr");
// "C" and "POSIX" (with any encoding or modifier) give "en". A program may choose the list itself
// (setPreferredLanguages), as a command does for its --lang option and tests do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> preferredLanguages();

// The language code of a locale or language name: "fr_FR.UTF-8" -> "fr", "en-GB" -> "en", "C" -> "en".
std::string languageCodeOf(std::string_view localeName);

// Whether a locale name names the C library's own conventions rather than a locale: nothing, "C" or
// "POSIX", with any encoding or modifier ("C.UTF-8", "POSIX.UTF-8", "C.utf8@euro").
bool namesNoLocale(std::string_view localeName);

// The program's own list, in place of the environment's; an empty list gives the environment's back.
// Choose it before anything reads the languages: what was loaded under another list stays until its
// owner loads it again. A list that differs from the one before is posted
// (kPreferredLanguagesDidChangeNotification, on the calling thread), so that a running application
// reloads what depends on the language.
void setPreferredLanguages(std::vector<std::string> languages);

inline constexpr const char* kPreferredLanguagesDidChangeNotification = "QVPreferredLanguagesDidChange";

}  // namespace platform
