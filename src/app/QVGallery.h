// Pictures of the views that no screen places, so that a person can look at them: each is drawn on
// the current device into a PNG file of the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QVGallery {

// The files written, in order; empty with error set when the folder cannot be made or a file written.
std::vector<std::filesystem::path> write(const std::filesystem::path& folder, std::string& error);

}  // namespace QVGallery
