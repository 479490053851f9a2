// Lexical patterns: the inside of a grammar tag written between angle brackets, naming a set of
// dictionary entries by lemma, by codes, by inflected form and lemma, or by a mixture:
//   <lemma.>  <.N+Hum-z1:ms:fp>  <lemma.V:K>  <form,lemma.N>  <word>  <form,lemma>
// `is_entry_compatible_with_pattern` tests one dictionary entry (formats/DelaEntry.h) against a pattern.
#pragma once

#include "engine/containers/List.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/files/Registries.h"

namespace engine {

struct dela_entry;
struct string_hash;

enum PatternKind : int {
    UNDEFINED_PATTERN = 0,
    INFLECTED_FORM_PATTERN = 1,  // made by new_inflected_form_pattern only; never tested
    LEMMA_PATTERN = 2,
    CODE_PATTERN = 3,
    LEMMA_AND_CODE_PATTERN = 4,
    FULL_PATTERN = 5,       // form, lemma and codes
    AMBIGUOUS_PATTERN = 6,  // one word, no code table: a lemma or a semantic code
    INFLECTED_AND_LEMMA_PATTERN = 7,
};

// The negation operators of codes (the graph compatibility setting, formats/Fst2.h).
enum { MINUS_OPERATOR = 0, TILDE_OPERATOR = 1 };

struct pattern {
    int type;                          // PatternKind
    unichar* inflected;                // or null
    unichar* lemma;                    // or null
    list_ustring* grammatical_codes;   // required codes, sorted
    list_ustring* forbidden_codes;     // sorted
    list_ustring* inflectional_codes;  // sorted; each code's characters sorted too
};

pattern* new_pattern(AbstractAllocator* allocator = nullptr);
void free_pattern(pattern* p, AbstractAllocator* allocator = nullptr);
using PatternPtr = Owned<pattern, free_pattern>;
pattern* new_pattern_ByCopy(const pattern* p, AbstractAllocator* allocator = nullptr);
pattern* new_inflected_form_pattern(const unichar* form, AbstractAllocator* allocator = nullptr);
// Parses the inside of the brackets; `code_table` (may be null) knows the grammatical and semantic codes.
pattern* build_pattern(const unichar* text, const string_hash* code_table, int negation_operator,
                       AbstractAllocator* allocator = nullptr);
int is_code_pattern(const unichar* text, const string_hash* code_table, int negation_operator);
int is_entry_compatible_with_pattern(const dela_entry* entry, const pattern* p);
void sort_ustring(unichar* s);

}  // namespace engine
