/*
 * Writes a shell script into folder/bin and puts bin first on PATH while the object lives. Each
 * run overwrites the arguments file, appends a line to the runs file, may wait, then exits with
 * the status it reads at that moment. The query methods only read these files back.
 */
#include "support/ui/DesktopStandIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace uitest {

namespace {

// Binary, so the NULs between arguments survive; a file not yet written reads as an empty string,
// which is what runs() and record() give before the first run.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

DesktopStandIn::DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status,
                               Ending ending)
    : DesktopStandIn(folder, name, status, ending, {}) {}

DesktopStandIn::DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status,
                               const std::string& condition)
    : DesktopStandIn(folder, name, status, Ending::AtOnce, condition) {}

DesktopStandIn::DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status,
                               Ending ending, const std::string& condition)
    : bin_(folder / "bin"),
      script_(bin_ / name),
      record_(folder / (name + ".arguments")),
      runs_(folder / (name + ".runs")),
      status_(folder / (name + ".status")),
      fifoPath_(folder / (name + ".answer")) {
    std::filesystem::create_directories(bin_);
    setStatus(status);
    std::ofstream script(script_);
    // printf repeats its format for each argument, so "a" "b c" is stored as a\0b c\0; ">" keeps
    // only the last run, while ">>" adds one line per run.
    script << "#!/bin/sh\n"
           << "printf '%s\\0' \"$@\" > '" << record_.string() << "'\n"
           << "echo run >> '" << runs_.string() << "'\n"
           << "echo \"" << name << ": opening mailto:$*\" >&2\n";
    if (ending == Ending::WhenAnswered) {
        EXPECT_EQ(mkfifo(fifoPath_.c_str(), 0600), 0) << fifoPath_;
        // Read and write: opening never waits for the other end, and the stand-in's read waits for a line.
        fifo_ = open(fifoPath_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fifo_, 0) << fifoPath_;
        // Each answer() writes one line, so each call lets one waiting run go on.
        script << "read answer < '" << fifoPath_.string() << "'\n";
    } else if (!condition.empty()) {
        // Polls every 0.02 s at most 3000 times, 60 s in all; at that limit the run goes on even
        // if the condition never held.
        script << "i=0\nwhile ! { " << condition
               << "; } && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n";
    }
    // Read at exit, not at start: a run still waiting when setStatus is called ends with the new
    // status.
    script << "exit $(cat '" << status_.string() << "')\n";
    script.close();
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Falls back to /usr/bin:/bin when PATH is unset, so the script's cat and sleep are still
    // found.
    path_.emplace("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
}

DesktopStandIn::~DesktopStandIn() {
    path_.reset();
    std::error_code ec;
    std::filesystem::remove(script_, ec);
    // Only the WhenAnswered ending opens a FIFO, so only then is there one to close and remove.
    if (fifo_ >= 0) {
        close(fifo_);
        std::filesystem::remove(fifoPath_, ec);
    }
}

void DesktopStandIn::setStatus(int status) {
    std::ofstream(status_) << status << "\n";
}

void DesktopStandIn::answer() {
    EXPECT_EQ(write(fifo_, "\n", 1), 1);
}

bool DesktopStandIn::wasRun() const {
    return std::filesystem::exists(record_);
}

int DesktopStandIn::runs() const {
    const std::string lines = readFile(runs_);
    // One newline per run, so the count of newlines is the count of runs.
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
}

void DesktopStandIn::forgetRuns() {
    std::error_code ec;
    std::filesystem::remove(record_, ec);
    std::filesystem::remove(runs_, ec);
}

std::string DesktopStandIn::record() const {
    return readFile(record_);
}

std::vector<std::string> DesktopStandIn::arguments() const {
    std::vector<std::string> arguments;
    const std::string text = record();
    // Takes each NUL-terminated piece in turn: "a\0\0b\0" gives "a", "" and "b", so empty
    // arguments are kept.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(text.substr(start, end - start));
    return arguments;
}

}  // namespace uitest
