// Packed tables (.paf), plain or as a zip archive read from memory holding "paf.paf": every lookup of
// the first rows and columns, and of a few keys.
#include "model/packed/QVPackedArray.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    QVPackedArray table(std::span<const std::uint8_t>(bytes.data(), bytes.size()), true, false);
    if (!table.hasTable()) return 0;
    for (const char* key : {"", "m", "km", "inch", "zz"}) table.itemsForKey(key);
    for (std::uint32_t row = 0; row < 4; ++row) {
        for (std::uint32_t column = 0; column < 4; ++column) {
            table.stringAtLocation(row, column);
            table.unsignedIntegerAtLocation(row, column);
            table.unsignedInt16AtLocation(row, column);
            table.unsignedInt8AtLocation(row, column);
        }
    }
    return 0;
}
