// Dictionary entries: the record (`dela_entry`), the three line parsers (DELAF lines of inflected forms,
// DELAS lines of lemmas with an inflection class, lenient DELA lines), tag tokens "{...}" that carry an
// entry inside a text, and the per-line checks of the dictionary checker. Compressed inflection codes
// and .inf files are formats/InflectionCode.h.
//
// DELAF line:  inflected,lemma.GRAM+SEM1+SEM2:infl1:infl2/comment
// A backslash protects the next character; an empty lemma stands for the inflected form.
#pragma once

#include <cstdint>
#include <string_view>
#include "engine/core/Owned.h"

#include "engine/core/Unichar.h"
#include "engine/files/Registries.h"
#include "engine/text/UnicodeFile.h"

namespace engine {

struct Alphabet;
struct string_hash;

constexpr int DELA_MAX_CODES = 100;

struct dela_entry {
    unichar* inflected;  // null in a DELAS entry
    unichar* lemma;
    uint8_t n_semantic_codes;      // 1..100: code 0 is the grammatical code (DELAS: the inflection class)
    uint8_t n_inflectional_codes;  // 0..100
    uint8_t n_restriction_codes;   // 0..100, DELAS only: slot 0 is "p", "n" or empty
    unichar* semantic_codes[DELA_MAX_CODES];
    unichar* inflectional_codes[DELA_MAX_CODES];
    unichar* restriction_codes[DELA_MAX_CODES];
};

// Errors the parsers report through their out-parameter.
enum DelaError : int {
    P_OK = 0,
    P_BACKSLASH_AT_END = 2,
    P_NULL_STRING = 3,
    P_UNEXPECTED_END_OF_LINE = 4,
    P_COMMENT_NOT_ALLOWED = 5,
    P_EMPTY_INFLECTED_FORM = 6,
    P_EMPTY_SEMANTIC_CODE = 7,
    P_EMPTY_INFLECTIONAL_CODE = 8,
    P_EMPTY_LEMMA = 9,
    P_EMPTY_RESTRICTION_CODE = 10,
    P_DUPLICATE_CHAR_IN_INFLECTIONAL_CODE = 11,
    P_INFLECTIONAL_CODE_SUBSET = 12,
    P_DUPLICATE_SEMANTIC_CODE = 13,
    P_UNPROTECTED_DOT = 14,
    P_UNPROTECTED_COMMA = 15,
};

// The DELAF parser. On an error the result is null and the code goes to *error when given (nothing
// printed), else its message is printed. *error is untouched on success. `strict` refuses an
// unprotected dot in the inflected form and an unprotected comma in the lemma; `keep_equal_escapes`
// keeps a backslash written before an equal sign.
dela_entry* tokenize_DELAF_line(const unichar* line, int comments_allowed, int keep_equal_escapes, int* error,
                                int strict, AbstractAllocator* allocator = nullptr);
dela_entry* tokenize_DELAF_line_full(const unichar* line, int comments_allowed, int keep_equal_escapes,
                                     int* error, AbstractAllocator* allocator = nullptr);
dela_entry* tokenize_DELAF_line_verbosity(const unichar* line, int comments_allowed,
                                          AbstractAllocator* allocator = nullptr);
dela_entry* tokenize_DELAF_line_plain(const unichar* line, AbstractAllocator* allocator = nullptr);
// The DELAS parser; prints "incorrect line" for every error when no out-parameter is given.
dela_entry* tokenize_DELAS_line(const unichar* line, int* error, AbstractAllocator* allocator = nullptr);
// The lenient parser of the morphological mode; any syntax error is fatal.
dela_entry* tokenize_DELA_line(const unichar* line, AbstractAllocator* allocator = nullptr);

// "{" + DELAF entry + "}"; text after the closing brace is ignored. Null (with a message) when invalid.
dela_entry* tokenize_tag_token(const unichar* text, AbstractAllocator* allocator = nullptr);
int check_tag_token(const unichar* text);

// The entry tokenize_DELAF_line(line, 1, 0, &error, 0) makes of the line "inflected,lemma.codes", built
// from its parts without reading the line, when they are plain: no backslash in any, no comma in the
// inflected form, no dot in the lemma, no slash in the codes. Null when they are not, or when that
// line would not give an entry (an empty field, a code twice, more codes than an entry holds): the
// parser then says what it makes of the line. An empty lemma stands for the inflected form.
dela_entry* plain_delaf_entry(std::u16string_view inflected, std::u16string_view lemma,
                              std::u16string_view codes, AbstractAllocator* allocator = nullptr);
dela_entry* clone_dela_entry(const dela_entry* entry, AbstractAllocator* allocator = nullptr);
void free_dela_entry(dela_entry* entry, AbstractAllocator* allocator = nullptr);
using DelaEntryPtr = Owned<dela_entry, free_dela_entry>;
// An entry that another owner keeps alive, held as a DelaEntryPtr for readers of a list of them:
// releasing it frees nothing. The entry is read, never changed, through it.
DelaEntryPtr borrow_dela_entry(const dela_entry* entry);
int entry_has_semantic_code(const dela_entry* entry, const unichar* code);
// Some inflectional code of the entry holds every character of `code`, in any order.
int entry_has_inflectional_code(const dela_entry* entry, const unichar* code);

// An equal sign is unprotected when it is the first character or not preceded by a backslash.
int has_unprotected_equal(const unichar* s);
void replace_unprotected_equal(unichar* s, unichar c);
// Removes, in place, every backslash that stands before an equal sign.
void unprotect_equal_signs(unichar* s);

// Counters of the dictionary checker's statistics file.
struct DicCounters {
    int simple_entries;
    int compound_entries;
    int erroneous_lines;
};

// Checks one dictionary line for the checker: reports errors to `out` with the line number and records
// codes, lemmas and characters (`char_table` has 65,536 entries).
void check_DELA_line(const unichar* line, UnicodeFile* out, int is_DELAF, int line_number, char* char_table,
                     string_hash* semantic_codes, string_hash* inflectional_codes, string_hash* simple_lemmas,
                     string_hash* compound_lemmas, int* n_simple_entries, int* n_compound_entries,
                     const Alphabet* alphabet, int strict, AbstractAllocator* allocator = nullptr);
// Writes into `out` (capacity in characters) the warning about blanks, tabulations and non-ASCII
// characters of a code; 0 (nothing written) when there is nothing to report.
int report_suspect_chars(const unichar* code, unichar* out, int capacity, int count_spaces);
// Every semantic code (the grammatical code included) of a DELAF file into the hash; 0 when the file
// cannot be opened.
int collect_semantic_codes(const char* path, string_hash* hash);
void write_stat_dic_file(Encoding encoding, int bom, const char* path, const DicCounters& counters);
void free_with_allocator(void* block, AbstractAllocator* allocator);

}  // namespace engine
