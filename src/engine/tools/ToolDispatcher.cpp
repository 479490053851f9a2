/*
 * Looks tools up by name in a fixed table and runs them in-process, either as one tool named by
 * element 1 of the argument vector or as a sequence of brace groups. tool_table exposes the static
 * vector's rows as an array that ends at the row whose name_length is 0, and the lookup, usage and
 * chain functions all walk it up to that row. run_tool_chain_in cuts the vector into per-tool
 * vectors that begin with the tool's name and passes each to run_tool_main. run_tool_main wraps
 * the call in engine initialisation, the before and after notifications, the cancel check and the
 * mapping of errors to a status.
 */
#include "engine/tools/ToolDispatcher.h"

#include "engine/Engine.h"
#include "engine/base/ToolCommon.h"
#include "engine/core/Error.h"
#include "engine/files/Registries.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/tools/Tools.h"

#include <vector>

#include <cstring>
#include <new>
#include <string>

namespace engine {

namespace {

// Builds one row, taking name_length from strlen here so that lookups can compare lengths before
// bytes; keep_long_options_lasting is called on each row's long options as the row is made.
ToolEntry row(const char* name, ToolMainFunction main, const char* usage, const char* short_options,
              const LongOption* long_options) {
    keep_long_options_lasting(long_options);
    return ToolEntry{name, static_cast<int>(std::strlen(name)), main, usage, short_options, long_options};
}

// Built once, read-only afterwards (a function-local static: no order-of-initialisation issues).
const std::vector<ToolEntry>& table() {
    // The last row, with length 0 and null pointers, is the end marker where every walk of the
    // table stops; the rows before it set the order in which the usage list prints.
    static const std::vector<ToolEntry> rows = {
        row("CheckDic", main_CheckDic, usage_CheckDic, optstring_CheckDic, lopts_CheckDic),
        row("Compress", main_Compress, usage_Compress, optstring_Compress, lopts_Compress),
        row("Concord", main_Concord, usage_Concord, optstring_Concord, lopts_Concord),
        row("Dico", main_Dico, usage_Dico, optstring_Dico, lopts_Dico),
        row("Fst2Txt", main_Fst2Txt, usage_Fst2Txt, optstring_Fst2Txt, lopts_Fst2Txt),
        row("Locate", main_Locate, usage_Locate, optstring_Locate, lopts_Locate),
        row("Normalize", main_Normalize, usage_Normalize, optstring_Normalize, lopts_Normalize),
        row("SortTxt", main_SortTxt, usage_SortTxt, optstring_SortTxt, lopts_SortTxt),
        row("Tokenize", main_Tokenize, usage_Tokenize, optstring_Tokenize, lopts_Tokenize),
        ToolEntry{"", 0, nullptr, nullptr, nullptr, nullptr},
    };
    return rows;
}

}  // namespace

const ToolEntry* tool_table() {
    // Points into the function-local static vector, so the pointer stays valid for the rest of the
    // process.
    return table().data();
}

const ToolEntry* find_tool(const char* name) {
    return find_tool_in(tool_table(), name);
}

const ToolEntry* find_tool_in(const ToolEntry* rows, const char* name) {
    if (name == nullptr) return nullptr;
    int length = static_cast<int>(std::strlen(name));
    // An empty name never matches, because its length 0 cannot equal any row's length before the
    // end row stops the loop; "Dico" has length 4, so only rows of length 4 reach the memcmp.
    for (const ToolEntry* entry = rows; entry->name_length > 0; entry++) {
        if (entry->name_length == length && std::memcmp(entry->name, name, length) == 0) return entry;
    }
    return nullptr;
}

void print_tool_usage(int chain_help, int banner) {
    // banner prints the tool banner first and chain_help appends the brace syntax; the names print
    // one per line in table order.
    if (banner) print_tool_banner();
    u_printf(
        "Usage: RavodoVuve <Utility> [OPTIONS]\nwhere OPTIONS can be -h/--help to display help\n"
        "and Utility is from this list :\n");
    for (const ToolEntry* entry = tool_table(); entry->name_length > 0; entry++)
        u_printf("%s\n", entry->name);
    if (chain_help) {
        u_printf(
            "\nYou can chain several utility call by using\n"
            "RavodoVuve { <Utility> [OPTIONS] } { <Utility> [OPTIONS] } ...\n");
    }
}

int run_tool_main(ToolMainFunction main, int argc, char** argv) {
    initialize_engine();
    // The before hook may return another main to run instead, and a null answer keeps the given
    // one; the after hook below still receives the original main.
    ToolMainFunction chosen = notify_before_tool_run(main, argc, argv);
    int result = 0;
    // When a cancel is already requested, the tool is not run and the result stays 0, but the
    // after hook still fires.
    if (!is_cancel_requested()) {
        // The watch is made before the tool runs and read after it, so it covers what the tool
        // writes during this call.
        const RunResultsWatch results;
        try {
            result = (chosen != nullptr ? chosen : main)(argc, argv);
        } catch (const FatalError& error) {
            // Handlers are tried in order: a FatalError keeps the status it carries, running out
            // of memory gives 2, and any other std::exception gives 1 after its message is
            // printed.
            result = error.status();
        } catch (const std::bad_alloc&) {
            print_error("Not enough memory\n");
            result = 2;
        } catch (const std::exception& error) {
            // Any other failure still ends as a failed run, so observers (the run logger) see the end of it.
            print_error("%s\n", error.what());
            result = 1;
        }
        // A result that did not reach its file whole fails a run that would have succeeded, in one line
        // unless its writer said it (a run failing for another reason has said why).
        if (const LostResult* lost = results.lost(); lost != nullptr && result == 0) {
            if (!lost->said) print_file_failure("write", lost->name.c_str(), lost->error);
            result = 1;
        }
    }
    notify_after_tool_run(main, argc, argv, result);
    return result;
}

int run_tool_chain(int argc, char** argv, int* counter, ToolRunInfo* info) {
    return run_tool_chain_in(tool_table(), argc, argv, counter, info);
}

// Returns 0 after printing the usage when only the program word is present, -1 for a group with no
// closing brace, 1 for an unknown tool or a stray token, and otherwise the first nonzero tool
// result or 0.
int run_tool_chain_in(const ToolEntry* rows, int argc, char** argv, int* counter, ToolRunInfo* info) {
    ToolRunInfo local{};
    // The report is reset on every call, through a local when the caller gave none, so the loop
    // can write to it without checks.
    if (info == nullptr) info = &local;
    *info = ToolRunInfo{};
    if (argc < 2) {
        print_tool_usage(1, 1);
        return 0;
    }
    int i = 1;
    while (i < argc) {
        // A lone "{" as the last token is not a group and falls through to the single-tool branch.
        // For prog { Normalize a.txt }, i is 1, j stops at 3 on "}", Normalize gets the
        // two-element vector Normalize a.txt, and i moves to 5.
        if (std::strcmp(argv[i], "{") == 0 && i + 1 < argc) {
            int j = 0;
            while (i + j < argc && std::strcmp(argv[i + j], "}") != 0) j++;
            if (i + j >= argc) return -1;
            // An unknown tool inside a group returns 1 without printing the usage.
            const ToolEntry* tool = find_tool_in(rows, argv[i + 1]);
            if (tool == nullptr) return 1;
            info->argument_start = i + 1;
            info->argument_count = j - 1;
            int result = run_tool_main(tool->main, j - 1, argv + i + 1);
            // A group is counted as closed even when its tool fails; a failing tool stops the
            // chain with its result, so later groups never run.
            info->groups_closed++;
            info->result = result;
            if (result != 0) return result;
            if (counter != nullptr) (*counter)++;
            i += j + 1;
            continue;
        }
        // A token after a group is not a tool call of its own: the vector is refused.
        if (i > 1) return 1;
        // Single-tool form: argv[1] names the tool, and the tool's vector is everything from that
        // name on.
        const ToolEntry* tool = find_tool_in(rows, argv[i]);
        if (tool == nullptr) {
            print_tool_usage(1, 1);
            return 1;
        }
        info->argument_start = 1;
        info->argument_count = argc - 1;
        int result = run_tool_main(tool->main, argc - 1, argv + 1);
        info->result = result;
        if (result == 0 && counter != nullptr) (*counter)++;
        return result;
    }
    // Reached only when the last group ends exactly at the end of the vector.
    return 0;
}

int run_engine_tool(int argc, char** argv) {
    return run_tool_chain(argc, argv, nullptr, nullptr);
}

}  // namespace engine
