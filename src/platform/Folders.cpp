#include "platform/Folders.h"

#include "platform/Files.h"
#include "platform/Log.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace platform {
namespace {

constexpr const char* kApplicationFolder = "QAX";

std::string homeText() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return std::filesystem::temp_directory_path().native();
}

// An XDG base folder's <application>/<parts>: under the variable when it holds an absolute path, else
// under $HOME/<fallback>. Built as text: these folders are asked for at every start.
std::string xdgFolder(const char* variable, const char* fallback,
                      std::initializer_list<std::string_view> parts) {
    const char* value = std::getenv(variable);
    std::string folder;
    if (value && *value == '/') {
        folder = value;
    } else {
        folder = homeText();
        appendPathPart(folder, fallback);
    }
    appendPathPart(folder, kApplicationFolder);
    for (std::string_view part : parts) appendPathPart(folder, part);
    return folder;
}

std::filesystem::path created(std::filesystem::path folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) log(LogLevel::Warning, "cannot create folder " + folder.string() + ": " + ec.message());
    return folder;
}

}  // namespace

std::filesystem::path Folders::home() {
    return homeText();
}

std::filesystem::path Folders::applicationSupport() {
    return created(xdgFolder("XDG_DATA_HOME", ".local/share", {}));
}

std::filesystem::path Folders::documents() {
    return created(documentsText());
}

std::filesystem::path Folders::caches() {
    return created(cachesText());
}

std::string Folders::documentsText() {
    return xdgFolder("XDG_DATA_HOME", ".local/share", {"Documents"});
}

std::string Folders::cachesText() {
    return xdgFolder("XDG_CACHE_HOME", ".cache", {});
}

std::string Folders::configurationText() {
    return xdgFolder("XDG_CONFIG_HOME", ".config", {});
}

std::filesystem::path Folders::configuration() {
    return created(configurationText());
}

std::filesystem::path Folders::temporary() {
    // The shared temporary folder is writable by everyone: the user's own folder in it must be a
    // real directory owned by the user and closed to others, or another user could plant files.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("QAX-" + std::to_string(getuid()));
    mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 077) == 0) {
        return folder;
    }
    log(LogLevel::Warning, "unsafe temporary folder " + folder.string() + "; using a private one");
    static const std::filesystem::path fallback = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "QAX-XXXXXX").string();
        return std::filesystem::path(
            mkdtemp(pattern.data()) ? pattern : std::filesystem::temp_directory_path().string());
    }();
    return fallback;
}

}  // namespace platform
