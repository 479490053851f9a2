// The feedback client's text for a key of its own string table ("FCLocalizable"), in the interface
// language.
#pragma once

#include "platform/Bundle.h"

#include <string>
#include <string_view>

inline std::string fcLocalized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key, "", "FCLocalizable");
}
