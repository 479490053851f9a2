#include "crash/FrameWalker.h"

#include "crash/CrashLog.h"
#include "crash/ThreadSuspender.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace crash {
namespace {

// How plframe_read_addr reads; written only by plframe_read_prepare, outside signal context.
std::atomic<bool> gReadThroughPipe{false};
int gPipe[2] = {-1, -1};

#if defined(__x86_64__)
// The ucontext slot of each register identifier.
constexpr int kGregSlot[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RDI, REG_RSI, REG_RBP, REG_RSP, REG_R8,
                             REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
constexpr const char* kRegisterNames[] = {"rax", "rbx", "rcx", "rdx",    "rdi", "rsi", "rbp",
                                          "rsp", "r8",  "r9",  "r10",    "r11", "r12", "r13",
                                          "r14", "r15", "rip", "rflags", "cs",  "fs",  "gs"};
static_assert(sizeof(kRegisterNames) / sizeof(kRegisterNames[0]) == PLFRAME_X86_64_REGISTER_COUNT);

std::uint64_t registerValue(const plframe_thread_state_t& state, int regnum) {
    const greg_t* gregs = state.context.uc_mcontext.gregs;
    if (regnum < PLFRAME_X86_64_CS) return static_cast<std::uint64_t>(gregs[kGregSlot[regnum]]);
    // cs, gs and fs share one slot, 16 bits each from the low end.
    auto segments = static_cast<std::uint64_t>(gregs[REG_CSGSFS]);
    switch (regnum) {
        case PLFRAME_X86_64_CS:
            return segments & 0xFFFF;
        case PLFRAME_X86_64_GS:
            return (segments >> 16) & 0xFFFF;
        default:
            return (segments >> 32) & 0xFFFF;
    }
}
#endif

int readWithSystemCall(const void* source, void* destination, std::size_t length) {
    iovec local{destination, length};
    iovec remote{const_cast<void*>(source), length};
    long copied = syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL);
    if (copied < 0) return errno;
    return static_cast<std::size_t>(copied) == length ? 0 : EFAULT;
}

// The kernel copies from the source while writing it into the pipe, so an unmapped range fails with
// EFAULT instead of faulting here. Whatever a partial write put in the pipe is drained again.
int readThroughPipe(const void* source, void* destination, std::size_t length) {
    constexpr std::size_t kChunk = 4096;  // never more than the pipe holds
    auto* from = static_cast<const char*>(source);
    auto* to = static_cast<char*>(destination);
    while (length > 0) {
        std::size_t chunk = length < kChunk ? length : kChunk;
        long written;
        do {
            written = syscall(SYS_write, gPipe[1], from, chunk);
        } while (written < 0 && errno == EINTR);
        int failure = written < 0 ? errno : 0;
        std::size_t pending = written > 0 ? static_cast<std::size_t>(written) : 0;
        while (pending > 0) {
            long got = read(gPipe[0], to, pending);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return EIO;
            to += got;
            pending -= static_cast<std::size_t>(got);
        }
        if (failure) return failure;
        if (static_cast<std::size_t>(written) != chunk) return EFAULT;
        from += chunk;
        length -= chunk;
    }
    return 0;
}

bool openPipe() {
    if (gPipe[0] >= 0) return true;
    return pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

// The unwinder reads the stack directly. A fault while it steps (a stack that lies about itself)
// jumps back here instead of ending the process: the walk ends there, as a bad read ends the chain.
sigjmp_buf* volatile gUnwindFault = nullptr;

void onUnwindFault(int) {
    if (sigjmp_buf* target = gUnwindFault) siglongjmp(*target, 1);
    // Not stepping: the fault is someone else's, and ends the process as it would have.
    signal(SIGSEGV, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
}

// unw_step with faults turned into a failure (negative).
int guardedStep(unw_cursor_t* unwinder) {
    struct sigaction guard {
    }, previousSegv{}, previousBus{};
    guard.sa_handler = onUnwindFault;
    guard.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGSEGV, &guard, &previousSegv);
    sigaction(SIGBUS, &guard, &previousBus);
    // Inside a crash handler the fault's own signal is blocked, and a blocked fault cannot be caught.
    sigset_t faults, previousMask;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, &previousMask);
    sigjmp_buf jump;
    int result;
    if (sigsetjmp(jump, 0) == 0) {
        gUnwindFault = &jump;
        result = unw_step(unwinder);
    } else {
        result = -UNW_EINVAL;
    }
    gUnwindFault = nullptr;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
    return result;
}

void resetCursor(plframe_cursor_t* cursor) {
    cursor->init_frame = true;
    cursor->context_frame = true;
    cursor->unwinding = false;
    cursor->state = &cursor->own_state;
    cursor->frame.fp = 0;
    cursor->frame.pc = 0;
}

int nextInChain(plframe_cursor_t* cursor) {
#if defined(__x86_64__)
    std::uint64_t address = cursor->frame.fp;
    if (address == 0) address = registerValue(*cursor->state, PLFRAME_X86_64_RBP);
    std::uint64_t record[2];  // saved frame pointer, return address
    if (plframe_read_addr(reinterpret_cast<const void*>(address), record, sizeof(record)) != 0)
        return PLFRAME_EBADFRAME;
    cursor->context_frame = false;
    cursor->frame.fp = record[0];
    cursor->frame.pc = record[1];
    if (record[0] == 0) return PLFRAME_ENOFRAME;
    // The stack grows down: every older record lies strictly above the one before it.
    if (address != 0 && record[0] <= address) return PLFRAME_EBADFRAME;
    return PLFRAME_ESUCCESS;
#else
    (void)cursor;
    return PLFRAME_ENOTSUP;
#endif
}

int nextUnwound(plframe_cursor_t* cursor) {
    const bool first = cursor->context_frame;
    int stepped = guardedStep(&cursor->unwinder);
    unw_word_t pc = 0;
    if (stepped > 0 && unw_get_reg(&cursor->unwinder, UNW_REG_IP, &pc) == 0 && pc != 0) {
        cursor->context_frame = false;
        cursor->frame.pc = pc;
        return PLFRAME_ESUCCESS;
    }
    if (stepped == 0 || (stepped > 0 && pc == 0)) return PLFRAME_ENOFRAME;
    if (!first) return PLFRAME_EBADFRAME;
    // No table describes the context's frame: the frame-pointer chain may still.
    cursor->unwinding = false;
    return nextInChain(cursor);
}

}  // namespace

void plframe_thread_state_capture(plframe_thread_state_t* state, const ucontext_t* context) {
    std::memcpy(&state->context, context, sizeof(state->context));
}

int plframe_cursor_state_init(plframe_cursor_t* cursor, const plframe_thread_state_t* state) {
    cursor->own_state = *state;
    resetCursor(cursor);
    return PLFRAME_ESUCCESS;
}

int plframe_cursor_init(plframe_cursor_t* cursor, const ucontext_t* context) {
    plframe_thread_state_capture(&cursor->own_state, context);
    resetCursor(cursor);
    return PLFRAME_ESUCCESS;
}

int plframe_cursor_unwind_init(plframe_cursor_t* cursor, const ucontext_t* context) {
    plframe_cursor_init(cursor, context);
#if defined(__x86_64__)
    // The context is a signal's: its pc is the interrupted instruction, not a return address.
    cursor->unwinding =
        unw_init_local2(&cursor->unwinder, &cursor->own_state.context, UNW_INIT_SIGNAL_FRAME) == 0;
#endif
    return PLFRAME_ESUCCESS;
}

int plframe_cursor_thread_init(plframe_cursor_t* cursor, pid_t thread) {
    const plframe_thread_state_t* state = suspendedThreadState(thread);
    if (!state) {
        CrashLogLine().text("Fetch of thread state failed for thread ").dec(thread).emit();
        return PLFRAME_EINTERNAL;
    }
    return plframe_cursor_unwind_init(cursor, &state->context);
}

int plframe_cursor_next(plframe_cursor_t* cursor) {
    if (cursor->init_frame) {
        cursor->init_frame = false;
        return PLFRAME_ESUCCESS;
    }
    return cursor->unwinding ? nextUnwound(cursor) : nextInChain(cursor);
}

void plframe_unwind_prepare() {
    unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
    // The first walk sets the unwinder up (it allocates then): done here, not in a crash.
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return;
    for (int frames = 0; frames < 4 && unw_step(&cursor) > 0; ++frames) {
    }
}

int plframe_get_reg(const plframe_cursor_t* cursor, int regnum, std::uint64_t* value) {
#if defined(__x86_64__)
    if (cursor->context_frame) {
        if (regnum < 0 || regnum >= PLFRAME_X86_64_REGISTER_COUNT) return PLFRAME_ENOTSUP;
        *value = registerValue(*cursor->state, regnum);
        return PLFRAME_ESUCCESS;
    }
    if (regnum != PLFRAME_X86_64_RIP) return PLFRAME_ENOTSUP;
    *value = cursor->frame.pc;
    return PLFRAME_ESUCCESS;
#else
    (void)cursor;
    (void)regnum;
    (void)value;
    return PLFRAME_ENOTSUP;
#endif
}

const char* plframe_get_regname(int regnum) {
#if defined(__x86_64__)
    if (regnum >= 0 && regnum < PLFRAME_X86_64_REGISTER_COUNT) return kRegisterNames[regnum];
#endif
    CrashLogLine().text("Missing register name for register id: ").dec(regnum).emit();
    abort();
}

const char* plframe_strerror(int error) {
    switch (error) {
        case PLFRAME_ESUCCESS:
            return "No error";
        case PLFRAME_EUNKNOWN:
            return "Unknown error";
        case PLFRAME_ENOFRAME:
            return "No frames are available";
        case PLFRAME_EBADFRAME:
            return "Corrupted frame";
        case PLFRAME_ENOTSUP:
            return "Operation not supported";
        case PLFRAME_EINVAL:
            return "Invalid argument";
        case PLFRAME_EINTERNAL:
            return "Internal error";
        case PLFRAME_EBADREG:
            return "Invalid register";
        default:
            return "Unhandled error code";
    }
}

int plframe_read_addr(const void* source, void* destination, std::size_t length) {
    if (length == 0) return 0;
    if (gReadThroughPipe.load(std::memory_order_relaxed)) return readThroughPipe(source, destination, length);
    return readWithSystemCall(source, destination, length);
}

bool plframe_read_prepare() {
    std::uint64_t probe = 0x5AFE, copy = 0;
    if (readWithSystemCall(&probe, &copy, sizeof(probe)) == 0 && copy == probe) return true;
    // Some sandboxes refuse process_vm_readv even on the own process.
    if (!openPipe()) return false;
    gReadThroughPipe = true;
    return true;
}

bool plframe_read_use_pipe_for_testing(bool usePipe) {
    if (usePipe && !openPipe()) return false;
    gReadThroughPipe = usePipe;
    return true;
}

}  // namespace crash
