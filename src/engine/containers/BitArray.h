// Packed arrays of small values (1, 2 or 4 bits each), and the one-line flag operations.
#pragma once

#include "engine/core/Owned.h"
#include "engine/runtime/Allocator.h"

namespace engine {

struct bit_array {
    int size_in_elements;  // n >= 1
    int size_in_bytes;     // n / values_per_byte + 1
    unsigned char* array;
    int bits_per_value;   // 1, 2 or 4
    int values_per_byte;  // 8, 4 or 2
    // Element i: byte i / values_per_byte, bits bits_per_value x (i mod values_per_byte), least significant
    // first.
};

bit_array* new_bit_array(int n, int bits_per_value, AbstractAllocator* allocator = nullptr);
void free_bit_array(bit_array* array, AbstractAllocator* allocator = nullptr);
using BitArrayPtr = Owned<bit_array, free_bit_array>;
void set_value(bit_array* array, int i, int value);
int get_bit_value(const bit_array* array, int i);

inline int bits_and(int flags, int mask) {
    return flags & mask;
}
inline void bits_set(unsigned char* flags, unsigned char mask) {
    *flags |= mask;
}

}  // namespace engine
