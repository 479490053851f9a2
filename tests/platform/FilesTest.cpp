#include "platform/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Files, ReadWholeFileGivesEveryByteOrSaysWhyNot) {
    testsupport::TempHome home;
    const auto folder = home.path();
    const std::string large(100'000, 'x');
    std::ofstream(folder / "large.bin", std::ios::binary) << large;
    std::ofstream(folder / "binary.bin", std::ios::binary) << std::string("a\0b\r\n", 5);
    std::ofstream(folder / "empty.txt", std::ios::binary) << "";
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> content;  // nullopt: an error is set
    };
    const Case cases[] = {
        {folder / "large.bin", large}, {folder / "binary.bin", std::string("a\0b\r\n", 5)},
        {folder / "empty.txt", ""},    {folder / "missing.txt", std::nullopt},
        {folder, std::nullopt},  // a folder has no bytes to give
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::readWholeFile(c.path, &error), c.content) << c.path;
        EXPECT_EQ(error.empty(), c.content.has_value()) << c.path << ": " << error;
    }
    // A file that tells no size (the kernel's) is read to its end all the same.
    const auto status = platform::readWholeFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

// Files someone else may have put in place: only regular files are read, never past their cap, and a
// refusal is one line naming the file and why. A FIFO must not block the reader (the test would hang).
TEST(Files, ReadRegularFileRefusesWhatIsNoPlainFileOrTooLarge) {
    testsupport::TempHome home;
    const auto folder = home.path();
    std::ofstream(folder / "ten.txt", std::ios::binary) << "0123456789";
    std::ofstream(folder / "empty.txt", std::ios::binary) << "";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "ten.txt", folder / "link-to-ten");
    std::filesystem::create_symlink("/dev/zero", folder / "link-to-zero");
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    struct Case {
        std::filesystem::path path;
        std::size_t maxBytes;
        std::optional<std::string> content;  // nullopt: refused
        std::string why;                     // in the refusal, after the path
    };
    const Case cases[] = {
        {folder / "ten.txt", 10, "0123456789", ""},
        {folder / "ten.txt", 9, std::nullopt, "larger than 9 bytes"},
        {folder / "empty.txt", 0, "", ""},
        {folder / "link-to-ten", 100, "0123456789", ""},
        {folder / "fifo", 100, std::nullopt, "a FIFO"},
        {folder / "link-to-fifo", 100, std::nullopt, "a FIFO"},
        {folder / "link-to-zero", 100, std::nullopt, "a device"},
        {folder, 100, std::nullopt, "a folder"},
        {folder / "missing", 100, std::nullopt, "No such file"},
        // Kernel files tell no size: the cap holds all the same.
        {"/proc/self/status", 16, std::nullopt, "larger than 16 bytes"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(platform::readRegularFile(c.path, c.maxBytes, &error), c.content) << c.path;
        // A file that tells no size passes the check; the read then holds its cap.
        std::string checkError;
        if (c.path.string().rfind("/proc/", 0) != 0) {
            EXPECT_EQ(platform::checkRegularFile(c.path, c.maxBytes, &checkError), c.content.has_value())
                << c.path;
            EXPECT_EQ(checkError, error) << c.path;
        }
        if (c.content) {
            EXPECT_EQ(error, "") << c.path;
            continue;
        }
        EXPECT_NE(error.find(c.path.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    const auto status = platform::readRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nPid:"), std::string::npos);
}

// A file the program keeps itself is read where its path says: a link standing in its place is
// refused, whatever it leads to, while a link among the folders above it is followed.
TEST(Files, ReadOwnRegularFileRefusesALinkInItsPlace) {
    testsupport::TempHome home;
    const auto folder = home.path();
    std::ofstream(folder / "ten.txt", std::ios::binary) << "0123456789";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "ten.txt", folder / "link-to-ten");
    std::filesystem::create_symlink(folder / "fifo", folder / "link-to-fifo");
    std::filesystem::create_directory_symlink(folder, folder / "linked-folder");
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {folder / "link-to-ten", "it is a symbolic link"},
        {folder / "link-to-fifo", "it is a symbolic link"},
        {folder / "fifo", "it is a FIFO"},
        {folder / "ten.txt", "larger than 9 bytes"},
        {folder / "missing", "No such file"},
    };
    for (const auto& [path, why] : refused) {
        std::string error;
        EXPECT_EQ(platform::readOwnRegularFile(path, path.filename() == "ten.txt" ? 9 : 100, &error),
                  std::nullopt)
            << path;
        EXPECT_EQ(error.find(path.string() + ": "), error.find(path.string())) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    EXPECT_EQ(platform::readOwnRegularFile(folder / "ten.txt", 10), "0123456789");
    EXPECT_EQ(platform::readOwnRegularFile(folder / "linked-folder" / "ten.txt", 10), "0123456789");
}

std::string contentOf(const std::filesystem::path& path) {
    return platform::readWholeFile(path).value_or("(unreadable)");
}

// The temporary files writes left anywhere below folder.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// A whole-file write lands where the path points: a symbolic link stays a link (relative, absolute, a
// chain of them, or one whose file is still to be made) and the file it leads to is replaced; what is no
// regular file is refused in one line and left as it was, never replaced by a file; a loop is refused.
TEST(Files, AtomicWritesLandWhereThePathPoints) {
    testsupport::TempHome home;
    namespace fs = std::filesystem;
    const fs::path folder = home.path() / "work";
    fs::create_directories(folder / "dotfiles");
    fs::create_directories(folder / "dir");
    std::ofstream(folder / "dotfiles" / "prefs") << "old";
    std::ofstream(folder / "plain") << "old";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink("dotfiles/prefs", folder / "relative");
    fs::create_symlink(folder / "dotfiles" / "prefs", folder / "absolute");
    fs::create_symlink("relative", folder / "chain");
    fs::create_symlink("../dotfiles/new", folder / "dir" / "dangling");
    fs::create_symlink("fifo", folder / "to-fifo");
    fs::create_symlink("dir", folder / "to-dir");
    fs::create_symlink("/dev/null", folder / "to-device");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    fs::create_symlink("missing-folder/x", folder / "to-nowhere");
    struct Case {
        fs::path path;
        std::optional<fs::path> written;  // the file that gets the bytes; nullopt: refused
        std::string why;                  // in the refusal
    };
    const Case cases[] = {
        {folder / "new", folder / "new", ""},
        {folder / "plain", folder / "plain", ""},
        {folder / "relative", folder / "dotfiles" / "prefs", ""},
        {folder / "absolute", folder / "dotfiles" / "prefs", ""},
        {folder / "chain", folder / "dotfiles" / "prefs", ""},
        {folder / "dir" / "dangling", folder / "dotfiles" / "new", ""},
        {folder / "fifo", std::nullopt, ": it is a FIFO"},
        {folder / "to-fifo", std::nullopt, ": it is a FIFO"},
        {folder / "dir", std::nullopt, ": it is a folder"},
        {folder / "to-dir", std::nullopt, ": it is a folder"},
        {folder / "to-device", std::nullopt, ": it is a device"},
        {"/dev/null", std::nullopt, ": it is a device"},
        {folder / "loop-a", std::nullopt, ": Too many levels of symbolic links"},
        {folder / "to-nowhere", std::nullopt, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const bool link = fs::is_symlink(c.path);
        const std::string bytes = "written through " + c.path.filename().string();
        std::string error;
        EXPECT_EQ(platform::writeFileAtomically(c.path, bytes, &error), c.written.has_value()) << error;
        EXPECT_EQ(fs::is_symlink(c.path), link);
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(contentOf(*c.written), bytes);
            EXPECT_EQ(fs::status(*c.written).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            continue;
        }
        EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    EXPECT_EQ(leftovers(folder), std::vector<fs::path>{});

    // A file for others to read, as a build output is.
    ASSERT_TRUE(platform::writeFileAtomically(folder / "chain", "shared", nullptr, 0644));
    EXPECT_EQ(
        fs::status(folder / "dotfiles" / "prefs").permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // What a write killed midway left lies beside the file the link leads to, and is found there.
    std::ofstream(folder / "dotfiles" / "prefs.tmp-AbC123") << "half";
    platform::removeStaleTemporaryFiles(folder / "chain");
    EXPECT_EQ(leftovers(folder), std::vector<fs::path>{});
}

// A write the disk cannot hold (a file size limit stands in for a full disk, in a child process) fails,
// and the file keeps its old bytes with nothing left beside it; a writer dropped before it commits
// leaves nothing either.
TEST(Files, AnAtomicWriteThatDoesNotFitLeavesTheOldFile) {
    testsupport::TempHome home;
    const auto file = home.path() / "packed.bin";
    std::ofstream(file) << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool written = platform::writeFileAtomically(file, std::string(100'000, 'x'), &error);
        _exit(!written && error.find("cannot write " + file.string() + ": File too large") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(leftovers(home.path()), std::vector<std::filesystem::path>{});

    {
        auto writer = platform::AtomicFileWriter::create(file);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write("new"));
    }
    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(leftovers(home.path()), std::vector<std::filesystem::path>{});
}

TEST(Files, PathPartsJoinAsPathsDo) {
    struct Case {
        std::string base;
        std::string_view part;
        std::string joined;
    };
    const Case cases[] = {
        {"bundle", "Alphabet.txt", "bundle/Alphabet.txt"},
        {"bundle/", "fr.lproj", "bundle/fr.lproj"},
        {"bundle", "", "bundle"},
        {"", "Norm.txt", "Norm.txt"},
        {"/home/a", "/etc/b", "/etc/b"},
        {"/", "tmp", "/tmp"},
    };
    for (const auto& c : cases) {
        std::string joined = c.base;
        platform::appendPathPart(joined, c.part);
        EXPECT_EQ(joined, c.joined) << c.base << " + " << c.part;
    }
}

}  // namespace
