#include "support/TempHome.h"

#include <unistd.h>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {
constexpr const char* kUnset = "\x01";
const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}  // namespace

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary home");
    root_ = pattern;
    for (const char* name : kVariables) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? old : kUnset);
    }
    setenv("HOME", root_.c_str(), 1);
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
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path fixturesDir() {
    const char* dir = std::getenv("QV_FIXTURES_DIR");
    return dir ? dir : "tests/fixtures";
}

std::filesystem::path bundleDir() {
    const char* dir = std::getenv("QV_BUNDLE_DIR");
    return dir ? dir : "bundle";
}

}  // namespace testsupport
