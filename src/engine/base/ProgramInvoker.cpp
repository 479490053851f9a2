/*
 * Builds a null-terminated argument vector of owned copies and calls a tool's main with it. The
 * vector starts with 16 slots and doubles. free_ProgramInvoker releases each copy, then the vector
 * and the record.
 */
#include "engine/base/ProgramInvoker.h"

#include "engine/core/Error.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

char* copy_of(const char* text) {
    char* copy = strdup(text);
    if (copy == nullptr) die_out_of_memory("add_argument");
    return copy;
}

}  // namespace

ProgramInvoker* new_ProgramInvoker(ToolMainFunction main, const char* program_name) {
    if (program_name == nullptr) die_with_message("NULL program name in new_ProgramInvoker\n");
    auto* invoker = static_cast<ProgramInvoker*>(std::malloc(sizeof(ProgramInvoker)));
    if (invoker == nullptr) die_out_of_memory("new_ProgramInvoker");
    // The extra slot holds the terminating null. calloc leaves it null before any argument is
    // added.
    invoker->args = static_cast<char**>(std::calloc(16 + 1, sizeof(char*)));
    if (invoker->args == nullptr) {
        std::free(invoker);
        die_out_of_memory("new_vector_ptr");
    }
    invoker->main = main;
    invoker->nbelems = 0;
    invoker->size = 16;
    try {
        // If adding the program name throws, the half-built invoker is freed before the rethrow.
        add_argument(invoker, program_name);
    } catch (...) {
        free_ProgramInvoker(invoker);
        throw;
    }
    return invoker;
}

void add_argument(ProgramInvoker* invoker, const char* argument) {
    if (argument == nullptr) die_with_message("NULL argument in new_ProgramInvoker\n");
    if (invoker->nbelems == invoker->size) {
        // Doubling past INT_MAX / 2 would overflow int.
        if (invoker->size > INT_MAX / 2)
            die_with_message("vector_ptr_resize: size=%d && nbelems=%d\n", invoker->size, invoker->nbelems);
        int size = invoker->size * 2;
        // The +1 keeps room for the terminator: going from 16 to 32 reallocates 33 pointers.
        void* bigger = std::realloc(invoker->args, (static_cast<size_t>(size) + 1) * sizeof(char*));
        if (bigger == nullptr) die_out_of_memory("vector_ptr_resize");
        invoker->args = static_cast<char**>(bigger);
        invoker->size = size;
    }
    invoker->args[invoker->nbelems] = copy_of(argument);
    // The null is rewritten after every argument, so args is always terminated.
    invoker->args[++invoker->nbelems] = nullptr;
}

int invoke(ProgramInvoker* invoker) {
    if (invoker == nullptr || invoker->main == nullptr) die_with_message("NULL main pointer in invoke\n");
    // The tool gets the invoker's own vector, so any permutation by its option parser stays in
    // args.
    return invoker->main(invoker->nbelems, invoker->args);
}

void free_ProgramInvoker(ProgramInvoker* invoker) {
    if (invoker == nullptr) return;
    for (int i = 0; i < invoker->nbelems; ++i) std::free(invoker->args[i]);
    std::free(invoker->args);
    std::free(invoker);
}

}  // namespace engine
