// Singly linked lists of the engine: ints, pointers and owned unichar strings. Cells come from an
// optional allocator (runtime/Allocator.h; null is the heap) and are freed with the same one.
#pragma once

#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/runtime/Allocator.h"
#include "engine/text/UnicodeString.h"

namespace engine {

struct list_int {
    int n;
    list_int* next;
};

struct list_pointer {
    void* pointer;
    list_pointer* next;
};

struct list_ustring {
    unichar* string;  // owned copy
    list_ustring* next;
};

list_int* new_list_int(int value, list_int* next, AbstractAllocator* allocator = nullptr);
list_int* new_list_int_single(int value, AbstractAllocator* allocator = nullptr);
list_int* head_insert_int(int value, list_int* list, AbstractAllocator* allocator = nullptr);
// Inserts into an ascending list unless present; returns the head.
list_int* sorted_insert_int(int value, list_int* list, AbstractAllocator* allocator = nullptr);
int is_in_list_int(int value, const list_int* list);
// Sorted-inserts every value of `other` into `list` and frees the cells of `other`.
list_int* merge_list_int(list_int* list, list_int* other, AbstractAllocator* allocator = nullptr);
list_int* clone_list_int(const list_int* list, AbstractAllocator* allocator = nullptr);
void free_list_int(list_int* list, AbstractAllocator* allocator = nullptr);
using ListIntPtr = Owned<list_int, free_list_int>;
// Frees the cells, calling `release` on each value first.
void free_list_int_with(list_int* list, void (*release)(int), AbstractAllocator* allocator = nullptr);

list_pointer* new_list_pointer(void* pointer, list_pointer* next, AbstractAllocator* allocator = nullptr);
void free_list_pointer(list_pointer* list, AbstractAllocator* allocator = nullptr);
using ListPointerPtr = Owned<list_pointer, free_list_pointer>;
// Frees the cells, calling `release` on each element first.
void free_list_pointer_with(list_pointer* list, void (*release)(void*),
                            AbstractAllocator* allocator = nullptr);

list_ustring* new_list_ustring(const unichar* string, list_ustring* next,
                               AbstractAllocator* allocator = nullptr);
list_ustring* new_list_ustring_single(const unichar* string, AbstractAllocator* allocator = nullptr);
// Inserts a copy into a list kept ascending by `u_strcmp` unless an equal string is there.
list_ustring* sorted_insert(const unichar* string, list_ustring* list,
                            AbstractAllocator* allocator = nullptr);
int equal_list_ustring(const list_ustring* a, const list_ustring* b);
list_ustring* clone_list_ustring(const list_ustring* list, AbstractAllocator* allocator = nullptr);
void free_list_ustring(list_ustring* list, AbstractAllocator* allocator = nullptr);
using ListUstringPtr = Owned<list_ustring, free_list_ustring>;
void free_list_ustring_element(list_ustring* cell, AbstractAllocator* allocator = nullptr);

}  // namespace engine
