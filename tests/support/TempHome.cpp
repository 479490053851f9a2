/*
 * Points HOME and the three XDG variables at a fresh folder made by mkdtemp, and saves their
 * earlier values first so the destructor can restore them before removing the folder. The three
 * lookups take a non-empty environment variable when it is set. Otherwise they search once and
 * keep the result in a function-local static. fixturesDir and bundleDir are built on buildDir.
 */
#include "support/TempHome.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {
namespace {
// Marks a variable that was unset; the destructor compares string contents against it.
constexpr const char* kUnset = "\x01";
const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}  // namespace

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-home-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place. A failure throws before any variable changes.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    root_ = pattern;
    for (const char* name : kVariables) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? old : kUnset);
    }
    setenv("HOME", root_.c_str(), 1);
    // Only the variables are set here; the subfolders themselves are not created.
    setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        if (value == kUnset)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::error_code ignored;
    // The error code keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path buildDir() {
    if (const char* dir = std::getenv("QV_BUILD_DIR"); dir && *dir) return dir;
    // If the lambda throws, the static stays uninitialised and the next call searches again.
    static const std::filesystem::path found = [] {
        std::error_code ec;
        const auto binary = std::filesystem::read_symlink("/proc/self/exe", ec);
        // Walks up from the binary's folder, so /b/tests/run finds /b when /b/CMakeCache.txt
        // exists. It stops at the root or on an error.
        for (auto folder = binary.parent_path(); !ec && !folder.empty(); folder = folder.parent_path()) {
            if (std::filesystem::exists(folder / "CMakeCache.txt", ec)) return folder;
            if (folder == folder.root_path()) break;
        }
        throw std::runtime_error("no build tree above the test binary: set QV_BUILD_DIR");
    }();
    return found;
}

std::filesystem::path fixturesDir() {
    if (const char* dir = std::getenv("QV_FIXTURES_DIR"); dir && *dir) return dir;
    // The build tree records where its sources are.
    static const std::filesystem::path found = [] {
        std::ifstream cache(buildDir() / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        // A line such as CMAKE_HOME_DIRECTORY:INTERNAL=/src gives /src/tests/fixtures. rfind at 0
        // is a prefix test.
        for (std::string line; std::getline(cache, line);)
            if (line.rfind(key, 0) == 0)
                return std::filesystem::path(line.substr(key.size())) / "tests/fixtures";
        throw std::runtime_error("the build tree names no sources: set QV_FIXTURES_DIR");
    }();
    return found;
}

std::filesystem::path bundleDir() {
    if (const char* dir = std::getenv("QV_BUNDLE_DIR"); dir && *dir) return dir;
    return buildDir() / "bundle";
}

}  // namespace testsupport
