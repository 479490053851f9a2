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

// Folder of small test data files (tests/fixtures), and the generated bundle of the build tree.
std::filesystem::path fixturesDir();
std::filesystem::path bundleDir();

}  // namespace testsupport
