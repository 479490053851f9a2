// Whole-file reads and crash-safe whole-file writes, shared by property lists, user defaults and
// any subsystem that stores a file the user must not lose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Appends part to the path text in base as "/" joins paths (an absolute part replaces base, an empty
// one adds nothing): for paths built often, where path objects cost more than the work done with them.
void appendPathPart(std::string& base, std::string_view part);

// The whole content of a file, or nullopt (with *error set) when it cannot be read.
// The message is built only when error is given.
std::optional<std::string> readWholeFile(const char* path, std::string* error = nullptr);
inline std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                                std::string* error = nullptr) {
    return readWholeFile(path.c_str(), error);
}

// The whole content of a file that someone other than this program may have put at path (settings, a
// user's documents, attachments). It is read only when it is a regular file (a link to one is
// followed) of at most maxBytes: a FIFO, device, socket or folder is refused without waiting on it, and
// so is a larger file. On refusal, nullopt with *error set to one line naming the file and why.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* error = nullptr);

// Whether readRegularFile would take the file as it stands now (a regular file within the cap), without
// reading it: for a file that a library then reads itself. The same refusals, in the same words.
bool checkRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string* error = nullptr);

// Writes bytes to a temporary file beside path ("<name>.tmp-XXXXXX"), flushes it to disk, renames it
// over path and flushes the folder: a crash leaves either the old file or the new one, never a
// truncated mix. The folder must exist. On failure the temporary file is removed, path is untouched
// and *error says why.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr);

// Removes the temporary files that writes of path killed midway left beside it. Only for a caller that
// knows no write of path is running (it holds the lock its writers take).
void removeStaleTemporaryFiles(const std::filesystem::path& path);

// Moves a damaged file out of the way, keeping it for inspection under a name no other damaged copy
// holds: "<name>.damaged", else "<name>.damaged-2", "-3", ... The new name, or nullopt (with *error
// set) when the file cannot be moved.
std::optional<std::filesystem::path> setAsideDamagedFile(const std::filesystem::path& path,
                                                         std::string* error = nullptr);

}  // namespace platform
