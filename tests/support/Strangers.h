// What a person (or an attacker) may put at the name of a file the programs keep for themselves: the
// table every store's test runs through, so that each store is tried against the same cases. Each puts
// its thing at a path, leading to (or holding) a person's file "theirs" that must stay untouched. And
// the troubles that keep a whole file of ours from being read for now, where a store must leave it.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct Stranger {
    const char* what;
    const char* said;  // in the line that sets it aside: "was <said>"
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& theirs)> put;
    bool needsRoot = false;  // skipped when not root
};

inline const std::vector<Stranger>& strangers() {
    namespace fs = std::filesystem;
    static const std::vector<Stranger> all = {
        {"a symbolic link", "a symbolic link",
         [](const fs::path& at, const fs::path& theirs) { fs::create_symlink(theirs, at); }},
        {"a dangling link", "a symbolic link",
         [](const fs::path& at, const fs::path& theirs) {
             fs::create_symlink(theirs.string() + ".none", at);
         }},
        {"a link to a link", "a symbolic link",
         [](const fs::path& at, const fs::path& theirs) {
             fs::remove(theirs.string() + ".link");
             fs::create_symlink(theirs, theirs.string() + ".link");
             fs::create_symlink(theirs.string() + ".link", at);
         }},
        {"a hard link", "a hard link (a file with 2 names)",
         [](const fs::path& at, const fs::path& theirs) { fs::create_hard_link(theirs, at); }},
        {"a FIFO", "a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
        {"a folder holding files", "a folder",
         [](const fs::path& at, const fs::path& theirs) {
             fs::create_directory(at);
             fs::copy_file(theirs, at / "kept");
         }},
        {"a device", "a device",
         [](const fs::path& at, const fs::path&) { ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)); },
         true},
    };
    return all;
}

// Runs body in a forked child and answers whether it returned true: for a case that must not touch the
// test's own process (its descriptors used up, another user's rights).
inline bool inChild(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Uses up the process's file descriptors (in a child: see inChild), so that the next open fails.
inline void useUpDescriptors() {
    while (::dup(0) >= 0 || ::dup(2) >= 0) {
    }
}

// Gives up what lets the superuser read a file its permissions refuse (in a child: see inChild); a
// process of another user has nothing to give up. False when it could not.
inline bool dropPermissionOverride() {
    if (::geteuid() != 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A trouble that keeps the file at a path from being read for now, its bytes whole.
struct Trouble {
    const char* what;
    const char* said;  // the system's reason, in the line that says the file was left as it is
    // Brings the trouble on the file at path and runs body in a forked child in that plight; whether
    // body returned true. The file is as it was afterwards.
    std::function<bool(const std::filesystem::path& at, const std::function<bool()>& body)> run;
    // Whether the child can still make a descriptor: the undefined-behaviour sanitizer checks a call of
    // a class with virtual functions through a pipe, which a child with none left cannot make.
    bool descriptorsLeft = true;
};

inline const std::vector<Trouble>& troubles() {
    static const std::vector<Trouble> all = {
        {"an unreadable file", "Permission denied",
         [](const std::filesystem::path& at, const std::function<bool()>& body) {
             struct stat before {};
             ::stat(at.c_str(), &before);
             ::chmod(at.c_str(), 0);
             const bool done = inChild([&] { return dropPermissionOverride() && body(); });
             ::chmod(at.c_str(), before.st_mode & 07777);
             return done;
         }},
        {"too few descriptors", "Too many open files",
         [](const std::filesystem::path&, const std::function<bool()>& body) {
             return inChild([&] {
                 useUpDescriptors();
                 return body();
             });
         },
         false},
    };
    return all;
}

}  // namespace testsupport
