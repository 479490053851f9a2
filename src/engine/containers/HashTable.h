// A chained hash table with caller-supplied hash, equality, copy and release functions. Each cell holds
// a key and an 8-byte value area that `get_value` hands to the caller to read or fill. Cells come from an
// allocator requested per table, so a pool can hand them out in bulk and drop them all at once.
#pragma once

#include "engine/core/Owned.h"
#include "engine/runtime/Allocator.h"

namespace engine {

// A key or a value: a pointer or a number, in 8 bytes.
union any {
    void* _ptr;
    int _int;
    unsigned int _unsigned;
    long long _long;
    double _double;
};
static_assert(sizeof(any) == 8);

struct hash_list {
    any key;
    hash_list* next;
    any value;  // filled by the caller
};

typedef unsigned int (*HASH_FUNCTION)(any key);
typedef int (*EQUAL_FUNCTION)(any a, any b);
typedef void (*FREE_FUNCTION)(any element);
typedef any (*KEYCOPY_FUNCTION)(any key);

struct hash_table {
    hash_list** table;      // `capacity` buckets
    unsigned int capacity;  // a power of two
    unsigned int number_of_elements;
    float ratio;           // strictly between 0 and 1: the table doubles when elements reach ratio x capacity
    HASH_FUNCTION hash;    // required
    EQUAL_FUNCTION equal;  // required
    FREE_FUNCTION free_key;        // required
    FREE_FUNCTION free_value;      // optional
    KEYCOPY_FUNCTION copy_key;     // optional: keys are stored as given without it
    AbstractAllocator* allocator;  // for cells; null: the heap
};

// Policies of `get_value`.
enum { HT_INSERT_IF_NEEDED = 0, HT_DONT_INSERT = 1 };

hash_table* new_hash_table(int capacity, float ratio, HASH_FUNCTION hash, EQUAL_FUNCTION equal,
                           FREE_FUNCTION free_key, FREE_FUNCTION free_value, KEYCOPY_FUNCTION copy_key);
// Capacity 1,024 and ratio 0.75.
hash_table* new_hash_table_default(HASH_FUNCTION hash, EQUAL_FUNCTION equal, FREE_FUNCTION free_key,
                                   FREE_FUNCTION free_value, KEYCOPY_FUNCTION copy_key);
void free_hash_table(hash_table* table);
using HashTablePtr = Owned<hash_table, free_hash_table>;
// The value area of `key`. Found: *found = 1. Absent with HT_DONT_INSERT: null, *found untouched.
// Absent otherwise: a new cell (key copied when the table has a copy function), *found = 0.
any* get_value(hash_table* table, any key, int policy, int* found);

}  // namespace engine
