// The packed grammar reader. Inputs without the header are given one, so the fuzzer works on the body.
#include "engine/dico/PackedGrammar.h"
#include "engine/formats/Fst2.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 32 && std::memcmp(bytes.data(), "FST2pk", 6) != 0)
        std::memcpy(bytes.data(), "FST2pk\0", 7);
    engine::free_fst2(engine::read_fst2_pack(bytes.data(), bytes.size()));
    return 0;
}
