// A file a program reads whole from its command line (a scenario, a particle description, an
// attachment, audio to play): opened only when it is a regular file, so that a folder, a FIFO or a
// device never holds the program up or fills its memory, and read only up to a limit that fits its kind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace programs {

// The file's bytes, or nullopt with *error saying in a few words, after the path, why it was refused:
// "PATH: Is a directory", "PATH: not a regular file", "PATH: larger than 4 MB", "PATH: No such file or
// directory".
std::optional<std::string> readInputFile(const std::filesystem::path& path, std::size_t limit,
                                         std::string* error);

// Whether the file could be read so, without keeping its bytes (for a file a library reads itself).
bool checkInputFile(const std::filesystem::path& path, std::size_t limit, std::string* error);

}  // namespace programs
