/*
 * Installs one process-wide sigaction handler for six fatal signals, run on an alternate stack.
 * registerHandlerWithCallback stores the callback and its context in file-scope globals, installs
 * the alternate stack for the calling thread, then the handler for each signal in turn;
 * handleSignal reads those globals in signal context. The handler restores the default action of
 * every monitored signal before calling back, then raises the same signal again so that the
 * process ends of it.
 */
#include "crash/CrashSignalHandler.h"

#include "crash/CrashReporterError.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace crash {
namespace {

constexpr std::array<int, 6> kMonitoredSignals = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

// Written once while enabling, on one thread, before any monitored signal can arrive.
bool gRegistered = false;
CrashSignalHandler::Callback gCallback = nullptr;
void* gCallbackContext = nullptr;

void handleSignal(int signal, siginfo_t* info, void* uap) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int monitored : kMonitoredSignals) sigaction(monitored, &defaults, nullptr);
    if (gCallback) gCallback(signal, info, static_cast<ucontext_t*>(uap), gCallbackContext);
    // The handler was installed without SA_NODEFER, so the signal being handled stays blocked
    // here: raise leaves it pending, and it is delivered with the default action just restored
    // once the handler returns.
    raise(signal);
}

}  // namespace

const std::array<int, 6>& CrashSignalHandler::monitoredSignals() {
    return kMonitoredSignals;
}

CrashSignalHandler& CrashSignalHandler::sharedHandler() {
    static CrashSignalHandler handler;
    return handler;
}

// The singleton owns the stack memory for the life of the process, because sigaltstack keeps
// pointing into it after registration.
CrashSignalHandler::CrashSignalHandler() : stackMemory_(std::make_unique<std::byte[]>(kAlternateStackSize)) {
    sigstk_.ss_sp = stackMemory_.get();
    sigstk_.ss_size = kAlternateStackSize;
    sigstk_.ss_flags = 0;
}

bool CrashSignalHandler::registerHandlerWithCallback(Callback callback, void* context,
                                                     platform::Error* error) {
    if (gRegistered) throw CrashReporterException("Signal handler has already been registered");
    gRegistered = true;
    // The callback and context are stored before any handler is installed, so a signal routed to
    // handleSignal always finds them set.
    gCallback = callback;
    gCallbackContext = context;

    if (sigaltstack(&sigstk_, nullptr) != 0) {
        platform::Error cause = platform::posixError(errno);
        populateError(error, crashReporterError(CrashReporterErrorOperatingSystem,
                                                "Could not initialize alternative signal stack", &cause));
        return false;
    }
    for (int signal : kMonitoredSignals)
        if (!registerHandlerForSignal(signal, error)) return false;
    return true;
}

bool CrashSignalHandler::registerHandlerForSignal(int signal, platform::Error* error) {
    struct sigaction action {};
    action.sa_sigaction = handleSignal;
    // SA_ONSTACK moves the handler onto the alternate stack, which still works after the thread's
    // own stack has overflowed; SA_SIGINFO selects the three-argument form that receives siginfo
    // and the machine context.
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) == 0) return true;
    // errno is copied at once, because strsignal and the logging below may change it before it is
    // reported.
    int failure = errno;
    populateError(error, platform::posixError(failure));
    platform::log(platform::LogLevel::Error, std::string("Signal registration for ") + strsignal(signal) +
                                                 " failed: " + platform::posixError(failure).description());
    return false;
}

}  // namespace crash
