// The interface's text for a key of the application's string tables, in the interface language.
#pragma once

#include "platform/Bundle.h"

#include <string>
#include <string_view>

inline std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key);
}
