/*
 * Runs the engine's start-up registrations once per process, whichever thread calls first.
 */
#include "engine/Engine.h"

#include "engine/dico/VirtualRegistry.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Allocator.h"
#include "engine/text/UnicodeFile.h"

#include <mutex>

namespace engine {

void initialize_engine() {
    static std::once_flag once;
    // If a step throws, the flag stays unset, so the next call repeats every step.
    std::call_once(once, [] {
        init_std_abstract_files();
        init_std_unicode_files();
        register_builtin_allocator_providers();
        register_mem_file_space();
        register_dictionary_space();
        register_fst2_space();
    });
}

}  // namespace engine
