/*
 * Parses command-line options reentrantly, one option per call to getopt_long_r, with every cursor
 * kept in the caller's OptVars. Short options come from a cluster walked through nextchar.
 * "--name" and "-W name" go to long_option, which tries an exact match and then a unique prefix.
 * In permute mode, skipped non-options are tracked as [first_nonopt, last_nonopt) and rotated
 * behind the options after them, so optind ends on the first of them. Exact long-name hits in
 * tables declared with keep_long_options_lasting are cached per thread in a ring of 16 slots. A
 * parse starts on a fresh OptVars or one with optind set to 0.
 */
#include "engine/base/Getopt.h"

#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace engine {

namespace {

// PERMUTE reorders argv, REQUIRE_ORDER stops at the first non-option, and RETURN_IN_ORDER hands
// each non-option back as code 1.
enum Ordering { PERMUTE = 0, REQUIRE_ORDER = 1, RETURN_IN_ORDER = 2 };

bool posixly_correct() {
    // The environment is read once per process, so setting POSIXLY_CORRECT later changes nothing.
    static const bool value = std::getenv("POSIXLY_CORRECT") != nullptr;
    return value;
}

bool is_non_option(const char* arg) {
    // A lone "-" counts as a non-option, as does anything not starting with '-'.
    return arg[0] != '-' || arg[1] == 0;
}

bool is_end_of_options(const char* arg) {
    return arg[0] == '-' && arg[1] == '-' && arg[2] == 0;
}

// Whether `option` is exactly the `length` characters of `name`.
bool names_option(const char* option, const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (option[i] != name[i]) return false;  // also where `option` ends first
    // The table name must end right here: the argument "ver" is no exact match for "verbose" and
    // is left to the prefix pass.
    return option[length] == 0;
}

// Moves the skipped non-options [first_nonopt, last_nonopt) after the options that followed them.
void exchange(char** argv, OptVars* d) {
    // Example: argv [prog, a, b, -x, -y] with first 1, last 3 and optind 5 becomes [prog, -x, -y,
    // a, b], with first 3 and last 5.
    std::rotate(argv + d->first_nonopt, argv + d->last_nonopt, argv + d->optind);
    d->first_nonopt += d->optind - d->last_nonopt;
    d->last_nonopt = d->optind;
}

const char* initialize(const char* optstring, OptVars* d) {
    // An optind of 0 requests a restart, and scanning begins at 1 to pass the program name.
    if (d->optind == 0) d->optind = 1;
    d->first_nonopt = d->last_nonopt = d->optind;
    // An empty nextchar makes the next call fetch a new argument.
    d->nextchar = "";
    if (optstring[0] == '-') {
        d->ordering = posixly_correct() ? REQUIRE_ORDER : RETURN_IN_ORDER;
        ++optstring;
    } else if (optstring[0] == '+') {
        d->ordering = REQUIRE_ORDER;
        ++optstring;
    } else {
        d->ordering = posixly_correct() ? REQUIRE_ORDER : PERMUTE;
    }
    d->initialized = 1;
    // The returned pointer is past the mode prefix, so '-' or '+' is never looked up as an option
    // letter.
    return optstring;
}

int missing_argument(const char* optstring) {
    // A leading ':' lets the caller tell a missing argument (':') from an unknown option ('?').
    return optstring[0] == ':' ? ':' : '?';
}

// Tables that live as long as the process and never change (the tools' own): a thread remembers where
// it found a name in them.
constexpr size_t kLastingTables = 32;
// Append-only: readers scan without the lock up to lasting_count.
std::atomic<const LongOption*> lasting_tables[kLastingTables];
std::atomic<size_t> lasting_count{0};
std::mutex lasting_mutex;

bool is_lasting(const LongOption* table) {
    // Acquire pairs with the release in keep_long_options_lasting, so every slot below count is
    // seen filled.
    const size_t count = lasting_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i)
        if (lasting_tables[i].load(std::memory_order_relaxed) == table) return true;
    return false;
}

// The thread's last names found whole in lasting tables, with their entries.
struct FoundName {
    const LongOption* table = nullptr;
    size_t length = 0;
    // Not zero-terminated: it is compared over length with memcmp.
    char name[40];
    int index = -1;
};
constexpr size_t kFoundNames = 16;

struct FoundNames {
    FoundName names[kFoundNames];
    size_t next = 0;  // the slot to fill next, round the table
};

// Empty slots hold a null table and never match. -1 when the name is not remembered.
int remembered_index(const FoundNames& found, const LongOption* table, const char* name, size_t length) {
    for (const FoundName& f : found.names)
        if (f.table == table && f.length == length && std::memcmp(f.name, name, length) == 0) return f.index;
    return -1;
}

void remember_index(FoundNames& found, const LongOption* table, const char* name, size_t length, int index) {
    // Names longer than 40 characters, and tables not declared lasting, are never cached, since a
    // cached index must still be valid at later parses.
    if (length > sizeof(FoundName::name) || !is_lasting(table)) return;
    FoundName& f = found.names[found.next];
    // After 16 names the oldest slot is overwritten.
    found.next = (found.next + 1) % kFoundNames;
    f.table = table;
    f.length = length;
    std::memcpy(f.name, name, length);
    f.index = index;
}

int long_option(int argc, char** argv, const char* optstring, const LongOption* longopts, int* longindex,
                OptVars* d) {
    // For "--out=x.txt" the name is "out", length 3, and name_end rests on '='.
    const char* name = d->nextchar;
    const char* name_end = name;
    while (*name_end != 0 && *name_end != '=') ++name_end;
    const size_t length = static_cast<size_t>(name_end - name);
    d->nextchar = "";
    // optind passes this argument before the lookup, so errors also leave it past the bad option.
    ++d->optind;

    const LongOption* found = nullptr;
    FoundNames& remembered = thread_object<FoundNames>();
    int found_index = remembered_index(remembered, longopts, name, length);
    if (found_index != -1) {
        found = &longopts[found_index];
    } else {
        for (int i = 0; longopts[i].name != nullptr; ++i) {
            // The first letter tells most names apart before any comparison of the whole.
            if (length != 0 && longopts[i].name[0] != name[0]) continue;
            if (names_option(longopts[i].name, name, length)) {
                found = &longopts[i];
                found_index = i;
                remember_index(remembered, longopts, name, length, i);
                break;
            }
        }
    }
    if (found == nullptr) {
        // Prefix pass: only one table name starting with the text is accepted. With "verbose" and
        // "version", "--ver" gives 2 matches and '?'. An empty name matches every entry.
        int matches = 0;
        for (int i = 0; longopts[i].name != nullptr; ++i) {
            if (std::strncmp(longopts[i].name, name, length) != 0) continue;
            if (matches++ == 0) found = &longopts[i], found_index = i;
        }
        if (matches != 1) {
            // optopt 0 marks a long-option error. longindex is set to 0 only when nothing matched,
            // not when the match is ambiguous.
            d->optopt = 0;
            if (matches == 0 && longindex != nullptr) *longindex = 0;
            return '?';
        }
    }
    const int code = found->flag != nullptr ? 0 : found->val;
    if (*name_end == '=') {
        // "=value" on an option taking none is reported like a missing argument.
        if (found->has_arg == OPT_NO_ARGUMENT) {
            d->optopt = code;
            return missing_argument(optstring);
        }
        // optarg points into the argv string itself, just after '='.
        d->optarg = const_cast<char*>(name_end + 1);
    } else if (found->has_arg == OPT_REQUIRED_ARGUMENT) {
        // A required argument is the next element, even one starting with '-'. An optional
        // argument is taken only through '='.
        if (d->optind >= argc) {
            d->optopt = code;
            return missing_argument(optstring);
        }
        d->optarg = argv[d->optind++];
    }
    if (longindex != nullptr) *longindex = found_index;
    if (found->flag != nullptr) {
        *found->flag = found->val;
        return 0;
    }
    return found->val;
}

}  // namespace

void keep_long_options_lasting(const LongOption* table) {
    // Checked without the lock first, then again under it so a table is never added twice. Once 32
    // tables are held, others are ignored and go uncached.
    if (table == nullptr || is_lasting(table)) return;
    std::lock_guard lock(lasting_mutex);
    const size_t count = lasting_count.load(std::memory_order_relaxed);
    if (count == kLastingTables || is_lasting(table)) return;
    lasting_tables[count].store(table, std::memory_order_relaxed);
    // Release publishes the slot before the count that makes it visible.
    lasting_count.store(count + 1, std::memory_order_release);
}

OptVars* new_OptVars() {
    auto* vars = new (std::nothrow) OptVars;
    if (vars == nullptr) die_out_of_memory("new_OptVars");
    return vars;
}

void free_OptVars(OptVars* vars) {
    delete vars;
}

int getopt_long_r(int argc, char** argv, const char* optstring, const LongOption* longopts, int* longindex,
                  OptVars* d) {
    // Bad input reads as the end of options.
    if (argc < 1 || optstring == nullptr || d == nullptr) return -1;
    // Cleared each call, so it stays null for options without arguments.
    d->optarg = nullptr;
    if (d->optind == 0 || !d->initialized)
        optstring = initialize(optstring, d);
    else if (optstring[0] == '-' || optstring[0] == '+')
        ++optstring;

    if (d->nextchar == nullptr || *d->nextchar == 0) {
        // Clamps the range when the caller moved optind back.
        if (d->last_nonopt > d->optind) d->last_nonopt = d->optind;
        if (d->first_nonopt > d->optind) d->first_nonopt = d->optind;
        if (d->ordering == PERMUTE) {
            // Rotates only when there are skipped non-options and options after them. Otherwise
            // the range restarts at optind.
            if (d->first_nonopt != d->last_nonopt && d->last_nonopt != d->optind)
                exchange(argv, d);
            else if (d->last_nonopt != d->optind)
                d->first_nonopt = d->optind;
            while (d->optind < argc && is_non_option(argv[d->optind])) ++d->optind;
            d->last_nonopt = d->optind;
        }
        // "--" is kept with the options and ends them: what follows becomes non-options, and
        // optind goes to argc, which the end branch rewinds.
        if (d->optind != argc && is_end_of_options(argv[d->optind])) {
            ++d->optind;
            if (d->first_nonopt != d->last_nonopt && d->last_nonopt != d->optind)
                exchange(argv, d);
            else if (d->first_nonopt == d->last_nonopt)
                d->first_nonopt = d->optind;
            d->last_nonopt = argc;
            d->optind = argc;
        }
        if (d->optind >= argc) {
            // Example: [prog, a, -x] ends as [prog, -x, a] with optind 2.
            if (d->first_nonopt != d->last_nonopt) d->optind = d->first_nonopt;
            return -1;
        }
        if (is_non_option(argv[d->optind])) {
            // Only RETURN_IN_ORDER gets here to return 1, since permutation has already skipped
            // non-options.
            if (d->ordering == REQUIRE_ORDER) return -1;
            d->optarg = argv[d->optind++];
            return 1;
        }
        if (longopts != nullptr && argv[d->optind][1] == '-') {
            d->nextchar = argv[d->optind] + 2;
            return long_option(argc, argv, optstring, longopts, longindex, d);
        }
        d->nextchar = argv[d->optind] + 1;
    }

    const char c = *d->nextchar++;
    const char* entry = c == 0 ? nullptr : std::strchr(optstring, c);
    // optind moves once the cluster's last character is taken, so argv[optind] is then the next
    // element.
    if (*d->nextchar == 0) ++d->optind;
    // ':' and ';' are optstring syntax, never option letters.
    if (entry == nullptr || c == ':' || c == ';') {
        d->optopt = static_cast<unsigned char>(c);
        return '?';
    }
    // "W;" in optstring makes -W take a long option name.
    if (entry[0] == 'W' && entry[1] == ';' && longopts != nullptr) {
        // "-W name" is the long option name: its text is the rest of the cluster or the next argument.
        if (*d->nextchar == 0) {
            if (d->optind >= argc) {
                d->optopt = 'W';
                return missing_argument(optstring);
            }
            // long_option then moves optind past this element.
            d->nextchar = argv[d->optind];
        }
        return long_option(argc, argv, optstring, longopts, longindex, d);
    }
    if (entry[1] == ':') {
        // "::" marks an optional argument: attached text as in "-ofile", or, outside permute mode,
        // the next element.
        if (entry[2] == ':') {
            if (*d->nextchar != 0) {
                d->optarg = const_cast<char*>(d->nextchar);
                ++d->optind;
            } else if (d->ordering != PERMUTE && d->optind < argc) {
                d->optarg = argv[d->optind++];
            }
        } else if (*d->nextchar != 0) {
            d->optarg = const_cast<char*>(d->nextchar);
            ++d->optind;
        } else if (d->optind >= argc) {
            d->optopt = static_cast<unsigned char>(c);
            // Cleared so the next call starts on a new argument.
            d->nextchar = "";
            return missing_argument(optstring);
        } else {
            d->optarg = argv[d->optind++];
        }
        // An option taking an argument consumes the rest of the cluster: "-ofile" gives 'o' with
        // optarg "file".
        d->nextchar = "";
    }
    // The unsigned conversion keeps a high-byte letter from coming back negative.
    return static_cast<unsigned char>(c);
}

}  // namespace engine
