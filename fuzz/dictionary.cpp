// Dictionaries: the .bin automaton (every form listed) and the code tables as .inp (copied, and read in
// place line by line) and as .inf text.
#include "engine/core/Error.h"
#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualDictionary.h"
#include "engine/formats/InflectionCode.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        std::vector<std::pair<std::u16string, std::uint32_t>> forms;
        engine::list_bin_forms(engine::BinImage(bytes.data(), bytes.size()), &forms);
    } catch (const engine::FatalError&) {
        // The engine's answer to a damaged file.
    }
    try {
        engine::free_inf_codes(engine::parse_inp(bytes.data(), bytes.size()));
    } catch (const engine::FatalError&) {
    }
    // Read in place (with a line index, line by line as a query asks): every line, each checked.
    try {
        const engine::InfCodesPtr codes(engine::parse_inp(bytes.data(), bytes.size(), true));
        for (int line = 0; codes != nullptr && line < codes->N; line++) {
            try {
                engine::for_each_inf_code(codes.get(), line, [](const engine::unichar* code) {
                    while (*code != 0) code++;
                });
            } catch (const engine::FatalError&) {
            }
        }
    } catch (const engine::FatalError&) {
    }
    try {
        engine::free_inf_codes(engine::parse_inf_text(bytes.data(), bytes.size()));
    } catch (const engine::FatalError&) {
    }
    return 0;
}
