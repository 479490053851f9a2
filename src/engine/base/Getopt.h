// Reentrant command-line option parser of the engine's tools: short options, long options
// ("--name", "--name=value"), unique prefixes, and permutation of non-options after the options,
// with all state in an OptVars record (no globals), so tools on several threads parse at once.
// Nothing is ever printed; errors come back as '?' or ':' with the offending code in optopt.
#pragma once

#include "engine/core/Owned.h"

namespace engine {

constexpr int OPT_NO_ARGUMENT = 0;
constexpr int OPT_REQUIRED_ARGUMENT = 1;
constexpr int OPT_OPTIONAL_ARGUMENT = 2;

// One long option; a table ends with an entry whose name is null.
struct LongOption {
    const char* name;
    int has_arg;  // OPT_NO_ARGUMENT, OPT_REQUIRED_ARGUMENT or OPT_OPTIONAL_ARGUMENT
    int* flag;    // when set, the value is stored there and 0 returned
    int val;
};

struct OptVars {
    int optind = 1;          // next argument to look at
    int opterr = 1;          // kept for callers; nothing is printed either way
    int optopt = '?';        // option code of the last error
    int initialized = 0;     // 0 until the first call (set optind to 0 to start again)
    char* optarg = nullptr;  // argument of the last option
    int first_nonopt = -1;   // skipped non-options: [first_nonopt, last_nonopt), -1 when none
    int last_nonopt = -1;
    const char* nextchar = "";  // rest of the current cluster of short options
    int ordering = 0;           // permute, require order or return in order (set at the first call)
};

// Declares a table of long options that lives as long as the process and never changes (a tool's
// own): the names a thread finds in it are remembered for its later parses.
void keep_long_options_lasting(const LongOption* table);

OptVars* new_OptVars();
void free_OptVars(OptVars* vars);
using OptVarsPtr = Owned<OptVars, free_OptVars>;

// Returns the option's code, 1 for a non-option in return-in-order mode ("-" prefix), -1 at the
// end (optind then indexes the first non-option), '?' or ':' on errors.
int getopt_long_r(int argc, char** argv, const char* optstring, const LongOption* longopts, int* longindex,
                  OptVars* vars);

}  // namespace engine
