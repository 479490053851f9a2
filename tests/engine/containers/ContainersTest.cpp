/*
 * Tests the linked lists, the hash table and the bit array. Sorted inserts drop duplicates, and
 * lists merge, clone and compare. The hash table rounds its capacity up to a power of two, checks
 * its arguments, doubles once its load passes the ratio, and frees keys and values through its
 * callbacks. The bit array packs fixed-width values from the low bits of each byte and guards both
 * index and value ranges.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/containers/BitArray.h"
#include "engine/containers/HashTable.h"
#include "engine/containers/List.h"

using namespace engine;
using namespace engine_test;

namespace {

// Walks the list from its head so that tests can compare contents in order; an empty list gives an
// empty vector.
std::vector<int> values(const list_int* l) {
    std::vector<int> v;
    for (; l != nullptr; l = l->next) v.push_back(l->n);
    return v;
}

std::vector<std::u16string> strings(const list_ustring* l) {
    std::vector<std::u16string> v;
    for (; l != nullptr; l = l->next) v.push_back(engine_test::S(l->string));
    return v;
}

TEST(IntList, SortedInsertMergeAndClone) {
    list_int* l = nullptr;
    // The repeated 5 and 1 are dropped, leaving each value once in ascending order.
    for (int v : {5, 1, 3, 5, 1}) l = sorted_insert_int(v, l);
    EXPECT_EQ(values(l), (std::vector<int>{1, 3, 5}));
    list_int* other = new_list_int(4, new_list_int_single(0));
    // Merging {4, 0} into {1, 3, 5} yields the sorted union {0, 1, 3, 4, 5}.
    l = merge_list_int(l, other);
    EXPECT_EQ(values(l), (std::vector<int>{0, 1, 3, 4, 5}));
    EXPECT_TRUE(is_in_list_int(4, l));
    EXPECT_FALSE(is_in_list_int(2, l));
    list_int* copy = clone_list_int(l);
    EXPECT_EQ(values(copy), values(l));
    free_list_int(copy);
    free_list_int(l);
}

TEST(UstringList, SortedInsertCompareAndErrors) {
    list_ustring* l = nullptr;
    for (auto* s : {u"b", u"a", u"c", u"a"}) l = sorted_insert(U(s), l);
    EXPECT_EQ(strings(l), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    list_ustring* copy = clone_list_ustring(l);
    EXPECT_TRUE(equal_list_ustring(l, copy));
    // Prepending z makes the copy one longer, so the two lists now differ.
    copy = new_list_ustring(U(u"z"), copy);
    EXPECT_FALSE(equal_list_ustring(l, copy));
    free_list_ustring(copy);
    free_list_ustring(l);
    expect_fatal([] { new_list_ustring(nullptr, nullptr); }, "NULL string argument in new_list_ustring\n");
    expect_fatal([] { sorted_insert(nullptr, nullptr); }, "NULL string argument in sorted_insert\n");
}

// Uses the key's own integer as its hash, which lets the growth test choose which keys collide.
unsigned int int_hash(any key) {
    return key._unsigned;
}
int int_equal(any a, any b) {
    return a._int == b._int;
}
// Keys and values here are plain integers, with nothing to release.
void no_free(any) {}

TEST(HashTableTest, CapacityIsAPowerOfTwo) {
    struct Case {
        int capacity;
        unsigned int slots;
    };
    // Sizes round up to a power of two: 1000 gives 1024, and 0, 1 and negative sizes give 1.
    for (Case c : {Case{1000, 1024}, Case{0, 1}, Case{1, 1}, Case{1024, 1024}, Case{-5, 1}}) {
        hash_table* t = new_hash_table(c.capacity, 0.5f, int_hash, int_equal, no_free, nullptr, nullptr);
        EXPECT_EQ(t->capacity, c.slots) << c.capacity;
        free_hash_table(t);
    }
}

TEST(HashTableTest, RefusesBadArguments) {
    // Both ends of the ratio range, 0 and 1, are refused.
    expect_fatal([] { new_hash_table(8, 0.0f, int_hash, int_equal, no_free, nullptr, nullptr); },
                 "Invalid ratio in new_hash_table\n");
    expect_fatal([] { new_hash_table(8, 1.0f, int_hash, int_equal, no_free, nullptr, nullptr); },
                 "Invalid ratio in new_hash_table\n");
    expect_fatal([] { new_hash_table(8, 0.5f, nullptr, int_equal, no_free, nullptr, nullptr); },
                 "NULL hash function error in new_hash_table\n");
    expect_fatal([] { new_hash_table(8, 0.5f, int_hash, nullptr, no_free, nullptr, nullptr); },
                 "NULL equal function error in new_hash_table\n");
    expect_fatal([] { new_hash_table(8, 0.5f, int_hash, int_equal, nullptr, nullptr, nullptr); },
                 "NULL free function error in new_hash_table\n");
    expect_fatal([] { get_value(nullptr, any{}, HT_DONT_INSERT, nullptr); },
                 "NULL hash table error in get_value\n");
}

TEST(HashTableTest, GrowsBeforeThe769thKeyAndKeepsValues) {
    hash_table* t = new_hash_table_default(int_hash, int_equal, no_free, nullptr, nullptr);
    int found = -7;
    any key;
    // Clears the whole union before only its int member is set, so no leftover bytes differ
    // between keys.
    key._long = 0;
    for (int i = 0; i < 768; i++) {
        key._int = i * 1024;  // every key in bucket 0 before the growth
        get_value(t, key, HT_INSERT_IF_NEEDED, &found)->_int = i;
        ASSERT_EQ(found, 0);
    }
    EXPECT_EQ(t->capacity, 1024u);
    // The 769th key goes past 768 of 1024 slots, a load of 0.75, so the table doubles to 2048 and
    // keeps every earlier value.
    key._int = 768 * 1024;
    get_value(t, key, HT_INSERT_IF_NEEDED, &found)->_int = 768;
    EXPECT_EQ(t->capacity, 2048u);
    EXPECT_EQ(t->number_of_elements, 769u);
    for (int i = 0; i <= 768; i++) {
        key._int = i * 1024;
        any* v = get_value(t, key, HT_DONT_INSERT, &found);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(v->_int, i);
    }
    // A miss with HT_DONT_INSERT returns null and leaves found unchanged, so this sentinel must
    // survive.
    found = -7;
    key._int = 1;
    EXPECT_EQ(get_value(t, key, HT_DONT_INSERT, &found), nullptr);
    EXPECT_EQ(found, -7);
    free_hash_table(t);
}

int g_freed_keys = 0;
int g_freed_values = 0;

TEST(HashTableTest, FreeReleasesCopiedKeysAndValues) {
    // The counters are reset so that each run counts only this table's frees.
    g_freed_keys = g_freed_values = 0;
    hash_table* t = new_hash_table(
        4, 0.75f, [](any k) { return static_cast<unsigned int>(*static_cast<int*>(k._ptr)); },
        [](any a, any b) {
            return static_cast<int>(*static_cast<int*>(a._ptr) == *static_cast<int*>(b._ptr));
        },
        [](any k) {
            delete static_cast<int*>(k._ptr);
            g_freed_keys++;
        },
        [](any v) {
            delete static_cast<int*>(v._ptr);
            g_freed_values++;
        },
        [](any k) {
            // Keys point at the loop's stack variable, so the table must store the heap copy made
            // here.
            any copy;
            copy._ptr = new int(*static_cast<int*>(k._ptr));
            return copy;
        });
    int found;
    for (int i = 0; i < 10; i++) {
        // i % 5 gives keys 0 to 4 twice; the second lookup of each finds it, so only the first one
        // allocates a value.
        int k = i % 5;
        any key;
        key._ptr = &k;
        any* v = get_value(t, key, HT_INSERT_IF_NEEDED, &found);
        if (!found) v->_ptr = new int(i);
    }
    EXPECT_EQ(t->number_of_elements, 5u);
    free_hash_table(t);
    // Five entries, each releasing its copied key and its value once.
    EXPECT_EQ(g_freed_keys, 5);
    EXPECT_EQ(g_freed_values, 5);
}

TEST(BitArrayTest, PacksValuesLeastSignificantFirst) {
    bit_array* a = new_bit_array(10, 2);
    // 10 elements of 2 bits make 20 bits, which need 3 bytes.
    EXPECT_EQ(a->size_in_bytes, 3);
    set_value(a, 9, 3);
    EXPECT_EQ(a->array[2], 0x0C);  // element 9: byte 2, bits 2-3
    // Writing 1 over 3 clears the old bits first, and element 8 in the same byte stays 0.
    set_value(a, 9, 1);
    EXPECT_EQ(get_bit_value(a, 9), 1);
    EXPECT_EQ(get_bit_value(a, 8), 0);
    expect_fatal([&] { set_value(a, 10, 1); }, "Element (10) out of bounds in set_value\n");
    expect_fatal([&] { get_bit_value(a, -1); }, "Element (-1) out of bounds in get_value\n");
    // A 2-bit element takes only values 0 to 3.
    expect_fatal([&] { set_value(a, 0, 4); }, "Invalid value (4) in set_value; should be in [0;3]\n");
    free_bit_array(a);
    expect_fatal([] { new_bit_array(0, 1); }, "Invalid number of elements (0) in new_bit_array\n");
    bit_array* flags = new_bit_array(17, 1);
    set_value(flags, 16, 1);
    // 17 one-bit elements need 3 bytes, and element 16 is the lone bit in the last one.
    EXPECT_EQ(flags->size_in_bytes, 3);
    EXPECT_EQ(get_bit_value(flags, 16), 1);
    free_bit_array(flags);
}

}  // namespace
