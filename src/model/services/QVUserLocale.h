// Test hook kept for callers written against the model's earlier locale layer: the locale the model asks
// about is platform::Locale::current(); this replaces it (nullopt restores the environment's).
#pragma once

#include "platform/Locale.h"

#include <optional>
#include <string>

inline void QVSetLocaleNameForTesting(std::optional<std::string> localeName) {
    platform::Locale::setCurrentIdentifier(localeName.value_or(std::string()));
}
