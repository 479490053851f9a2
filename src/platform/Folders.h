// The application's folders, after the XDG base-directory rules (each falls back under $HOME when its
// variable is unset, empty or relative). Every call creates the folder when it is missing.
//   application support  $XDG_DATA_HOME/QAX              (~/.local/share/QAX)
//   documents            $XDG_DATA_HOME/QAX/Documents
//   caches               $XDG_CACHE_HOME/QAX             (~/.cache/QAX)
//   configuration        $XDG_CONFIG_HOME/QAX            (~/.config/QAX; user defaults live here)
//   temporary            $TMPDIR/QAX-<uid>               (private to the user)
#pragma once

#include <filesystem>
#include <string>

namespace platform {

struct Folders {
    // $HOME, else the user's entry in the password database (the temporary folder without either).
    static std::filesystem::path home();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path documents();
    static std::filesystem::path caches();
    static std::filesystem::path configuration();
    static std::filesystem::path temporary();

    // The documents, caches and configuration folders as text, created or not: for a caller that only
    // looks in them, so that a start with nothing to read makes no folder and no path object.
    static std::string documentsText();
    static std::string cachesText();
    static std::string configurationText();
};

}  // namespace platform
