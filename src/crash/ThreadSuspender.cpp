#include "crash/ThreadSuspender.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace crash {
namespace {

int gSuspendSignal = 0;  // 0 until prepareThreadSuspension has reserved one

// The one suspension slot. The suspending thread names the thread that may claim it (owner); the
// signalled thread claims it by negating owner, so that a late signal (after a time-out gave the
// thread up) finds the slot taken back and leaves at once. Generations count the suspensions: a
// thread runs on once the release count has reached its own, however far it has moved since.
struct SuspensionSlot {
    std::atomic<pid_t> owner{0};  // thread allowed to claim; -thread once claimed; 0 none
    std::atomic<std::uint32_t> generation{0};
    std::atomic<std::uint32_t> acknowledged{0};  // futex word: the generation whose registers are in
    std::atomic<std::uint32_t> released{0};      // futex word: generations up to this one run on
    plframe_thread_state_t state;                // the claimed thread's registers
};
SuspensionSlot gSlot;

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

void futexWake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits while word holds value, at most until deadline (CLOCK_MONOTONIC) when one is given. False
// once the deadline has passed.
bool futexWait(std::atomic<std::uint32_t>& word, std::uint32_t value, const timespec* deadline) {
    long result = syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET_PRIVATE, value, deadline, nullptr,
                          FUTEX_BITSET_MATCH_ANY);
    return !(result < 0 && errno == ETIMEDOUT);
}

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    constexpr long long kNanosecondsPerSecond = 1000000000;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long long nanoseconds = deadline.tv_nsec + std::chrono::nanoseconds(timeout).count();
    deadline.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return deadline;
}

void onSuspendSignal(int, siginfo_t*, void* context) {
    int savedErrno = errno;
    pid_t self = currentThread();
    pid_t expected = self;
    if (gSlot.owner.compare_exchange_strong(expected, -self)) {
        std::uint32_t generation = gSlot.generation.load();
        plframe_thread_state_capture(&gSlot.state, static_cast<const ucontext_t*>(context));
        gSlot.acknowledged.store(generation);
        futexWake(gSlot.acknowledged);
        // Released once the count reaches this generation; a later suspension of another thread may
        // already have moved it further by the time this thread runs again.
        for (std::uint32_t released;
             static_cast<std::int32_t>((released = gSlot.released.load()) - generation) < 0;)
            futexWait(gSlot.released, released, nullptr);
    }
    errno = savedErrno;
}

// The layout getdents64 fills (glibc's struct dirent64 is the same, but owes nothing to the kernel).
struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short recordLength;
    unsigned char type;
    char name[1];
};

bool parseThreadId(const char* name, pid_t* thread) {
    if (*name < '0' || *name > '9') return false;
    long value = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9' || value > INT_MAX / 10) return false;
        value = value * 10 + (*name - '0');
    }
    *thread = static_cast<pid_t>(value);
    return true;
}

}  // namespace

bool prepareThreadSuspension() {
    if (gSuspendSignal) return true;
    for (int candidate = SIGRTMIN; candidate <= SIGRTMAX; ++candidate) {
        struct sigaction current {};
        if (sigaction(candidate, nullptr, &current) != 0) continue;
        bool unused = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
        if (!unused) continue;
        struct sigaction action {};
        action.sa_sigaction = onSuspendSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&action.sa_mask);  // a held thread handles nothing else until released
        if (sigaction(candidate, &action, nullptr) != 0) return false;
        gSuspendSignal = candidate;
        return true;
    }
    errno = EAGAIN;
    return false;
}

pid_t currentThread() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

int listThreads(pid_t* threads, int capacity) {
    int fd;
    do {
        fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    alignas(8) char buffer[1024];
    int count = 0;
    for (;;) {
        long filled = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (filled < 0 && errno == EINTR) continue;
        if (filled < 0) {
            count = -1;
            break;
        }
        if (filled == 0) break;
        for (long at = 0; at < filled;) {
            auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            pid_t thread;
            if (parseThreadId(entry->name, &thread) && count < capacity) threads[count++] = thread;
            at += entry->recordLength;
        }
    }
    close(fd);
    return count;
}

bool suspendThread(pid_t thread, std::chrono::milliseconds timeout) {
    if (!gSuspendSignal || thread <= 0) return false;
    std::uint32_t generation = gSlot.generation.load() + 1;
    gSlot.generation.store(generation);
    gSlot.owner.store(thread);
    if (syscall(SYS_tgkill, getpid(), thread, gSuspendSignal) != 0) {
        gSlot.owner.store(0);
        return false;
    }
    timespec deadline = deadlineAfter(timeout);
    for (std::uint32_t seen; (seen = gSlot.acknowledged.load()) != generation;) {
        if (futexWait(gSlot.acknowledged, seen, &deadline)) continue;
        pid_t expected = thread;
        if (gSlot.owner.compare_exchange_strong(expected, 0)) return false;  // taken back unclaimed
        // Claimed at the last moment: the thread is copying its registers and acknowledges next.
        while ((seen = gSlot.acknowledged.load()) != generation) futexWait(gSlot.acknowledged, seen, nullptr);
    }
    return true;
}

const plframe_thread_state_t* suspendedThreadState(pid_t thread) {
    if (thread <= 0 || gSlot.owner.load() != -thread) return nullptr;
    if (gSlot.acknowledged.load() != gSlot.generation.load()) return nullptr;
    return &gSlot.state;
}

void resumeThread(pid_t thread) {
    pid_t expected = -thread;
    if (!gSlot.owner.compare_exchange_strong(expected, 0)) return;
    gSlot.released.store(gSlot.generation.load());
    futexWake(gSlot.released);
}

}  // namespace crash
