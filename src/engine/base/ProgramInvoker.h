// Calls a tool's main function directly with an argument vector built one argument at a time, the way the
// tool runner starts tools in-process.
#pragma once

#include "engine/core/Owned.h"
#include "engine/files/Registries.h"

namespace engine {

struct ProgramInvoker {
    ToolMainFunction main;
    char** args;  // owned copies; args[nbelems] is kept null for tools that look for the end
    int nbelems;  // arguments held, the program name first
    int size;     // capacity of args (initially 16, doubling)
};

ProgramInvoker* new_ProgramInvoker(ToolMainFunction main, const char* program_name);
void add_argument(ProgramInvoker* invoker, const char* argument);
int invoke(ProgramInvoker* invoker);
void free_ProgramInvoker(ProgramInvoker* invoker);
using ProgramInvokerPtr = Owned<ProgramInvoker, free_ProgramInvoker>;

}  // namespace engine
