// Environments a program may start in, and how its answers write 3,500.5 in each: the one table that
// the locale's tests, the converter's and the application strip's go through, so that the number
// format follows one rule wherever a number is shown (platform/Locale.h says the rule).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct NumberEnvironment {
    const char* what;
    // The variables, nullptr for unset (LC_MESSAGES is always unset).
    const char* lang;
    const char* lcAll;
    const char* lcNumeric;
    const char* language;  // LANGUAGE
    const char* chosen;    // the language the program is told (the converter's --lang), nullptr for none
    const char* region;    // the current locale's identifier
    const char* numbers;   // the locale it writes numbers as
    const char* written;   // 3500.5 as an answer writes it
};

inline constexpr NumberEnvironment kNumberEnvironments[] = {
    // No locale at all: the language's own.
    {"C, French from LANGUAGE", "C.UTF-8", nullptr, nullptr, "fr", nullptr, "fr_FR", "fr_FR", "3\u202F500,5"},
    {"C, English", "C.UTF-8", nullptr, nullptr, nullptr, nullptr, "en_US", "en_US", "3,500.5"},
    {"nothing set, French chosen", nullptr, nullptr, nullptr, nullptr, "fr", "fr_FR", "fr_FR",
     "3\u202F500,5"},
    {"POSIX, French from LANGUAGE", "POSIX", nullptr, nullptr, "fr", nullptr, "fr_FR", "fr_FR",
     "3\u202F500,5"},
    // A locale of another language keeps its region and writes numbers the language's way.
    {"US, French from LANGUAGE", "en_US.UTF-8", nullptr, nullptr, "fr", nullptr, "en_US", "fr_FR",
     "3\u202F500,5"},
    {"US, French chosen", "en_US.UTF-8", nullptr, nullptr, nullptr, "fr", "en_US", "fr_FR", "3\u202F500,5"},
    {"France, English from LANGUAGE", "fr_FR.UTF-8", nullptr, nullptr, "en", nullptr, "fr_FR", "en_US",
     "3,500.5"},
    {"France, English chosen", "fr_FR.UTF-8", nullptr, nullptr, "fr", "en", "fr_FR", "en_US", "3,500.5"},
    // German is no language of the answers, which are English.
    {"Germany", "de_DE.UTF-8", nullptr, nullptr, nullptr, nullptr, "de_DE", "en_US", "3,500.5"},
    // A locale of the language itself.
    {"France, French", "fr_FR.UTF-8", nullptr, nullptr, nullptr, nullptr, "fr_FR", "fr_FR", "3\u202F500,5"},
    {"Canada, French", "fr_CA.UTF-8", nullptr, nullptr, "fr", nullptr, "fr_CA", "fr_CA", "3\u00A0500,5"},
    {"Britain, English", "en_GB.UTF-8", nullptr, nullptr, nullptr, nullptr, "en_GB", "en_GB", "3,500.5"},
    // LC_ALL and LC_NUMERIC name the number format, whatever the language.
    {"Germany, its numbers named", "de_DE.UTF-8", nullptr, "de_DE.UTF-8", nullptr, nullptr, "de_DE", "de_DE",
     "3.500,5"},
    {"US numbers named, French", "C.UTF-8", nullptr, "en_US.UTF-8", "fr", nullptr, "en_US", "en_US",
     "3,500.5"},
    {"LC_ALL Swiss, French", "fr_FR.UTF-8", "de_CH.UTF-8", nullptr, "fr", nullptr, "de_CH", "de_CH",
     "3\u2019500.5"},
    // ... unless they name C, which names no format: LC_ALL C is the region too, LC_NUMERIC C is not.
    {"LC_ALL C, French", nullptr, "C", "de_DE.UTF-8", "fr", nullptr, "fr_FR", "fr_FR", "3\u202F500,5"},
    {"LC_NUMERIC C, Britain, French", "en_GB.UTF-8", nullptr, "C", "fr", nullptr, "en_GB", "fr_FR",
     "3\u202F500,5"},
    // POSIX and C with an encoding are C too, in every variable.
    {"LC_ALL POSIX.UTF-8, French", nullptr, "POSIX.UTF-8", "de_DE.UTF-8", "fr", nullptr, "fr_FR", "fr_FR",
     "3\u202F500,5"},
    {"LC_NUMERIC POSIX.UTF-8, Britain, French", "en_GB.UTF-8", nullptr, "POSIX.UTF-8", "fr", nullptr, "en_GB",
     "fr_FR", "3\u202F500,5"},
    {"LANG POSIX.UTF-8, French chosen", "POSIX.UTF-8", nullptr, nullptr, nullptr, "fr", "fr_FR", "fr_FR",
     "3\u202F500,5"},
    {"LC_NUMERIC C.utf8, French", "fr_FR.UTF-8", nullptr, "C.utf8", nullptr, nullptr, "fr_FR", "fr_FR",
     "3\u202F500,5"},
};

// The variables of a row, set for the life of the object; the earlier values come back after it.
class NumberEnvironmentScope {
public:
    explicit NumberEnvironmentScope(const NumberEnvironment& row) {
        set("LANG", row.lang);
        set("LC_ALL", row.lcAll);
        set("LC_NUMERIC", row.lcNumeric);
        set("LC_MESSAGES", nullptr);
        set("LANGUAGE", row.language);
    }
    ~NumberEnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    NumberEnvironmentScope(const NumberEnvironmentScope&) = delete;
    NumberEnvironmentScope& operator=(const NumberEnvironmentScope&) = delete;

    // The row as `env` arguments for a child process: "-u LC_MESSAGES -u LC_ALL ... LANG='C.UTF-8' ...".
    static std::string envArguments(const NumberEnvironment& row) {
        std::string unset = "-u LC_MESSAGES", set;
        for (const auto& [name, value] :
             {std::pair{"LANG", row.lang}, std::pair{"LC_ALL", row.lcAll},
              std::pair{"LC_NUMERIC", row.lcNumeric}, std::pair{"LANGUAGE", row.language}}) {
            if (value)
                set += std::string(" ") + name + "='" + value + "'";
            else
                unset += std::string(" -u ") + name;
        }
        return unset + set;
    }

private:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
