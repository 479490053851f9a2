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

// A database opened in place by name: a link or another name of a person's file at its name, or at a
// journal's, is set aside, so that the database library never writes into what it leads to; what is no
// file at all is refused, never opened.
TEST(OwnFolder, ADatabaseOpenedInPlaceNeverWritesIntoAPersonsFile) {
    testsupport::TempHome home;
    const fs::path theirs = home.path() / "theirs.db", path = home.path() / "store.db";
    writeText(theirs, "their tables");
    platform::setLogSink([](platform::LogLevel, std::string_view) {});
    for (const char* journal : {"", "-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(journal);
        fs::path at = path;
        at += journal;
        fs::create_hard_link(theirs, at);
        std::string error;
        EXPECT_TRUE(platform::setAsideLinksAtDatabase(path, &error)) << error;
        EXPECT_FALSE(fs::exists(at));
        EXPECT_EQ(fs::hard_link_count(theirs), 2u);
        fs::path aside = at;
        aside += ".damaged";
        fs::remove(aside);
    }
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(platform::setAsideLinksAtDatabase(path, &error));
    EXPECT_NE(error.find("it is a FIFO"), std::string::npos) << error;
    platform::setLogSink({});
    EXPECT_EQ(testsupport::readFile(theirs), "their tables");
}

}  // namespace
