// Dictionary variables: DELA entries captured under a name in morphological mode ("$name$" as the
// output of a dictionary tag), read back in outputs as "$name.FIELD$". A list of them belongs to the
// matcher's state and is copied and restored around every branch.
#pragma once

#include "engine/base/Unichar.h"

namespace engine {

struct dela_entry;

struct dic_variable {
  unichar* name;  // own copy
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

}  // namespace engine
