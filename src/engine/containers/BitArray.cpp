/*
 * Creates, frees and accesses packed arrays whose elements take 1, 2 or 4 bits, ending the program
 * through die_with_message or die_out_of_memory on a bad size, width, index or value or on a
 * failed allocation. Both the struct and its byte storage come from the given allocator, so
 * free_bit_array releases both through the allocator it is given.
 */
#include "engine/containers/BitArray.h"

#include <cstring>

#include "engine/core/Error.h"

namespace engine {

bit_array* new_bit_array(int n, int bits_per_value, AbstractAllocator* allocator) {
    if (n < 1) die_with_message("Invalid number of elements (%d) in new_bit_array\n", n);
    if (bits_per_value != 1 && bits_per_value != 2 && bits_per_value != 4) {
        die_with_message("Invalid number of bits per value (%d) in new_bit_array\n", bits_per_value);
    }
    auto* array = static_cast<bit_array*>(allocator_malloc(sizeof(bit_array), allocator));
    if (array == nullptr) die_out_of_memory("new_bit_array");
    array->size_in_elements = n;
    array->bits_per_value = bits_per_value;
    array->values_per_byte = 8 / bits_per_value;
    // Integer division plus one leaves room for a partial last byte: with 2 bits per value, 4
    // values fit a byte, so n = 10 takes 10 / 4 + 1 = 3 bytes, and n = 8 also takes 3.
    array->size_in_bytes = n / array->values_per_byte + 1;
    array->array = static_cast<unsigned char*>(allocator_malloc(array->size_in_bytes, allocator));
    if (array->array == nullptr) {
        allocator_free(array, allocator);
        die_out_of_memory("new_bit_array");
    }
    std::memset(array->array, 0, array->size_in_bytes);
    return array;
}

void free_bit_array(bit_array* array, AbstractAllocator* allocator) {
    if (array == nullptr) return;
    allocator_free(array->array, allocator);
    allocator_free(array, allocator);
}

void set_value(bit_array* array, int i, int value) {
    if (array == nullptr) die_with_message("NULL error in set_value\n");
    if (i < 0 || i >= array->size_in_elements)
        die_with_message("Element (%d) out of bounds in set_value\n", i);
    const int max = (1 << array->bits_per_value) - 1;
    if (value < 0 || value > max)
        die_with_message("Invalid value (%d) in set_value; should be in [0;%d]\n", value, max);
    // Example with 2 bits per value: i = 5 sits in byte 5 / 4 = 1 at shift 2 x (5 mod 4) = 2, so
    // the mask 3 << 2 clears bits 2 and 3 before the new value is ORed in, leaving the
    // neighbouring elements untouched.
    const int shift = array->bits_per_value * (i % array->values_per_byte);
    unsigned char& byte = array->array[i / array->values_per_byte];
    byte = static_cast<unsigned char>((byte & ~(max << shift)) | (value << shift));
}

int get_bit_value(const bit_array* array, int i) {
    if (array == nullptr) die_with_message("NULL error in get_value\n");
    if (i < 0 || i >= array->size_in_elements)
        die_with_message("Element (%d) out of bounds in get_value\n", i);
    const int max = (1 << array->bits_per_value) - 1;
    const int shift = array->bits_per_value * (i % array->values_per_byte);
    // Shifts the element down to the low bits and masks off its neighbours; a fresh array reads 0
    // everywhere because new_bit_array zeroes its bytes.
    return (array->array[i / array->values_per_byte] >> shift) & max;
}

}  // namespace engine
