// Zero-terminated strings of unichar: length, copy, compare, duplicate, 8-bit conversions, the
// HTML/URL escapes and mirror used by u_printf, a bounded character stack, and the
// backslash-aware field parser of dictionary and configuration lines. The growable form is
// text/Ustring.h. Every routine that writes into a caller's buffer takes its capacity (in
// characters, terminator included); text that does not fit is a fatal error, never an overrun.
#pragma once

#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"

#include <string>
#include <string_view>

namespace engine {

struct AbstractAllocator;

int u_strlen(const unichar* s);
unichar* u_strcpy_raw(unichar* dest, int capacity, const unichar* src);
unichar* u_strcpy_ascii(unichar* dest, int capacity, const char* src);
// At most n-1 characters, then the terminator; n = 0 writes nothing.
unichar* u_strncpy(unichar* dest, const unichar* src, int n);
// At most n characters, the rest of the n filled with 0 (unterminated when src has n or more).
unichar* u_strncpy_pad(unichar* dest, const unichar* src, int n);
unichar* u_strcat(unichar* dest, int capacity, const unichar* src);
unichar* u_strcat_ascii(unichar* dest, int capacity, const char* src);

// Difference of the first unequal characters as unsigned 16-bit values; a null string sorts after
// every string and two nulls are equal.
int u_strcmp(const unichar* a, const unichar* b);
int u_strcmp_ascii(const unichar* a, const char* b);
bool u_equal(const unichar* a, const unichar* b);

// Duplicates are freed with free(), or with the allocator they came from.
unichar* u_strdup_plain(const unichar* s);
unichar* u_strdup_alloc(const unichar* s, AbstractAllocator* allocator);
unichar* u_strdup(const unichar* s, int n, AbstractAllocator* allocator);
unichar* u_strdup_ascii(const char* s);
unichar* u_strdup_ascii_alloc(const char* s, AbstractAllocator* allocator);

const unichar* u_strchr(const unichar* s, unichar c);
const unichar* u_strchr_of(const unichar* s, unichar c);
int u_starts_with_ascii(const unichar* s, const char* prefix);
// Characters above 255 are dropped.
char* u_to_char(char* dest, int capacity, const unichar* src);
int u_reverse_in_place(unichar* s);
int u_common_prefix_length(const unichar* a, const unichar* b);
unsigned int u_hash(const unichar* s);

// Escapes: write into dest (terminated), return the output length.
int htmlize(const unichar* src, unichar* dest, int capacity);
int URLize(const unichar* src, unichar* dest, int capacity);
int mirror(const unichar* src, unichar* dest, int capacity);
// The same escapes as growable strings (u_printf's %H and %U directives).
std::u16string htmlized(std::u16string_view s);
std::u16string URLized(std::u16string_view s);

// Bounded stack of characters; top is -1 when empty.
struct stack_unichar {
    unichar* items;
    int top;       // index of the last pushed item, -1 when empty
    int capacity;  // fixed at creation
};
stack_unichar* new_stack_unichar(int capacity);
void free_stack_unichar(stack_unichar* stack);
using StackUnicharPtr = Owned<stack_unichar, free_stack_unichar>;
void empty(stack_unichar* stack);
void push(stack_unichar* stack, unichar c);
void push_multiple(stack_unichar* stack, const unichar* chars, int n);

// Field parsing. Results: 0 stopped on a stop character or the end, 1 on a forbidden character,
// 2 on a final backslash, -1 at the end before any character. A null protected set keeps every
// backslash; otherwise a backslash is kept only before a protected character.
int parse_string_stop(const unichar* src, int* pos, unichar* dest, int capacity, const unichar* stop,
                      const unichar* forbidden, const unichar* protected_chars);
int parse_string_at(const unichar* src, int* pos, unichar* dest, int capacity, const unichar* stop);
int parse_string_default(const unichar* src, unichar* dest, int capacity, const unichar* stop);
// Backslash before every character of the set; already escaped pairs are copied unchanged.
int escape_string(unichar* dest, int capacity, const unichar* src, const unichar* set);

}  // namespace engine
