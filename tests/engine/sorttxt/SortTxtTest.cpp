/*
 * Runs the SortTxt tool and its sort_text_file entry point on disk files, memory files and a
 * custom file space. The tests check the sorted text, the messages in the captured stdout and
 * stderr memory files, and what files remain. Sorting is done in place through a temporary file
 * that is renamed over the text, and lines are written with CRLF ends, so comparisons strip
 * carriage returns with without_cr or spell them out. FailingSpace plugs into the engine's file
 * spaces to force a failing close or rename.
 */
#include "TestFileSpace.h"
#include "ToolRun.h"
#include "engine/memfiles/MemFile.h"
#include "engine/sorttxt/SortTxt.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::disk_file;
using enginetest::mem_file;
using enginetest::put_disk_file;
using enginetest::run_tools;
using enginetest::without_cr;

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // Sorted so the listing compares the same whatever the directory order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SortTxtTest, OrdersTable) {
    // 10,000 bytes is one past the longest kept line: the 9,999-byte case keeps its line.
    const std::string long_line(10000, 'z');
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        std::string order;  // sort order file, none when empty
        std::string expected;
    };
    // Without an order file, lines sort by character code, and "-r" reverses but still puts a line
    // before a longer line it begins. In an order file each line is a class ranked by position;
    // unlisted characters such as c come first, and last when reversed. With "-t", เก sorts among
    // the ก lines after the tone-marked ก่; without it, เ sorts by code after ข.
    const std::vector<Case> cases = {
        {"code order", "b\na\nab\n", {}, "", "a\nab\nb\n"},
        {"reverse keeps prefixes first", "b\na\nab\n", {"-r"}, "", "b\na\nab\n"},
        {"classes and ranks", "B\nA\nb\na\nc\n", {}, "aA\nbB\n", "c\na\nA\nb\nB\n"},
        {"classes and ranks reversed", "B\nA\nb\na\nc\n", {"-r"}, "aA\nbB\n", "B\nb\nA\na\nc\n"},
        {"duplicates removed", "x\nx\n", {"-n"}, "", "x\n"},
        {"duplicates kept", "x\ny\nx\n", {"-d"}, "", "x\nx\ny\n"},
        {"empty lines dropped", "b\n\na\n", {}, "", "a\nb\n"},
        {"last line without line end", "b\na", {}, "", "a\nb\n"},
        {"too long line skipped whole", "b\n" + long_line + "\na\n", {}, "", "a\nb\n"},
        {"longest kept line", "b\n" + long_line.substr(1) + "\n", {}, "", "b\n" + long_line.substr(1) + "\n"},
        {"thai tone marks and leading vowels", "ข\nเก\nก่\nก\n", {"-t"}, "", "ก\nก่\nเก\nข\n"},
        {"thai characters without thai mode", "ข\nเก\nก่\nก\n", {}, "", "ก\nก่\nข\nเก\n"},
    };
    for (const Case& c : cases) {
        // A fresh temporary home per case keeps one case's files from reaching the next.
        testsupport::TempHome home;
        const std::string dir = home.path().string();
        put_disk_file(dir + "/text.txt", c.input);
        std::vector<std::string> words{"SortTxt", "-k", "utf8", "-q", "utf8"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        if (!c.order.empty()) {
            put_disk_file(dir + "/order.txt", c.order);
            // The order file option goes before the text file name, which is always last.
            words.insert(words.end(), {"-o", dir + "/order.txt"});
        }
        words.push_back(dir + "/text.txt");
        EXPECT_EQ(run_tools(words), 0) << c.what;
        EXPECT_EQ(without_cr(disk_file(dir + "/text.txt")), c.expected) << c.what;
    }
    EXPECT_NE(without_cr(mem_file("*test-stderr")).find("Line 2: line too long\n"), std::string::npos);
}

TEST(SortTxtTest, ReplacesTheTextAndLeavesNoTemporaryFile) {
    testsupport::TempHome home;
    const std::string dir = home.path().string();
    put_disk_file(dir + "/text.tmp", "b\na\nb\n");
    ASSERT_EQ(run_tools({"SortTxt", "-k", "utf8", "-q", "utf8", "-l", dir + "/info.txt", dir + "/text.tmp"}),
              0);
    // The duplicate b is dropped by default.
    EXPECT_EQ(disk_file(dir + "/text.tmp"), "a\r\nb\r\n");
    // The info file holds the count of lines written, 2, while stdout reports the 3 read.
    EXPECT_EQ(disk_file(dir + "/info.txt"), "2\r\n");
    // Only the two named files remain, so the temporary file took the text's name.
    EXPECT_EQ(folder_names(home.path()), (std::vector<std::string>{"info.txt", "text.tmp"}));
    EXPECT_NE(
        without_cr(mem_file("*test-stdout")).find("Loading text...\n3 lines read\nSorting and saving...\n"),
        std::string::npos);
}

TEST(SortTxtTest, SortsAMemoryFileThroughTheProgrammingInterface) {
    enginetest::put_mem_file("*sort-me.txt", "c\r\na\r\nb\r\na\r\n");
    ASSERT_EQ(engine::sort_text_file(engine::UTF8, engine::NO_BOM, engine::USE_UTF8_NO_BOM, true, true,
                                     nullptr, nullptr, false, "*sort-me.txt"),
              0);
    // The result is descending, with the duplicate a kept.
    EXPECT_EQ(mem_file("*sort-me.txt"), "c\r\nb\r\na\r\na\r\n");
    engine::delete_mem_file("*sort-me.txt");
    // Only the sorted text is left in memory: the temporary file took its name.
    engine::MemFileEnumeration files;
    engine::begin_mem_file_enumeration(&files);
    int leftovers = 0;
    while (engine::next_enumerated_mem_file(&files))
        if (std::string(files.name).find("sort-me") != std::string::npos) leftovers++;
    engine::end_mem_file_enumeration(&files);
    EXPECT_EQ(leftovers, 0);
}

TEST(SortTxtTest, Errors) {
    testsupport::TempHome home;
    const std::string dir = home.path().string();
    put_disk_file(dir + "/text.txt", "b\na\n");
    put_disk_file(dir + "/order.txt", "aba\n");
    // Each bad command line must exit with 1 and print its message to stderr.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"SortTxt", dir + "/absent.txt"},
         "Cannot open file " + dir + "/absent.txt: No such file or directory\n"},
        {{"SortTxt", dir + "/text.txt", dir + "/text.txt"}, "Invalid arguments: rerun with --help\n"},
        {{"SortTxt", "-o", "", dir + "/text.txt"}, "You must specify a non empty sort order file name\n"},
        {{"SortTxt", "-l", "", dir + "/text.txt"}, "You must specify a non empty information file name\n"},
        {{"SortTxt", "-x", dir + "/text.txt"}, "Invalid option -x\n"},
    };
    for (const auto& [words, message] : cases) {
        EXPECT_EQ(run_tools(words), 1) << message;
        EXPECT_NE(without_cr(mem_file("*test-stderr")).find(message), std::string::npos) << message;
    }
    EXPECT_EQ(disk_file(dir + "/text.txt"), "b\na\n");  // untouched by the failed runs
    // A character given twice keeps its first place; the run goes on.
    EXPECT_EQ(run_tools({"SortTxt", "-k", "utf8", "-q", "utf8", "-o", dir + "/order.txt", dir + "/text.txt"}),
              0);
    // The order file "aba" lists a twice; the warning shows a by its code.
    EXPECT_NE(without_cr(mem_file("*test-stderr")).find("char 0x61 appears several times\n"),
              std::string::npos);
    EXPECT_EQ(disk_file(dir + "/text.txt"), "a\r\nb\r\n");
}

// A space whose files live in a test map, under names that begin with "full:", where closing a
// file that was written fails (as on a full disk) or where no file can be renamed.
struct FailingSpace {
    enginetest::TestFileSpace files;
    // Copied after files is built, since members initialise in declaration order; only the
    // callbacks replaced below differ.
    engine::FileSpace table = files.table;
    // Static because the capture-free lambdas cannot reach members; each constructor overwrites
    // it, so only one FailingSpace can be live at a time.
    static inline engine::FileSpace plain;  // the map's own callbacks
    // Handles opened with a nonzero code; their close is made to fail.
    static inline std::set<void*> written;

    explicit FailingSpace(bool close_fails) {
        plain = files.table;
        // Claims only names starting with "full:", so other files keep their usual space.
        table.is_mine = [](const char* name, void*) {
            return std::string(name).rfind("full:", 0) == 0 ? 1 : 0;
        };
        if (close_fails) {
            table.open = [](const char* name, int code, void* user) {
                void* handle = plain.open(name, code, user);
                if (code != 0) written.insert(handle);
                return handle;
            };
            table.close = [](void* handle, void* user) {
                // The real close still runs, so the map keeps what was written, but a tracked
                // handle reports -1.
                const bool failed = written.erase(handle) == 1;
                const int result = plain.close(handle, user);
                return failed ? -1 : result;
            };
        } else {
            // Every rename fails.
            table.rename = [](const char*, const char*, void*) { return -1; };
        }
        // Registered with the map as user data; the destructor removes the same pair.
        engine::add_file_space(&table, &files);
    }
    ~FailingSpace() { engine::remove_file_space(&table, &files); }
};

TEST(SortTxtTest, AFailedWriteOrRenameLosesNoText) {
    {
        // Scoped so this space is removed before the second one replaces plain.
        FailingSpace space(true);
        space.files.files["full:text.txt"] = "b\na\n";
        EXPECT_EQ(run_tools({"SortTxt", "-k", "utf8", "-q", "utf8", "full:text.txt"}), 1);
        EXPECT_NE(without_cr(mem_file("*test-stderr")).find("Cannot write temporary file full:text.txt."),
                  std::string::npos);
        // Only the original name and text remain, so the temporary file was dropped.
        EXPECT_EQ(space.files.files, (std::map<std::string, std::string>{{"full:text.txt", "b\na\n"}}));
    }
    // When the sorted text cannot take the text's name, it is kept under its temporary name.
    FailingSpace space(false);
    space.files.files["full:text.txt"] = "b\na\n";
    EXPECT_EQ(run_tools({"SortTxt", "-k", "utf8", "-q", "utf8", "full:text.txt"}), 1);
    ASSERT_EQ(space.files.files.size(), 1u);
    // The tool chose the name of the one file left, so the name is read from the map.
    const auto& [name, bytes] = *space.files.files.begin();
    EXPECT_NE(without_cr(mem_file("*test-stderr")).find("Cannot rename " + name + " to full:text.txt\n"),
              std::string::npos);
    EXPECT_EQ(bytes, "a\r\nb\r\n");
}

}  // namespace
