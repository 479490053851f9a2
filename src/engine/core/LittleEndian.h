// Reading the little-endian words of the images the engine uses where they lie (packed grammars,
// code tables): one load on a little-endian machine, byte by byte elsewhere.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace engine {

inline uint32_t read_le32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
    }
}

}  // namespace engine
