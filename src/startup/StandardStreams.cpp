#include "startup/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace programs {
namespace {

std::string_view programName;

void checkOnTheWayOut() {
    // The status main returned cannot be changed from here, only replaced.
    if (!standardOutputFlushed()) std::_Exit(1);
}

// Flags of a descriptor on /dev/null that fails as a closed one would for what the stream is used for.
int standInFlags(int fd) {
    return fd == STDOUT_FILENO ? O_RDONLY : O_WRONLY;
}

}  // namespace

void guardStandardStreams(std::string_view name) {
    static bool guarded = false;
    if (guarded) return;
    guarded = true;
    programName = name;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: the ones below it are open by now.
        const int opened = open("/dev/null", standInFlags(fd));
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    std::atexit(checkOnTheWayOut);
}

bool standardOutputFlushed() {
    static bool reported = false;
    if (reported) return false;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (flushed) return true;
    reported = true;
    const int reason = errno;
    std::string line(programName.empty() ? std::string_view("error") : programName);
    line += ": cannot write standard output";
    if (reason != 0) line += std::string(": ") + std::strerror(reason);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return false;
}

std::string standardInputFailure(int reason) {
    return std::string("cannot read standard input: ") + std::strerror(reason);
}

}  // namespace programs
