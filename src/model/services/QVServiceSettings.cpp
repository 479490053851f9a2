#include "model/services/QVServiceSettings.h"

#include "model/services/QVCrypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <sys/stat.h>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

constexpr const char* kFileName = "services.plist";
// A few addresses and keys; a file past this is damage.
constexpr platform::PropertyListBudget kBudget{1 << 20, 4096, 1 << 20};

// Scrambled form of the grammar key this build enciphers with, when nothing overrides it.
constexpr std::string_view kDefaultGrammarKeyObfuscation = "qtPza4pUxXrgXlRHfk9UauIrnBGzcOJ2";

// The settings of the file as last read, with what told that file apart: every look-up asks for the file,
// and it is read again only when another file, or a file written since, stands at the path.
struct ReadFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    platform::Value::Dictionary settings;

    bool isFile(const std::string& other, const struct stat& info) const {
        return other == path && info.st_dev == device && info.st_ino == inode && info.st_size == size &&
               info.st_mtim.tv_sec == modified.tv_sec && info.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

// The file's string under key, reading the file when it is not the one read last.
std::optional<std::string> fileString(std::string path, const struct stat& info, std::string_view key) {
    static std::mutex mutex;
    static auto* const last = new std::optional<ReadFile>;  // never destroyed: looked up until exit
    std::lock_guard<std::mutex> lock(mutex);
    if (!*last || !(*last)->isFile(path, info)) {
        last->reset();
        std::string refusal;
        platform::Value::Dictionary settings = platform::readSettingsFile(path, kBudget, &refusal);
        // The refusal names the file and why, never its content: it may hold keys. A refused file has
        // been set aside; nothing of it is kept.
        if (!refusal.empty()) {
            platform::log(platform::LogLevel::Warning,
                          "services settings: " + refusal + "; the defaults hold");
            return std::nullopt;
        }
        *last = ReadFile{std::move(path), info.st_dev,  info.st_ino,
                         info.st_size,    info.st_mtim, std::move(settings)};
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
    struct stat info {};
    if (stat(text.c_str(), &info) != 0) return std::string(fallback);
    return fileString(std::move(text), info, key).value_or(std::string(fallback));
}

std::optional<std::string> QVServiceSettings::grammarKeyString() {
    return QVCrypto::keyFromObfuscation(
        stringForKey("GrammarKeyObfuscation", "QV_GRAMMAR_KEY_OBFUSCATION", kDefaultGrammarKeyObfuscation));
}
