#include "support/MemoryBudget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace testsupport {
namespace {

// The process's address space now, in bytes (VmSize of /proc/self/status), or 0 when unknown.
std::size_t addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

}  // namespace

bool runsWithinMemory(std::size_t budgetBytes, const std::function<bool()>& work) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const std::size_t now = addressSpace();
        const rlimit limit{now + budgetBytes, now + budgetBytes};
        if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        bool passed = false;
        try {
            passed = work();
        } catch (const std::exception&) {
            passed = false;
        }
        std::fflush(nullptr);
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
