/*
 * Checks that the folder accessors resolve under the home directory that TempHome sets up, that
 * each one creates its directory, and that unset, relative or empty XDG variables fall back to
 * fixed paths under home. It also checks that the temporary folder is private to its owner and
 * stays the same across calls.
 */
#include "platform/Folders.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>

using platform::Folders;

// Each accessor must return its path under the test home, and that path must already exist as a
// directory once the accessor returns, so calling it is what creates the folder.
TEST(Folders, FollowXdgVariablesAndAreCreated) {
    testsupport::TempHome home;
    const auto& root = home.path();
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {Folders::applicationSupport(), root / ".local/share/QAX"},
        {Folders::documents(), root / ".local/share/QAX/Documents"},
        {Folders::caches(), root / ".cache/QAX"},
        {Folders::configuration(), root / ".config/QAX"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected)) << expected;
    }
}

TEST(Folders, UnsetOrRelativeVariablesFallBackUnderHome) {
    testsupport::TempHome home;
    // Three ways a variable can be unusable: unset for data, a relative path for cache and an
    // empty value for config. Each must give the same default under home as if it were never set.
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(Folders::applicationSupport(), home.path() / ".local/share/QAX");
    EXPECT_EQ(Folders::caches(), home.path() / ".cache/QAX");
    EXPECT_EQ(Folders::configuration(), home.path() / ".config/QAX");
}

TEST(Folders, TemporaryIsPrivate) {
    auto folder = Folders::temporary();
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 077 keeps only the group and other permission bits, so zero means only the
    // owner can reach the folder.
    EXPECT_EQ(info.st_mode & 077, 0u);
    // A second call returns the same path instead of making a new folder.
    EXPECT_EQ(Folders::temporary(), folder);
}
