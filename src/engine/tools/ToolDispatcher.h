// The engine's tool dispatcher: every tool (Normalize, Tokenize, Compress, Dico, ...) is a main
// function run in-process from an argument vector, on the caller's thread. One vector may also carry
// several tool calls in braces, run one after the other:
//   RavodoVuve { Normalize a.txt } { Tokenize a.snt } ...
// Element 0 of a vector is the program word and is never looked at; a tool's own vector starts with
// its name so that its option parser begins at element 1.
#pragma once

#include "engine/base/Getopt.h"
#include "engine/files/Registries.h"

namespace engine {

struct ToolEntry {
    const char* name;  // "" ends the table
    int name_length;   // compared first; 0 ends the table
    ToolMainFunction main;
    const char* usage;
    const char* short_options;
    const LongOption* long_options;
};

// The run report of one dispatcher call.
struct ToolRunInfo {
    int groups_closed;   // "}" found so far
    int argument_start;  // index in the vector where the current tool's arguments start
    int argument_count;  // argument count given to that tool
    int result;          // result of the last tool run
};

// The process-wide table, in usage order, ended by the empty row.
const ToolEntry* tool_table();
const ToolEntry* find_tool(const char* name);
void print_tool_usage(int chain_help, int banner);

// Runs main through the observers and the cancel hook; a fatal error of the tool becomes its status.
int run_tool_main(ToolMainFunction main, int argc, char** argv);
// `counter` (may be none) grows by one per tool that returned 0; `info` (may be none) is zeroed first.
int run_tool_chain(int argc, char** argv, int* counter, ToolRunInfo* info);
int run_engine_tool(int argc, char** argv);

// The same over another table (tests).
const ToolEntry* find_tool_in(const ToolEntry* rows, const char* name);
int run_tool_chain_in(const ToolEntry* rows, int argc, char** argv, int* counter, ToolRunInfo* info);

}  // namespace engine
