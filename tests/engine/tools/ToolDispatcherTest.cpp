// The tool dispatcher: single calls, groups in braces and their errors, fatal errors of tools, and
// the observers and cancel hook around every run.
#include "engine/Engine.h"
#include "engine/core/Error.h"
#include "engine/files/Registries.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace engine;

// Each tool below appends one entry per run, so a test can compare exactly which tools ran and in
// what order; SetUp and each case of the group test clear it.
thread_local std::vector<std::string> calls;

// Joins argv with single spaces, so "Alpha -x y" proves the tool got its own name as argv[0] and
// the remaining words after it.
int tool_ok(int argc, char** argv) {
    std::string call = argv[0];
    for (int i = 1; i < argc; i++) call += std::string(" ") + argv[i];
    calls.push_back(call);
    return 0;
}
// Its status 3 is what the group test expects back from the whole chain, with no later group run.
int tool_fails(int, char**) {
    calls.push_back("Fails");
    return 3;
}
// The fatal-error test expects the chain to return 1 here and to run nothing after it.
int tool_dies(int, char**) {
    calls.push_back("Dies");
    die_with_message("broken %d\n", 1);
}
int tool_throws(int, char**) {
    calls.push_back("Throws");
    throw std::length_error("too long");
}

// Every row's second field equals its name's length (Alpha 5, Throws 6); the all-empty row closes
// the table.
const ToolEntry rows[] = {
    {"Alpha", 5, tool_ok, "", "", nullptr},      {"Dies", 4, tool_dies, "", "", nullptr},
    {"Fails", 5, tool_fails, "", "", nullptr},   {"Throws", 6, tool_throws, "", "", nullptr},
    {"", 0, nullptr, nullptr, nullptr, nullptr},
};

struct ChainRun {
    int result;
    int counter;
    ToolRunInfo info;
};

// The words are taken by value so the data() pointers stay valid through the call; argv ends in a
// null entry after the last word, and words[0] plays the program's name.
ChainRun run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Counter and info start at zero so the checks see only what the chain wrote.
    ChainRun r{0, 0, {}};
    r.result = run_tool_chain_in(rows, static_cast<int>(words.size()), argv.data(), &r.counter, &r.info);
    return r;
}

class ToolDispatcherTest : public ::testing::Test {
protected:
    // Points stdout and stderr at named memory files for each test; TearDown passes null to undo
    // it.
    void SetUp() override {
        initialize_engine();
        calls.clear();
        set_stdout_mem_file("*dispatcher-out", true);
        set_stderr_mem_file("*dispatcher-err", true);
    }
    void TearDown() override {
        set_stdout_mem_file(nullptr, false);
        set_stderr_mem_file(nullptr, false);
    }
};

// No tool name returns 0, "Alph" names no row and returns 1, and a lone "{" returns 1; for "Alpha
// -x y" the arguments start at word 1 and count 3.
TEST_F(ToolDispatcherTest, SingleCallsAndUsage) {
    EXPECT_EQ(run({"RavodoVuve"}).result, 0);
    EXPECT_EQ(run({"RavodoVuve", "Alph"}).result, 1);
    ChainRun r = run({"RavodoVuve", "Alpha", "-x", "y"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counter, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"Alpha -x y"}));
    EXPECT_EQ(r.info.groups_closed, 0);  // no group in a single call
    EXPECT_EQ(r.info.argument_start, 1);
    EXPECT_EQ(r.info.argument_count, 3);
    EXPECT_EQ(run({"RavodoVuve", "{"}).result, 1);
}

TEST_F(ToolDispatcherTest, GroupsRunInOrderAndStopAtTheFirstFailure) {
    struct Case {
        std::vector<std::string> words;
        int result;
        int counter;
        std::vector<std::string> calls;
    };
    // The counter rises once per tool that returned 0: two groups give 2, while a failing "Fails"
    // gives 0 and returns its own 3. An unclosed group after a good one returns -1.
    const Case cases[] = {
        {{"R", "{", "Alpha", "a", "}", "{", "Alpha", "b", "}"}, 0, 2, {"Alpha a", "Alpha b"}},
        {{"R", "{", "Alpha", "}", "{", "Alpha", "b"}, -1, 1, {"Alpha"}},
        {{"R", "{", "Alpha", "}", "{", "Nope", "}"}, 1, 1, {"Alpha"}},
        {{"R", "{", "Fails", "}", "{", "Alpha", "}"}, 3, 0, {"Fails"}},
        {{"R", "{", "}"}, 1, 0, {}},
        // a stray token after a group is refused, not run with the whole vector
        {{"R", "{", "Alpha", "}", "Alpha", "x"}, 1, 1, {"Alpha"}},
        {{"R", "{", "Alpha", "}", "{"}, 1, 1, {"Alpha"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        ChainRun r = run(c.words);
        // The word count marks which case failed.
        EXPECT_EQ(r.result, c.result) << c.words.size();
        EXPECT_EQ(r.counter, c.counter) << c.words.size();
        EXPECT_EQ(calls, c.calls) << c.words.size();
    }
}

TEST_F(ToolDispatcherTest, AFatalErrorBecomesTheToolsStatus) {
    ChainRun r = run({"R", "{", "Dies", "}", "{", "Alpha", "}"});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"Dies"}));
}

// Before-runs add 1 and after-runs add 10, so 11 means one of each and 22 means two of each.
int notifications = 0;
ToolMainFunction before_run(ToolMainFunction main, int, char**, void*);
void after_run(ToolMainFunction, int, char**, int, void*);

TEST_F(ToolDispatcherTest, AnyOtherExceptionIsAFailedRunThatObserversSeeEnd) {
    FileObserver observer{};
    observer.size = sizeof observer;
    observer.before_tool_run = before_run;
    observer.after_tool_run = after_run;
    add_file_observer(&observer, nullptr);
    notifications = 0;
    ChainRun r = run({"R", "{", "Throws", "}", "{", "Alpha", "}"});
    remove_file_observer(&observer, nullptr);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"Throws"}));
    EXPECT_EQ(notifications, 11);
}

// Handing back main unchanged lets the real tool run.
ToolMainFunction before_run(ToolMainFunction main, int, char**, void*) {
    notifications++;
    return main;
}
void after_run(ToolMainFunction, int, char**, int, void*) {
    notifications += 10;
}
int always_cancel(void*) {
    return 1;
}

// With every run cancelled, both groups still reach both observer hooks (22) but no tool runs, and
// the chain returns 0.
TEST_F(ToolDispatcherTest, ACancelSkipsTheToolButNotTheObservers) {
    FileObserver observer{};
    observer.size = sizeof observer;
    observer.before_tool_run = before_run;
    observer.after_tool_run = after_run;
    CancelCallbacks cancel{sizeof(CancelCallbacks), always_cancel, nullptr, nullptr};
    add_file_observer(&observer, nullptr);
    add_cancel_callback(&cancel, nullptr);
    notifications = 0;
    ChainRun r = run({"R", "{", "Fails", "}", "{", "Alpha", "}"});
    remove_cancel_callback(&cancel, nullptr);
    remove_file_observer(&observer, nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(notifications, 22);
}

}  // namespace
