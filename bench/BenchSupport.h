// What the benchmark programs share: finding their build tree and its generated bundle.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bench {

// The build tree (build/<tree>) the running benchmark belongs to: it lives in its bench folder.
inline std::filesystem::path buildTree() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path().parent_path();
}

// The generated bundle (fonts.conf, tables) sits in the build tree; an explicit QV_BUNDLE_DIR wins.
inline void useBuildBundle() {
    if (std::getenv("QV_BUNDLE_DIR") != nullptr) return;
    setenv("QV_BUNDLE_DIR", (buildTree() / "bundle").c_str(), 1);
}

}  // namespace bench
