// Compressed inflection codes and .inf files. A compressed dictionary stores, with each inflected form,
// the number of a line of its .inf file; each code of that line rebuilds a full DELAF line from the
// inflected form. Code shapes (each ends with the code part ".GRAM+SEM:infl", escaped):
//   ".N:ms"            the lemma is the inflected form
//   "_3al.N"           cut 3 characters from the end of the whole form, then append "al"
//   "0 2de.N"          one component code per word (blanks and "-" are components of their own)
//   "__0a12.V"         the same with semitic component codes (digit d = the form's character d)
// .inf file: a first line with the number of code lines, then one line per code list, the codes
// separated by unprotected commas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/containers/List.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/files/Registries.h"
#include "engine/text/Ustring.h"

namespace engine {

struct dela_entry;

// The strings of a packed code table read where they lie (dico/VirtualDictionary.h, parse_inp): per
// string where it begins, per line its first string. Nothing is checked when the table is made; each
// line is checked as it is read, so a start-up reads none of the tens of thousands of strings.
struct InfCodesInPlace {
    const unichar* text;  // the string data, `units` code units
    size_t units;
    const uint8_t* starts;  // per string, its first unit in `text` (32-bit little-endian)
    uint32_t strings;
    const uint8_t* line_firsts;  // per line and one more, its first string (32-bit little-endian)
};

struct inf_codes {
    int N;                 // number of code lines
    list_ustring** codes;  // N lists; codes[i] holds line i's codes in reverse order; none in place
    // Set when this table, its lists and their strings all lie in one block (the start of which
    // this is), freed at once.
    void* block;
    const InfCodesInPlace* in_place;  // set (in the block) when `codes` is none
};

// Appends to `out` the code that rebuilds `entry` from its inflected form.
void build_inflection_code(const dela_entry* entry, Ustring* out, int semitic);
// Appends ".GRAM+SEM:infl" with the escapes of the code part.
void build_codes_suffix(const dela_entry* entry, Ustring* out);
// Appends the DELAF line (inflected form, comma, lemma, dot, codes) that `code` rebuilds from `inflected`.
void expand_inf_code_line(const unichar* inflected, const unichar* code, Ustring* out);

// The line expand_inf_code_line writes, made without its general reading when the form and the code
// are plain: the form holds no blank, "-", comma, dot, backslash or line end and does not begin with
// "/"; the code holds no blank, "-", backslash, slash or line end, does not begin with "_", and has a
// dot, before which it cuts and appends to the form a lemma holding no "+" or "/". On success the line is in
// `line` (replaced), its lemma field from `*lemma_at` and its codes (after that field's dot) from
// `*codes_at`; false, with `line` undefined, when they are not plain.
bool expand_plain_inf_code_line(std::u16string_view inflected, std::u16string_view code, std::u16string* line,
                                size_t* lemma_at, size_t* codes_at);

// None (with a message) when the file cannot be opened; a first line that is not a number, or fewer
// code lines than announced, is fatal.
inf_codes* load_INF_file(const char* path, AbstractAllocator* allocator = nullptr);
void free_inf_codes(inf_codes* codes, AbstractAllocator* allocator = nullptr);
using InfCodesPtr = Owned<inf_codes, free_inf_codes>;
// The codes of one line, in reverse order, backslashes kept, empty codes kept.
list_ustring* parse_inf_codes_line(const unichar* line, AbstractAllocator* allocator = nullptr);
// The code list of line `number`; a number outside 0..N-1 (a damaged dictionary) is fatal. Not for a
// table read in place: for_each_inf_code reads both.
const list_ustring* inf_code_list(const inf_codes* codes, int number);

// The strings of line `number` of a table read in place, [*first, *end) of its strings; fatal when the
// line is out of range or its strings do not lie in the table.
void inf_line_in_place(const inf_codes* codes, int number, uint32_t* first, uint32_t* end);
const unichar* inf_string_in_place(const InfCodesInPlace& table, uint32_t string);

// Calls f(code) for each code of line `number` in list order, whichever way the table was read.
template <class F>
void for_each_inf_code(const inf_codes* codes, int number, F&& f) {
    if (codes != nullptr && codes->in_place != nullptr) {
        uint32_t first = 0, end = 0;
        inf_line_in_place(codes, number, &first, &end);
        for (uint32_t s = first; s < end; s++) f(inf_string_in_place(*codes->in_place, s));
        return;
    }
    for (const list_ustring* c = inf_code_list(codes, number); c != nullptr; c = c->next)
        f(static_cast<const unichar*>(c->string));
}

}  // namespace engine
