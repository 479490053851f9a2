#include "platform/EndSignals.h"
#include "platform/Files.h"
#include "platform/OwnFolder.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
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

// A file the programs make for themselves is written where its path is, never through a link standing
// there, wherever it leads (a person's notes, nowhere, a folder, a FIFO, a device, a chain, another file of
// ours): the link is kept aside as a damaged file and what it leads to is left as it was. What is no
// regular file in the path's own place is refused; a folder on the way may still be a link.
TEST(Files, AWriteOfAFileOfOursNeverFollowsALink) {
    testsupport::TempHome home;
    namespace fs = std::filesystem;
    const fs::path folder = home.path() / "own";
    fs::create_directories(folder / "elsewhere");
    std::ofstream(folder / "notes.txt") << "my notes\n";
    std::ofstream(folder / "elsewhere" / "id") << "ours\n";
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory_symlink("elsewhere", folder / "linked-folder");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // what stands at the path before the write
        bool written;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"a plain file", [](const fs::path& at) { std::ofstream(at) << "old"; }, true},
        {"a link to a person's notes", [](const fs::path& at) { fs::create_symlink("notes.txt", at); }, true},
        {"a link leading nowhere", [](const fs::path& at) { fs::create_symlink("made-by-no-one", at); },
         true},
        {"a link to a folder", [](const fs::path& at) { fs::create_symlink("elsewhere", at); }, true},
        {"a link to a FIFO", [](const fs::path& at) { fs::create_symlink("fifo", at); }, true},
        {"a link to a device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); }, true},
        {"a chain to the notes",
         [&](const fs::path& at) {
             fs::create_symlink("notes.txt", folder / "first");
             fs::create_symlink("first", at);
         },
         true},
        {"a link to a file of ours elsewhere",
         [](const fs::path& at) { fs::create_symlink("elsewhere/id", at); }, true},
        // Set aside whole, as a link is: never opened, waited on or written into.
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, true},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, true},
        {"a hard link to a person's notes",
         [&](const fs::path& at) { fs::create_hard_link(folder / "notes.txt", at); }, true},
    };
    const auto ours = [](std::string_view name) { return name.starts_with("file-") || name == "kept"; };
    const platform::OwnFolder own(folder, {"the files", ours});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / ("file-" + std::to_string(n++));
        c.make(path);
        const bool link = fs::is_symlink(path);
        const bool stranger =
            fs::exists(fs::symlink_status(path)) && !link &&
            (!fs::is_regular_file(fs::symlink_status(path)) || fs::hard_link_count(path) > 1);
        const auto target = link ? fs::read_symlink(path) : fs::path();
        std::string error;
        EXPECT_EQ(own.write(path.filename().native(), "new", &error), c.written) << error;
        if (!c.written) {
            EXPECT_NE(error.find(path.string() + ": it is a "), std::string::npos) << error;
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path)));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(contentOf(path), "new");
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        auto aside = path;
        aside += ".damaged";
        EXPECT_EQ(fs::is_symlink(aside), link);
        EXPECT_EQ(fs::exists(fs::symlink_status(aside)), link || stranger);
        if (link) {
            EXPECT_EQ(fs::read_symlink(aside), target);
        }
    }
    EXPECT_EQ(contentOf(folder / "notes.txt"), "my notes\n");
    EXPECT_EQ(contentOf(folder / "elsewhere" / "id"), "ours\n");
    EXPECT_FALSE(fs::exists(folder / "made-by-no-one"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    EXPECT_EQ(leftovers(folder), std::vector<fs::path>{});

    // The folder on the way is a person's choice of where the files live.
    ASSERT_TRUE(platform::OwnFolder(folder / "linked-folder", {"the files", ours}).write("kept", "new"));
    EXPECT_EQ(contentOf(folder / "elsewhere" / "kept"), "new");
}

// A store's sweep of what writes killed midway left: the temporary files of its own files go, once in the
// process's life for each folder and only under the folder's lock; a person's files, temporary files of
// names not its own, and what is no temporary file stay. A folder another holds is swept by a later call
// that finds it free; a writer's first lock sweeps at once, and a store that looks at its folder afresh
// at each start sweeps under its lock whenever it asks.
TEST(Files, AStoreSweepsWhatKilledWritesLeftOnceAndOnlyUnderItsLock) {
    testsupport::TempHome home;
    namespace fs = std::filesystem;
    const auto ours = [](std::string_view name) {
        return name.starts_with("item-") && name.ends_with(".plist");
    };
    const std::vector<std::string> stale = {"item-1.plist.tmp-a1B2c3", "item-2.plist.tmp-ZZZZZZ"};
    const std::vector<std::string> kept = {"item-1.plist",         "item-1.plist.tmp-toolong",
                                           "item-1.plist.tmp-abc", "notes.txt.tmp-a1B2c3",
                                           "item-.txt.tmp-a1B2c3", "other.plist.tmp-a1B2c3"};
    auto fill = [&](const fs::path& folder) {
        fs::create_directories(folder);
        for (const auto& name : stale) std::ofstream(folder / name) << "half";
        for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    };
    const auto sweepOnce = [&](const fs::path& folder) {
        platform::OwnFolder(folder, {"the store", ours}).sweepOnce();
    };
    auto left = [](const fs::path& folder, const std::vector<std::string>& names) {
        std::vector<std::string> there;
        for (const auto& name : names)
            if (fs::exists(fs::symlink_status(folder / name))) there.push_back(name);
        return there;
    };

    const fs::path held = home.path() / "held";
    fill(held);
    {
        const int holder = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        sweepOnce(held);
        EXPECT_EQ(left(held, stale), stale) << "a writer may be at work";
        // A writer's lock sweeps at once, the first it takes, and one taken only when free too.
        for (const char* name : {"by-writer", "by-writer-if-free"}) {
            const fs::path byWriter = home.path() / name;
            fill(byWriter);
            const platform::OwnFolder store(byWriter, {"the store", ours});
            const platform::FolderLock lock =
                name == std::string("by-writer") ? store.lock() : store.lockIfFree();
            EXPECT_TRUE(lock.held());
            EXPECT_EQ(left(byWriter, stale), std::vector<std::string>{}) << name;
        }
        close(holder);
    }
    sweepOnce(held);
    EXPECT_EQ(left(held, stale), std::vector<std::string>{});
    EXPECT_EQ(left(held, kept), kept);

    // Once swept, a folder is not read again in this process: a write of another process may be at work.
    std::ofstream(held / stale[0]) << "half";
    sweepOnce(held);
    EXPECT_EQ(left(held, stale), std::vector<std::string>{stale[0]});
    // Unless a store that looks at its folder afresh at each start sweeps it now, under its lock.
    {
        const platform::OwnFolder store(held, {"the store", ours});
        store.sweep(store.lockIfFree());
        EXPECT_EQ(left(held, stale), std::vector<std::string>{});
    }

    // A link standing at a temporary file's name is removed, never what it leads to; a folder there stays.
    const fs::path links = home.path() / "links";
    fs::create_directories(links / "item-3.plist.tmp-d4E5f6");
    std::ofstream(home.path() / "notes.txt") << "my notes";
    fs::create_symlink(home.path() / "notes.txt", links / "item-4.plist.tmp-g7H8i9");
    sweepOnce(links);
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "item-4.plist.tmp-g7H8i9")));
    EXPECT_EQ(contentOf(home.path() / "notes.txt"), "my notes");
    EXPECT_TRUE(fs::is_directory(links / "item-3.plist.tmp-d4E5f6"));
    // No folder, nothing to sweep, and nothing said.
    sweepOnce(home.path() / "none");
}

// A lock on a folder that another holder keeps (a second descriptor here, as another process would)
// is waited for only so long, and says for what: a wait that runs out names the folder; the next lock
// of it only tries until one gets it; a lock taken only when free never waits; a signal ends a wait at
// once; a folder that is not there holds nothing and fails nothing, one that cannot be opened fails.
TEST(Files, AFolderLockWaitsOnlySoLongAndSaysForWhat) {
    testsupport::TempHome home;
    const auto folder = home.path() / "shared";
    std::filesystem::create_directories(folder);
    const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::string named = "the shared folder " + folder.string();
    platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
    struct Expected {
        const char* what;
        std::function<std::unique_ptr<platform::FolderLock>()> lock;
        std::string failure;
    };
    const Expected held[] = {
        {"taken only when free",
         [&] {
             return std::make_unique<platform::FolderLock>(folder, "the shared folder",
                                                           platform::FolderLock::ifFree);
         },
         named + " is locked by another process"},
        {"a wait that runs out",
         [&] { return std::make_unique<platform::FolderLock>(folder, "the shared folder"); },
         named + " stayed locked by another process for 0 s"},
        {"the wait after it",
         [&] { return std::make_unique<platform::FolderLock>(folder, "the shared folder"); },
         named + " is still locked by another process"},
    };
    for (const auto& e : held) {
        SCOPED_TRACE(e.what);
        const auto lock = e.lock();
        EXPECT_FALSE(lock->held());
        EXPECT_EQ(lock->failure(), e.failure);
    }
    close(holder);
    {
        const platform::FolderLock lock(folder, "the shared folder");
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.failure(), "");
        // Held: a second holder in this process waits as one in another would.
        const platform::FolderLock second(folder, "the shared folder");
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.failure(), named + " stayed locked by another process for 0 s");
    }
    const platform::FolderLock missing(home.path() / "missing", "the missing folder");
    EXPECT_FALSE(missing.held());
    EXPECT_EQ(missing.failure(), "");
    platform::FolderLock::setWaitForTesting(std::nullopt);

    // A signal that asks the process to end ends the wait at once, however long it may be.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto other = home.path() / "other";
        std::filesystem::create_directories(other);
        flock(open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), LOCK_EX);
        const platform::EndSignals signals([](int) {});
        raise(SIGTERM);
        const platform::FolderLock lock(other, "the other folder");
        _exit(!lock.held() && lock.failure() == "stopped while waiting for the other folder " + other.string()
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // A folder that is there but cannot be opened (no descriptor left) is no lock had.
    const pid_t starved = fork();
    ASSERT_GE(starved, 0);
    if (starved == 0) {
        const rlimit few{64, 64};
        setrlimit(RLIMIT_NOFILE, &few);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        const platform::FolderLock lock(folder, "the shared folder");
        _exit(!lock.held() && lock.failure() == "cannot open " + named + ": Too many open files" ? 0 : 1);
    }
    ASSERT_EQ(waitpid(starved, &status, 0), starved);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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

TEST(Files, PathPartsJoinAndPartAsPathsDo) {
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
    // And the folder of a file named by text: a file at the root is in "/", a bare name in ".".
    const std::pair<std::string_view, std::string_view> folders[] = {
        {"/home/a/.config/QAX/preferences.plist", "/home/a/.config/QAX"},
        {"QAX/preferences.plist", "QAX"},
        {"/preferences.plist", "/"},
        {"preferences.plist", "."},
    };
    for (const auto& [file, folder] : folders) EXPECT_EQ(platform::folderOfPath(file), folder) << file;
}

}  // namespace
