// Property-list files a user can replace, as their readers take them: the saved preferences, the
// feedback client's options and a queued feedback item. The bytes are written to a file first, since
// each reader opens its own; every key of a preferences dictionary is asked for in every type. Then a
// setting is saved over them: what the save leaves, the next start reads whole.
#include "feedback/FCOptions.h"
#include "feedback/FCQueueItem.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include "QuietLog.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// In a folder of its own, gone at exit: opening the settings looks over their folder for what a killed
// save left.
struct Folder {
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv-fuzz-settings-" + std::to_string(::getpid()));
};

const std::filesystem::path& settingsFile() {
    static const Folder folder;
    static const std::filesystem::path path = folder.path / "settings.plist";
    return path;
}

void askEveryKey(const platform::UserDefaults& defaults, const std::string& key) {
    defaults.objectForKey(key);
    defaults.stringForKey(key);
    defaults.integerForKey(key);
    defaults.boolForKey(key);
    defaults.doubleForKey(key);
    defaults.arrayForKey(key);
    defaults.dictionaryForKey(key);
    defaults.dataForKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietLog();
    const std::filesystem::path& path = settingsFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        platform::UserDefaults defaults(path);
        askEveryKey(defaults, "qax.Sounds");
        if (auto saved = platform::readPropertyListFile(path); saved && saved->isDictionary()) {
            for (const auto& [key, value] : saved->asDictionary()) askEveryKey(defaults, key);
        }
    }
    FCOptions::optionsWithContentsOfFile(path);
    FCQueueItem::fromArchive(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        platform::UserDefaults defaults(path);
        defaults.setInteger(2, "qax.NumberOfDigits");
        defaults.synchronize();
        // What a save wrote, its reader takes back: never set aside as damaged.
        const auto reread =
            platform::readSettingsFile(platform::UserDefaults::settingsFolder(path), path.filename().native(),
                                       platform::UserDefaults::kFileBudget);
        if (reread.found == platform::OwnFolder::Found::SetAside) __builtin_trap();
    }
    // The file, and the copy a damaged one was set aside as: each input starts in an empty folder.
    std::error_code ignored;
    std::filesystem::remove_all(path.parent_path(), ignored);
    std::filesystem::create_directories(path.parent_path(), ignored);
    return 0;
}
