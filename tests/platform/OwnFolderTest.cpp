#include "platform/Log.h"
#include "platform/OwnFolder.h"
#include "support/FileContents.h"
#include "support/Strangers.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::OwnFolder;

namespace {

OwnFolder storeIn(const fs::path& folder) {
    return OwnFolder(folder, {"the store", [](std::string_view name) { return name.ends_with(".dat"); },
                              [](std::string_view name) { return name == "person.dat"; }});
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Whatever stands at a name of ours that is no regular file with one name is set aside whole, said in
// one line, by a read and by a write alike; nothing of the person's is followed, waited on or written.
TEST(OwnFolder, WhatIsNoFileOfOursIsSetAsideWholeByReadsAndWritesAlike) {
    for (const bool byWrite : {false, true}) {
        for (const testsupport::Stranger& stranger : testsupport::strangers()) {
            SCOPED_TRACE(std::string(stranger.what) + (byWrite ? ", written" : ", read"));
            if (stranger.needsRoot && ::geteuid() != 0) continue;
            testsupport::TempHome home;
            const fs::path folder = home.path() / "store", theirs = home.path() / "mine.txt";
            fs::create_directory(folder);
            writeText(theirs, "precious");
            const OwnFolder store = storeIn(folder);
            stranger.put(folder / "a.dat", theirs);
            std::vector<std::string> lines;
            platform::setLogSink(
                [&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
            if (byWrite) {
                std::string error;
                EXPECT_TRUE(store.write("a.dat", "ours", &error)) << error;
                const auto read = store.read("a.dat", 100);
                EXPECT_EQ(read.found, OwnFolder::Found::File);
                EXPECT_EQ(read.bytes, "ours");
            } else {
                const auto read = store.read("a.dat", 100);
                EXPECT_EQ(read.found, OwnFolder::Found::SetAside);
                EXPECT_NE(read.why.find("it is kept as " + (folder / "a.dat.damaged").string()),
                          std::string::npos)
                    << read.why;
                EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "a.dat")));
            }
            platform::setLogSink({});
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(std::string("was ") + stranger.said), std::string::npos) << lines[0];
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "a.dat.damaged")));
            EXPECT_EQ(testsupport::readFile(theirs), "precious");
            if (std::string(stranger.what) == "a folder holding files") {
                EXPECT_EQ(testsupport::readFile(folder / "a.dat.damaged" / "kept"), "precious");
            }
        }
    }
}

// Bytes over the budget are damage and set aside; a file that cannot be read for now is left as it is.
TEST(OwnFolder, OnlyDamageSetsAsideNotTrouble) {
    testsupport::TempHome home;
    const fs::path folder = home.path() / "store";
    fs::create_directory(folder);
    const OwnFolder store = storeIn(folder);
    writeText(folder / "big.dat", std::string(101, 'x'));
    writeText(folder / "fit.dat", std::string(100, 'x'));
    EXPECT_EQ(store.read("fit.dat", 100).found, OwnFolder::Found::File);
    EXPECT_EQ(store.read("big.dat", 100).found, OwnFolder::Found::SetAside);
    EXPECT_TRUE(fs::exists(folder / "big.dat.damaged"));
    EXPECT_EQ(store.read("none.dat", 100).found, OwnFolder::Found::Missing);

    // No descriptor left: in a child, so that the test's own descriptors are not at stake.
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        const auto read = store.read("fit.dat", 100);
        ::_exit(read.found == OwnFolder::Found::Unreadable &&
                        read.why.find("Too many open files") != std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::readFile(folder / "fit.dat"), std::string(100, 'x'));
    EXPECT_FALSE(fs::exists(folder / "fit.dat.damaged"));
}

TEST(OwnFolder, APermissionRefusedLeavesTheFileAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs another user: run as root";
    testsupport::TempHome home;
    const fs::path folder = home.path() / "store";
    fs::create_directory(folder);
    writeText(folder / "a.dat", "ours");
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "a.dat").c_str(), 0600);
    const OwnFolder store = storeIn(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const auto read = store.read("a.dat", 100);
        ::_exit(read.found == OwnFolder::Found::Unreadable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testsupport::readFile(folder / "a.dat"), "ours");
    EXPECT_FALSE(fs::exists(folder / "a.dat.damaged"));
}

// The declared exception: a person's link is followed both ways and never moved; damaged bytes behind
// it are copied aside, the link kept.
TEST(OwnFolder, APersonsLinkIsFollowedAndDamageBehindItIsCopiedAside) {
    testsupport::TempHome home;
    const fs::path folder = home.path() / "store", dotfiles = home.path() / "dot";
    fs::create_directories(folder);
    fs::create_directories(dotfiles);
    writeText(dotfiles / "person.dat", "theirs");
    fs::create_symlink("../dot/person.dat", folder / "person.dat");
    const OwnFolder store = storeIn(folder);
    const auto read = store.read("person.dat", 100);
    EXPECT_EQ(read.found, OwnFolder::Found::File);
    EXPECT_EQ(read.bytes, "theirs");
    std::string error;
    ASSERT_TRUE(store.write("person.dat", "saved", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder / "person.dat"));
    EXPECT_EQ(testsupport::readFile(dotfiles / "person.dat"), "saved");
    EXPECT_EQ(store.stamp("person.dat"), platform::FileStamp::at(dotfiles / "person.dat"));

    const std::string line = store.setAsideDamaged("person.dat", "damaged property list");
    EXPECT_NE(line.find("the link stays"), std::string::npos) << line;
    EXPECT_TRUE(fs::is_symlink(folder / "person.dat"));
    EXPECT_EQ(testsupport::readFile(folder / "person.dat.damaged"), "saved");
    EXPECT_EQ(testsupport::readFile(dotfiles / "person.dat"), "saved");

    // A link that leads where nothing can be read stays: trouble, not damage.
    fs::remove(dotfiles / "person.dat");
    ASSERT_EQ(::mkfifo((dotfiles / "person.dat").c_str(), 0600), 0);
    EXPECT_EQ(store.read("person.dat", 100).found, OwnFolder::Found::Unreadable);
    EXPECT_TRUE(fs::is_symlink(folder / "person.dat"));
}

// A store's folder reached through a link is the store's; clearing it takes only files of ours, sets
// aside what stands at their names, and leaves every other name alone.
TEST(OwnFolder, ClearingRemovesOnlyFilesOfOurs) {
    testsupport::TempHome home;
    const fs::path real = home.path() / "real", folder = home.path() / "linked";
    fs::create_directory(real);
    fs::create_directory_symlink(real, folder);
    const OwnFolder store = storeIn(folder);
    writeText(folder / "a.dat", "ours");
    writeText(folder / "b.dat.tmp-Ab12Cd", "half");
    writeText(folder / "notes.txt", "a person's");
    fs::create_directory(folder / "c.dat");
    writeText(folder / "c.dat" / "inside.txt", "a person's");
    writeText(home.path() / "mine.txt", "precious");
    fs::create_symlink(home.path() / "mine.txt", folder / "d.dat");
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    std::string error;
    EXPECT_TRUE(store.clear(&error)) << error;
    platform::setLogSink({});
    EXPECT_FALSE(fs::exists(real / "a.dat"));
    EXPECT_FALSE(fs::exists(real / "b.dat.tmp-Ab12Cd"));
    EXPECT_EQ(testsupport::readFile(real / "notes.txt"), "a person's");
    EXPECT_EQ(testsupport::readFile(real / "c.dat.damaged" / "inside.txt"), "a person's");
    EXPECT_EQ(testsupport::readFile(home.path() / "mine.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(real / "d.dat.damaged"));
}

// The first lock a process holds on a folder sweeps what killed writes left there, and only that.
TEST(OwnFolder, TheFirstLockSweepsTemporaryFilesOfOursOnly) {
    testsupport::TempHome home;
    const fs::path folder = home.path() / "store";
    fs::create_directory(folder);
    const OwnFolder store = storeIn(folder);
    writeText(folder / "a.dat.tmp-Ab12Cd", "half");
    writeText(folder / "a.txt.tmp-Ab12Cd", "not ours");
    {
        const platform::FolderLock lock = store.lock();
        EXPECT_TRUE(lock.held());
    }
    EXPECT_FALSE(fs::exists(folder / "a.dat.tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / "a.txt.tmp-Ab12Cd"));
    EXPECT_TRUE(store.isTemporaryName("a.dat.tmp-Ab12Cd"));
    EXPECT_FALSE(store.isTemporaryName("a.dat.tmp-Ab12"));
}

}  // namespace

namespace {

// A database opened in place by name: whatever stands at its name or a journal's and is no file of ours
// (a link or another name of a person's file, a FIFO, a folder) is set aside whole and said, so that the
// database library never writes into what it leads to nor waits on it; a file of ours stays.
TEST(OwnFolder, ADatabaseOpenedInPlaceNeverWritesIntoAPersonsFile) {
    testsupport::TempHome home;
    const fs::path theirs = home.path() / "theirs.db";
    writeText(theirs, "their tables");
    const OwnFolder store(home.path(), {"the store", OwnFolder::databaseFiles("store.db")});
    std::vector<std::string> lines;
    platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
    for (const char* journal : {"", "-journal", "-wal", "-shm"}) {
        for (const testsupport::Stranger& stranger : testsupport::strangers()) {
            SCOPED_TRACE(std::string(journal) + ": " + stranger.what);
            if (stranger.needsRoot && ::geteuid() != 0) continue;
            const std::string name = std::string("store.db") + journal;
            EXPECT_TRUE(store.isOurs(name));
            stranger.put(home.path() / name, theirs);
            lines.clear();
            std::string error;
            EXPECT_TRUE(store.prepareDatabase("store.db", &error)) << error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / name)));
            EXPECT_TRUE(fs::exists(fs::symlink_status(home.path() / (name + ".damaged"))));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(std::string("was ") + stranger.said), std::string::npos) << lines[0];
            fs::remove_all(home.path() / (name + ".damaged"));
        }
    }
    platform::setLogSink({});
    EXPECT_EQ(testsupport::readFile(theirs), "their tables");
    EXPECT_EQ(fs::hard_link_count(theirs), 1u);
    EXPECT_FALSE(store.isOurs("store.db-other"));
    EXPECT_FALSE(store.isOurs("store.dbx"));
    writeText(home.path() / "store.db", "our tables");
    EXPECT_TRUE(store.prepareDatabase("store.db"));
    EXPECT_EQ(testsupport::readFile(home.path() / "store.db"), "our tables");
    EXPECT_TRUE(store.holdsFile("store.db"));
    EXPECT_FALSE(store.holdsFile("store.db-wal"));
}

// A file of ours is read where its name says: what stands in its place and is no file of ours is set
// aside whatever it leads to, and bytes past the budget are set aside as damaged; a link among the
// folders above is followed, as the folder is a person's choice of where the files live.
TEST(OwnFolder, AReadTakesTheFileAtItsNameAndFollowsTheFoldersAbove) {
    testsupport::TempHome home;
    const fs::path folder = home.path() / "store";
    fs::create_directory(folder);
    writeText(folder / "ten.dat", "0123456789");
    ASSERT_EQ(::mkfifo((home.path() / "fifo").c_str(), 0600), 0);
    const OwnFolder store = storeIn(folder);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> put;
        std::size_t budget;
        OwnFolder::Found found;
        const char* said;
    };
    const Case cases[] = {
        {"link-to-ten.dat", [&](const fs::path& at) { fs::create_symlink(folder / "ten.dat", at); }, 100,
         OwnFolder::Found::SetAside, "was a symbolic link"},
        {"link-to-fifo.dat", [&](const fs::path& at) { fs::create_symlink(home.path() / "fifo", at); }, 100,
         OwnFolder::Found::SetAside, "was a symbolic link"},
        {"fifo.dat", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, 100,
         OwnFolder::Found::SetAside, "was a FIFO"},
        {"missing.dat", [](const fs::path&) {}, 100, OwnFolder::Found::Missing, ""},
        {"ten.dat", [](const fs::path&) {}, 9, OwnFolder::Found::SetAside, "larger than 9 bytes"},
    };
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.put(folder / c.name);
        const auto read = store.read(c.name, c.budget);
        EXPECT_EQ(read.found, c.found);
        EXPECT_NE(read.why.find(c.said), std::string::npos) << read.why;
        EXPECT_EQ(read.bytes, "");
    }
    platform::setLogSink({});
    EXPECT_EQ(testsupport::readFile(folder / "ten.dat.damaged"), "0123456789");
    writeText(folder / "ten.dat", "0123456789");
    EXPECT_EQ(store.read("ten.dat", 10).bytes, "0123456789");
    fs::create_directory_symlink(folder, home.path() / "linked");
    const auto throughLink = storeIn(home.path() / "linked").read("ten.dat", 10);
    EXPECT_EQ(throughLink.found, OwnFolder::Found::File);
    EXPECT_EQ(throughLink.bytes, "0123456789");
}

}  // namespace
