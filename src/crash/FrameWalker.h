// The frame walker: lists the frames of a thread from a saved machine context. The first frame is
// the context itself, with every register; each later frame knows only its program counter (a
// return address). Two ways to step: the unwinding tables of every loaded image, through the
// system's unwinder in its signal-safe local form, for a live context (a signal's, or a suspended
// thread's) whose stack is still there; and the frame-pointer chain (saved frame pointer, return
// address), which needs frame pointers in every frame above the context and is taken when the tables
// give nothing. Runs in signal context: it allocates nothing and takes no locks; the chain is read
// through plframe_read_addr and the unwinder's reads are guarded, so a bad pointer ends the walk
// instead of faulting. Only x86-64 is walked; elsewhere stepping answers PLFRAME_ENOTSUP.
// ThreadSuspender.h captures the contexts of other threads; ReportWriter.h writes the frames.
#pragma once

#include <sys/types.h>
#include <ucontext.h>
#include <cstddef>
#include <cstdint>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace crash {

// Results of every walker function; plframe_strerror gives their texts.
enum plframe_error_t : int {
    PLFRAME_ESUCCESS = 0,
    PLFRAME_EUNKNOWN = 1,
    PLFRAME_ENOFRAME = 2,   // the chain ended
    PLFRAME_EBADFRAME = 3,  // the chain is corrupted or unreadable
    PLFRAME_ENOTSUP = 4,
    PLFRAME_EINVAL = 5,
    PLFRAME_EINTERNAL = 6,
    PLFRAME_EBADREG = 7,
};

// Register identifiers, in the order a report lists them.
enum plframe_regnum_t : int {
    PLFRAME_X86_64_RAX = 0,
    PLFRAME_X86_64_RBX,
    PLFRAME_X86_64_RCX,
    PLFRAME_X86_64_RDX,
    PLFRAME_X86_64_RDI,
    PLFRAME_X86_64_RSI,
    PLFRAME_X86_64_RBP,
    PLFRAME_X86_64_RSP,
    PLFRAME_X86_64_R8,
    PLFRAME_X86_64_R9,
    PLFRAME_X86_64_R10,
    PLFRAME_X86_64_R11,
    PLFRAME_X86_64_R12,
    PLFRAME_X86_64_R13,
    PLFRAME_X86_64_R14,
    PLFRAME_X86_64_R15,
    PLFRAME_X86_64_RIP,
    PLFRAME_X86_64_RFLAGS,
    PLFRAME_X86_64_CS,
    PLFRAME_X86_64_FS,
    PLFRAME_X86_64_GS,
    PLFRAME_X86_64_REGISTER_COUNT,
};

// The program counter, and how many registers the walker knows on this machine.
#if defined(__x86_64__)
inline constexpr int PLFRAME_REG_IP = PLFRAME_X86_64_RIP;
inline constexpr int PLFRAME_REGISTER_COUNT = PLFRAME_X86_64_REGISTER_COUNT;
#else
inline constexpr int PLFRAME_REG_IP = 0;
inline constexpr int PLFRAME_REGISTER_COUNT = 0;
#endif

// The machine context of one thread as a signal handler received it.
struct plframe_thread_state_t {
    ucontext_t context;
};

void plframe_thread_state_capture(plframe_thread_state_t* state, const ucontext_t* context);

// Lives where it was made: the unwinder's cursor points into own_state.
struct plframe_cursor_t {
    bool init_frame;                      // set until the first step, which yields the context itself
    bool context_frame;                   // on the context's own frame, every register known
    bool unwinding;                       // stepping with the unwinding tables
    const plframe_thread_state_t* state;  // the context walked: always own_state
    plframe_thread_state_t own_state;     // a copy of the context
    struct {
        std::uint64_t fp;  // saved frame pointer of the chain; 0 before the chain's first record
        std::uint64_t pc;  // return address of the current frame
    } frame;
    unw_cursor_t unwinder;  // the unwinder's own cursor, while unwinding
};

// A cursor that follows the frame-pointer chain of a context. Always PLFRAME_ESUCCESS.
int plframe_cursor_init(plframe_cursor_t* cursor, const ucontext_t* context);
// A cursor that steps with the unwinding tables from a live context (the signal's, whose stack is
// still there), and follows the frame-pointer chain when the tables give no first step. Always
// PLFRAME_ESUCCESS.
int plframe_cursor_unwind_init(plframe_cursor_t* cursor, const ucontext_t* context);
// plframe_cursor_unwind_init over a thread the caller has suspended (ThreadSuspender.h), from the
// context its suspension captured; PLFRAME_EINTERNAL when no context of that thread is held.
int plframe_cursor_thread_init(plframe_cursor_t* cursor, pid_t thread);
// A frame-pointer cursor over a saved state (copied).
int plframe_cursor_state_init(plframe_cursor_t* cursor, const plframe_thread_state_t* state);
// Moves to the next frame: PLFRAME_ESUCCESS, PLFRAME_ENOFRAME at the end of the chain, PLFRAME_EBADFRAME
// when a record is unreadable or not above the previous one, PLFRAME_ENOTSUP on other machines.
int plframe_cursor_next(plframe_cursor_t* cursor);
// The register of the current frame: any register on the first frame, only the program counter later.
int plframe_get_reg(const plframe_cursor_t* cursor, int regnum, std::uint64_t* value);
// "rax" … "gs". An identifier outside 0 to PLFRAME_REGISTER_COUNT - 1 is logged and aborts.
const char* plframe_get_regname(int regnum);
const char* plframe_strerror(int error);

// Copies length bytes of this process's memory at source into destination without faulting on a
// bad address: 0, or an errno value. Reads with process_vm_readv; where the system refuses that call,
// through a pipe prepared by plframe_read_prepare (writing a bad range fails with EFAULT).
int plframe_read_addr(const void* source, void* destination, std::size_t length);
// Readies the unwinder outside signal context (its first use sets it up; its caches, which take
// locks, are switched off). Called when crash reporting is enabled; safe to call again.
void plframe_unwind_prepare();

// Chooses how plframe_read_addr reads and prepares its pipe. Called when crash reporting is enabled,
// outside signal context; safe to call again. False (errno set) when neither way works.
bool plframe_read_prepare();
// For tests: read through the pipe even where process_vm_readv works (false when it cannot be made).
bool plframe_read_use_pipe_for_testing(bool usePipe);

}  // namespace crash
