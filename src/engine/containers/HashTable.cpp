/*
 * Implements the chained hash table: creation rounds the bucket count to a power of two so that a
 * bucket is the hash masked by capacity - 1, get_value both looks up and inserts, and growth
 * doubles the bucket array by relinking the existing cells instead of copying them. Cells come
 * from a per-table allocator, while the bucket array and the table header come from malloc;
 * free_hash_table releases keys and values itself, and releases the cells one by one only when the
 * allocator does not drop them on close.
 */
#include "engine/containers/HashTable.h"

#include <cstdlib>

#include "engine/core/Error.h"

namespace engine {

namespace {

void resize_hash_table(hash_table* table) {
    // Doubling keeps the capacity a power of two, so the new mask capacity - 1 is all ones in the
    // low bits; each cell is pushed onto the head of its new bucket, which reverses the order
    // within a chain.
    const unsigned int capacity = 2 * table->capacity;
    auto* buckets = static_cast<hash_list**>(std::calloc(capacity, sizeof(hash_list*)));
    if (buckets == nullptr) die_out_of_memory("resize");
    for (unsigned int i = 0; i < table->capacity; i++) {
        hash_list* cell = table->table[i];
        while (cell != nullptr) {
            hash_list* next = cell->next;
            unsigned int h = table->hash != nullptr ? table->hash(cell->key) : cell->key._unsigned;
            unsigned int bucket = h & (capacity - 1);
            cell->next = buckets[bucket];
            buckets[bucket] = cell;
            cell = next;
        }
    }
    std::free(table->table);
    table->table = buckets;
    table->capacity = capacity;
}

}  // namespace

hash_table* new_hash_table(int capacity, float ratio, HASH_FUNCTION hash, EQUAL_FUNCTION equal,
                           FREE_FUNCTION free_key, FREE_FUNCTION free_value, KEYCOPY_FUNCTION copy_key) {
    // The negated test also rejects a NaN ratio.
    if (!(ratio > 0 && ratio < 1)) die_with_message("Invalid ratio in new_hash_table\n");
    if (hash == nullptr) die_with_message("NULL hash function error in new_hash_table\n");
    if (equal == nullptr) die_with_message("NULL equal function error in new_hash_table\n");
    if (free_key == nullptr) die_with_message("NULL free function error in new_hash_table\n");
    unsigned int slots = 1;
    while (capacity > 0 && slots < static_cast<unsigned int>(capacity) && slots < 0x80000000u) slots *= 2;
    auto* table = static_cast<hash_table*>(std::malloc(sizeof(hash_table)));
    if (table == nullptr) die_out_of_memory("new_hash_table");
    table->table = static_cast<hash_list**>(std::calloc(slots, sizeof(hash_list*)));
    if (table->table == nullptr) {
        std::free(table);
        die_out_of_memory("new_hash_table");
    }
    table->capacity = slots;
    table->number_of_elements = 0;
    table->ratio = ratio;
    table->hash = hash;
    table->equal = equal;
    table->free_key = free_key;
    table->free_value = free_value;
    table->copy_key = copy_key;
    table->allocator =
        create_abstract_allocator("new_hash_table", AllocatorFreesAllOnClose | AllocatorSingleThread, 16);
    return table;
}

hash_table* new_hash_table_default(HASH_FUNCTION hash, EQUAL_FUNCTION equal, FREE_FUNCTION free_key,
                                   FREE_FUNCTION free_value, KEYCOPY_FUNCTION copy_key) {
    return new_hash_table(1024, 0.75f, hash, equal, free_key, free_value, copy_key);
}

void free_hash_table(hash_table* table) {
    if (table == nullptr) return;
    // When the allocator frees everything on close, closing it below releases every cell at once,
    // so the loop frees only keys and values.
    const bool per_cell = !frees_all_on_close(table->allocator);
    for (unsigned int i = 0; i < table->capacity; i++) {
        hash_list* cell = table->table[i];
        while (cell != nullptr) {
            hash_list* next = cell->next;
            table->free_key(cell->key);
            if (table->free_value != nullptr) table->free_value(cell->value);
            if (per_cell) allocator_free(cell, table->allocator);
            cell = next;
        }
    }
    std::free(table->table);
    close_abstract_allocator(table->allocator);
    std::free(table);
}

any* get_value(hash_table* table, any key, int policy, int* found) {
    if (table == nullptr) die_with_message("NULL hash table error in get_value\n");
    // Only tables that copy their keys hold pointer keys; elsewhere a zero key is a valid number.
    if (key._ptr == nullptr && table->copy_key != nullptr) die_with_message("NULL key error in get_value\n");
    if (table->hash == nullptr) die_with_message("NULL hash function error in get_value\n");
    unsigned int bucket = table->hash(key) & (table->capacity - 1);
    for (hash_list* cell = table->table[bucket]; cell != nullptr; cell = cell->next) {
        if (table->equal(cell->key, key)) {
            *found = 1;
            return &cell->value;
        }
    }
    if (policy == HT_DONT_INSERT) return nullptr;
    // With the default 1,024 buckets and ratio 0.75, an insertion while 768 elements are held
    // first doubles the table to 2,048; the bucket must then be recomputed against the new mask.
    if (table->number_of_elements >= table->ratio * table->capacity) {
        resize_hash_table(table);
        bucket = table->hash(key) & (table->capacity - 1);
    }
    auto* cell = static_cast<hash_list*>(allocator_malloc(sizeof(hash_list), table->allocator));
    if (cell == nullptr) die_out_of_memory("get_value");
    // The value starts at zero and *found is set to 0, so the caller knows to fill the returned
    // area; the new cell goes to the head of its chain.
    cell->key = table->copy_key != nullptr ? table->copy_key(key) : key;
    cell->value._long = 0;
    cell->next = table->table[bucket];
    table->table[bucket] = cell;
    table->number_of_elements++;
    *found = 0;
    return &cell->value;
}

}  // namespace engine
