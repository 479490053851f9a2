// Settings of outside services and their keys. A value is looked up in a QV_* environment variable,
// then in the dictionary of $XDG_CONFIG_HOME/QAX/services.plist (read once per process, again only when
// another file stands in its place), then falls back to the built-in default, so that no key has to live
// in the code alone. Values are never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QVServiceSettings {
public:
    QVServiceSettings() = delete;

    // The setting's text: the environment variable when set and not empty, else the file's string
    // under key, else the fallback.
    static std::string stringForKey(std::string_view key, const char* environmentName,
                                    std::string_view fallback);

    static std::filesystem::path filePath();

    // The key string that deciphers the grammar resource, built from its stored 32-character scrambled
    // form (setting "GrammarKeyObfuscation", variable QV_GRAMMAR_KEY_OBFUSCATION); empty when the
    // stored form is not 32 characters long.
    static std::optional<std::string> grammarKeyString();
};
