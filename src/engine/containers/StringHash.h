// The string hash: a letter tree (one node per prefix) that gives every distinct string a dense number,
// 0, 1, 2 ... in order of first insertion, and can keep one value string per number.
#pragma once

#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/runtime/Allocator.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodeString.h"

namespace engine {

struct string_hash_tree_transition;

struct string_hash_tree_node {
    int value_index;  // the number of the string ending here, -1 for none
    string_hash_tree_transition* trans;
};

struct string_hash_tree_transition {
    unichar letter;
    string_hash_tree_node* node;
    string_hash_tree_transition* next;
};

struct string_hash {
    int size;      // number of strings
    int capacity;  // of `value`; -1: the hash keeps no values
    int bound;     // nonzero: non-extensible, inserting beyond the capacity is fatal
    string_hash_tree_node* root;
    unichar** value;                    // `capacity` slots, owned copies; entries 0..size-1 are set
    AbstractAllocator* allocator_tree;  // the tree's nodes and transitions
};

// Policies of the lookups.
enum { SH_INSERT_IF_NEEDED = 0, SH_DONT_INSERT = 1 };

string_hash* new_string_hash(int capacity, int non_extensible);
string_hash* new_string_hash_sized(int capacity);
string_hash* new_string_hash_default();  // capacity 4,096
void free_string_hash(string_hash* hash);
using StringHashPtr = Owned<string_hash, free_string_hash>;

int get_value_index(const unichar* key, int pos, string_hash_tree_node* node, string_hash* hash, int policy,
                    const unichar* value);
int get_value_index_with_value(const unichar* key, string_hash* hash, int policy, const unichar* value);
int get_value_index_insert(const unichar* key, string_hash* hash, int policy);
int get_value_index_of(const unichar* key, string_hash* hash);
// The number of the longest key that is a prefix of `text` (-1 when none) and its length (0 when none).
int longest_key_match(const unichar* text, int* length, const string_hash* hash);

// Writes every value in number order, one a line. A hash without values is fatal.
void dump_values(UnicodeFile* file, const string_hash* hash);
// A keys-only hash of the non-empty lines; none when the file cannot be opened.
string_hash* load_key_list_file(const char* path, int accepted_encodings);
// A hash of lines "key" + separator + "value" (escapes removed); bad lines are reported and skipped.
string_hash* load_key_value_list_file(const char* path, int accepted_encodings, unichar separator);

}  // namespace engine
