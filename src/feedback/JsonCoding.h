// The JSON coder in one call, as the feedback client uses it: a fresh coder with default settings
// each time, and the error trace logged on failure.
#pragma once

#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>

// The dictionary or array of text, or nullopt (logged).
std::optional<platform::Value> JSONValue(std::string_view text);

// The JSON text of a dictionary or array, or nullopt (logged).
std::optional<std::string> JSONRepresentation(const platform::Value& value);
