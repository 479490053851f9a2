// Growable zero-terminated unichar string. The buffer is always terminated; capacity counts the
// terminator. Created by new_Ustring*, freed by free_Ustring.
#pragma once

#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"

namespace engine {

struct Ustring {
    unichar* str;
    unsigned int size;  // capacity in characters, at least 1
    unsigned int len;   // characters before the terminator, below size
};

Ustring* new_Ustring(const unichar* s);  // a copy; the empty string for null
Ustring* new_Ustring_empty();
Ustring* new_Ustring_sized(unsigned int capacity);
void append_n_to_Ustring(Ustring* u, const unichar* s, unsigned int n);
void append_char_to_Ustring(Ustring* u, unichar c);
void free_Ustring(Ustring* u);
using UstringPtr = Owned<Ustring, free_Ustring>;

}  // namespace engine
