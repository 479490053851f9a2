#include "support/ui/DesktopStandIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace uitest {

DesktopStandIn::DesktopStandIn(const std::filesystem::path& folder, const std::string& name, int status)
    : record_(folder / (name + ".arguments")) {
    const std::filesystem::path bin = folder / "bin", fifo = folder / (name + ".answer");
    std::filesystem::create_directories(bin);
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
    // Read and write: opening never waits for the other end, and the stand-in's read waits for a line.
    fifo_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fifo_, 0) << fifo;
    std::ofstream script(bin / name);
    script << "#!/bin/sh\n"
           << "printf '%s\\0' \"$@\" > '" << record_.string() << "'\n"
           << "echo \"" << name << ": $*\" >&2\n"
           << "read answer < '" << fifo.string() << "'\n"
           << "exit " << status << "\n";
    script.close();
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
}

DesktopStandIn::~DesktopStandIn() {
    if (fifo_ >= 0) close(fifo_);
}

void DesktopStandIn::answer() {
    EXPECT_EQ(write(fifo_, "\n", 1), 1);
}

bool DesktopStandIn::wasRun() const {
    return std::filesystem::exists(record_);
}

std::string DesktopStandIn::record() const {
    std::ifstream in(record_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> DesktopStandIn::arguments() const {
    std::vector<std::string> arguments;
    const std::string text = record();
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(text.substr(start, end - start));
    return arguments;
}

}  // namespace uitest
