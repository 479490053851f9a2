// Property lists: a Value as XML or binary property-list bytes (through libplist), and as a file
// written atomically. A null Value has no property-list form; writing one anywhere in the tree fails.
// XML keeps dates to the whole second; the binary form keeps microseconds.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PlistFormat { Xml, Binary };

// Arrays and dictionaries nest at most this deep; a deeper list is damaged, and a deeper Value is not
// written. Settings and archives nest a few levels; the limit keeps every reader's recursion small.
inline constexpr int kPropertyListMaxNesting = 256;

// The property-list bytes of value, or nullopt (with *error set) when the tree holds a null.
std::optional<std::string> serializePropertyList(const Value& value, PlistFormat format,
                                                 std::string* error = nullptr);

// Parses XML or binary property-list bytes (the form is recognised from the bytes).
// Damaged or empty input, or a list nested deeper than kPropertyListMaxNesting, gives nullopt with
// *error set. Binary UIDs read as {"CF$UID": n}.
std::optional<Value> parsePropertyList(std::string_view bytes, std::string* error = nullptr);

// Whether parsePropertyList hands bytes to the library that reads them: they nest no deeper than
// kPropertyListMaxNesting along every path, expand to a bounded number of objects and can be read only
// one way. Without reading them; for tests and fuzzing, which hold it against what the library builds.
bool propertyListIsSafeToRead(std::string_view bytes, std::string* error = nullptr);

// The largest property-list file read unless its reader allows less.
inline constexpr std::size_t kPropertyListFileMaxBytes = std::size_t{64} << 20;

// Reads a property-list file; a missing or damaged file, one that is not a regular file (a link to one
// is followed) or one larger than maxBytes gives nullopt with *error set.
std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error = nullptr,
                                          std::size_t maxBytes = kPropertyListFileMaxBytes);

// A settings file that a person may have replaced by anything, read as a dictionary; empty when there is
// no file. A file that cannot be read as one (no regular file, larger than maxBytes, damaged, no
// dictionary) gives the empty dictionary too, and is set aside as damaged (setAsideDamagedFile), so that
// later starts neither pay for it again nor write over it; *refusal then says in one line why, and
// where the file was kept, never what it holds.
Value::Dictionary readSettingsFile(const std::filesystem::path& path, std::size_t maxBytes,
                                   std::string* refusal);

// Writes a property-list file atomically (temporary file in the same folder, then rename), so that
// readers see either the old or the new content. The folder must exist.
bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PlistFormat format = PlistFormat::Xml, std::string* error = nullptr);

}  // namespace platform
