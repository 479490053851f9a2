// The process-wide handler of fatal signals. It runs on its own 65,536-byte alternate stack (so a
// stack overflow of the thread that enabled it is still reported), puts every monitored signal back
// to its default action, hands the signal to one callback, and raises the signal again so that the
// process ends of it. A second fault inside the callback therefore ends the process at once.
#pragma once

#include "platform/Error.h"

#include <signal.h>
#include <ucontext.h>
#include <array>
#include <cstddef>
#include <memory>

namespace crash {

class CrashSignalHandler {
public:
    // Called on the faulting thread, in signal context.
    using Callback = void (*)(int signal, siginfo_t* info, ucontext_t* uap, void* context);

    static constexpr std::size_t kAlternateStackSize = 65536;
    // SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP, in the order they are installed.
    static const std::array<int, 6>& monitoredSignals();

    static CrashSignalHandler& sharedHandler();

    // Installs the alternate stack (for the calling thread) and the handler for every monitored
    // signal. Throws CrashReporterException when a handler was registered before in this process.
    // False with *error when the stack or a signal cannot be installed; signals installed before the
    // failing one stay installed.
    bool registerHandlerWithCallback(Callback callback, void* context, platform::Error* error = nullptr);
    // Installs the handler for one signal; false with a POSIX error when sigaction refuses.
    bool registerHandlerForSignal(int signal, platform::Error* error = nullptr);

private:
    CrashSignalHandler();

    std::unique_ptr<std::byte[]> stackMemory_;
    stack_t sigstk_{};
};

}  // namespace crash
