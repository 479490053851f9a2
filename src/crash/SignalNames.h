// Names of signals and of their codes ("SIGSEGV", "SEGV_MAPERR"), as a report records them. Tables
// of constants, safe in signal context.
#pragma once

namespace crash {

// The name of signal, or nullptr for a number without one.
const char* crashrep_async_signal_signame(int signal);
// The name of code for signal, or nullptr. Code 0 is "SI_USER" for every signal, and the codes
// that say who sent a signal ("SI_TKILL", "SI_QUEUE", "SI_KERNEL") are named for every signal too.
const char* crashrep_async_signal_sigcode(int signal, int code);

}  // namespace crash
