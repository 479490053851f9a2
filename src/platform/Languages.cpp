/*
 * Gives the preferred language codes: the list a program set, if any, else each entry of LANGUAGE
 * in order followed by the first set one of LC_ALL, LC_MESSAGES and LANG, with duplicates dropped
 * and "en" when nothing yields a code. The program's list sits behind one mutex, and
 * setPreferredLanguages compares the effective list before and after a change to decide whether to
 * post.
 */
#include "platform/Languages.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& overrideList() {
    static std::vector<std::string> list;
    return list;
}

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

void addUnique(std::vector<std::string>& list, std::string code) {
    if (code.empty()) return;
    if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(std::move(code));
}

}  // namespace

bool namesNoLocale(std::string_view localeName) {
    // With no '.' or '@', find_first_of gives npos and the whole name is kept; "C.UTF-8" is cut to
    // "C", and an empty name counts as no locale.
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    return name.empty() || name == "C" || name == "POSIX";
}

std::string languageCodeOf(std::string_view localeName) {
    if (namesNoLocale(localeName)) return "en";
    std::string code;
    for (char c : localeName) {
        if (c == '_' || c == '-' || c == '.' || c == '@') break;
        // The cast to unsigned char keeps tolower defined for bytes above 127.
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // A name that starts with a separator, such as "_FR", leaves the code empty and gives "en".
    return code.empty() ? "en" : code;
}

std::vector<std::string> preferredLanguages() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        // A copy of the program's list is returned, and the environment is not read at all.
        if (!overrideList().empty()) return overrideList();
    }
    std::vector<std::string> result;
    if (const char* list = nonEmptyEnv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            // An empty entry between colons, as in "fr::de", goes through languageCodeOf("") and
            // adds "en". A trailing colon adds nothing, since the loop stops once rest is empty.
            addUnique(result, languageCodeOf(rest.substr(0, colon)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only the first variable that is set counts; its code goes after the LANGUAGE entries unless
    // already there.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = nonEmptyEnv(name)) {
            addUnique(result, languageCodeOf(value));
            break;
        }
    }
    if (result.empty()) result.push_back("en");
    return result;
}

void setPreferredLanguages(std::vector<std::string> languages) {
    // Read before taking the lock: preferredLanguages takes the same non-recursive mutex itself.
    const std::vector<std::string> before = preferredLanguages();
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        overrideList() = std::move(languages);
    }
    // Effective lists are compared, so setting a list equal to the environment's, or clearing an
    // unset list, posts nothing.
    if (preferredLanguages() != before)
        NotificationCenter::defaultCenter().post(kPreferredLanguagesDidChangeNotification);
}

}  // namespace platform
