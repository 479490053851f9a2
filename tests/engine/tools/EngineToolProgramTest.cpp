// The enginetool command: a chain of the four text tools on small disk files, its exit status, and
// tool chains run on several threads at once over memory files.
#include "ToolRun.h"

#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "support/AnalysisChain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace enginetest;

// The enginetool program of the build tree, or an empty path when there is none.
std::filesystem::path builtEnginetool() {
    const char* build = std::getenv("QV_BUILD_DIR");
    if (build == nullptr) return {};
    const std::filesystem::path program = std::filesystem::path(build) / "src/programs/enginetool";
    return std::filesystem::exists(program) ? program : std::filesystem::path();
}

TEST(EngineToolProgramTest, RunsTheTextPipelineAndExitsWithTheResult) {
    const std::filesystem::path program = builtEnginetool();
    if (program.empty()) GTEST_SKIP() << "enginetool not built";
    testsupport::TempHome home;
    std::string d = home.path().string();
    std::filesystem::create_directories(home.path() / "q_snt");
    put_disk_file(d + "/q.txt", "{S}Two  sea lions,\r\n\r\n3 meters{S}");
    put_disk_file(d + "/u.dic", "meters,meter.N+Unit:p\nsea lion,.N:s\nsea lions,sea lion.N:p\n");
    std::string run = "cd '" + d + "' && '" + program.string() +
                      "' { Normalize -k utf8 -q utf8 q.txt } { Tokenize -k utf8 -q utf8 q.snt }"
                      " { Compress -k utf8 u.dic } { Dico -k utf8 -q utf8 -t q.snt u.bin } > log.txt 2>&1";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << disk_file(d + "/log.txt");
    EXPECT_EQ(disk_file(d + "/q.snt"), "{S}Two sea lions,\r\n3 meters{S}");
    EXPECT_EQ(disk_file(d + "/q_snt/dlf"), "meters,meter.N+Unit:p\r\n");
    EXPECT_EQ(disk_file(d + "/q_snt/dlc"), "sea lions,sea lion.N:p\r\n");
    EXPECT_EQ(disk_file(d + "/q_snt/err"), "Two\r\n");
    for (const char* name : {"u.bin", "u.inf", "q_snt/tokens.txt", "q_snt/text.cod", "q_snt/enter.pos",
                             "q_snt/stats.n", "q_snt/tags.ind", "q_snt/stat_dic.n"})
        EXPECT_NE(disk_file(d + "/" + name), "<missing>") << name;

    std::string failing = "cd '" + d + "' && '" + program.string() + "' Compress missing.dic > log.txt 2>&1";
    status = std::system(failing.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(disk_file(d + "/log.txt").find("Cannot open missing.dic"), std::string::npos);
}

// What a tool reads must be a regular file: a folder (which read as an empty text, "Done."), a FIFO
// (which held the tool until a writer came), a device that never ends, and a link to one are refused at
// once, in one line that says why, with status 1; so are an input that is missing and a result that
// cannot be made. That line is all the run says (Normalize once added three lines and no reason).
TEST(EngineToolProgramTest, InputsThatAreNoRegularFilesAreRefusedInOneLine) {
    const std::filesystem::path program = builtEnginetool();
    if (program.empty()) GTEST_SKIP() << "enginetool not built";
    testsupport::TempHome home;
    const std::string d = home.path().string();
    std::filesystem::create_directories(home.path() / "folder");
    ASSERT_EQ(mkfifo((home.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", home.path() / "link");
    put_disk_file(d + "/t.txt", "a  b");
    std::filesystem::create_directories(home.path() / "t.snt");
    struct Case {
        const char* tool;
        std::string input;
        std::string said;
    };
    const Case cases[] = {
        {"Normalize", "folder", "Cannot open file folder: it is a folder"},
        {"Normalize", "fifo", "Cannot open file fifo: it is a FIFO"},
        {"Normalize", "link", "Cannot open file link: it is a FIFO"},
        {"Normalize", "/dev/zero", "Cannot open file /dev/zero: it is a device"},
        {"Normalize", "missing.txt", "Cannot open file missing.txt: No such file or directory"},
        {"Normalize", "t.txt", "Cannot create file t.snt: it is a folder"},
        {"Tokenize", "fifo", "Cannot open text file fifo: it is a FIFO"},
        {"Compress", "/dev/zero", "Cannot open /dev/zero: it is a device"},
        {"Compress", "missing.dic", "Cannot open missing.dic: No such file or directory"},
        {"SortTxt", "link", "Cannot open file link: it is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.input);
        const std::string run =
            "cd '" + d + "' && '" + program.string() + "' " + c.tool + " " + c.input + " >said.txt 2>&1";
        const int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(without_cr(disk_file(d + "/said.txt")), "enginetool: " + c.said + "\n");
    }
}

// A tool quotes the file it reads in what it says (a dictionary's line it cannot read): the program shows
// each line of it as a terminal can, without the escapes, bells, NULs or turning characters the file holds.
TEST(EngineToolProgramTest, WhatATextHoldsIsSaidPrintably) {
    const std::filesystem::path program = builtEnginetool();
    if (program.empty()) GTEST_SKIP() << "enginetool not built";
    testsupport::TempHome home;
    const std::string d = home.path().string();
    put_disk_file(d + "/bad.dic", std::string("meters,meter.N\nwipe\x1b[2J\x07\xe2\x80\xae"
                                              "evil\xe2\x81\xa6") +
                                      std::string(1, '\0') + "\x1b]0;title\x07\n");
    const std::string run =
        "cd '" + d + "' && '" + program.string() + "' Compress -k utf8 bad.dic >/dev/null 2>said.txt";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string said = disk_file(d + "/said.txt");
    EXPECT_NE(said.find("wipe"), std::string::npos) << said;
    for (const char c : said)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) << int(c);
    for (const char* turning : {"\xe2\x80\xae", "\xe2\x81\xa6"})
        EXPECT_EQ(said.find(turning), std::string::npos);
}

// Ctrl-C or SIGTERM (sent by the program to itself at a known step, QV_END_AT) stop an in-place Normalize
// between two pieces of its text: the text stays whole at its name, nothing is left beside it, the run
// says why in one line and ends with 128 and the signal's number. The same run without the signal
// succeeds.
TEST(EngineToolProgramTest, ASignalStopsAnInPlaceRunWithTheTextWhole) {
    const std::filesystem::path program = builtEnginetool();
    if (program.empty()) GTEST_SKIP() << "enginetool not built";
    testsupport::TempHome home;
    const std::string d = home.path().string();
    std::string text;
    while (text.size() < 300000) text += "{S}Three  sea lions{S}\r\n";
    put_disk_file(d + "/a.snt", text);
    // The dispatcher polls once before the tool, Normalize once a piece after its first.
    const std::string run = "cd '" + d + "' && QV_END_AT=cancel-poll:2 '" + program.string() +
                            "' Normalize -k utf8 -q utf8 a.snt >out.txt 2>said.txt";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(without_cr(disk_file(d + "/said.txt")),
              "enginetool: Stopped before the end of a.snt: its result is not written\n");
    EXPECT_TRUE(disk_file(d + "/a.snt") == text);
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_TRUE(entry.path().filename() == "a.snt" || entry.path().extension() == ".txt") << entry.path();
    const std::string again =
        "cd '" + d + "' && '" + program.string() + "' Normalize -k utf8 -q utf8 a.snt >out.txt 2>said.txt";
    const int second = std::system(again.c_str());
    ASSERT_TRUE(WIFEXITED(second));
    EXPECT_EQ(WEXITSTATUS(second), 0) << disk_file(d + "/said.txt");
    EXPECT_EQ(disk_file(d + "/a.snt").substr(0, 22), "{S}Three sea lions{S}\r");
}

// Tools keep no global state: chains on several threads give each its own answer.
TEST(EngineToolProgramTest, ChainsRunOnSeveralThreadsAtOnce) {
    engine::clear_mem_files();
    put_mem_file("*mt/u.dic", "meters,meter.N+Unit:p\nfeet,foot.N+Unit:p\nsea lions,sea lion.N:p\n");
    ASSERT_EQ(run_tools({"Compress", "-k", "utf8", "*mt/u.dic"}), 0);
    const std::vector<std::string> texts = {"3 meters", "2 feet", "sea lions", "Meters and feet"};
    std::vector<std::thread> threads;
    std::vector<int> results(texts.size(), -1);
    engine::set_stdout_mem_file(nullptr, true);  // the console output of every thread is dropped
    engine::set_stderr_mem_file(nullptr, true);
    for (size_t i = 0; i < texts.size(); i++) {
        std::string folder = "*mt/q" + std::to_string(i);
        put_mem_file(folder + "/q.txt", texts[i]);
        threads.emplace_back([&, i, folder] {
            int total = 0;
            for (int round = 0; round < 20; round++) {
                std::vector<std::string> words{"RavodoVuve"};
                for (std::string& word : testsupport::analysisChain(folder, "", {"*mt/u.bin"}))
                    words.push_back(std::move(word));
                testsupport::Argv argv(words);
                total += engine::run_engine_tool(argv.argc(), argv.argv());
            }
            results[i] = total;
        });
    }
    for (auto& t : threads) t.join();
    engine::set_stdout_mem_file(nullptr, false);
    engine::set_stderr_mem_file(nullptr, false);
    EXPECT_EQ(results, std::vector<int>(texts.size(), 0));
    EXPECT_EQ(mem_file("*mt/q0/q_snt/dlf"), "meters,meter.N+Unit:p\r\n");
    EXPECT_EQ(mem_file("*mt/q1/q_snt/dlf"), "feet,foot.N+Unit:p\r\n");
    EXPECT_EQ(mem_file("*mt/q2/q_snt/dlc"), "sea lions,sea lion.N:p\r\n");
    EXPECT_EQ(mem_file("*mt/q3/q_snt/dlf"), "meters,meter.N+Unit:p\r\nfeet,foot.N+Unit:p\r\n");
    engine::clear_mem_files();
}

}  // namespace
