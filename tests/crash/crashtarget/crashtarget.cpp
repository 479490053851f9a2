// crashtarget MODE: a program that enables crash reporting, parks two threads in known functions and
// then dies the way MODE says, for the crash tests to read its live report. Before dying it prints
// what the report must show:
//   parked 0x…    a return address inside each parked thread's stack
//   frame 0x…     return addresses of the nested functions on the crashing thread's stack
//   outer 0x…     return addresses of the nested functions that lie beyond the frames a report keeps
//                 (below a runaway recursion)
//   threads N     how many threads the process has at the moment of the crash
//   address 0x…   the address the null write touches (mode segv)
// Modes: segv, abort, exception, divide, trap, worker (a null write on a new thread), overflow (the
// main thread's stack), unsuspendable (a null write while a third parked thread blocks every signal).
#include "crash/CrashReporter.h"

#include <dirent.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Every function of this program stays a frame of its own at any optimisation: not inlined, not
// cloned into specialised copies (the build also turns sibling calls off, so no call becomes a jump).
#define NOINLINE __attribute__((noinline, noclone))
// The crashes must reach the processor: the sanitizer's own checks would stop them first.
#define UNCHECKED __attribute__((no_sanitize("undefined")))
// An empty statement after a call keeps the call out of tail position (its frame stays on the stack).
#define KEEP_FRAME() asm volatile("" ::: "memory")

namespace {

void say(const char* label, unsigned long value, bool hex = true) {
    char line[64];
    int length = std::snprintf(line, sizeof(line), hex ? "%s 0x%lx\n" : "%s %lu\n", label, value);
    if (write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) < 0) std::_Exit(3);
}

const char* gNestedLabel = "frame";

void sayFrame(void* returnAddress, const char* label = "frame") {
    say(label, reinterpret_cast<unsigned long>(returnAddress));
}

unsigned long threadCount() {
    unsigned long count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// --- Parked threads: each blocks in a futex wait from a function of its own, after telling main.

std::atomic<std::uint32_t> gParkedCount{0};
std::uint32_t gNever = 0;  // futex word nobody changes
void* gParkedReturnAddress[3];

void futexWait(void* word, std::uint32_t value) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

NOINLINE void parkHere(int index) {
    gParkedReturnAddress[index] = __builtin_return_address(0);
    gParkedCount.fetch_add(1);
    syscall(SYS_futex, &gParkedCount, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    for (;;) futexWait(&gNever, 0);  // the suspension signal interrupts the wait now and then
}

NOINLINE void parkedThread(int index, bool blockSignals) {
    if (blockSignals) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    parkHere(index);
    KEEP_FRAME();
}

void waitUntilParked(std::uint32_t count) {
    for (std::uint32_t seen; (seen = gParkedCount.load()) < count;) futexWait(&gParkedCount, seen);
}

// --- Ways to die

struct Record {
    long header;
    int field;
};
Record* volatile gNothing = nullptr;
volatile int gZero = 0;
volatile bool gDeeper = true;

NOINLINE UNCHECKED void writeThroughNull() {
    sayFrame(__builtin_return_address(0));
    say("address", offsetof(Record, field));
    gNothing->field = 1;
    KEEP_FRAME();
}

NOINLINE UNCHECKED void divideByZero() {
    sayFrame(__builtin_return_address(0));
    volatile int quotient = 10 / gZero;
    (void)quotient;
    KEEP_FRAME();
}

NOINLINE void trap() {
    sayFrame(__builtin_return_address(0));
    __builtin_trap();
}

NOINLINE void abortNow() {
    sayFrame(__builtin_return_address(0));
    std::abort();
}

NOINLINE void throwUncaught() {
    sayFrame(__builtin_return_address(0));
    throw std::runtime_error("boom");
}

NOINLINE UNCHECKED void recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth == 1) sayFrame(__builtin_return_address(0));  // the return address of every deeper call
    if (gDeeper) recurse(depth + 1);
    asm volatile("" : : "r"(pad) : "memory");
}

NOINLINE void overflowStack() {
    // A small stack limit makes the overflow come soon; the main thread's stack grows up to it.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_STACK, &limit);
    recurse(0);
    KEEP_FRAME();
}

using Action = void (*)();

NOINLINE void nested3(Action action) {
    sayFrame(__builtin_return_address(0), gNestedLabel);
    say("threads", threadCount(), false);
    action();
    KEEP_FRAME();
}

NOINLINE void nested2(Action action) {
    sayFrame(__builtin_return_address(0), gNestedLabel);
    nested3(action);
    KEEP_FRAME();
}

NOINLINE void nested1(Action action) {
    sayFrame(__builtin_return_address(0), gNestedLabel);
    nested2(action);
    KEEP_FRAME();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: crashtarget segv|abort|exception|divide|trap|worker|overflow|unsuspendable\n");
        return 2;
    }
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the tests want the report, not a core file

    platform::Error error;
    if (!crash::CrashReporter::sharedReporter().enableCrashReporter(&error)) {
        std::fprintf(stderr, "crashtarget: %s\n", error.debugDescription().c_str());
        return 1;
    }

    std::string mode = argv[1];
    std::vector<std::thread> parked;
    int parkedCount = mode == "unsuspendable" ? 3 : 2;
    for (int i = 0; i < parkedCount; ++i) parked.emplace_back(parkedThread, i, i == 2);
    waitUntilParked(static_cast<std::uint32_t>(parkedCount));
    for (int i = 0; i < 2; ++i) say("parked", reinterpret_cast<unsigned long>(gParkedReturnAddress[i]));

    if (mode == "segv" || mode == "unsuspendable") nested1(writeThroughNull);
    if (mode == "abort") nested1(abortNow);
    if (mode == "exception") nested1(throwUncaught);
    if (mode == "divide") nested1(divideByZero);
    if (mode == "trap") nested1(trap);
    if (mode == "overflow") {
        gNestedLabel = "outer";
        nested1(overflowStack);
    }
    if (mode == "worker") {
        std::thread worker([] { nested1(writeThroughNull); });
        worker.join();
    }
    std::fprintf(stderr, "crashtarget: unknown mode %s\n", mode.c_str());
    std::_Exit(2);  // the parked threads never end
}
