/*
 * A letter tree that numbers distinct strings and optionally keeps one value string per number.
 * Each node stands for a prefix, and its transitions are a linked list of letters to child nodes.
 * get_value_index walks a key letter by letter, creating nodes unless told not to, and gives the
 * final node the next number, size, the first time it is reached. Nodes and transitions come from
 * the hash's own allocator, while the value table and the hash record use malloc. free_string_hash
 * releases all of these, skipping the tree walk when closing the allocator already frees
 * everything.
 */
#include "engine/containers/StringHash.h"

#include <cstdlib>

namespace engine {

namespace {

string_hash_tree_node* new_node(string_hash* hash) {
    auto* node = static_cast<string_hash_tree_node*>(
        allocator_malloc(sizeof(string_hash_tree_node), hash->allocator_tree));
    if (node == nullptr) die_out_of_memory("new_string_hash_tree_node");
    // -1 marks a prefix at which no inserted string ends.
    node->value_index = -1;
    node->trans = nullptr;
    return node;
}

void free_nodes(string_hash_tree_node* root, string_hash* hash) {
    // Iterative, with a work list of nodes to free: a long key makes a deep tree.
    if (root == nullptr) return;
    struct Item {
        string_hash_tree_node* node;
        Item* next;
    };
    // The work items come from malloc, not from the tree's allocator, which is being emptied.
    Item* work = static_cast<Item*>(std::malloc(sizeof(Item)));
    if (work == nullptr) die_out_of_memory("free_string_hash");
    work->node = root;
    work->next = nullptr;
    while (work != nullptr) {
        Item* item = work;
        work = item->next;
        string_hash_tree_node* node = item->node;
        std::free(item);
        // Each child is pushed before its transition is freed, because the transition holds the
        // only pointer to the child.
        string_hash_tree_transition* t = node->trans;
        while (t != nullptr) {
            string_hash_tree_transition* next = t->next;
            auto* child = static_cast<Item*>(std::malloc(sizeof(Item)));
            if (child == nullptr) die_out_of_memory("free_string_hash");
            child->node = t->node;
            child->next = work;
            work = child;
            allocator_free(t, hash->allocator_tree);
            t = next;
        }
        allocator_free(node, hash->allocator_tree);
    }
}

string_hash_tree_node* follow(const string_hash_tree_node* node, unichar c) {
    // A linear search of the node's letters, with the newest first, since get_value_index prepends
    // transitions.
    for (string_hash_tree_transition* t = node->trans; t != nullptr; t = t->next) {
        if (t->letter == c) return t->node;
    }
    return nullptr;
}

}  // namespace

string_hash* new_string_hash(int capacity, int non_extensible) {
    auto* hash = static_cast<string_hash*>(std::malloc(sizeof(string_hash)));
    if (hash == nullptr) die_out_of_memory("new_string_hash");
    hash->size = 0;
    hash->bound = non_extensible;
    // Any negative capacity becomes -1, meaning the hash keeps no values and never allocates a
    // value table.
    hash->capacity = capacity < 0 ? -1 : capacity;
    hash->value = nullptr;
    if (hash->capacity > 0) {
        hash->value = static_cast<unichar**>(std::calloc(hash->capacity, sizeof(unichar*)));
        if (hash->value == nullptr) {
            std::free(hash);
            die_out_of_memory("new_string_hash");
        }
    }
    // Nodes and transitions share one pool: a hash is often small, and each pool costs its own set-up.
    hash->allocator_tree = create_abstract_allocator("new_string_hash.tree",
                                                     AllocatorFreesAllOnClose | AllocatorSingleThread, 12);
    // The root stands for the empty prefix, so an empty key gets its number on the root.
    hash->root = new_node(hash);
    return hash;
}

string_hash* new_string_hash_sized(int capacity) {
    return new_string_hash(capacity, 0);
}

string_hash* new_string_hash_default() {
    return new_string_hash(4096, 0);
}

void free_string_hash(string_hash* hash) {
    if (hash == nullptr) return;
    // When closing the allocator frees all of its blocks, walking the tree first would be wasted
    // work.
    if (!frees_all_on_close(hash->allocator_tree)) free_nodes(hash->root, hash);
    if (hash->value != nullptr) {
        // Only the first `size` slots are set; calloc left the rest null.
        for (int i = 0; i < hash->size; i++) std::free(hash->value[i]);
        std::free(hash->value);
    }
    close_abstract_allocator(hash->allocator_tree);
    std::free(hash);
}

// The walk starts at `key[pos]` from `node`. With SH_DONT_INSERT a missing letter answers -1 and
// nothing is created. For example, inserting "ab" into an empty hash creates the nodes for "a" and
// "ab" and numbers "ab" 0; a later "a" finds its node and numbers it 1.
int get_value_index(const unichar* key, int pos, string_hash_tree_node* node, string_hash* hash, int policy,
                    const unichar* value) {
    for (; key[pos] != 0; pos++) {
        string_hash_tree_node* next = follow(node, key[pos]);
        if (next == nullptr) {
            if (policy == SH_DONT_INSERT) return -1;
            next = new_node(hash);
            auto* t = static_cast<string_hash_tree_transition*>(
                allocator_malloc(sizeof(string_hash_tree_transition), hash->allocator_tree));
            if (t == nullptr) die_out_of_memory("new_string_hash_tree_transition");
            t->letter = key[pos];
            t->node = next;
            // The new transition is prepended, which is constant time and makes follow find it
            // first.
            t->next = node->trans;
            node->trans = t;
        }
        node = next;
    }
    // A key already numbered keeps both its number and its first value, and `value` is ignored.
    if (policy == SH_DONT_INSERT || node->value_index != -1) return node->value_index;
    if (hash->capacity != -1) {
        if (hash->size == hash->capacity) {
            if (hash->bound)
                die_with_message("Too much elements in a non extensible array in get_value_index\n");
            // A capacity of 0 would never grow by doubling.
            int capacity = hash->capacity == 0 ? 1 : 2 * hash->capacity;
            auto* grown = static_cast<unichar**>(std::realloc(hash->value, capacity * sizeof(unichar*)));
            if (grown == nullptr) die_out_of_memory("get_value_index");
            hash->value = grown;
            hash->capacity = capacity;
        }
        // The value is copied, and free_string_hash frees the copy.
        hash->value[hash->size] = u_strdup_plain(value);
    }
    // Numbers stay dense even in a keys-only hash, where no value is stored.
    node->value_index = hash->size++;
    return node->value_index;
}

int get_value_index_with_value(const unichar* key, string_hash* hash, int policy, const unichar* value) {
    return get_value_index(key, 0, hash->root, hash, policy, value);
}

int get_value_index_insert(const unichar* key, string_hash* hash, int policy) {
    return get_value_index(key, 0, hash->root, hash, policy, key);
}

int get_value_index_of(const unichar* key, string_hash* hash) {
    return get_value_index(key, 0, hash->root, hash, SH_INSERT_IF_NEEDED, key);
}

// The node is checked before each letter is consumed, so the match length is the number of letters
// followed. With the keys "a" and "abc" and the text "abd", "a" matches with length 1, "ab" has no
// number, and 'd' has no transition, so the answer is a's number and length 1.
int longest_key_match(const unichar* text, int* length, const string_hash* hash) {
    int best = -1;
    int best_length = 0;
    const string_hash_tree_node* node = hash->root;
    for (int i = 0; node != nullptr; i++) {
        if (node->value_index != -1) {
            best = node->value_index;
            best_length = i;
        }
        // The end of the text stops the walk, so a key is never matched beyond the text.
        if (text[i] == 0) break;
        node = follow(node, text[i]);
    }
    *length = best_length;
    return best;
}

}  // namespace engine
