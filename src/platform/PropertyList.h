// Property lists: a Value as XML or binary property-list bytes (through libplist), and as a file
// written atomically. A null Value has no property-list form; writing one anywhere in the tree fails.
// XML keeps dates to the whole second; the binary form keeps microseconds.
#pragma once

#include "platform/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PlistFormat { Xml, Binary };

// The property-list bytes of value, or nullopt (with *error set) when the tree holds a null.
std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format,
                                                 std::string* error = nullptr);

// Parses XML or binary property-list bytes (the form is recognised from the bytes).
// Damaged or empty input gives nullopt with *error set. Binary UIDs read as {"CF$UID": n}.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr);

// Reads a property-list file; a missing or damaged file gives nullopt with *error set.
std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error = nullptr);

// Writes a property-list file atomically (temporary file in the same folder, then rename), so that
// readers see either the old or the new content. The folder must exist.
bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PlistFormat format = PlistFormat::Xml, std::string* error = nullptr);

}  // namespace platform
