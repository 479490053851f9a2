/*
 * Creates, grows and frees Ustring values. make allocates a terminated empty buffer of at least
 * one character, and every append goes through grow before it writes, so str stays terminated and
 * len stays below size.
 */
#include "engine/text/Ustring.h"

#include "engine/core/Error.h"

#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

Ustring* make(unsigned int capacity) {
    // A capacity of 0 is raised to 1 so the terminator fits and grow's doubling starts from a
    // nonzero size.
    if (capacity == 0) capacity = 1;
    auto* u = static_cast<Ustring*>(std::malloc(sizeof(Ustring)));
    if (u == nullptr) die_out_of_memory("new_Ustring");
    u->str = static_cast<unichar*>(std::malloc(capacity * sizeof(unichar)));
    if (u->str == nullptr) {
        std::free(u);
        die_out_of_memory("new_Ustring");
    }
    u->size = capacity;
    u->len = 0;
    u->str[0] = 0;
    return u;
}

// When the capacity is below `need`, doubles it until it exceeds `target`.
void grow(Ustring* u, unsigned long need, unsigned long target) {
    if (u->size >= need) return;
    unsigned long capacity = u->size;
    while (capacity <= target) capacity *= 2;
    // size is an unsigned int, so a capacity beyond 32 bits is fatal instead of being truncated.
    if (capacity > 0xFFFFFFFFul) die_out_of_memory("resize");
    void* bigger = std::realloc(u->str, capacity * sizeof(unichar));
    if (bigger == nullptr) die_out_of_memory("resize");
    u->str = static_cast<unichar*>(bigger);
    u->size = static_cast<unsigned int>(capacity);
}

}  // namespace

Ustring* new_Ustring(const unichar* s) {
    unsigned int length = 0;
    if (s != nullptr)
        while (s[length] != 0) ++length;
    Ustring* u = make(length + 1);
    if (length > 0) std::memcpy(u->str, s, length * sizeof(unichar));
    u->str[length] = 0;
    u->len = length;
    return u;
}

Ustring* new_Ustring_empty() {
    return make(1);
}
Ustring* new_Ustring_sized(unsigned int capacity) {
    return make(capacity);
}

void append_n_to_Ustring(Ustring* u, const unichar* s, unsigned int n) {
    // Nothing is appended when n is 0 or s starts with a terminator; otherwise exactly n
    // characters are copied, so s must hold at least n.
    if (u == nullptr || s == nullptr || n == 0 || s[0] == 0) return;
    const unsigned long need = static_cast<unsigned long>(u->len) + n + 1;
    grow(u, need, need);
    std::memcpy(u->str + u->len, s, n * sizeof(unichar));
    u->len += n;
    u->str[u->len] = 0;
}

void append_char_to_Ustring(Ustring* u, unichar c) {
    if (u == nullptr) return;
    grow(u, static_cast<unsigned long>(u->len) + 2, static_cast<unsigned long>(u->len) + 2);
    u->str[u->len++] = c;
    u->str[u->len] = 0;
}

void free_Ustring(Ustring* u) {
    if (u == nullptr) return;
    std::free(u->str);
    std::free(u);
}

}  // namespace engine
