// The packed grammar form ("FST2pk"): a grammar stored as a stream of variable-length integers and a
// stream of UTF-8 strings, rebuilt into an Fst2 without parsing text.
//
// Header (32 bytes): "FST2pk" and a NUL; bytes 8-11 the size N of the integer stream, bytes 12-15
// the size M of the string stream (little-endian), bytes 16-19 the size of the whole image when the
// build's images follow the streams (else 0); the streams follow at 32 and 32 + N. A packed
// integer is 1 to 8 bytes: in the first, bits 0-2 the number of further bytes, bit 3 the sign, bits
// 4-7 the lowest 4 bits of the value; the further bytes carry the next bits, 8 at a time. The string
// stream holds a 32-bit count, a 32-bit total of characters, then each string as UTF-8 ending in a
// 0 byte, or the single byte 0xFF for a missing string.
//
// The build's images go on after the streams, at the next multiple of 4, with the states and
// transitions once more at fixed width, which start-up reads without decoding integers: "FST2st" and
// a NUL, one byte 0 or 1; the byte offset in the integer stream where its states end and the number
// of integers read there (after its leading count); the number of states S and of transitions R; S
// 32-bit words, a state's control byte in bits 0-7 and its number of transitions above; then R pairs
// of 32-bit signed integers, tag and target, in the states' order; when the byte is 1, S + 1 32-bit
// words, where each state's transitions begin among the pairs and where the last ends (an index
// that must rise from 0 to R, each step a state's count). Other readers stop at the streams.
//
// Bytes 20-23 of the header, when not 0, give where the grammar's prepared states begin (at a multiple
// of 4 past the streams, through the end of the image): the matcher's own part, which the build
// appends (locate/PreparedStates.h) and which this reader only hands on with a grammar read in place.
//
// Bytes 24-27 of the header, when not 0, give where the strings lie once more as UTF-16, which a
// grammar read in place takes where they lie rather than decoding copies (the build writes them after
// the states at fixed width): "FST2tx", a NUL and the version byte; the part's size in bytes; the
// number of strings and the size of the string stream they repeat; the number U of 16-bit units; a
// 64-bit checksum of the units (packed_strings_checksum, low word first); then the U units, per
// string 0 for a missing one, else its length + 1, its units and a 0; zeros to a multiple of 8 bytes.
// A part of another version, that does not agree with the streams or whose checksum or walk fails is
// left unused: the strings are decoded from the stream as before.
//
// Every number read is checked (counts against what the streams can hold, transitions against the
// states, tags and graphs), so a damaged image is refused, never read out of range.
#pragma once

#include "engine/files/Registries.h"

#include <cstddef>
#include <cstdint>

namespace engine {

struct Fst2;

constexpr uint8_t packed_strings_version = 1;
constexpr size_t packed_strings_header = 32;
// The checksum of a packed grammar's UTF-16 strings: over their bytes, a multiple of 8, read as
// little-endian 64-bit words.
uint64_t packed_strings_checksum(const uint8_t* bytes, size_t size);

// 1 with the value and the bytes used; 0 when the bytes end inside the integer (or are none).
int read_packed_int(const uint8_t* bytes, size_t length, int64_t* value, size_t* used);
// None when the image is not a packed grammar or is damaged.
Fst2* read_fst2_pack(const void* bytes, size_t size, AbstractAllocator* allocator = nullptr);
// The same, but with an allocator that frees all on close and an image that holds the fixed-width
// states, the states are built from the image as they are first asked for (see fst2_state): the
// image must then outlive the grammar. The whole image is checked all the same.
Fst2* read_fst2_pack_in_place(const void* bytes, size_t size, AbstractAllocator* allocator);
Fst2* read_packed_fst2_file(const char* name, AbstractAllocator* allocator = nullptr);
bool is_packed_fst2(const void* bytes, size_t size);

}  // namespace engine
