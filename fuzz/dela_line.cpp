// DELA dictionary lines (inflected,lemma.codes), read as UTF-16 units.
#include "engine/core/Error.h"
#include "engine/formats/DelaEntry.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each little-endian byte pair becomes one unit, and the spare zero slot ends the text even
    // when the size is odd or zero.
    std::vector<engine::unichar> line(size / 2 + 1, 0);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        line[i / 2] = static_cast<engine::unichar>(data[i] | (data[i + 1] << 8));
    line.push_back(0);
    try {
        // The DELAF line is read both loosely and strictly.
        for (int strict : {0, 1}) {
            int error = 0;
            engine::free_dela_entry(engine::tokenize_DELAF_line(line.data(), 1, 0, &error, strict));
        }
        int error = 0;
        engine::free_dela_entry(engine::tokenize_DELAS_line(line.data(), &error));
    } catch (const engine::FatalError&) {
    }
    return 0;
}
