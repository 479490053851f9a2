#include "startup/StandardStreams.h"

#include "platform/EndSignals.h"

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
    // A program a signal stopped says so and ends with its status; output cut short by the signal
    // is part of that.
    if (platform::EndSignals::received() != 0) return;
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

Answer readAnswer(std::size_t maxBytes) {
    // A byte at a time: what follows the line is another answer's, and an answer is a few bytes.
    Answer answer;
    for (;;) {
        // A signal that came before the read would not cut it short.
        if (platform::EndSignals::received() != 0) {
            answer.read = Answer::Read::Stopped;
            answer.text.clear();
            return answer;
        }
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            answer.read = Answer::Read::Failed;
            answer.error = errno;
            return answer;
        }
        if (got == 0 || byte == '\n') {
            if (got == 0 && answer.text.empty()) return answer;  // Read::End
            if (!answer.text.empty() && answer.text.back() == '\r') answer.text.pop_back();
            answer.read = Answer::Read::Line;
            return answer;
        }
        if (answer.text.size() == maxBytes) {
            answer.read = Answer::Read::TooLong;
            answer.text.clear();
            return answer;
        }
        answer.text.push_back(byte);
    }
}

}  // namespace programs
