// What the benchmark programs share: finding their build tree and its generated bundle.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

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

// Runs a program of the build tree (src/programs/<name>) with its output silenced, and answers its peak
// resident memory in megabytes, or nullopt when it could not be started or did not exit with 0.
inline std::optional<double> programPeakMegabytes(const std::string& name,
                                                  const std::vector<std::string>& arguments) {
    const std::string program = (buildTree() / "src/programs" / name).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench
