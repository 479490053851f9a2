#include "model/services/QVServiceSettings.h"

#include "model/services/QVCrypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <sys/stat.h>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

constexpr std::string_view kFileName = platform::UserDefaults::kServicesFileName;
// A few addresses and keys; a file past this is damage.
constexpr platform::PropertyListBudget kBudget{1 << 20, 4096, 1 << 20};

// Scrambled form of the grammar key this build enciphers with, when nothing overrides it.
constexpr std::string_view kDefaultGrammarKeyObfuscation = "qtPza4pUxXrgXlRHfk9UauIrnBGzcOJ2";

// The settings of the file as last read, with what told that file apart: every look-up asks for the file,
// and it is read again only when another file, or a file written since, stands at the path. A file that
// could not be read is remembered too, so that it is said once, not at every look-up.
struct ReadFile {
    std::string path;
    platform::FileStamp stamp;
    platform::Value::Dictionary settings;
};

// The file's string under key, reading the file when it is not the one read last.
std::optional<std::string> fileString(std::string path, const platform::FileStamp& stamp,
                                      std::string_view key) {
    static std::mutex mutex;
    static auto* const last = new std::optional<ReadFile>;  // never destroyed: looked up until exit
    std::lock_guard<std::mutex> lock(mutex);
    if (!*last || (*last)->path != path || (*last)->stamp != stamp) {
        // The refusal names the file and why, never its content: it may hold keys. A damaged file has
        // been set aside (and said); nothing of it is kept. One that cannot be read now is left.
        platform::SettingsFile read = platform::readSettingsFile(
            platform::UserDefaults::settingsFolder(platform::UserDefaults::defaultFilePath()), kFileName,
            kBudget);
        if (read.found == platform::OwnFolder::Found::Unreadable)
            platform::log(platform::LogLevel::Warning,
                          "services settings: " + read.why + "; the defaults hold");
        *last = ReadFile{std::move(path), stamp, std::move(read.settings)};
    }
    const auto value = (*last)->settings.find(key);
    if (value == (*last)->settings.end() || !value->second.isString()) return std::nullopt;
    return value->second.string();
}

}  // namespace

std::filesystem::path QVServiceSettings::filePath() {
    return platform::Folders::configuration() / kFileName;
}

std::string QVServiceSettings::stringForKey(std::string_view key, const char* environmentName,
                                            std::string_view fallback) {
    const char* fromEnvironment = environmentName ? std::getenv(environmentName) : nullptr;
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;

    // Looked for as text: most installations have no such file, and it is asked for at every start.
    std::string text = platform::Folders::configurationText();
    platform::appendPathPart(text, kFileName);
    const platform::FileStamp stamp = platform::FileStamp::at(text.c_str());
    if (!stamp) return std::string(fallback);
    return fileString(std::move(text), stamp, key).value_or(std::string(fallback));
}

std::optional<std::string> QVServiceSettings::grammarKeyString() {
    return QVCrypto::keyFromObfuscation(
        stringForKey("GrammarKeyObfuscation", "QV_GRAMMAR_KEY_OBFUSCATION", kDefaultGrammarKeyObfuscation));
}
