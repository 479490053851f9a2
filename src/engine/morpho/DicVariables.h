// Dictionary variables: DELA entries captured under a name in morphological mode ("$name$" as the
// output of a dictionary tag), read back in outputs as "$name.FIELD$". A list of them belongs to the
// matcher's state and is copied and restored around every branch.
#pragma once

#include <utility>

#include "engine/core/Unichar.h"

namespace engine {

struct dela_entry;

struct dic_variable {
    unichar* name;          // own copy
    dela_entry* dic_entry;  // own copy, or adopted when created without copying
    dic_variable* next;
};

dic_variable* new_dic_variable(const unichar* name, dela_entry* entry, dic_variable* next, int must_clone);
// Replaces the entry of the variable `name` (freeing the old one) or appends a new variable at the end.
void set_dic_variable(const unichar* name, dela_entry* entry, dic_variable** list, int must_clone);
// The entry of the variable `name`, or none.
dela_entry* get_dic_variable(const unichar* name, dic_variable* list);
dic_variable* clone_dic_variable_list(const dic_variable* list);
void free_dic_variable_list(dic_variable* list);

// An owned list, as the matcher's state holds it: copies are deep, so a branch can keep a copy and
// put it back.
class DicVariableList {
public:
    DicVariableList() = default;
    DicVariableList(const DicVariableList& o) : head_(clone_dic_variable_list(o.head_)) {}
    DicVariableList(DicVariableList&& o) noexcept : head_(o.head_) { o.head_ = nullptr; }
    DicVariableList& operator=(const DicVariableList& o) {
        if (this != &o) {
            dic_variable* copy = clone_dic_variable_list(o.head_);
            free_dic_variable_list(head_);
            head_ = copy;
        }
        return *this;
    }
    DicVariableList& operator=(DicVariableList&& o) noexcept {
        std::swap(head_, o.head_);
        return *this;
    }
    ~DicVariableList() { free_dic_variable_list(head_); }

    dela_entry* get(const unichar* name) const { return get_dic_variable(name, head_); }
    // Sets `name` to a copy of `entry` (none leaves the name without entry, as undefined).
    void set(const unichar* name, dela_entry* entry) { set_dic_variable(name, entry, &head_, 1); }
    bool empty() const { return head_ == nullptr; }
    void clear() {
        free_dic_variable_list(head_);
        head_ = nullptr;
    }

private:
    dic_variable* head_ = nullptr;
};

}  // namespace engine
