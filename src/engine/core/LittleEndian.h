// Reading the little-endian words of the images the engine uses where they lie (packed grammars,
// code tables): one load on a little-endian machine, byte by byte elsewhere.
#pragma once

#include <bit>
#include <cstddef>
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

inline uint64_t read_le64(const uint8_t* p) {
    return read_le32(p) | uint64_t{read_le32(p + 4)} << 32;
}

// FNV-1a over `size` bytes (a multiple of 8) read as little-endian 64-bit words: the checksum of the
// parts of the images that are checked before they are read in place. Two words a turn, for fewer
// instructions per byte; the value is the one a word at a time gives.
inline uint64_t checksum_le64(const uint8_t* bytes, size_t size) {
    constexpr uint64_t prime = 1099511628211u;
    uint64_t h = 14695981039346656037u;
    const uint8_t* at = bytes;
    for (const uint8_t* const pairs_end = bytes + size / 16 * 16; at != pairs_end; at += 16) {
        h = (h ^ read_le64(at)) * prime;
        h = (h ^ read_le64(at + 8)) * prime;
    }
    if (size % 16 >= 8) h = (h ^ read_le64(at)) * prime;
    return h;
}

}  // namespace engine
