// Memory files: the file-space behaviour seen through the file layer, the registry entries, and the
// lifetime rules (deleting a file that is still open or used in place).
#include "engine/Engine.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/ContentCache.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace engine;

class MemFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        initialize_engine();
        clear_mem_files();
    }
    void TearDown() override { clear_mem_files(); }

    static std::string content(const char* name) {
        const void* buffer = nullptr;
        size_t size = 0;
        if (!get_mem_file_buffer(name, &buffer, &size)) return "<missing>";
        return std::string(static_cast<const char*>(buffer), size);
    }
};

TEST_F(MemFileTest, OpenModesCreateReplaceAndRefuseMissing) {
    EXPECT_EQ(af_fopen("*a", "rb"), nullptr);
    AbstractFile* f = af_fopen("*a", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(af_fwrite("hello", 1, 5, f), 5u);
    af_fclose(f);
    EXPECT_EQ(content("*a"), "hello");
    f = af_fopen("*a", "ab");
    af_fwrite("!", 1, 1, f);
    af_fclose(f);
    EXPECT_EQ(content("*a"), "hello!");
    f = af_fopen("*a", "wb");  // a new file replaces the old
    af_fclose(f);
    EXPECT_EQ(content("*a"), "");
}

// A writer's note holds while the content is as the writer left it: its own writes followed by setting
// the note again keep it; another write, an emptying or a new file of the name drop it.
TEST_F(MemFileTest, ANoteHoldsUntilTheContentChanges) {
    static const char kKind = 0, kOtherKind = 0;
    auto note = std::make_shared<int>(7);
    AbstractFile* f = af_fopen("*n/a", "wb");
    ASSERT_NE(f, nullptr);
    af_fwrite("ab", 1, 2, f);
    set_mem_file_note(f, &kKind, note);
    EXPECT_EQ(mem_file_note("*n/a", &kKind), note);
    EXPECT_EQ(mem_file_note(f, &kKind), note);
    EXPECT_EQ(mem_file_note("*n/a", &kOtherKind), nullptr);
    af_fwrite("c", 1, 1, f);
    EXPECT_EQ(mem_file_note("*n/a", &kKind), nullptr);
    set_mem_file_note(f, &kKind, note);
    af_fclose(f);
    ASSERT_EQ(mem_file_rename("*n/a", "*n/b"), 0);
    EXPECT_EQ(mem_file_note("*n/b", &kKind), note);  // the same content under another name
    f = af_fopen("*n/b", "rb");
    af_fseek(f, 1, 0);
    char c = 0;
    af_fread(&c, 1, 1, f);
    EXPECT_EQ(mem_file_note(f, &kKind), note);  // reading changes nothing
    af_fclose(f);
    ASSERT_EQ(zero_mem_file("*n/b"), 1);
    EXPECT_EQ(mem_file_note("*n/b", &kKind), nullptr);

    for (const bool remove_first : {false, true}) {
        f = af_fopen("*n/c", "wb");
        set_mem_file_note(f, &kKind, note);
        af_fclose(f);
        if (remove_first) remove_mem_file("*n/*");  // a removed folder's file may come back to the same name
        f = af_fopen("*n/c", "wb");
        EXPECT_EQ(mem_file_note("*n/c", &kKind), nullptr) << remove_first;
        af_fclose(f);
    }
    EXPECT_EQ(mem_file_note("*n/missing", &kKind), nullptr);
    EXPECT_EQ(mem_file_note("not-a-memory-file", &kKind), nullptr);
    set_mem_file_note(nullptr, &kKind, note);  // nothing to note on
}

// A value built from a memory file is taken back while the file's bytes stay, and built again once
// they change: written in place, made anew with other bytes, or a permanent file's bytes replaced.
TEST_F(MemFileTest, AValueBuiltFromAFileFollowsItsBytes) {
    MemFileContentCache<std::string> cache;
    int builds = 0;
    auto value = [&](const char* name) {
        return *cache.get(name, 0, [&] {
            ++builds;
            const void* bytes = nullptr;
            size_t size = 0;
            get_mem_file_buffer(name, &bytes, &size);
            return std::make_shared<const std::string>(static_cast<const char*>(bytes), size);
        });
    };
    ASSERT_TRUE(create_mem_file_from_buffer("*c.txt", "one", 3, false));
    EXPECT_EQ(value("*c.txt"), "one");
    EXPECT_EQ(value("*c.txt"), "one");
    EXPECT_EQ(builds, 1);
    {
        AFilePtr file(af_fopen("*c.txt", "r+b"));
        ASSERT_NE(file, nullptr);
        af_fwrite("tw", 1, 2, file.get());
    }
    EXPECT_EQ(value("*c.txt"), "twe");
    EXPECT_EQ(builds, 2);
    ASSERT_TRUE(create_mem_file_from_buffer("*c.txt", "twe", 3, false));
    EXPECT_EQ(value("*c.txt"), "twe");
    EXPECT_EQ(builds, 2);  // the same bytes in a new file
    ASSERT_TRUE(create_mem_file_from_buffer("*c.txt", "new", 3, false));
    EXPECT_EQ(value("*c.txt"), "new");
    char bytes[] = "abc";
    ASSERT_TRUE(create_mem_file_from_buffer("*p.txt", bytes, 3, true));
    EXPECT_EQ(value("*p.txt"), "abc");
    bytes[0] = 'x';
    EXPECT_EQ(value("*p.txt"), "xbc");
    EXPECT_EQ(value("*c.txt"), "new");
    EXPECT_EQ(builds, 5);
}

TEST_F(MemFileTest, CapacityGrowsByBlocksWithMargin) {
    std::string bytes(3000, 'x');
    AbstractFile* f = af_fopen("*big", "wb");
    af_fwrite(bytes.data(), 1, 1000, f);
    EXPECT_EQ(get_mem_file_shared("*big")->capacity, 2048u);
    af_fwrite(bytes.data(), 1, 2000, f);
    EXPECT_EQ(get_mem_file_shared("*big")->capacity, 4096u);
    af_fclose(f);
}

// The same sequence of writes, seeks and reads on disk and in memory gives the same bytes.
TEST_F(MemFileTest, SeeksBehaveAsOnDisk) {
    testsupport::TempHome home;
    std::string disk = (home.path() / "seek.bin").string();
    auto run = [](const char* name) {
        std::string log;
        AbstractFile* f = af_fopen(name, "w+b");
        if (f == nullptr) f = af_fopen(name, "wb");
        af_fwrite("0123456789", 1, 10, f);
        EXPECT_EQ(af_fseek(f, -3, SEEK_END), 0);
        af_fwrite("ab", 1, 2, f);
        EXPECT_EQ(af_fseek(f, 0, SEEK_END), 0);
        log += std::to_string(af_ftell(f)) + ";";
        EXPECT_NE(af_fseek(f, -11, SEEK_END), 0);
        EXPECT_EQ(af_fseek(f, 12, SEEK_SET), 0);  // past the end: the gap reads back as zeros
        af_fwrite("z", 1, 1, f);
        af_fclose(f);
        f = af_fopen(name, "rb");
        char buffer[32] = {};
        size_t n = af_fread(buffer, 1, sizeof buffer, f);
        log += std::string(buffer, n);
        af_fseek(f, 4, SEEK_SET);
        n = af_fread(buffer, 1, 2, f);
        log += "|" + std::string(buffer, n);
        af_fclose(f);
        return log;
    };
    EXPECT_EQ(run("*seek.bin"), run(disk.c_str()));
}

TEST_F(MemFileTest, BufferQueriesZeroTheTailAndZeroingKeepsPermanentFiles) {
    ASSERT_TRUE(create_mem_file_from_buffer("*ten", "0123456789abcdefgh", 18, false));
    AbstractFile* f = af_fopen("*ten", "r+b");
    af_fseek(f, 10, SEEK_SET);
    af_fclose(f);
    EXPECT_EQ(zero_mem_file("*ten"), 1);
    f = af_fopen("*ten", "ab");
    af_fwrite("0123456789", 1, 10, f);
    af_fclose(f);
    const void* buffer = nullptr;
    size_t size = 0;
    ASSERT_TRUE(get_mem_file_buffer("*ten", &buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(buffer) + 10, "\0\0\0\0\0\0\0\0", 8), 0);

    static const char fixed[] = "fixed";
    ASSERT_TRUE(create_mem_file_from_buffer("*p", fixed, 5, true));
    f = af_fopen("*p", "r+b");
    EXPECT_EQ(af_fwrite("x", 1, 1, f), 0u);
    af_fclose(f);
    EXPECT_EQ(zero_mem_file("*p"), 0);
    EXPECT_EQ(content("*p"), "fixed");
}

TEST_F(MemFileTest, PrefixDeletionRenameAndEnumeration) {
    for (const char* name : {"*q1/a", "*q1/b/c", "*q10", "*q2"})
        create_mem_file_from_buffer(name, "x", 1, false);
    EXPECT_EQ(remove_mem_file("*q1/*"), 0);
    EXPECT_EQ(content("*q10"), "x");
    EXPECT_EQ(remove_mem_file("*q1/*"), -1);
    EXPECT_EQ(af_rename("*q10", "*q2"), -1);
    EXPECT_EQ(content("*q10"), "x");
    EXPECT_EQ(af_rename("*q10", "*q3"), 0);

    MemFileEnumeration e;
    begin_mem_file_enumeration(&e);
    std::string names;
    while (next_enumerated_mem_file(&e)) {
        names += std::string(e.name) + ",";
        if (std::strcmp(e.name, "*q2") == 0) {
            EXPECT_TRUE(delete_enumerated_mem_file(&e));
        }
    }
    end_mem_file_enumeration(&e);
    EXPECT_EQ(names, "*q2,*q3,");
    EXPECT_EQ(content("*q2"), "<missing>");
}

// A folder removed and made again under the same names, as query after query does: each file made again
// starts empty with zeros past its content, whatever the removed one held (even emptied in between);
// a file not made again stays missing; one still held elsewhere keeps its bytes.
TEST_F(MemFileTest, AFolderMadeAgainStartsEmpty) {
    const std::string longText(300, 'z');
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        AbstractFile* a = af_fopen("*again/a", "wb");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(content("*again/a"), "");
        af_fwrite(round == 0 ? longText.data() : "s", 1, round == 0 ? longText.size() : 1, a);
        af_fclose(a);
        {
            const auto file = get_mem_file_shared("*again/a");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(std::string(file->buffer, file->size), round == 0 ? longText : "s");
            EXPECT_EQ(std::string(file->buffer + file->size, longText.size() + 8 - file->size),
                      std::string(longText.size() + 8 - file->size, '\0'));
        }
        if (round == 0) {
            EXPECT_EQ(zero_mem_file("*again/a"), 1);
        }
        if (round != 1) create_mem_file_from_buffer("*again/only-first", "x", 1, false);
        EXPECT_EQ(content("*again/only-first"), round != 1 ? "x" : "<missing>");
        const auto held = round == 2 ? get_mem_file_shared("*again/only-first") : nullptr;
        EXPECT_EQ(remove_mem_file("*again/*"), 0);
        EXPECT_EQ(content("*again/a"), "<missing>");
        EXPECT_EQ(af_fopen("*again/a", "rb"), nullptr);
        if (held != nullptr) {
            EXPECT_EQ(std::string(held->buffer, held->size), "x");
        }
    }
    EXPECT_EQ(remove_mem_file("*again/*"), -1);
}

// Files of a removed folder, waiting for their names' next creation, are gone for every lookup,
// listing and deletion; a name taken over by a rename or a creation from a buffer is the new file's.
TEST_F(MemFileTest, RemovedFilesAreNeverSeenAgain) {
    for (const char* name : {"*gone/a", "*gone/b", "*gone/c"}) {
        AbstractFile* f = af_fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        af_fwrite("old", 1, 3, f);
        af_fclose(f);
    }
    create_mem_file_from_buffer("*kept", "k", 1, false);
    ASSERT_EQ(remove_mem_file("*gone/*"), 0);

    EXPECT_EQ(remove_mem_file("*gone/*"), -1);
    EXPECT_EQ(remove_mem_file("*gone/a"), -1);
    EXPECT_EQ(delete_mem_file("*gone/a"), 0);
    EXPECT_EQ(af_fopen("*gone/a", "rb"), nullptr);
    EXPECT_EQ(content("*gone/a"), "<missing>");
    EXPECT_EQ(get_mem_file_shared("*gone/a"), nullptr);
    EXPECT_EQ(zero_mem_file("*gone/a"), 0);
    EXPECT_EQ(mem_file_rename("*gone/a", "*elsewhere"), -1);
    MemFileEnumeration e;
    begin_mem_file_enumeration(&e);
    std::string names;
    while (next_enumerated_mem_file(&e)) names += std::string(e.name) + ",";
    end_mem_file_enumeration(&e);
    EXPECT_EQ(names, "*kept,");

    EXPECT_EQ(mem_file_rename("*kept", "*gone/b"), 0);
    EXPECT_EQ(content("*gone/b"), "k");
    EXPECT_TRUE(create_mem_file_from_buffer("*gone/c", "new", 3, false));
    EXPECT_EQ(content("*gone/c"), "new");
    AbstractFile* again = af_fopen("*gone/a", "wb");
    ASSERT_NE(again, nullptr);
    af_fclose(again);
    EXPECT_EQ(content("*gone/a"), "");
    EXPECT_EQ(remove_mem_file("*gone/*"), 0);
    EXPECT_EQ(remove_mem_file("*gone/*"), -1);
}

// A handle keeps reading the bytes it opened after the file is deleted or replaced.
TEST_F(MemFileTest, DeletingAnOpenFileIsSafe) {
    create_mem_file_from_buffer("*open", "before", 6, false);
    AbstractFile* f = af_fopen("*open", "rb");
    ASSERT_NE(f, nullptr);
    auto kept = get_mem_file_shared("*open");
    EXPECT_EQ(delete_mem_file("*open"), 1);
    create_mem_file_from_buffer("*open", "after!", 6, false);
    char buffer[8] = {};
    EXPECT_EQ(af_fread(buffer, 1, 6, f), 6u);
    EXPECT_STREQ(buffer, "before");
    af_fclose(f);
    EXPECT_EQ(std::string(kept->buffer, kept->size), "before");
    EXPECT_EQ(content("*open"), "after!");
}

// Only deleting an existing "#" file unloads the dictionary named like it.
TEST_F(MemFileTest, DeletingAMissingHashFileKeepsItsDictionary) {
    const char image[] = "\x00\x00\x00\x06\x80\x00";
    ASSERT_TRUE(register_virtual_dictionary("#kept.bin", image, 6, nullptr, false, 0));
    EXPECT_EQ(delete_mem_file("#kept.inf"), 0);
    EXPECT_NE(find_virtual_dictionary("#kept.bin"), nullptr);
    create_mem_file_from_buffer("#kept.inf", "x", 1, false);
    EXPECT_EQ(delete_mem_file("#kept.inf"), 1);
    EXPECT_EQ(find_virtual_dictionary("#kept.bin"), nullptr);
}

TEST_F(MemFileTest, DumpWritesFilesAndRefusesNamesLeavingTheFolder) {
    testsupport::TempHome home;
    std::string folder = (home.path() / "dump").string();
    std::filesystem::create_directories(folder);
    create_mem_file_from_buffer("*sub/one.txt", "one", 3, false);
    create_mem_file_from_buffer("*../escape.txt", "bad", 3, false);
    set_stdout_mem_file("#stdout-log", true);  // keep the listing out of the test output
    EXPECT_FALSE(dump_mem_files_to_folder(folder.c_str()));
    set_stdout_mem_file(nullptr, false);
    std::ifstream in(folder + "/sub/one.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "escape.txt"));

    // No folder is the current one, even for a name whose rest begins with "/".
    clear_mem_files();
    create_mem_file_from_buffer("*/dump-probe.txt", "two", 3, false);
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    set_stdout_mem_file("#stdout-log", true);
    EXPECT_TRUE(dump_mem_files_to_folder(""));
    set_stdout_mem_file(nullptr, false);
    std::filesystem::current_path(saved);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "dump-probe.txt"));
}

TEST_F(MemFileTest, StdoutRedirectionAppendsToAMemoryFile) {
    ASSERT_TRUE(set_stdout_mem_file("*out.txt", false));
    u_printf("line %d\n", 1);
    ASSERT_TRUE(set_stdout_mem_file(nullptr, false));
    EXPECT_EQ(content("*out.txt"), "line 1\r\n");
}

TEST_F(MemFileTest, DuplicateCopiesBetweenDiskAndMemory) {
    testsupport::TempHome home;
    std::string disk = (home.path() / "copy.txt").string();
    std::string bytes(40000, 'k');
    bytes[39999] = 'e';
    create_mem_file_from_buffer("*src", bytes.data(), bytes.size(), false);
    EXPECT_EQ(duplicate_file("*src", disk.c_str()), 0);
    EXPECT_EQ(duplicate_file(disk.c_str(), "*back"), 0);
    EXPECT_EQ(content("*back"), bytes);
    EXPECT_EQ(duplicate_file("*none", "*x"), 1);
    // A file copied onto itself, under any spelling of its path, keeps its bytes.
    std::string same = (home.path() / "." / "copy.txt").string();
    EXPECT_EQ(duplicate_file(disk.c_str(), same.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(disk), bytes.size());
    EXPECT_EQ(duplicate_file("*back", "*back"), 0);
    EXPECT_EQ(content("*back"), bytes);
}

}  // namespace
