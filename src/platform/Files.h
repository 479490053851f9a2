// Whole-file reads and crash-safe whole-file writes, shared by property lists, user defaults and
// any subsystem that stores a file the user must not lose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole content of a file, or nullopt (with *error set) when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::string* error = nullptr);

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path:
// a crash leaves either the old file or the new one, never a truncated mix. The folder must exist.
// On failure the temporary file is removed, path is untouched and *error says why.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);

}  // namespace platform
