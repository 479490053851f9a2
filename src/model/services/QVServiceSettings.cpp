#include "model/services/QVServiceSettings.h"

#include "model/services/QVCrypto.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <sys/stat.h>
#include <cstdlib>

namespace {

constexpr const char* kFileName = "services.plist";
// A few addresses and keys; a larger file is damage.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Scrambled form of the grammar key this build enciphers with, when nothing overrides it.
constexpr std::string_view kDefaultGrammarKeyObfuscation = "qtPza4pUxXrgXlRHfk9UauIrnBGzcOJ2";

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
    std::string refusal;
    const platform::Value::Dictionary settings =
        platform::readSettingsFile(std::move(text), kMaxFileBytes, &refusal);
    // The refusal names the file and why, never its content: it may hold keys.
    if (!refusal.empty())
        platform::log(platform::LogLevel::Warning, "services settings: " + refusal + "; the defaults hold");
    const auto value = settings.find(key);
    if (value == settings.end() || !value->second.isString()) return std::string(fallback);
    return value->second.string();
}

std::optional<std::string> QVServiceSettings::grammarKeyString() {
    return QVCrypto::keyFromObfuscation(
        stringForKey("GrammarKeyObfuscation", "QV_GRAMMAR_KEY_OBFUSCATION", kDefaultGrammarKeyObfuscation));
}
