/*
 * Turns a signal number, or a signal and its si_code, into its symbolic name by a linear search
 * through two constant tables, answering null when nothing matches. A code matches either an entry
 * bound to that signal or a generic entry (signal 0) that fits every signal. The lookups allocate
 * nothing and take no locks.
 */
#include "crash/SignalNames.h"

#include <signal.h>

namespace crash {
namespace {

struct Name {
    int number;
    const char* name;
};

// Searched first match first, so SIGABRT wins over SIGIOT.
constexpr Name kSignals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGIOT, "SIGIOT"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"},     {SIGBUS, "SIGBUS"},       {SIGSEGV, "SIGSEGV"}, {SIGSYS, "SIGSYS"},
    {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGURG, "SIGURG"},
    {SIGSTOP, "SIGSTOP"},     {SIGTSTP, "SIGTSTP"},     {SIGCONT, "SIGCONT"}, {SIGCHLD, "SIGCHLD"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGIO, "SIGIO"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

struct Code {
    int signal;  // 0: any signal
    int code;
    const char* name;
};

// Searched first match first, so a generic entry listed here ahead of a signal-specific entry with
// the same code value would shadow it.
constexpr Code kCodes[] = {
    {0, SI_USER, "SI_USER"},
    {0, SI_TKILL, "SI_TKILL"},
    {0, SI_QUEUE, "SI_QUEUE"},
    {0, SI_KERNEL, "SI_KERNEL"},
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},
    {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},
    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
};

}  // namespace

// Only the first entry for a number is returned, so the later alias SIGIOT is never answered; any
// signal not listed, such as a real-time signal, yields null.
const char* crashrep_async_signal_signame(int signal) {
    for (const Name& entry : kSignals)
        if (entry.number == signal) return entry.name;
    return nullptr;
}

// For SIGSEGV and SEGV_MAPERR, the generic entries fail on code and the SIGSEGV row matches. Codes
// that share a value under different signals, like ILL_* and FPE_*, are told apart by the signal
// field.
const char* crashrep_async_signal_sigcode(int signal, int code) {
    for (const Code& entry : kCodes)
        if ((entry.signal == 0 || entry.signal == signal) && entry.code == code) return entry.name;
    return nullptr;
}

}  // namespace crash
