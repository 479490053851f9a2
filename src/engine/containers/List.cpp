/*
 * Singly linked lists of ints, pointers and owned strings, each cell taken from the caller's
 * allocator (heap when null) and given back to the same one. Each constructor runs through
 * new_cell, so a failed allocation is fatal instead of returning null. The sorted inserts keep a
 * list ascending and free of duplicates by walking a pointer to the link to rewrite, which lets
 * the head change without a special case. merge_list_int feeds one list into another and frees the
 * source cells as it goes. String cells own a copy of their string, so every string-list free
 * releases the string before the cell.
 */
#include "engine/containers/List.h"

namespace engine {

namespace {

// Allocates one cell of type Cell without initializing it; the callers set every field. Out of
// memory throws through die_out_of_memory, with `name` as the failing operation.
template <typename Cell>
Cell* new_cell(AbstractAllocator* allocator, const char* name) {
    auto* cell = static_cast<Cell*>(allocator_malloc(sizeof(Cell), allocator));
    if (cell == nullptr) die_out_of_memory(name);
    return cell;
}

}  // namespace

list_int* new_list_int(int value, list_int* next, AbstractAllocator* allocator) {
    auto* cell = new_cell<list_int>(allocator, "new_list_int");
    cell->n = value;
    cell->next = next;
    return cell;
}

list_int* new_list_int_single(int value, AbstractAllocator* allocator) {
    return new_list_int(value, nullptr, allocator);
}

list_int* head_insert_int(int value, list_int* list, AbstractAllocator* allocator) {
    return new_list_int(value, list, allocator);
}

list_int* sorted_insert_int(int value, list_int* list, AbstractAllocator* allocator) {
    // `link` points at the slot that will hold the new cell: the head itself, or a cell's `next`.
    // This is why inserting before the first cell needs no special case and why `list` is
    // returned. For example, inserting 4 into 1,3,5 stops at the cell 5 and rewrites 3's `next`.
    list_int** link = &list;
    while (*link != nullptr && (*link)->n < value) link = &(*link)->next;
    // An equal value already present adds nothing, so inserting 3 into 1,3,5 leaves the list
    // unchanged. An empty list gets a single cell.
    if (*link == nullptr || (*link)->n != value) *link = new_list_int(value, *link, allocator);
    return list;
}

// Scans the whole list and makes no use of sorted order; returns 1 or 0.
int is_in_list_int(int value, const list_int* list) {
    for (; list != nullptr; list = list->next) {
        if (list->n == value) return 1;
    }
    return 0;
}

// `other` need not be sorted, since each of its values is inserted on its own, and values already
// in `list` are dropped. Its cells are freed with the same allocator, so both lists must come from
// it and `other` is invalid afterwards.
list_int* merge_list_int(list_int* list, list_int* other, AbstractAllocator* allocator) {
    while (other != nullptr) {
        list = sorted_insert_int(other->n, list, allocator);
        list_int* next = other->next;
        allocator_free(other, allocator);
        other = next;
    }
    return list;
}

list_int* clone_list_int(const list_int* list, AbstractAllocator* allocator) {
    list_int* head = nullptr;
    // `tail` always points at the null link that ends the copy, so each cell is appended in
    // constant time and the copy keeps the order of the source.
    list_int** tail = &head;
    for (; list != nullptr; list = list->next) {
        *tail = new_list_int(list->n, nullptr, allocator);
        tail = &(*tail)->next;
    }
    return head;
}

void free_list_int(list_int* list, AbstractAllocator* allocator) {
    free_list_int_with(list, nullptr, allocator);
}

void free_list_int_with(list_int* list, void (*release)(int), AbstractAllocator* allocator) {
    while (list != nullptr) {
        // `next` is read before the cell is freed, because the cell's memory is gone afterwards.
        // `release` gets the value before its cell goes.
        list_int* next = list->next;
        if (release != nullptr) release(list->n);
        allocator_free(list, allocator);
        list = next;
    }
}

list_pointer* new_list_pointer(void* pointer, list_pointer* next, AbstractAllocator* allocator) {
    auto* cell = new_cell<list_pointer>(allocator, "new_list_pointer");
    cell->pointer = pointer;
    cell->next = next;
    return cell;
}

void free_list_pointer(list_pointer* list, AbstractAllocator* allocator) {
    free_list_pointer_with(list, nullptr, allocator);
}

void free_list_pointer_with(list_pointer* list, void (*release)(void*), AbstractAllocator* allocator) {
    while (list != nullptr) {
        list_pointer* next = list->next;
        if (release != nullptr) release(list->pointer);
        allocator_free(list, allocator);
        list = next;
    }
}

list_ustring* new_list_ustring(const unichar* string, list_ustring* next, AbstractAllocator* allocator) {
    // A null string is fatal here, so every cell holds a string.
    if (string == nullptr) die_with_message("NULL string argument in new_list_ustring\n");
    auto* cell = new_cell<list_ustring>(allocator, "new_list_ustring");
    // The cell owns a copy made with the same allocator, which free_list_ustring_element later
    // frees with it.
    cell->string = u_strdup_alloc(string, allocator);
    cell->next = next;
    return cell;
}

list_ustring* new_list_ustring_single(const unichar* string, AbstractAllocator* allocator) {
    return new_list_ustring(string, nullptr, allocator);
}

list_ustring* sorted_insert(const unichar* string, list_ustring* list, AbstractAllocator* allocator) {
    if (string == nullptr) die_with_message("NULL string argument in sorted_insert\n");
    list_ustring** link = &list;
    // When the loop stops at a cell, `order` holds that cell's comparison with `string`; a zero
    // means the string is already present.
    int order = 1;
    while (*link != nullptr && (order = u_strcmp((*link)->string, string)) < 0) link = &(*link)->next;
    // Only strings absent from the list are inserted, as a new copy.
    if (*link == nullptr || order != 0) *link = new_list_ustring(string, *link, allocator);
    return list;
}

int equal_list_ustring(const list_ustring* a, const list_ustring* b) {
    while (a != nullptr && b != nullptr) {
        if (u_strcmp(a->string, b->string) != 0) return 0;
        a = a->next;
        b = b->next;
    }
    // The lists are equal only when both end together, so a list that is a prefix of the other is
    // not equal to it. Two empty lists are equal.
    return a == nullptr && b == nullptr;
}

list_ustring* clone_list_ustring(const list_ustring* list, AbstractAllocator* allocator) {
    list_ustring* head = nullptr;
    list_ustring** tail = &head;
    for (; list != nullptr; list = list->next) {
        *tail = new_list_ustring(list->string, nullptr, allocator);
        tail = &(*tail)->next;
    }
    return head;
}

void free_list_ustring(list_ustring* list, AbstractAllocator* allocator) {
    while (list != nullptr) {
        list_ustring* next = list->next;
        free_list_ustring_element(list, allocator);
        list = next;
    }
}

void free_list_ustring_element(list_ustring* cell, AbstractAllocator* allocator) {
    // A null cell is a no-op. The string is freed first, with the allocator the cell was made
    // with.
    if (cell == nullptr) return;
    allocator_free(cell->string, allocator);
    allocator_free(cell, allocator);
}

}  // namespace engine
