// What the benchmark programs share: finding the generated bundle of their build tree.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace bench {

// The generated bundle (fonts.conf, tables) sits beside the bench folder of the build tree; an
// explicit QV_BUNDLE_DIR wins.
inline void useBuildBundle() {
    if (std::getenv("QV_BUNDLE_DIR") != nullptr) return;
    const auto tree = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("QV_BUNDLE_DIR", (tree / "bundle").c_str(), 1);
}

}  // namespace bench
