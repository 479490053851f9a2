// Normalize on disk files: a long text is read, worked and written a piece at a time, in little memory,
// and an output that does not take every byte (a full disk, a device refusing writes) fails the run in
// one line that says why, as it fails SortTxt and Tokenize, never "Done." over a truncated file.
#include "ToolRun.h"

#include "support/MemoryBudget.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace enginetest;

// What body answers when run in a forked child whose files may not grow at all, as on a full disk: a
// write past the limit fails (EFBIG), the signal it would raise being ignored.
std::string onAFullDisk(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        std::string said = setrlimit(RLIMIT_FSIZE, &none) == 0 ? body() : "no limit";
        for (std::size_t at = 0; at < said.size();) {
            const ssize_t written = write(channel[1], said.data() + at, said.size() - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? said : "the child died";
}

// What a run of the tools left: its status, what it said on the engine's standard error (its lines
// joined by " | "), and whether it said "Done." on its standard output.
std::string runOf(const std::vector<std::string>& words) {
    put_mem_file("*test-stdout", "");
    put_mem_file("*test-stderr", "");
    std::string said = "status " + std::to_string(run_tools(words));
    std::string errors = without_cr(mem_file("*test-stderr"));
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    for (std::size_t at; (at = errors.find('\n')) != std::string::npos;) errors.replace(at, 1, " | ");
    if (!errors.empty()) said += ", " + errors;
    if (mem_file("*test-stdout").find("Done.") != std::string::npos) said += ", Done.";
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
