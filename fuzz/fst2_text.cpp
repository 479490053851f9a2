// The .fst2 text loader, through the grammar registry as the analyzer loads a bundle's grammar.
#include "EngineFuzzing.h"
#include "engine/dico/VirtualRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::putMemFile("*fuzz/g.fst2", data, size);
    if (engine::load_virtual_fst2("*fuzz/g.fst2", "**fuzz.fst2", 1))
        engine::unload_virtual_fst2("**fuzz.fst2", 1);
    return 0;
}
