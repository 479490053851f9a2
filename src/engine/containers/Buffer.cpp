/*
 * Allocates, sizes, frees and refills the stream buffers. A buffer is made once, possibly sized
 * from its file, and fill_buffer is then called repeatedly: each call slides the unconsumed tail
 * to the front, appends fresh items from the file and updates size and end_of_file for the
 * caller's reading loop.
 */
#include "engine/containers/Buffer.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/Error.h"

namespace engine {

buffer* new_buffer(int capacity, int type) {
    // A negative capacity becomes 0; calloc zeroes size, end_of_file and both pointers, so a
    // buffer of any other type owns no storage and free_buffer still works on it.
    if (capacity < 0) capacity = 0;
    auto* b = static_cast<buffer*>(std::calloc(1, sizeof(buffer)));
    if (b == nullptr) die_out_of_memory("new_buffer");
    b->type = type;
    b->capacity = capacity;
    if (type == UNICHAR_BUFFER) {
        b->unichar_buffer = static_cast<unichar*>(std::calloc(capacity + 1, sizeof(unichar)));
        if (b->unichar_buffer == nullptr) {
            std::free(b);
            die_out_of_memory("new_buffer");
        }
    } else if (type == INTEGER_BUFFER) {
        // An empty integer buffer still gets one slot, so calloc is not asked for zero items.
        b->int_buffer = static_cast<int*>(std::calloc(capacity == 0 ? 1 : capacity, sizeof(int)));
        if (b->int_buffer == nullptr) {
            std::free(b);
            die_out_of_memory("new_buffer");
        }
    }
    return b;
}

buffer* new_buffer_for_file(int type, UnicodeFile* file, int maximum) {
    int element_size = 1;
    if (type == INTEGER_BUFFER) element_size = 4;
    // Characters of the two 16-bit encodings take two bytes each.
    if (type == UNICHAR_BUFFER && u_file_width_code(file) >= 2) element_size = 2;
    // Example: a 1,000-byte file read as 16-bit characters gives 1000 / 2 + 16 = 516 items.
    int64_t capacity = u_file_size(file) / element_size + 16;
    if (maximum > 0 && maximum < capacity) capacity = maximum;
    if (capacity > (1 << 30)) die_out_of_memory("new_buffer_for_file");
    return new_buffer(static_cast<int>(capacity), type);
}

void free_buffer(buffer* b) {
    if (b == nullptr) return;
    std::free(b->int_buffer);
    std::free(b->unichar_buffer);
    std::free(b);
}

int fill_buffer(buffer* b, int first, UnicodeFile* file) {
    if (b->type != INTEGER_BUFFER && b->type != UNICHAR_BUFFER)
        die_with_message("Invalid buffer type in fill_buffer\n");
    // Only the items held can be kept: past `size` there is nothing read.
    if (first < 0) first = 0;
    // Example: size 100, first 60 and capacity 100 keep 40 items, moved to the front with memmove
    // because the ranges overlap, and ask the file for 60 more.
    const int kept = first < b->size ? b->size - first : 0;
    const int wanted = b->capacity - kept;
    int read;
    int result = 1;
    if (b->type == INTEGER_BUFFER) {
        if (kept > 0) std::memmove(b->int_buffer, b->int_buffer + first, kept * sizeof(int));
        read = static_cast<int>(u_fread_raw(b->int_buffer + kept, sizeof(int), wanted, file));
    } else {
        if (kept > 0) std::memmove(b->unichar_buffer, b->unichar_buffer + first, kept * sizeof(unichar));
        read = u_fread_chars(b->unichar_buffer + kept, wanted, file, &result);
        b->unichar_buffer[kept + read] = 0;
    }
    b->size = kept + read;
    b->end_of_file = read == 0 || b->size < b->capacity;
    return result;
}

int fill_whole_buffer(buffer* b, UnicodeFile* file) {
    // Resetting size makes kept 0, so the whole capacity is read from the file's current position.
    b->size = 0;
    return fill_buffer(b, 0, file);
}

}  // namespace engine
