// A temporary home for one test: HOME and XDG_{CONFIG,DATA,CACHE}_HOME point into a fresh folder
// that is removed (with the previous values restored) when the object goes away.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> saved_;  // name, previous value ("\x01" = unset)
};

// The build tree the test binary belongs to ($QV_BUILD_DIR, else the nearest folder above the binary
// that holds a CMakeCache.txt), the folder of small test data files ($QV_FIXTURES_DIR, else
// tests/fixtures of the tree's sources) and the generated bundle ($QV_BUNDLE_DIR, else the tree's
// bundle): never relative to the working folder, so that a test binary runs from anywhere.
std::filesystem::path buildDir();
std::filesystem::path fixturesDir();
std::filesystem::path bundleDir();

}  // namespace testsupport
