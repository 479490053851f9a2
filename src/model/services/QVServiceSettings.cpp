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
    const std::filesystem::path file = std::move(text);
    std::optional<platform::Value> settings = platform::readPropertyListFile(file);
    if (!settings || !settings->isDictionary()) {
        // Only the file is named: its content may hold keys.
        platform::log(platform::LogLevel::Warning, "services settings are damaged: " + file.string());
        return std::string(fallback);
    }
    const platform::Value* value = settings->find(key);
    if (!value || !value->isString()) return std::string(fallback);
    return value->string();
}

std::optional<std::string> QVServiceSettings::grammarKeyString() {
    return QVCrypto::keyFromObfuscation(
        stringForKey("GrammarKeyObfuscation", "QV_GRAMMAR_KEY_OBFUSCATION", kDefaultGrammarKeyObfuscation));
}
