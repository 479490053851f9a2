/*
 * Builds and edits singly linked lists of named dictionary variables. Each variable owns a copy of
 * its name, and it owns a clone of its DELA entry when made with must_clone. Lookup and
 * replacement search by name from the head; cloning and freeing walk the whole list.
 */
#include "engine/morpho/DicVariables.h"

#include <cstdlib>
#include <new>

#include "engine/core/Error.h"
#include "engine/formats/DelaEntry.h"
#include "engine/text/UnicodeString.h"

namespace engine {

dic_variable* new_dic_variable(const unichar* name, dela_entry* entry, dic_variable* next, int must_clone) {
    auto* v = new (std::nothrow) dic_variable{};
    if (v == nullptr) die_out_of_memory("new_dic_variable");
    v->name = u_strdup_plain(name);
    if (v->name == nullptr) {
        delete v;
        die_out_of_memory("new_dic_variable");
    }
    v->dic_entry = must_clone && entry != nullptr ? clone_dela_entry(entry) : entry;
    v->next = next;
    return v;
}

void set_dic_variable(const unichar* name, dela_entry* entry, dic_variable** list, int must_clone) {
    dic_variable** slot = list;
    // The loop walks a pointer to the link, so it stops on the final null link and a new variable
    // is appended there, with no special case for an empty list.
    for (; *slot != nullptr; slot = &(*slot)->next) {
        if (!u_equal((*slot)->name, name)) continue;
        // Clone before freeing: the new entry may be the old one.
        dela_entry* replacement = must_clone && entry != nullptr ? clone_dela_entry(entry) : entry;
        // Without must_clone the caller may pass the current entry back, and freeing it would
        // leave the variable pointing at freed memory.
        if ((*slot)->dic_entry != replacement) free_dela_entry((*slot)->dic_entry);
        (*slot)->dic_entry = replacement;
        return;
    }
    *slot = new_dic_variable(name, entry, nullptr, must_clone);
}

dela_entry* get_dic_variable(const unichar* name, dic_variable* list) {
    for (; list != nullptr; list = list->next) {
        if (u_equal(list->name, name)) return list->dic_entry;
    }
    return nullptr;
}

dic_variable* clone_dic_variable_list(const dic_variable* list) {
    dic_variable* head = nullptr;
    dic_variable** tail = &head;
    // The tail pointer keeps the copy in source order. On an exception the copies made so far are
    // freed before the exception passes on.
    try {
        for (; list != nullptr; list = list->next) {
            *tail = new_dic_variable(list->name, list->dic_entry, nullptr, 1);
            tail = &(*tail)->next;
        }
    } catch (...) {
        free_dic_variable_list(head);
        throw;
    }
    return head;
}

void free_dic_variable_list(dic_variable* list) {
    while (list != nullptr) {
        dic_variable* next = list->next;
        std::free(list->name);
        free_dela_entry(list->dic_entry);
        delete list;
        list = next;
    }
}

}  // namespace engine
