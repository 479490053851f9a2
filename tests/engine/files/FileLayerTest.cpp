#include "TestFileSpace.h"
#include "ToolRun.h"

#include "engine/core/Error.h"
#include "engine/files/AbstractFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace engine;
using enginetest::TestFileSpace;

namespace {

// Records every observer event as a line of text, in order.
class EventLog {
public:
    EventLog() {
        table = FileObserver{sizeof(FileObserver), nullptr,       nullptr,       before_open,  after_open,
                             before_close,         after_close,   before_rename, after_rename, before_copy,
                             after_copy,           before_remove, after_remove,  nullptr,      nullptr,
                             stdout_write,         stderr_write};
        add_file_observer(&table, this);
    }
    ~EventLog() { remove_file_observer(&table, this); }
    std::vector<std::string> events;
    FileObserver table;

private:
    static EventLog* of(void* u) { return static_cast<EventLog*>(u); }
    static void before_open(const char* n, const char* m, void* u) {
        of(u)->add("open? " + std::string(n) + " " + m);
    }
    static void after_open(const char* n, const char* m, AbstractFile* f, void* u) {
        of(u)->add("open " + std::string(n) + " " + m + (f ? " ok" : " none"));
    }
    static void before_close(AbstractFile*, void* u) { of(u)->add("close?"); }
    static void after_close(AbstractFile*, int r, void* u) { of(u)->add("close " + std::to_string(r)); }
    static void before_rename(const char* a, const char* b, void* u) {
        of(u)->add("rename? " + std::string(a) + " " + b);
    }
    static void after_rename(const char* a, const char* b, int r, void* u) {
        of(u)->add("rename " + std::string(a) + " " + b + " " + std::to_string(r));
    }
    static void before_copy(const char* a, const char* b, void* u) {
        of(u)->add("copy? " + std::string(a) + " " + b);
    }
    static void after_copy(const char* a, const char* b, int r, void* u) {
        of(u)->add("copy " + std::string(a) + " " + b + " " + std::to_string(r));
    }
    static void before_remove(const char* n, void* u) { of(u)->add("remove? " + std::string(n)); }
    static void after_remove(const char* n, int r, void* u) {
        of(u)->add("remove " + std::string(n) + " " + std::to_string(r));
    }
    static void stdout_write(const void* b, size_t n, void* u) {
        of(u)->add("stdout " + std::string(static_cast<const char*>(b), n));
    }
    static void stderr_write(const void* b, size_t n, void* u) {
        of(u)->add("stderr " + std::string(static_cast<const char*>(b), n));
    }
    void add(std::string e) { events.push_back(std::move(e)); }
};

std::string read_all(const std::string& name) {
    AbstractFile* f = af_fopen(name.c_str(), "rb");
    if (f == nullptr) return "<none>";
    std::string content;
    char buffer[7];
    for (size_t n; (n = af_fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
    af_fclose(f);
    return content;
}

void write_all(const std::string& name, const std::string& content, const char* mode = "wb") {
    AbstractFile* f = af_fopen(name.c_str(), mode);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(af_fwrite(content.data(), 1, content.size(), f), content.size());
    EXPECT_EQ(af_fclose(f), 0);
}

// The same operations run on disk files and on files of a registered space.
class FileLayer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("engine_files_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string name(const std::string& base) const {
        return GetParam() ? "mem:" + base : (dir_ / base).string();
    }
    std::string disk(const std::string& base) const { return (dir_ / base).string(); }

    TestFileSpace space_;
    std::filesystem::path dir_;
};

TEST_P(FileLayer, OpenModesAppendAndReadWrite) {
    const std::string a = name("a.txt");
    EXPECT_EQ(af_fopen(a.c_str(), "rb"), nullptr);
    write_all(a, "hello");
    write_all(a, " world", "ab");
    EXPECT_EQ(read_all(a), "hello world");

    AbstractFile* f = af_fopen(a.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(af_ftell(f), 0);
    EXPECT_EQ(af_fwrite("J", 1, 1, f), 1u);
    af_fclose(f);
    EXPECT_EQ(read_all(a), "Jello world");

    write_all(a, "new");  // "wb" truncates
    EXPECT_EQ(read_all(a), "new");
}

TEST_P(FileLayer, SeekTellEndOfFileAndUnget) {
    const std::string a = name("b.bin");
    write_all(a, "abcdef");
    AbstractFile* f = af_fopen(a.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(af_fseek(f, 0, 2), 0);
    EXPECT_EQ(af_ftell(f), 6);
    EXPECT_EQ(af_fseek(f, 2, 0), 0);
    char c;
    ASSERT_EQ(af_fread(&c, 1, 1, f), 1u);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(af_ungetc('c', f), 'c');
    ASSERT_EQ(af_fread(&c, 1, 1, f), 1u);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(af_fseek(f, -1, 1), 0);
    EXPECT_EQ(af_ftell(f), 2);
    char rest[16];
    EXPECT_EQ(af_fread(rest, 2, 3, f), 2u);  // four bytes are left: two whole items of two
    EXPECT_EQ(af_fread(rest, 1, 1, f), 0u);
    EXPECT_NE(af_feof(f), 0);
    af_fclose(f);
}

TEST_P(FileLayer, CopyRenameRemoveWithObservedEventsInOrder) {
    const std::string a = name("c.txt"), b = name("d.txt"), e = name("empty"), e2 = name("empty2");
    write_all(a, "content");
    write_all(e, "");
    EventLog log;
    EXPECT_EQ(af_copy_observed(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(read_all(b), "content");
    EXPECT_EQ(af_copy(e.c_str(), e2.c_str()), 0);
    EXPECT_EQ(read_all(e2), "");
    EXPECT_EQ(af_copy(name("missing").c_str(), e2.c_str()), -1);

    EXPECT_EQ(af_rename_observed(b.c_str(), name("f.txt").c_str()), 0);
    EXPECT_EQ(read_all(b), "<none>");
    EXPECT_EQ(read_all(name("f.txt")), "content");
    EXPECT_EQ(af_remove_observed(name("f.txt").c_str()), 0);
    EXPECT_EQ(read_all(name("f.txt")), "<none>");
    EXPECT_NE(af_remove(name("f.txt").c_str()), 0);

    const std::vector<std::string> expected = {
        "copy? " + a + " " + b, "open? " + a + " rb", "open " + a + " rb ok", "open? " + b + " wb",
        "open " + b + " wb ok", "close?", "close 0", "close?", "close 0", "copy " + a + " " + b + " 0",
        // the copy of the empty file and the failed copy were not observed at their level, only their opens
        "open? " + e + " rb", "open " + e + " rb ok", "open? " + e2 + " wb", "open " + e2 + " wb ok",
        "close?", "close 0", "close?", "close 0", "open? " + name("missing") + " rb",
        "open " + name("missing") + " rb none", "rename? " + b + " " + name("f.txt"),
        "rename " + b + " " + name("f.txt") + " 0", "remove? " + name("f.txt"),
        "remove " + name("f.txt") + " 0"};
    EXPECT_EQ(log.events, expected);
}

TEST_P(FileLayer, MappingWholeFileAndRanges) {
    const std::string a = name("map.bin");
    std::string content(10000, 'x');
    content[5000] = 'M';
    write_all(a, content);
    MappedFile* m = af_open_mapfile_unlogged(a.c_str(), 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(af_get_mapfile_size(m), 10000);
    auto* whole = static_cast<const char*>(af_get_mapfile_pointer(m, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, 10000), content);
    auto* range = static_cast<const char*>(af_get_mapfile_pointer(m, 5000, 3));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::string(range, 3), "Mxx");
    EXPECT_EQ(af_get_mapfile_pointer(m, 9999, 2), nullptr);   // passes the end
    EXPECT_EQ(af_get_mapfile_pointer(m, 10001, 0), nullptr);  // offset beyond the file
    af_release_mapfile_pointer(m, range, 3);
    af_release_mapfile_pointer(m, whole, 0);
    af_close_mapfile_unlogged(m);
    EXPECT_EQ(af_open_mapfile(name("nothing").c_str(), 0, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(DiskAndSpace, FileLayer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "space" : "disk"; });

TEST(FileSpaces, SpaceOpenCodesAndClaims) {
    TestFileSpace space;
    EXPECT_EQ(space.installed_calls, 1);
    space.files["mem:x"] = "abc";
    for (const char* mode : {"rb", "r+b", "ab", "r", "rb+", "wb"}) af_fclose(af_fopen("mem:x", mode));
    EXPECT_EQ(space.open_codes, (std::vector<int>{0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(space.open_handles, 0);

    // The first space that claims a name wins until it is removed.
    TestFileSpace second;
    second.files["mem:y"] = "second";
    EXPECT_EQ(read_all("mem:y"), "<none>");
    EXPECT_EQ(find_file_space("mem:y")->user, &space);
    EXPECT_EQ(find_file_space("/tmp/plain"), nullptr);
}

TEST(FileSpaces, ClaimedNameNeverTouchesTheDisk) {
    auto dir = std::filesystem::temp_directory_path() / ("engine_claim_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "mem:");
    std::string disk_name = (dir / "mem:" / "f").string();
    write_all(disk_name, "on disk");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        TestFileSpace space;
        EXPECT_EQ(af_fopen("mem:/f", "rb"), nullptr);
    }
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST(FileSpaces, RenameAcrossSpacesCopiesThenRemoves) {
    TestFileSpace space;
    auto disk = std::filesystem::temp_directory_path() / ("engine_across_" + std::to_string(::getpid()));
    space.files["mem:src"] = "bytes";
    EventLog log;
    EXPECT_EQ(af_rename("mem:src", disk.c_str()), 0);
    EXPECT_EQ(space.files.count("mem:src"), 0u);
    EXPECT_EQ(read_all(disk.string()), "bytes");
    EXPECT_EQ(log.events.front(), "copy? mem:src " + disk.string());
    EXPECT_EQ(log.events.back(), "remove mem:src 0");
    EXPECT_EQ(af_rename(disk.c_str(), "mem:back"), 0);
    EXPECT_EQ(space.files["mem:back"], "bytes");
    EXPECT_FALSE(std::filesystem::exists(disk));
}

TEST(FileSpaces, FailedWritesAreReportedAndLoseNothing) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small write fails only at the close; a large one fails at once, and the close must still say so.
    for (size_t size : {10u, 100000u}) {
        AbstractFile* f = af_fopen("/dev/full", "wb");
        ASSERT_NE(f, nullptr);
        std::string bytes(size, 'x');
        af_fwrite(bytes.data(), 1, bytes.size(), f);
        EXPECT_NE(af_fclose(f), 0) << size;
    }
    TestFileSpace space;
    space.files["mem:keep"] = "bytes";
    EXPECT_EQ(af_copy("mem:keep", "/dev/full"), 1);
    EXPECT_EQ(af_rename("mem:keep", "/dev/full"), 1);
    EXPECT_EQ(space.files["mem:keep"], "bytes");
}

// A plain file is read only when it is a regular one: a FIFO is not waited on (the test would hang), a
// device would never end and a folder would read as an empty text.
TEST(PlainFiles, WhatIsReadMustBeARegularFile) {
    testsupport::TempHome home;
    const std::filesystem::path fifo = home.path() / "fifo", link = home.path() / "link";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, link);
    for (const std::filesystem::path& path : {home.path(), fifo, link, std::filesystem::path("/dev/zero")}) {
        for (const char* mode : {"rb", "r", "r+b"}) {
            AbstractFile* file = af_fopen(path.c_str(), mode);
            EXPECT_EQ(file, nullptr) << path << " " << mode;
            af_fclose(file);
        }
        MappedFile* mapped = af_open_mapfile(path.c_str(), 0, 0);
        EXPECT_EQ(mapped, nullptr) << path;
        af_close_mapfile(mapped);
    }
}

// What a plain file is opened with: "ok", or the error number's name.
std::string opened(const std::filesystem::path& path, const char* mode) {
    errno = 0;
    AbstractFile* file = af_fopen(path.c_str(), mode);
    const int error = errno;
    if (file != nullptr) return af_fclose(file) == 0 ? "ok" : "ok, close failed";
    switch (error) {
        case EINVAL:
            return "EINVAL";
        case EISDIR:
            return "EISDIR";
        case ETXTBSY:
            return "ETXTBSY";
        default:
            return std::strerror(error);
    }
}

// Nor does an open for writing wait: a FIFO (with no reader it would wait for one), a link to one, a
// socket or a folder is refused, as is any of them for reading and writing at once. A character device
// takes what is only written: /dev/null as ever, and /dev/full, whose writes then fail and are said
// (FailedWritesAreReportedAndLoseNothing).
// Each run is in a child that an alarm ends, so that a wait fails the test.
TEST(PlainFiles, WhatIsWrittenMustBeARegularFileOrADeviceThatIsOnlyWritten) {
    using enginetest::Standing;
    testsupport::TempHome home;
    const std::filesystem::path fifo = home.path() / "fifo", link = home.path() / "link",
                                socket_path = home.path() / "socket", plain = home.path() / "plain";
    ASSERT_TRUE(enginetest::make_at(fifo, Standing::Fifo));
    ASSERT_TRUE(enginetest::make_at(link, Standing::LinkToFifo));
    ASSERT_TRUE(enginetest::make_at(socket_path, Standing::Socket));
    struct Case {
        std::filesystem::path path;
        std::string write, append, update, replace;  // "wb", "ab", "r+b", "w+b"
    };
    const Case cases[] = {
        {fifo, "EINVAL", "EINVAL", "EINVAL", "EINVAL"},
        {link, "EINVAL", "EINVAL", "EINVAL", "EINVAL"},
        {socket_path, "EINVAL", "EINVAL", "EINVAL", "EINVAL"},
        {home.path(), "EISDIR", "EISDIR", "EISDIR", "EISDIR"},
        {"/dev/null", "ok", "ok", "EINVAL", "EINVAL"},
        {"/dev/full", "ok", "ok", "EINVAL", "EINVAL"},
        {plain, "ok", "ok", "ok", "ok"},  // made by the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string said = enginetest::in_child([&] {
            std::string said;
            for (const char* mode : {"wb", "ab", "r+b", "w+b"}) said += opened(c.path, mode) + "|";
            return said;
        });
        EXPECT_EQ(said, c.write + "|" + c.append + "|" + c.update + "|" + c.replace + "|");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_socket(socket_path));
}

// A file open for reading (or mapped) is never opened for writing while it is read, by any name: that
// would empty it, or grow it under its reader, or end a mapping's pages (a crash). The refusal leaves it
// whole; once every reader has closed it, it is written as ever.
TEST(PlainFiles, AFileBeingReadIsNotOpenedForWriting) {
    testsupport::TempHome home;
    const std::filesystem::path text = home.path() / "text", other = home.path() / "other",
                                linked = home.path() / "linked";
    {
        AbstractFile* file = af_fopen(text.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        af_fwrite("whole", 1, 5, file);
        ASSERT_EQ(af_fclose(file), 0);
    }
    std::filesystem::create_hard_link(text, other);
    std::filesystem::create_symlink(text, linked);
    auto refusedByEveryName = [&] {
        std::string said;
        for (const std::filesystem::path& name : {text, other, linked})
            for (const char* mode : {"wb", "ab", "r+b", "w+b"}) said += opened(name, mode) + " ";
        return said;
    };
    std::string all_refused;
    for (int i = 0; i < 12; ++i) all_refused += "ETXTBSY ";
    AbstractFile* reader = af_fopen(text.c_str(), "rb");
    AbstractFile* second = af_fopen(other.c_str(), "rb");
    MappedFile* mapped = af_open_mapfile(linked.c_str(), 0, 0);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(refusedByEveryName(), all_refused);
    EXPECT_EQ(af_copy(text.c_str(), other.c_str()), 1);  // a copy onto itself
    af_fclose(reader);
    EXPECT_EQ(refusedByEveryName(), all_refused);  // still read by the second, and mapped
    af_fclose(second);
    EXPECT_EQ(opened(text, "ab"), "ETXTBSY");  // still mapped
    af_close_mapfile(mapped);
    EXPECT_EQ(read_all(text.string()), "whole");
    EXPECT_EQ(opened(other, "ab"), "ok");
    EXPECT_EQ(opened(text, "wb"), "ok");
    EXPECT_EQ(read_all(text.string()), "");
}

// A run's inputs are held from before they are read to the end of the run, as files being read are, by
// every name. A held input that the run replaces (a sort renames its result over its text) holds only the
// file read: not what stands at its name now, nor a file made after it.
TEST(PlainFiles, AHeldInputIsNotOpenedForWritingByAnyName) {
    testsupport::TempHome home;
    const std::filesystem::path folder = home.path() / "in", text = folder / "text";
    std::filesystem::create_directory(folder);
    enginetest::put_disk_file(text.string(), "whole");
    std::filesystem::create_hard_link(text, home.path() / "second");
    std::filesystem::create_symlink("in/text", home.path() / "linked");
    std::filesystem::create_directory_symlink("in", home.path() / "folder");
    const std::filesystem::path names[] = {text, home.path() / "second", home.path() / "linked",
                                           home.path() / "folder/text",
                                           home.path() / "./in/../folder/./text"};
    auto saidByEveryName = [&] {
        std::string said;
        for (const std::filesystem::path& name : names)
            for (const char* mode : {"wb", "ab", "r+b", "w+b"}) said += opened(name, mode) + " ";
        return said;
    };
    std::string refused, allowed;
    for (int i = 0; i < 20; ++i) refused += "ETXTBSY ", allowed += "ok ";
    {
        HeldInputs inputs;
        inputs.hold((home.path() / "linked").c_str());
        inputs.hold("");
        inputs.hold((home.path() / "missing").c_str());
        inputs.hold(home.path().c_str());  // a folder holds nothing
        EXPECT_EQ(saidByEveryName(), refused);
        EXPECT_EQ(read_all(text.string()), "whole");
        // Replaced: the name takes writes, and so does every file made while the one read is held.
        enginetest::put_disk_file((folder / "sorted").string(), "sorted");
        std::filesystem::rename(folder / "sorted", text);
        EXPECT_EQ(opened(text, "ab"), "ok");
        std::string made;
        for (int i = 0; i < 50; ++i) made += opened(folder / std::to_string(i), "wb") + " ";
        EXPECT_EQ(made.find("ETXTBSY"), std::string::npos);
        EXPECT_EQ(opened(home.path() / "second", "ab"), "ETXTBSY");  // still the file read
    }
    EXPECT_EQ(opened(home.path() / "second", "ab"), "ok");
}

// A failed run removes what it made and nothing else: not a file that was there before its open (which
// wrote through it), nor a link standing at the name, nor what was put at the name after the open.
TEST(PlainFiles, OnlyAFileTheRunMadeIsRemovedAsMade) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    enginetest::put_disk_file(d + "/before", "there before");
    std::filesystem::create_symlink("target", home.path() / "link");
    struct Case {
        std::string name;
        const char* mode;
        const char* between;  // "" or what stands at the name by the removal: "link"
        bool removed;
    };
    const Case cases[] = {
        {d + "/new", "wb", "", true},           {d + "/new", "ab", "", true},
        {d + "/before", "wb", "", false},       {d + "/link", "wb", "", false},
        {d + "/replaced", "wb", "link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.mode);
        AbstractFile* file = af_fopen(c.name.c_str(), c.mode);
        ASSERT_NE(file, nullptr);
        const FileIdentity made = file->made;
        ASSERT_EQ(af_fclose(file), 0);
        if (std::string(c.between) == "link") {
            std::filesystem::remove(c.name);
            std::filesystem::create_symlink("before", c.name);
        }
        const auto standing = std::filesystem::symlink_status(c.name).type();
        EXPECT_EQ(af_remove_made(c.name.c_str(), made) == 0, c.removed);
        EXPECT_EQ(std::filesystem::symlink_status(c.name).type(),
                  c.removed ? std::filesystem::file_type::not_found : standing);
        std::filesystem::remove(d + "/new");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(d + "/before"));  // emptied by its open, but kept
    EXPECT_EQ(read_all(d + "/target"), "");                        // made through the link, and kept
}

// The text layer looks at a file before it opens it to append (for its encoding): a FIFO put in its place
// between the look and the open is refused by the open, not waited on.
TEST(PlainFiles, AFifoPutInPlaceJustBeforeTheOpenIsRefused) {
    testsupport::TempHome home;
    const std::string name = (home.path() / "appended").string();
    {
        UnicodeFile* file = u_fopen(UTF8, NO_BOM, name.c_str(), U_WRITE, 0);
        ASSERT_NE(file, nullptr);
        u_fclose(file);
    }
    struct Swap {
        static void before_open(const char* opened_name, const char* mode, void* user) {
            if (mode[0] == 'r') return;
            ::unlink(opened_name);
            *static_cast<int*>(user) = mkfifo(opened_name, 0600) == 0 ? 1 : -1;
        }
    };
    const std::string said = enginetest::in_child([&] {
        FileObserver table{};
        table.size = sizeof table;
        table.before_open = Swap::before_open;
        int swapped = 0;
        add_file_observer(&table, &swapped);
        errno = 0;
        UnicodeFile* file = u_fopen(UTF8, NO_BOM, name.c_str(), U_APPEND, 0);
        const int error = errno;
        remove_file_observer(&table, &swapped);
        u_fclose(file);
        return std::string(file == nullptr ? "refused" : "opened") + (error == EINVAL ? ", EINVAL" : "") +
               (swapped == 1 ? ", swapped" : "");
    });
    EXPECT_EQ(said, "refused, EINVAL, swapped");
}

TEST(FileSpaces, MappingWithTheSpaceMapCallback) {
    TestFileSpace space(true);
    space.files["mem:m"] = "0123456789";
    MappedFile* m = af_open_mapfile("mem:m", 7, 8);
    ASSERT_NE(m, nullptr);
    auto* p = static_cast<const char*>(af_get_mapfile_pointer(m, 4, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 2), "45");
    EXPECT_EQ(space.map_calls, 1);
    EXPECT_EQ(af_get_mapfile_pointer(m, 8, 5), nullptr);
    af_release_mapfile_pointer(m, p, 2);
    af_close_mapfile(m);
    EXPECT_EQ(space.open_handles, 0);
}

TEST(FileSpaces, RemovalNeedsTheSameTableAndUser) {
    FileObserver table{};
    table.size = sizeof table;
    int user = 0;
    ASSERT_EQ(add_file_observer(&table, &user), 1);
    FileObserver other = table;
    other.before_open = [](const char*, const char*, void*) {};
    EXPECT_EQ(remove_file_observer(&other, &user), 0);
    EXPECT_EQ(remove_file_observer(&table, nullptr), 0);
    EXPECT_EQ(remove_file_observer(&table, &user), 1);
    EXPECT_EQ(remove_file_observer(&table, &user), 0);
}

// ---- standard streams -----------------------------------------------------------------------------

struct Capture {
    std::vector<std::string> writes;
    static size_t writer(const void* b, size_t n, void* u) {
        static_cast<Capture*>(u)->writes.emplace_back(
            static_cast<const char*>(b) ? static_cast<const char*>(b) : "", n);
        return n;
    }
};

TEST(StandardStreams, RedirectionModes) {
    EventLog log;
    Capture first, second;
    ASSERT_EQ(af_set_std_redirection(0, STD_TRASH, Capture::writer, &first), 1);
    EXPECT_EQ(af_fwrite("abcd", 2, 2, af_stdout()), 2u);
    EXPECT_TRUE(log.events.empty());

    af_set_std_redirection(0, STD_SWALLOW, Capture::writer, &first);
    EXPECT_EQ(af_fwrite("xy", 1, 2, af_stdout()), 2u);
    EXPECT_EQ(log.events, (std::vector<std::string>{"stdout xy"}));
    EXPECT_TRUE(first.writes.empty());

    af_set_std_redirection(0, STD_PASS, Capture::writer, &first);
    EXPECT_EQ(af_fwrite("pass", 2, 2, af_stdout()), 2u);
    EXPECT_EQ(af_fwrite("", 1, 0, af_stdout()), 0u);
    EXPECT_EQ(first.writes, (std::vector<std::string>{"pass"}));

    // Replacing a passing writer first sends it an empty write.
    af_set_std_redirection(0, STD_PASS, Capture::writer, &second);
    EXPECT_EQ(first.writes, (std::vector<std::string>{"pass", ""}));
    af_set_std_redirection(0, STD_PASS, nullptr, nullptr);
    EXPECT_EQ(second.writes, (std::vector<std::string>{""}));

    af_set_std_redirection(1, STD_SWALLOW, nullptr, nullptr);
    af_fwrite("err", 1, 3, af_stderr());
    EXPECT_EQ(log.events.back(), "stderr err");
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);

    int mode = -1;
    StdWriter writer = Capture::writer;
    EXPECT_EQ(af_get_std_redirection(0, &mode, &writer, nullptr), 1);
    EXPECT_EQ(mode, STD_PASS);
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(af_set_std_redirection(2, STD_PASS, nullptr, nullptr), 0);
    EXPECT_EQ(af_get_std_redirection(-1, nullptr, nullptr, nullptr), 0);
}

// Tools skip formatting their progress lines when nobody would read them; an observer of the
// standard output still gets every line while the output itself is swallowed.
TEST(StandardStreams, OutputIsDiscardedOnlyWhenNobodyReadsIt) {
    af_set_std_redirection(0, STD_TRASH, nullptr, nullptr);
    EXPECT_TRUE(af_std_output_discarded(0));
    af_set_std_redirection(0, STD_SWALLOW, nullptr, nullptr);
    EXPECT_TRUE(af_std_output_discarded(0));
    {
        EventLog log;
        EXPECT_FALSE(af_std_output_discarded(0));
        u_printf("step %d of %s\n", 2, "3");
        EXPECT_EQ(log.events, (std::vector<std::string>{"stdout step 2 of 3\r\n"}));
    }
    EXPECT_TRUE(af_std_output_discarded(0));
    af_set_std_redirection(0, STD_PASS, nullptr, nullptr);
    EXPECT_FALSE(af_std_output_discarded(0));
    EXPECT_FALSE(af_std_output_discarded(1));
    EXPECT_FALSE(af_std_output_discarded(2));
    // Each slot keeps its own answer, and a change to one is seen at once.
    af_set_std_redirection(1, STD_TRASH, nullptr, nullptr);
    EXPECT_TRUE(af_std_output_discarded(1));
    EXPECT_FALSE(af_std_output_discarded(0));
    af_set_std_redirection(1, STD_PASS, nullptr, nullptr);
    EXPECT_FALSE(af_std_output_discarded(1));
}

TEST(StandardStreams, RecordsAreNeverClosed) {
    EXPECT_EQ(af_fclose(af_stdout()), 0);
    EXPECT_TRUE(af_is_stdin(af_stdin()));
    EXPECT_FALSE(af_is_stdin(af_stdout()));
}

}  // namespace
