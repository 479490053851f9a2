/*
 * Runs a function in a forked child whose heap growth is capped, then hands back the string it
 * returned through a pipe. The child sets the cap with limitHeap before calling body: in
 * AddressSanitizer builds an allocation hook compares live bytes with a ceiling, otherwise
 * RLIMIT_AS bounds the address space. Exit codes kPastLimit and kNoLimit tell the parent which way
 * the child failed, and the parent drains the pipe before waiting so a large output cannot stall
 * the child.
 */
#include "support/LimitedChild.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// Set for AddressSanitizer builds, through the predefined macro or the __has_feature test.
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

constexpr int kPastLimit = 97;
constexpr int kNoLimit = 96;

#ifdef QV_TEST_ALLOCATOR_COUNTS
std::size_t ceiling = 0;

void onAllocation(const volatile void*, std::size_t) {
    // _exit ends the child at once, with no destructors or atexit handlers, so nothing more is
    // allocated on the way out.
    if (__sanitizer_get_current_allocated_bytes() > ceiling) _exit(kPastLimit);
}

void onRelease(const volatile void*) {}

void limitHeap(std::size_t heapBytes) {
    // The ceiling is relative: a child holding 10 MB here with heapBytes of 1 MB stops once more
    // than 11 MB are live.
    ceiling = __sanitizer_get_current_allocated_bytes() + heapBytes;
    // The runtime takes the pair or nothing.
    if (!__sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease)) _exit(kNoLimit);
}
#else
void limitHeap(std::size_t heapBytes) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;  // the address space mapped now
    // The first field of statm counts pages; 5000 pages of 4096 bytes and heapBytes of 1048576
    // give a cap of 21528576 bytes.
    const auto cap = static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + heapBytes);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kNoLimit);
}
#endif

void writeAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = write(fd, text.data() + at, text.size() - at);
        if (written <= 0) return;
        at += static_cast<std::size_t>(written);
    }
}

}  // namespace

LimitedChildResult runWithMemoryLimit(std::size_t heapBytes, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return {false, "no pipe"};
    // Flushes stdio buffers before the fork, so text buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return {false, "no child"};
    if (child == 0) {
        close(channel[0]);
        limitHeap(heapBytes);
        std::string output;
        try {
            output = body();
        } catch (const std::bad_alloc&) {
            // Under RLIMIT_AS an allocation past the cap throws bad_alloc, which lands here; under
            // the hook the child has already exited.
            _exit(kPastLimit);
        }
        writeAll(channel[1], output);
        _exit(0);
    }
    close(channel[1]);
    std::string output;
    char buffer[4096];
    // Ends at end of file, once the child has exited; an interrupted read is retried and any other
    // error stops reading.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, output};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPastLimit)
        return {false, "went past its memory limit of " + std::to_string(heapBytes) + " bytes"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoLimit) return {false, "no memory limit could be set"};
    if (WIFSIGNALED(status)) return {false, std::string("killed by ") + strsignal(WTERMSIG(status))};
    // Any other exit, such as body calling exit(3), is reported with its code.
    return {false, "exited with status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace testsupport
