/*
 * Checks what the run logger records when a tool runs through run_tool_main while a logger is
 * installed: a zip archive in the logger folder holding the command line, stored copies of files
 * read and written, captured stdout and stderr text, and size-and-CRC lists of inputs and outputs.
 * Fake tools touch files only through the observed file calls, on paths under the thread-local
 * script folder, so each test must set script.dir before running. run wraps run_tool_main with std
 * redirections 0 and 1 set to swallow. read_archive reads the archive back with minizip so tests
 * can compare entry names, contents and header fields.
 */
#include "ToolRun.h"
#include "engine/core/Error.h"
#include "engine/files/AbstractFile.h"
#include "engine/logger/RunLogger.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::disk_file;
using enginetest::put_disk_file;

// One archive member as read back: its name, its uncompressed bytes, its compression method, and
// the raw minizip header that the date and attribute checks use.
struct Entry {
    std::string name;
    std::string bytes;
    int method;
    unz_file_info info;
};

// Every entry of an archive, in stored order, read back through minizip; empty when it does not open.
std::vector<Entry> read_archive(const std::string& path, std::string* comment = nullptr) {
    std::vector<Entry> entries;
    unzFile zip = unzOpen(path.c_str());
    if (zip == nullptr) return entries;
    if (comment != nullptr) {
        // Zero-filled so the text is terminated even when the archive has no global comment.
        char text[1024] = {};
        unzGetGlobalComment(zip, text, sizeof text);
        *comment = text;
    }
    // The loop stops at the first status other than UNZ_OK, which includes the end of the entry
    // list.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info;
        char name[512];
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Sized from the header's uncompressed size, so each entry is read in a single call.
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        // An empty entry skips the read and keeps empty bytes.
        if (!bytes.empty()) unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(Entry{name, bytes, static_cast<int>(info.compression_method), info});
    }
    unzClose(zip);
    return entries;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
}

// Returns "<missing>" so a test can tell an absent entry apart from an empty one.
std::string entry(const std::vector<Entry>& entries, const std::string& name) {
    for (const Entry& e : entries)
        if (e.name == name) return e.bytes;
    return "<missing>";
}

// The installed logger for one test, uninstalled at the end.
struct Logger {
    std::string folder;
    engine::UniLoggerSpace space{};
    // store_out fills the third field; the nested test passes 0 and then finds no dest/ entries.
    explicit Logger(const std::string& dir, int store_out = 1) : folder(dir) {
        // The space keeps a pointer into folder, so a Logger must not be copied while it is
        // installed.
        space = engine::UniLoggerSpace{44, nullptr, store_out, 1, 1, 1, 1, 1, 1, folder.c_str(), nullptr};
        EXPECT_EQ(engine::uni_logger_install(&space), 1);
    }
    // Uninstalling here is what lets the last test's later run, made with no logger, leave nothing
    // behind.
    ~Logger() { engine::uni_logger_uninstall(&space); }
};

// The files a fake tool touches, set before each run.
struct Script {
    std::string dir;
};
// Thread-local so each worker in the two-thread test writes into the folder it set itself.
thread_local Script script;

std::string in(const char* name) {
    return script.dir + "/" + name;
}

void write_file(const std::string& path, const char* text) {
    // Goes through the observed open and close so the logger sees the file as written.
    engine::AbstractFile* f = engine::af_fopen_observed(path.c_str(), "wb");
    engine::af_fwrite(text, 1, std::strlen(text), f);
    engine::af_fclose_observed(f);
}
void read_file(const std::string& path) {
    engine::AbstractFile* f = engine::af_fopen_observed(path.c_str(), "rb");
    // A missing file opens as null and is not closed, yet the logger still lists it as an input
    // with zero size and CRC.
    if (f != nullptr) engine::af_fclose_observed(f);
}

// Reads a.txt twice, writes out.txt and reads it back, writes tmp.txt and moves it to moved.txt,
// copies b.txt to copy.txt, writes gone.txt and removes it.
int busy_tool(int, char**) {
    read_file(in("a.txt"));
    read_file(in("a.txt"));
    write_file(in("out.txt"), "result");
    read_file(in("out.txt"));
    write_file(in("tmp.txt"), "moved");
    engine::af_rename_observed(in("tmp.txt").c_str(), in("moved.txt").c_str());
    engine::af_copy_observed(in("b.txt").c_str(), in("copy.txt").c_str());
    write_file(in("gone.txt"), "gone");
    engine::af_remove_observed(in("gone.txt").c_str());
    // This is the absent.txt that shows up in list_in as all zeros.
    read_file(in("absent.txt"));
    // These two lines become std_out.txt and std_err.txt, each ending in CR LF.
    engine::u_printf("hello\n");
    engine::print_error("careful\n");
    return 0;
}

int failing_tool(int, char**) {
    write_file(in("partial.txt"), "half");
    // The fatal test expects the run to return 1 and the archive to still hold partial.txt.
    engine::die_with_message("broken %s\n", "input");
}

int inner_tool(int, char**) {
    write_file(in("inner.txt"), "inner");
    return 7;
}

int outer_tool(int, char**) {
    char name[] = "Inner";
    char* argv[] = {name, nullptr};
    // A run started inside another run: the nested test finds its output listed in the outer
    // archive and no second archive, and the 7 it returns is dropped here.
    engine::run_tool_main(inner_tool, 1, argv);
    write_file(in("outer.txt"), "outer");
    return 0;
}

// words is taken by value, so the data() pointers in argv stay valid for the whole call; argv ends
// with a null pointer.
int run(engine::ToolMainFunction main, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Redirections 0 and 1 are swallowed only for this run and then set back to pass, so later
    // tests see normal streams.
    engine::af_set_std_redirection(0, engine::STD_SWALLOW, nullptr, nullptr);
    engine::af_set_std_redirection(1, engine::STD_SWALLOW, nullptr, nullptr);
    int result = engine::run_tool_main(main, static_cast<int>(words.size()), argv.data());
    engine::af_set_std_redirection(0, engine::STD_PASS, nullptr, nullptr);
    engine::af_set_std_redirection(1, engine::STD_PASS, nullptr, nullptr);
    return result;
}

// One list line: the size as ten zero-padded decimal digits, a tab, the zlib CRC-32 as eight
// lowercase hex digits, a tab, the name and a newline; "alpha" gives a line starting
// "0000000005\t".
std::string crc_line(const std::string& bytes, const std::string& name) {
    char head[40];
    std::snprintf(head, sizeof head, "%010u\t%08lx\t", static_cast<unsigned>(bytes.size()),
                  crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return head + name + "\n";
}

// The folder busy_tool works in, and what a run with every switch on records of it.
struct BusyFolder {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    // The folder in the form the logger uses inside entry names; RelativeNames shows a leading "/"
    // or drive being dropped.
    std::string rel = engine::logger_relative_name(dir.c_str());
    // The expected order: the synthesized command line first, then inputs, outputs, captured
    // streams, the two lists, and the parsed command line last. tmp.txt and gone.txt are absent
    // because one was renamed and the other removed.
    std::vector<std::string> entry_names = {"test_info/command_line_synth.txt",
                                            "src/" + rel + "/a.txt",
                                            "src/" + rel + "/b.txt",
                                            "dest/" + rel + "/out.txt",
                                            "dest/" + rel + "/moved.txt",
                                            "dest/" + rel + "/copy.txt",
                                            "test_info/std_out.txt",
                                            "test_info/std_err.txt",
                                            "test_info/list_file_in.txt",
                                            "test_info/list_file_out.txt",
                                            "test_info/command_line.txt"};
    // Read twice: listed once; the file it wrote and read back is no input; a missing file is listed empty.
    std::string list_in = crc_line("alpha", rel + "/a.txt") + crc_line("beta", rel + "/b.txt") +
                          "0000000000\t00000000\t" + rel + "/absent.txt\n";
    // A removed output is gone from the list.
    std::string list_out = crc_line("result", rel + "/out.txt") + crc_line("moved", rel + "/moved.txt") +
                           crc_line("beta", rel + "/copy.txt");
    // Points the script at this folder and writes the two inputs; copy.txt is copied from b.txt,
    // so its list line uses "beta".
    BusyFolder() {
        script.dir = dir;
        put_disk_file(dir + "/a.txt", "alpha");
        put_disk_file(dir + "/b.txt", "beta");
    }
};

TEST(RunLoggerTest, ArchiveHoldsWhatTheToolReadAndWrote) {
    BusyFolder busy;
    const std::string& dir = busy.dir;
    const std::string& rel = busy.rel;
    Logger logger(dir);
    // The argument with a space checks the quoting in the archive comment.
    ASSERT_EQ(run(busy_tool, {"Busy", "first arg", "x"}), 0);

    // Numbered from an absent counter file.
    EXPECT_EQ(disk_file(dir + "/engine_logging_parameters_count.txt"), "0000000001");
    std::string comment;
    auto entries = read_archive(dir + "/engine_log_00000001.ulp", &comment);
    EXPECT_EQ(names(entries), busy.entry_names);
    for (const Entry& e : entries) {
        // Stored, dated 9 September 2009 09:09 (a zip time keeps even seconds), nothing else attached.
        EXPECT_EQ(e.method, 0) << e.name;
        const tm_unz& d = e.info.tmu_date;
        // minizip counts months from zero, so 8 is September; nine seconds are stored as eight.
        EXPECT_EQ((std::vector<unsigned>{d.tm_year, d.tm_mon, d.tm_mday, d.tm_hour, d.tm_min, d.tm_sec}),
                  (std::vector<unsigned>{2009, 8, 9, 9, 9, 8}))
            << e.name;
        // Summing the four fields fails the check if any one of them is nonzero.
        EXPECT_EQ(e.info.size_file_extra + e.info.size_file_comment + e.info.external_fa + e.info.internal_fa,
                  0u)
            << e.name;
    }
    EXPECT_EQ(comment, "Busy \"first arg\" x");
    EXPECT_EQ(entry(entries, "test_info/command_line_synth.txt"), comment);
    EXPECT_EQ(entry(entries, "src/" + rel + "/a.txt"), "alpha");
    EXPECT_EQ(entry(entries, "dest/" + rel + "/out.txt"), "result");
    EXPECT_EQ(entry(entries, "dest/" + rel + "/moved.txt"), "moved");
    EXPECT_EQ(entry(entries, "test_info/std_out.txt"), "hello\r\n");  // the engine writes CR LF line ends
    EXPECT_EQ(entry(entries, "test_info/std_err.txt"), "careful\r\n");
    EXPECT_EQ(entry(entries, "test_info/list_file_in.txt"), busy.list_in);
    EXPECT_EQ(entry(entries, "test_info/list_file_out.txt"), busy.list_out);
    // The first line matches the run's return value in each test shown (0 here, 1 in the fatal
    // run), the second is the argument count 3, then one argument per line.
    EXPECT_EQ(entry(entries, "test_info/command_line.txt"), "0000000000\n0000000003\nBusy\nfirst arg\nx\n");

    // The next run takes the next number.
    ASSERT_EQ(run(inner_tool, {"Inner"}), 7);
    EXPECT_EQ(disk_file(dir + "/engine_logging_parameters_count.txt"), "0000000002");
    // Non-empty means the second archive opened and held entries.
    EXPECT_FALSE(read_archive(dir + "/engine_log_00000002.ulp").empty());
}

TEST(RunLoggerTest, EachSwitchLeavesOutItsOwnEntries) {
    BusyFolder busy;
    struct Row {
        // A pointer to member picks which switch this row clears.
        int engine::UniLoggerSpace::*off;
        std::string left_out;  // the prefix of the entries that go
    };
    const Row rows[] = {
        {&engine::UniLoggerSpace::store_file_out_content, "dest/"},
        {&engine::UniLoggerSpace::list_file_out, "test_info/list_file_out"},
        {&engine::UniLoggerSpace::store_file_in_content, "src/"},
        {&engine::UniLoggerSpace::list_file_in, "test_info/list_file_in"},
        {&engine::UniLoggerSpace::keep_stdout, "test_info/std_out"},
        {&engine::UniLoggerSpace::keep_stderr, "test_info/std_err"},
        {&engine::UniLoggerSpace::logging_on, ""},
    };
    for (const Row& row : rows) {
        Logger logger(busy.dir);
        // A fixed name replaces the numbered one, so each row's archive lands at switch.ulp.
        logger.space.fixed_name = "switch.ulp";
        logger.space.*row.off = 0;
        ASSERT_EQ(run(busy_tool, {"Busy"}), 0);
        auto entries = read_archive(busy.dir + "/switch.ulp");
        std::vector<std::string> expected;
        for (const std::string& name : busy.entry_names)
            if (!row.left_out.empty() && name.rfind(row.left_out, 0) != 0) expected.push_back(name);
        EXPECT_EQ(names(entries), expected) << row.left_out;
        // Without stored contents the files are still measured for their lists.
        if (row.left_out == "src/") {
            EXPECT_EQ(entry(entries, "test_info/list_file_in.txt"), busy.list_in);
        }
        if (row.left_out == "dest/") {
            EXPECT_EQ(entry(entries, "test_info/list_file_out.txt"), busy.list_out);
        }
        // Removed so a row that writes no archive is not judged on the previous row's file.
        std::remove((busy.dir + "/switch.ulp").c_str());
    }
}

TEST(RunLoggerTest, FatalErrorStillGivesACompleteArchive) {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    script.dir = dir;
    Logger logger(dir);
    EXPECT_EQ(run(failing_tool, {"Failing"}), 1);
    auto entries = read_archive(dir + "/engine_log_00000001.ulp");
    ASSERT_FALSE(entries.empty());  // unzOpen needs the central directory
    std::string rel = engine::logger_relative_name(dir.c_str());
    EXPECT_EQ(entry(entries, "dest/" + rel + "/partial.txt"), "half");
    EXPECT_EQ(entry(entries, "test_info/std_err.txt"), "broken input\r\n");
    EXPECT_EQ(entry(entries, "test_info/command_line.txt"), "0000000001\n0000000001\nFailing\n");
}

TEST(RunLoggerTest, NestedRunIsRecordedInTheOuterArchive) {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    script.dir = dir;
    // Output contents are off, so only the output list records what either run wrote.
    Logger logger(dir, 0);
    EXPECT_EQ(run(outer_tool, {"Outer"}), 0);
    auto entries = read_archive(dir + "/engine_log_00000001.ulp");
    std::string rel = engine::logger_relative_name(dir.c_str());
    EXPECT_EQ(entry(entries, "test_info/command_line.txt"), "0000000000\n0000000001\nOuter\n");
    EXPECT_EQ(entry(entries, "test_info/list_file_out.txt"),
              crc_line("inner", rel + "/inner.txt") + crc_line("outer", rel + "/outer.txt"));
    EXPECT_EQ(entry(entries, "dest/" + rel + "/inner.txt"), "<missing>");  // contents not stored
    // disk_file also gives "<missing>" for an absent file: the nested run made no archive of its
    // own.
    EXPECT_EQ(disk_file(dir + "/engine_log_00000002.ulp"), "<missing>");
}

TEST(RunLoggerTest, NoOutputGivesAnEmptyListAndUninstalledLoggerWritesNothing) {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    {
        Logger logger(dir);
        logger.space.fixed_name = "fixed.ulp";
        // With no output, the output list is present but empty, while the input list and stdout
        // entries are left out entirely.
        EXPECT_EQ(run([](int, char**) { return 0; }, {"Quiet"}), 0);
        auto entries = read_archive(dir + "/fixed.ulp");
        EXPECT_EQ(entry(entries, "test_info/list_file_out.txt"), "");
        EXPECT_EQ(entry(entries, "test_info/list_file_in.txt"), "<missing>");
        EXPECT_EQ(entry(entries, "test_info/std_out.txt"), "<missing>");
    }
    EXPECT_EQ(run([](int, char**) { return 0; }, {"Quiet"}), 0);
    // Neither the fixed-name run nor the uninstalled run creates the counter file.
    EXPECT_EQ(disk_file(dir + "/engine_logging_parameters_count.txt"), "<missing>");
}

TEST(RunLoggerTest, SortTxtRunIsArchivedWithItsTextBeforeAndAfter) {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    put_disk_file(dir + "/text.txt", "b\na\n");
    Logger logger(dir);
    // A real tool run through run_tools; it sorts the file in place, so one name appears as both
    // source and destination.
    ASSERT_EQ(enginetest::run_tools({"SortTxt", "-k", "utf8", "-q", "utf8", dir + "/text.txt"}), 0);
    auto entries = read_archive(dir + "/engine_log_00000001.ulp");
    std::string rel = engine::logger_relative_name(dir.c_str()) + std::string("/text.txt");
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"test_info/command_line_synth.txt", "src/" + rel, "dest/" + rel,
                                        "test_info/std_out.txt", "test_info/list_file_in.txt",
                                        "test_info/list_file_out.txt", "test_info/command_line.txt"}));
    EXPECT_EQ(entry(entries, "src/" + rel), "b\na\n");
    // The rewritten file has sorted lines ending in CR LF.
    EXPECT_EQ(entry(entries, "dest/" + rel), "a\r\nb\r\n");
    // The temporary file the tool wrote and renamed is neither an input nor an output.
    EXPECT_EQ(entry(entries, "test_info/list_file_in.txt"), crc_line("b\na\n", rel));
    EXPECT_EQ(entry(entries, "test_info/list_file_out.txt"), crc_line("a\r\nb\r\n", rel));
}

int thread_tool(int, char** argv) {
    // The file is named after argv[1] and holds that same text, which is why crc_line below takes
    // "one.txt" as both bytes and name.
    write_file(in(argv[1]), argv[1]);
    return 0;
}

TEST(RunLoggerTest, RunsOnTwoThreadsWriteTwoArchives) {
    testsupport::TempHome home;
    std::string dir = home.path().string();
    Logger logger(dir, 0);
    auto worker = [&](std::string file) {
        script.dir = dir;
        std::vector<std::string> words{"Thread", file};
        std::vector<char*> argv{words[0].data(), words[1].data(), nullptr};
        // Five runs per thread share one counter, so ten archives are numbered in total.
        for (int i = 0; i < 5; i++) engine::run_tool_main(thread_tool, 2, argv.data());
    };
    std::thread first(worker, "one.txt"), second(worker, "two.txt");
    first.join();
    second.join();
    EXPECT_EQ(disk_file(dir + "/engine_logging_parameters_count.txt"), "0000000010");
    std::string rel = engine::logger_relative_name(dir.c_str());
    int ones = 0, twos = 0;
    // Five matches for each file across the ten archives show that no archive mixes the two
    // threads' outputs.
    for (int n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "/engine_log_%08d.ulp", n);
        std::string outputs = entry(read_archive(dir + name), "test_info/list_file_out.txt");
        // Each archive holds its own thread's file and nothing of the other's.
        if (outputs == crc_line("one.txt", rel + "/one.txt")) ones++;
        if (outputs == crc_line("two.txt", rel + "/two.txt")) twos++;
    }
    EXPECT_EQ(ones, 5);
    EXPECT_EQ(twos, 5);
}

TEST(RunLoggerTest, RelativeNames) {
    // "*" and "#" prefixes, a drive, a UNC server part, and a leading "/" or "./" are all
    // stripped; a plain name stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"*mem/a.txt", "mem/a.txt"},
        {"#+*x", "x"},
        {"C:\\dir\\f.txt", "dir\\f.txt"},
        {"\\\\server\\share\\f", "share\\f"},
        {"/tmp/f", "tmp/f"},
        {"./f", "f"},
        {"/./f", "f"},
        {"f", "f"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(engine::logger_relative_name(name.c_str()), expected) << name;
}

}  // namespace
