// The tools on disk files: Normalize reads, works and writes a long text a piece at a time, in little
// memory; an output that does not take every byte (a full disk, a device refusing writes) fails the run
// in one line that says why, never "Done." over a truncated file; and where a result goes must be a
// regular file or a device that takes writes, never a FIFO the tool would wait on, nor the file it reads.
#include "ToolRun.h"

#include "locate/LocateTestUtil.h"
#include "support/MemoryBudget.h"
#include "support/TempHome.h"

#include "engine/files/Registries.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace enginetest;

// What body answers when run where files may not grow at all, as on a full disk.
std::string onAFullDisk(const std::function<std::string()>& body) {
    return in_child(body, true);
}

// What a run of the tools left: its status, what it said on the engine's standard error (its lines
// joined by " | "), and whether it ended with "Done." on its standard output.
std::string runOf(const std::vector<std::string>& words) {
    put_mem_file("*test-stdout", "");
    put_mem_file("*test-stderr", "");
    std::string said = "status " + std::to_string(run_tools(words));
    std::string errors = without_cr(mem_file("*test-stderr"));
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    for (std::size_t at; (at = errors.find('\n')) != std::string::npos;) errors.replace(at, 1, " | ");
    if (!errors.empty()) said += ", " + errors;
    std::string out = without_cr(mem_file("*test-stdout"));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.ends_with("Done.")) said += ", Done.";
    return said;
}

TEST(NormalizeDiskTest, AnOutputThatTakesNotEveryByteFailsTheRunInOneLine) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    put_disk_file(d + "/t.txt", "{S}Two  sea lions\r\n\r\n3 meters{S}");
    // A device that refuses every write, where the result goes.
    std::filesystem::create_symlink("/dev/full", home.path() / "full.snt");
    put_disk_file(d + "/full.txt", "a  b");
    EXPECT_EQ(runOf({"Normalize", "-k", "utf8", "-q", "utf8", d + "/full.txt"}),
              "status 1, Cannot write " + d + "/full.snt: No space left on device");
    EXPECT_EQ(runOf({"Normalize", d + "/full.txt"}),
              "status 1, Cannot write " + d + "/full.snt: No space left on device");
    // A disk with no room left.
    const std::string full = "status 1, Cannot write " + d + "/t.snt: File too large";
    EXPECT_EQ(onAFullDisk([&] {
                  return runOf({"Normalize", "-k", "utf8", "-q", "utf8", d + "/t.txt"});
              }),
              full);
    EXPECT_EQ(onAFullDisk([&] { return runOf({"Normalize", d + "/t.txt"}); }), full);
    // Tokenize, whose files once stayed empty after "Done.".
    std::filesystem::create_directories(home.path() / "t_snt");
    put_disk_file(d + "/t.snt", "{S}Two sea lions\r\n3 meters{S}");
    EXPECT_EQ(onAFullDisk([&] {
                  return runOf({"Tokenize", "-k", "utf8", "-q", "utf8", d + "/t.snt"});
              }),
              "status 1, Cannot write " + d + "/t_snt/text.cod: File too large");
    // SortTxt, which writes beside the text and renames, leaves it whole.
    put_disk_file(d + "/sorted.txt", "b\na\n");
    EXPECT_NE(onAFullDisk([&] {
                  return runOf({"SortTxt", "-k", "utf8", "-q", "utf8", d + "/sorted.txt"});
              }).find("status 1, Cannot write temporary file " + d + "/sorted.txt"),
              std::string::npos);
    EXPECT_EQ(disk_file(d + "/sorted.txt"), "b\na\n");
    // With room, the same run writes its text whole.
    EXPECT_EQ(runOf({"Normalize", "-k", "utf8", "-q", "utf8", d + "/t.txt"}), "status 0, Done.");
    EXPECT_EQ(disk_file(d + "/t.snt"), "{S}Two sea lions\r\n3 meters{S}");
}

// Where each tool's result goes is no regular file: a FIFO (which held the tool until a reader came), a
// link to one, a folder or a socket is refused at once in one line that says why, status 1, and stays
// as it was; /dev/null takes the result and the run succeeds, as writing to it always did; /dev/full
// refuses every byte, which fails the run in one line. Each run is bounded: a wait fails the test.
TEST(NormalizeDiskTest, AResultWhereNoRegularFileStandsIsRefusedWithoutWaiting) {
    struct Tool {
        const char* name;
        std::vector<std::string> words;  // the folder's path stands before each file name
        const char* output;
    };
    const Tool tools[] = {
        {"Normalize", {"Normalize", "-k", "utf8", "-q", "utf8", "/t.txt"}, "t.snt"},
        {"Tokenize", {"Tokenize", "-k", "utf8", "-q", "utf8", "/t.snt"}, "t_snt/text.cod"},
        {"SortTxt", {"SortTxt", "-k", "utf8", "-q", "utf8", "-l", "/lines.txt", "/s.txt"}, "lines.txt"},
        {"Compress", {"Compress", "-k", "utf8", "/u.dic"}, "u.bin"},
    };
    struct Output {
        Standing standing;
        const char* said;  // after "Cannot create file OUTPUT" or "Cannot write OUTPUT"; "" for success
    };
    const Output outputs[] = {
        {Standing::Fifo, "create file|: it is a FIFO"},
        {Standing::LinkToFifo, "create file|: it is a FIFO"},
        {Standing::Folder, "create file|: it is a folder"},
        {Standing::Socket, "create file|: it is a socket"},
        {Standing::Null, ""},
        {Standing::Full, "write|: No space left on device"},
    };
    for (const Tool& tool : tools) {
        for (const Output& output : outputs) {
            testsupport::TempHome home;
            const std::string d = home.path().string();
            put_disk_file(d + "/t.txt", "{S}Two  sea lions{S}");
            put_disk_file(d + "/t.snt", "{S}Two sea lions{S}");
            std::filesystem::create_directories(home.path() / "t_snt");
            put_disk_file(d + "/s.txt", "b\na\n");
            put_disk_file(d + "/u.dic", "meters,meter.N\n");
            const std::string out = d + "/" + tool.output;
            SCOPED_TRACE(std::string(tool.name) + " onto " + out + " " +
                         std::to_string(int(output.standing)));
            std::filesystem::remove(out);
            ASSERT_TRUE(make_at(out, output.standing));
            const auto before = std::filesystem::symlink_status(out).type();
            std::vector<std::string> words;
            for (const std::string& word : tool.words) words.push_back(word[0] == '/' ? d + word : word);
            const std::string said = in_child([&] { return runOf(words); });
            const std::string_view expected(output.said);
            const size_t bar = expected.find('|');
            if (expected.empty()) {
                EXPECT_EQ(said.substr(0, 8), "status 0") << said;
                EXPECT_EQ(said.find("Cannot"), std::string::npos) << said;
            } else {
                EXPECT_EQ(said, "status 1, Cannot " + std::string(expected.substr(0, bar)) + " " + out +
                                    std::string(expected.substr(bar + 1)));
            }
            EXPECT_EQ(std::filesystem::symlink_status(out).type(), before);
        }
    }
}

// Attacks on where a result goes. Its name leads to the very file the tool reads (by a link, or by another
// spelling of the name, which Compress's own look at the names misses): the run is refused before the
// text is emptied, where Normalize once kept its first 4096 bytes and said "Done.". A folder in the
// result's path that is a FIFO, and a FIFO put at the temporary name SortTxt writes beside its text,
// are refused without a wait, and the text stays whole.
TEST(NormalizeDiskTest, AResultThatIsTheFileReadOrAFifoInItsWayIsRefused) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    std::string text;
    while (text.size() < 100000) text += "{S}Two  sea lions{S}\n";
    put_disk_file(d + "/t.txt", text);
    std::filesystem::create_symlink("t.txt", home.path() / "t.snt");
    put_disk_file(d + "/u.inf", "meters,meter.N\n");
    put_disk_file(d + "/s.txt", "b\na\n");
    put_disk_file(d + "/q.snt", "{S}Two sea lions{S}");
    ASSERT_EQ(mkfifo((home.path() / "q_snt").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> words;
        std::string said;
    };
    const Case cases[] = {
        {{"Normalize", "-k", "utf8", "-q", "utf8", d + "/t.txt"},
         "status 1, Cannot create file " + d + "/t.snt: it is a file this run reads"},
        {{"Compress", "-k", "utf8", "-o", d + "/u.bin", d + "/./u.inf"},
         "status 1, Cannot create file " + d + "/u.inf: it is a file this run reads"},
        {{"Tokenize", "-k", "utf8", "-q", "utf8", d + "/q.snt"},
         "status 1, Cannot create file " + d + "/q_snt/text.cod: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        EXPECT_EQ(in_child([&] { return runOf(c.words); }), c.said);
    }
    EXPECT_TRUE(disk_file(d + "/t.txt") == text);
    EXPECT_EQ(disk_file(d + "/u.inf"), "meters,meter.N\n");
    EXPECT_EQ(in_child([&] {
                  // The name SortTxt gives its sorted copy in this process, taken first.
                  char temporary[512];
                  std::snprintf(temporary, sizeof temporary, "%s/s.txt.%ld-%lx.sort.new", d.c_str(),
                                static_cast<long>(getpid()), static_cast<unsigned long>(pthread_self()));
                  if (mkfifo(temporary, 0600) != 0) return std::string("no FIFO");
                  return runOf({"SortTxt", "-k", "utf8", "-q", "utf8", d + "/s.txt"});
              }).find("status 1, Cannot open temporary file " + d + "/s.txt."),
              0u);
    EXPECT_EQ(disk_file(d + "/s.txt"), "b\na\n");
}

// A result that is one of the files the run reads, by whatever name (a link, a link to a folder on the way,
// a hard link, another spelling), is refused in one line before a byte of it is emptied, wherever the tool
// opens it: before it reads the file (Dico's lexicon files, Locate's matches, Tokenize's coded text,
// Normalize's result, opened before its rules are read) or after it read and closed it (Compress's automaton,
// CheckDic's report). What the run was to read stays whole.
TEST(NormalizeDiskTest, AResultThatIsAFileTheRunReadsIsRefusedByEveryName) {
    struct Case {
        const char* name;
        std::vector<std::string> link;   // "s" (symbolic) or "h" (hard), where, to what
        std::vector<std::string> words;  // a word starting with "/" is in the folder
        const char* refused;             // the result named in the line
        const char* kept;                // the file read, which must stay whole
    };
    const Case cases[] = {
        {"Dico, dlf to the dictionary",
         {"s", "q_snt/dlf", "../u.bin"},
         {"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "/u.bin"},
         "q_snt/dlf",
         "u.bin"},
        {"Dico, err a hard link to the codes",
         {"h", "q_snt/err", "u.inf"},
         {"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "/u.bin"},
         "q_snt/err",
         "u.inf"},
        {"Dico, dlc through a folder link to the tokens",
         {"s", "q_snt/dlc", "../here/q_snt/tokens.txt"},
         {"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "/u.bin"},
         "q_snt/dlc",
         "q_snt/tokens.txt"},
        {"Dico, dlf to a grammar",
         {"s", "q_snt/dlf", "../g.fst2"},
         {"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "/u.bin", "/g.fst2"},
         "q_snt/dlf",
         "g.fst2"},
        {"Compress, the automaton to the dictionary",
         {"s", "x.bin", "u.dic"},
         {"Compress", "-k", "utf8", "-o", "/x.bin", "/u.dic"},
         "x.bin",
         "u.dic"},
        {"Compress, by another spelling",
         {"h", "x.bin", "u.dic"},
         {"Compress", "-k", "utf8", "-o", "/here/./q_snt/../x.bin", "/u.dic"},
         "here/./q_snt/../x.bin",
         "u.dic"},
        {"Locate, matches to the grammar",
         {"s", "q_snt/concord.ind", "../g.fst2"},
         {"Locate", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "/g.fst2"},
         "q_snt/concord.ind",
         "g.fst2"},
        {"Locate, matches to the alphabet",
         {"h", "q_snt/concord.ind", "alph.txt"},
         {"Locate", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "-a", "/alph.txt", "/g.fst2"},
         "q_snt/concord.ind",
         "alph.txt"},
        {"Tokenize, coded text to the token list kept",
         {"s", "q_snt/text.cod", "../old.txt"},
         {"Tokenize", "-k", "utf8", "-q", "utf8", "-t", "/old.txt", "/q.snt"},
         "q_snt/text.cod",
         "old.txt"},
        {"CheckDic, report to the alphabet",
         {"s", "CHECK_DIC.TXT", "alph.txt"},
         {"CheckDic", "-k", "utf8", "-f", "-a", "/alph.txt", "/u.dic"},
         "CHECK_DIC.TXT",
         "alph.txt"},
        {"Normalize, result to the rules",
         {"s", "t.snt", "rules.txt"},
         {"Normalize", "-r", "/rules.txt", "/t.txt"},
         "t.snt",
         "rules.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempHome home;
        const std::string d = home.path().string();
        std::filesystem::create_directory_symlink(".", home.path() / "here");
        std::filesystem::create_directories(home.path() / "q_snt");
        put_disk_file(d + "/q.txt", "{S}3 meters{S}");
        put_disk_file(d + "/u.dic", "meters,meter.N\n");
        put_disk_file(d + "/alph.txt", utf16le("Aa\nEe\nMm\nRr\nSs\nTt\n"));
        put_disk_file(d + "/old.txt", "0000000001\nmeters\n");
        put_disk_file(d + "/g.fst2", utf16le(locate_test::fst2_text(locate_test::chain(1), {"meters"})));
        put_disk_file(d + "/t.txt", "{S}Two  sea lions{S}");
        put_disk_file(d + "/rules.txt", "lions\tseals\n");
        ASSERT_EQ(run_tools({"Normalize", "-k", "utf8", "-q", "utf8", d + "/q.txt"}), 0);
        ASSERT_EQ(run_tools({"Tokenize", "-k", "utf8", "-q", "utf8", d + "/q.snt"}), 0);
        ASSERT_EQ(run_tools({"Compress", "-k", "utf8", d + "/u.dic"}), 0);
        const std::filesystem::path link = home.path() / c.link[1];
        std::filesystem::remove(link);
        if (c.link[0] == "s")
            std::filesystem::create_symlink(c.link[2], link);
        else
            std::filesystem::create_hard_link(home.path() / c.link[2], link);
        const std::string kept = disk_file(d + "/" + c.kept);
        ASSERT_NE(kept, "<missing>");
        std::vector<std::string> words;
        for (const std::string& word : c.words) words.push_back(word[0] == '/' ? d + word : word);
        const std::string said = in_child([&] { return runOf(words); });
        EXPECT_EQ(said.rfind("status 1, Cannot ", 0), 0u) << said;
        EXPECT_NE(said.find(" " + d + "/" + c.refused + ": it is a file this run reads"), std::string::npos)
            << said;
        EXPECT_TRUE(disk_file(d + "/" + c.kept) == kept);
    }
}

// A Compress run that fails removes only the files it made: never a link standing where a result goes,
// nor a file that was there before it (here a hard link to another), which it writes through.
TEST(NormalizeDiskTest, AFailedRunRemovesOnlyTheFilesItMade) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    put_disk_file(d + "/u.dic", "meters,meter.N\n");
    std::filesystem::create_symlink("/dev/full", home.path() / "u.bin");
    EXPECT_EQ(in_child([&] {
                  return runOf({"Compress", "-k", "utf8", d + "/u.dic"});
              }),
              "status 1, Cannot write " + d + "/u.bin: No space left on device");
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() / "u.bin"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "u.inf"));  // made by the run
    // On a full disk: the codes' file, there before as a second name of another, keeps both names.
    std::filesystem::remove(home.path() / "u.bin");
    put_disk_file(d + "/codes.inf", "kept");
    std::filesystem::create_hard_link(home.path() / "codes.inf", home.path() / "u.inf");
    EXPECT_EQ(onAFullDisk([&] {
                  return runOf({"Compress", "-k", "utf8", d + "/u.dic"});
              }),
              "status 1, Cannot write " + d + "/u.inf: File too large");
    EXPECT_EQ(std::filesystem::hard_link_count(home.path() / "codes.inf"), 2u);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "u.bin"));
}

// A text analysed as far as Concord's input, in a temporary folder: q.snt and its folder, the compressed
// u.bin and the grammar g.fst2, which matches "meters".
struct AnalysedText {
    testsupport::TempHome home;
    std::string d = home.path().string();
    AnalysedText() {
        std::filesystem::create_directories(home.path() / "q_snt");
        put_disk_file(d + "/q.txt", "{S}3 meters and 5 feet{S}");
        put_disk_file(d + "/u.dic", "meters,meter.N\nfeet,foot.N\n");
        put_disk_file(d + "/alph.txt", utf16le("Aa\nDd\nEe\nFf\nMm\nNn\nRr\nSs\nTt\n"));
        put_disk_file(d + "/g.fst2", utf16le(locate_test::fst2_text(locate_test::chain(1), {"meters"})));
        for (const std::vector<std::string>& words : {
                 std::vector<std::string>{"Normalize", "-k", "utf8", "-q", "utf8", d + "/q.txt"},
                 {"Tokenize", "-k", "utf8", "-q", "utf8", "-a", d + "/alph.txt", d + "/q.snt"},
                 {"Compress", "-k", "utf8", d + "/u.dic"},
                 {"Dico", "-k", "utf8", "-q", "utf8", "-t", d + "/q.snt", "-a", d + "/alph.txt",
                  d + "/u.bin"},
                 {"Locate", "-k", "utf8", "-q", "utf8", "-t", d + "/q.snt", "-a", d + "/alph.txt",
                  d + "/g.fst2"},
             })
            EXPECT_EQ(run_tools(words), 0) << words.front();
    }
    // The words with those starting with "/" taken as names in the folder.
    std::vector<std::string> in_folder(const std::vector<std::string>& words) const {
        std::vector<std::string> named;
        for (const std::string& word : words) named.push_back(word[0] == '/' ? d + word : word);
        return named;
    }
};

// Concord, Locate and Dico once left a result empty on a full disk (or a device refusing writes), said
// "Done." and succeeded: now the file layer notes every result that did not take all its bytes, the run
// fails in one line naming the first, and "Done." is not said.
TEST(NormalizeDiskTest, AResultLostOnAFullDiskFailsEveryTool) {
    struct Case {
        std::vector<std::string> words;  // a word starting with "/" is in the folder
        const char* result;              // where a device refusing writes stands in for it ("": not tried)
        const char* first_lost;          // on a full disk: the first file the run writes
    };
    const Case cases[] = {
        {{"Concord", "-k", "utf8", "-q", "utf8", "--uima", "/q_snt/concord.ind"},
         "q_snt/concord.txt",
         "q_snt/concord.txt"},
        {{"Concord", "-k", "utf8", "-q", "utf8", "--text", "-l", "5", "-r", "5", "/q_snt/concord.ind"},
         "q_snt/concord.txt",
         "q_snt/concord.txt"},
        // Sorted through a working file, which a concordance without the lines it lost is not made of.
        {{"Concord", "-k", "utf8", "-q", "utf8", "--text", "--LC", "/q_snt/concord.ind"},
         "",
         "q_snt/concord_.txt"},
        {{"Locate", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "-a", "/alph.txt", "/g.fst2"},
         "q_snt/concord.ind",
         "q_snt/concord.ind"},
        {{"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "-a", "/alph.txt", "/u.bin"},
         "q_snt/dlf",
         "q_snt/dlf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        AnalysedText text;
        const std::vector<std::string> words = text.in_folder(c.words);
        const std::string result = text.d + "/" + c.result;
        EXPECT_EQ(onAFullDisk([&] { return runOf(words); }),
                  "status 1, Cannot write " + text.d + "/" + c.first_lost + ": File too large");
        if (*c.result == '\0') continue;
        std::filesystem::remove(result);
        std::filesystem::create_symlink("/dev/full", result);
        EXPECT_EQ(in_child([&] { return runOf(words); }),
                  "status 1, Cannot write " + result + ": No space left on device");
        EXPECT_TRUE(std::filesystem::is_symlink(result));
        // With room, the same run succeeds.
        std::filesystem::remove(result);
        EXPECT_EQ(in_child([&] { return runOf(words); }).substr(0, 8), "status 0");
    }
}

// The statistics a run writes beside its results (Tokenize's stats.n, Dico's stat_dic.n, Locate's
// concord.n) once were refused when they were a file the run reads, on standard output for two of them,
// and the run said "Done." and succeeded: the refusal is now one line on standard error that fails the
// run, and the file read stays whole.
TEST(NormalizeDiskTest, AStatisticsFileThatIsAnInputFailsTheRun) {
    struct Case {
        std::vector<std::string> words;
        const char* statistics;
        const char* input;  // what the statistics file is made a link to
        const char* what;   // how the tool names the file it cannot write
    };
    const Case cases[] = {
        {{"Tokenize", "-k", "utf8", "-q", "utf8", "-a", "/alph.txt", "/q.snt"},
         "q_snt/stats.n",
         "alph.txt",
         "write"},
        {{"Dico", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "-a", "/alph.txt", "/u.bin"},
         "q_snt/stat_dic.n",
         "u.inf",
         "write stat file"},
        {{"Locate", "-k", "utf8", "-q", "utf8", "-t", "/q.snt", "-a", "/alph.txt", "/g.fst2"},
         "q_snt/concord.n",
         "alph.txt",
         "write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        AnalysedText text;
        const std::vector<std::string> words = text.in_folder(c.words);
        const std::string statistics = text.d + "/" + c.statistics;
        const std::string kept = disk_file(text.d + "/" + c.input);
        std::filesystem::remove(statistics);
        std::filesystem::create_symlink(std::filesystem::path("..") / c.input, statistics);
        EXPECT_EQ(in_child([&] { return runOf(words); }), "status 1, Cannot " + std::string(c.what) + " " +
                                                              statistics + ": it is a file this run reads");
        EXPECT_TRUE(disk_file(text.d + "/" + c.input) == kept);
    }
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Cancels the runs after a number of polls (a signal to the program stands behind the real one).
class CancelAfter {
public:
    explicit CancelAfter(int polls) : polls_(polls) { engine::add_cancel_callback(&kCallbacks, this); }
    ~CancelAfter() { engine::remove_cancel_callback(&kCallbacks, this); }

private:
    static int poll(void* user) { return --static_cast<CancelAfter*>(user)->polls_ < 0 ? 1 : 0; }
    static constexpr engine::CancelCallbacks kCallbacks{sizeof(engine::CancelCallbacks), poll, nullptr,
                                                        nullptr};
    int polls_;
};

// A ".snt" text normalised into its own name keeps its bytes at its name until the result is whole: a
// run stopped midway (once it left the text cut and the rest under a.snt.normalizing, which the next run
// renamed over, losing the text), one on a full disk and one whose result cannot be put in place leave
// the text and nothing beside it. What an earlier version left after a cut (the text moved aside) is
// refused in one line, both files kept, rather than taken for the text.
TEST(NormalizeDiskTest, AnInPlaceRunKeepsTheTextUntilItsResultIsWhole) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    std::string text, normalized;
    while (text.size() < 300000) {
        text += "{S}Three  sea lions,\t{cats}\r\n";
        normalized += "{S}Three sea lions, [cats]\r\n";
    }
    const std::string a = d + "/a.snt";
    put_disk_file(a, text);
    const std::vector<std::string> words{"Normalize", "-k", "utf8", "-q", "utf8", a};
    {
        // Stopped after its first piece: the dispatcher polls once before the tool, Normalize once a piece.
        const CancelAfter cancel(1);
        EXPECT_EQ(runOf(words), "status 1, Stopped before the end of " + a + ": its result is not written");
    }
    EXPECT_TRUE(disk_file(a) == text);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"a.snt"});
    EXPECT_EQ(onAFullDisk([&] { return runOf(words); }), "status 1, Cannot write " + a + ": File too large");
    EXPECT_TRUE(disk_file(a) == text);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"a.snt"});
    // Run again, it starts from the whole text.
    EXPECT_EQ(runOf(words), "status 0, Done.");
    EXPECT_TRUE(disk_file(a) == normalized);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"a.snt"});

    put_disk_file(a + ".normalizing", text);
    put_disk_file(a, "{S}Three sea li");
    EXPECT_EQ(runOf(words),
              "status 1, Cannot normalize " + a + " in place: " + a +
                  ".normalizing holds its text as a run cut short left it; put it back in place "
                  "(or remove it) first");
    EXPECT_TRUE(disk_file(a + ".normalizing") == text);
    EXPECT_EQ(disk_file(a), "{S}Three sea li");
}

// Megabytes of text take hardly more memory than the piece being worked: the text is not held whole,
// nor its result, whether it is read a character at a time (UTF-8) or in blocks (UTF-16, whose CR LF
// pairs fall across some of them). The result is the one a whole reading gives.
TEST(NormalizeDiskTest, ALongTextIsNormalisedInLittleMemory) {
    testsupport::TempHome home;
    const std::string d = home.path().string();
    const std::string line = "{S}Twenty  sea lions,\t{cats,cat.N:p} and {braces}  \r\n";
    const std::string folded = "{S}Twenty sea lions, {cats,cat.N:p} and [braces]\r\n";
    std::string text, expected;
    for (std::size_t n = 0; text.size() < (std::size_t{4} << 20); ++n) {
        text += line;
        expected += folded;
    }
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
        put_disk_file(d + "/long.txt", utf16 ? utf16le(text) : text);
        const auto run = testsupport::runsWithinMemory(std::size_t{3} << 20, [&] {
            return std::to_string(run_tools({"Normalize", "-q", "utf8", d + "/long.txt"}));
        });
        EXPECT_EQ(run.output, "0");
        EXPECT_TRUE(disk_file(d + "/long.snt") == expected);
    }
}

}  // namespace
