/*
 * Runs body in a forked child limited to a memory budget and returns either its output or how it
 * ended. limitMemory sets the bound before body runs, by an allocator hook in AddressSanitizer
 * builds or by RLIMIT_AS otherwise; the child writes body's string or a caught exception's message
 * into a pipe and exits with 0, kThrew, kPastBudget or kNoBudget. The parent reads the pipe to end
 * of file, then waits and turns the exit status into a MemoryRun.
 */
#include "support/MemoryBudget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ALLOCATOR_COUNTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ALLOCATOR_COUNTS 1
#endif
#endif

#ifdef QV_TEST_ALLOCATOR_COUNTS
// The sanitizer runtime's allocator interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {
namespace {

constexpr int kPastBudget = 97;
constexpr int kNoBudget = 96;
// The parent recognises these three codes and 0; any other code is reported as a plain exit
// status.
constexpr int kThrew = 95;

#ifdef QV_TEST_ALLOCATOR_COUNTS
std::size_t ceiling = 0;

void onAllocation(const volatile void*, std::size_t) {
    // Checked on every allocation; the release hook does nothing because only crossing the ceiling
    // matters.
    if (__sanitizer_get_current_allocated_bytes() > ceiling) _exit(kPastBudget);
}

void onRelease(const volatile void*) {}

void limitMemory(std::size_t budgetBytes) {
    ceiling = __sanitizer_get_current_allocated_bytes() + budgetBytes;
    // The runtime takes the pair or nothing.
    if (!__sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease)) _exit(kNoBudget);
}
#else
void limitMemory(std::size_t budgetBytes) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;  // the address space mapped now
    // An unreadable statm leaves pages at 0; rather than set a cap of budgetBytes alone, the child
    // reports that no budget could be set.
    if (pages == 0) _exit(kNoBudget);
    // For example 3000 pages of 4096 bytes with a budget of 1000000 give a cap of 13288000 bytes.
    const auto cap =
        static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + budgetBytes);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoBudget);
}
#endif

void writeAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = write(fd, text.data() + at, text.size() - at);
        // An interrupted write is retried; an error or a zero-byte write gives up, leaving the
        // output short.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        at += static_cast<std::size_t>(written);
    }
}

}  // namespace

MemoryRun runsWithinMemory(std::size_t budgetBytes, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return {false, "no pipe"};
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    // Both pipe ends are closed on a failed fork, since no child will use them.
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {false, "no child"};
    }
    if (child == 0) {
        close(channel[0]);
        limitMemory(budgetBytes);
        std::string output;
        int status = 0;
        try {
            output = body();
        } catch (const std::bad_alloc&) {
            _exit(kPastBudget);
        } catch (const std::exception& error) {
            output = error.what();
            status = kThrew;
        }
        writeAll(channel[1], output);
        // _exit does not flush stdio, so whatever body printed through it is flushed here first.
        std::fflush(nullptr);
        _exit(status);
    }
    close(channel[1]);
    std::string output;
    char buffer[4096];
    // Draining before waitpid keeps a child with more output than the pipe holds from blocking;
    // end of file comes when the child exits.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // Any failure other than an interruption, such as no child to wait for, is reported
        // without reading a status.
        if (errno != EINTR) return {false, "the child was lost"};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, output};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPastBudget)
        return {false, "went past its memory budget of " + std::to_string(budgetBytes) + " bytes"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoBudget)
        return {false, "no memory budget could be set"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kThrew) return {false, "threw: " + output};
    if (WIFSIGNALED(status)) return {false, std::string("killed by ") + strsignal(WTERMSIG(status))};
    return {false, "exited with status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace testsupport
