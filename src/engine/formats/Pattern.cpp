/*
 * Parses the text inside a pattern's angle brackets into a pattern record and tests dictionary
 * entries against it. build_pattern splits the text at the first unprotected comma or dot to
 * choose the kind, and hands any code part to parse_codes, which fills the three sorted code
 * lists; read_field does the unescaping for both. A bare word is settled by is_code_pattern, from
 * its separators or the code table. is_entry_compatible_with_pattern then compares lemma, form and
 * code lists as the kind requires.
 */
#include "engine/formats/Pattern.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/formats/DelaEntry.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

using Text = std::u16string;

// TILDE_OPERATOR gives "~"; any other value gives "-".
unichar negation_sign(int negation_operator) {
    return negation_operator == TILDE_OPERATOR ? u'~' : u'-';
}

// Reads from `pos` up to the first unprotected character of `stops` (or the end), dropping the escaping
// backslashes; a final backslash is fatal. Copied a run at a time: most fields have no backslash.
Text read_field(const unichar* text, size_t& pos, std::u16string_view stops,
                const char* final_backslash_message) {
    Text field;
    size_t run = pos;  // the first character not copied yet
    // Leaves `pos` on the stop character or the NUL, not past it, so callers test text[pos]. An
    // escaped character is skipped by the loop's pos++ without being tested against `stops`.
    // Example: "a\,b,c" with stops "," gives "a,b" and pos 4, on the second comma.
    for (; text[pos] != 0 && stops.find(text[pos]) == std::u16string_view::npos; pos++) {
        if (text[pos] != '\\') continue;
        // A backslash as the last character has nothing to escape, so the caller's message is
        // fatal.
        if (text[pos + 1] == 0) die_with_message(final_backslash_message);
        field.append(text + run, pos - run);
        run = ++pos;  // the escaped character, taken whatever it is
    }
    field.append(text + run, pos - run);
    return field;
}

const char kBackslashAtEnd[] = "Backslash at end of pattern\n";

// Grammatical codes are separated by "+"; one led by the negation sign goes to the forbidden list;
// then each ":" starts an inflectional code. Example, with MINUS_OPERATOR: "N+Hum-z1:ms" requires
// N and Hum, forbids z1 and needs "ms".
void parse_codes(const unichar* text, pattern* p, int negation_operator, AbstractAllocator* allocator) {
    if (text[0] == ':')
        die_with_message("Invalid pattern with no grammatical code before inflectional codes\n");
    const unichar negation = negation_sign(negation_operator);
    const unichar separators[] = {u'+', u':', negation};
    size_t pos = 0;
    while (text[pos] != 0 && text[pos] != ':') {
        if (text[pos] == '+') {
            pos++;
            continue;
        }
        bool forbidden = false;
        // The negation sign counts only at the start of a code; inside one it is a separator, so
        // "Hum-z1" splits into Hum and a forbidden z1.
        if (text[pos] == negation) {
            forbidden = true;
            pos++;
        }
        Text code = read_field(text, pos, std::u16string_view(separators, 3), kBackslashAtEnd);
        // Doubled separators give empty codes, which are skipped; the separator under `pos` is
        // then read as the next code's start.
        if (code.empty()) continue;
        list_ustring*& list = forbidden ? p->forbidden_codes : p->grammatical_codes;
        list = sorted_insert(code.c_str(), list, allocator);
    }
    // Only ":" ends an inflectional code, so "+" and the negation sign are ordinary characters
    // here.
    while (text[pos] == ':') {
        pos++;
        Text code = read_field(text, pos, u":", kBackslashAtEnd);
        // Sorting the characters makes the same letters in any order one code: ":sm" is stored as
        // "ms".
        std::sort(code.begin(), code.end());
        p->inflectional_codes = sorted_insert(code.c_str(), p->inflectional_codes, allocator);
    }
}

unichar* dup(const Text& s, AbstractAllocator* allocator) {
    return u_strdup_alloc(s.c_str(), allocator);
}

// An entry passes only when it has every required code, none of the forbidden ones, and every
// inflectional code. Empty lists pass anything.
bool codes_compatible(const dela_entry* entry, const pattern* p) {
    for (const list_ustring* l = p->grammatical_codes; l != nullptr; l = l->next) {
        if (!entry_has_semantic_code(entry, l->string)) return false;
    }
    for (const list_ustring* l = p->forbidden_codes; l != nullptr; l = l->next) {
        if (entry_has_semantic_code(entry, l->string)) return false;
    }
    for (const list_ustring* l = p->inflectional_codes; l != nullptr; l = l->next) {
        if (!entry_has_inflectional_code(entry, l->string)) return false;
    }
    return true;
}

}  // namespace

// Zeroing gives type UNDEFINED_PATTERN (0) and null strings and lists.
pattern* new_pattern(AbstractAllocator* allocator) {
    auto* p = static_cast<pattern*>(allocator_malloc(sizeof(pattern), allocator));
    if (p == nullptr) die_out_of_memory("new_pattern");
    std::memset(p, 0, sizeof(pattern));
    return p;
}

void free_pattern(pattern* p, AbstractAllocator* allocator) {
    if (p == nullptr) return;
    allocator_free(p->inflected, allocator);
    allocator_free(p->lemma, allocator);
    free_list_ustring(p->grammatical_codes, allocator);
    free_list_ustring(p->forbidden_codes, allocator);
    free_list_ustring(p->inflectional_codes, allocator);
    allocator_free(p, allocator);
}

pattern* new_pattern_ByCopy(const pattern* p, AbstractAllocator* allocator) {
    if (p == nullptr) return nullptr;
    auto* copy = static_cast<pattern*>(allocator_malloc(sizeof(pattern), allocator));
    if (copy == nullptr) die_with_message("Not enough memory in new_pattern_ByCopy\n");
    std::memset(copy, 0, sizeof(pattern));
    // The guard holds the copy until release hands it to the caller. Because the copy was zeroed
    // first, free_pattern sees null in any field not yet filled.
    PatternPtr guard(copy, {allocator});
    copy->type = p->type;
    copy->inflected = u_strdup_alloc(p->inflected, allocator);
    copy->lemma = u_strdup_alloc(p->lemma, allocator);
    copy->grammatical_codes = clone_list_ustring(p->grammatical_codes, allocator);
    copy->forbidden_codes = clone_list_ustring(p->forbidden_codes, allocator);
    copy->inflectional_codes = clone_list_ustring(p->inflectional_codes, allocator);
    return guard.release();
}

pattern* new_inflected_form_pattern(const unichar* form, AbstractAllocator* allocator) {
    pattern* p = new_pattern(allocator);
    p->type = INFLECTED_FORM_PATTERN;
    p->inflected = u_strdup_alloc(form, allocator);
    return p;
}

// An unprotected "+", ":" or negation sign makes the text a code pattern at once ("-z1" does).
// Otherwise the unescaped word is looked up in code_table: found gives CODE_PATTERN, not found
// gives LEMMA_PATTERN, and no table leaves it AMBIGUOUS_PATTERN.
int is_code_pattern(const unichar* text, const string_hash* code_table, int negation_operator) {
    if (text == nullptr || text[0] == 0) die_with_message("NULL or empty pattern in is_code_pattern\n");
    const Text separators = Text(u"+:") + negation_sign(negation_operator);
    Text word;
    for (size_t i = 0; text[i] != 0; i++) {
        if (text[i] == '\\') {
            if (text[i + 1] == 0) die_with_message("Backslash at end of a pattern\n");
            // An escaped character joins the word and is never taken for a separator.
            word += text[++i];
            continue;
        }
        if (separators.find(text[i]) != Text::npos) return CODE_PATTERN;
        word += text[i];
    }
    if (code_table == nullptr) return AMBIGUOUS_PATTERN;
    // The lookup never inserts; the table is only read.
    int found = get_value_index(word.c_str(), 0, code_table->root, const_cast<string_hash*>(code_table),
                                SH_DONT_INSERT, nullptr);
    return found != -1 ? CODE_PATTERN : LEMMA_PATTERN;
}

// The first field, up to an unprotected comma or dot, chooses the kind: "lemma." gives LEMMA, ".N"
// gives CODE, "lemma.V:K" gives LEMMA_AND_CODE, "form,lemma.N" gives FULL, "form,lemma" gives
// INFLECTED_AND_LEMMA, and "word" goes to is_code_pattern.
pattern* build_pattern(const unichar* text, const string_hash* code_table, int negation_operator,
                       AbstractAllocator* allocator) {
    if (text == nullptr || text[0] == 0) die_with_message("The empty pattern <> has been found\n");
    // The guard frees a half-built pattern; release hands it over only once it is complete.
    PatternPtr p(new_pattern(allocator), {allocator});
    size_t pos = 0;
    Text first = read_field(text, pos, u",.", kBackslashAtEnd);
    if (text[pos] == '.') {
        pos++;
        if (text[pos] == 0) {
            if (first.empty()) die_with_message("Invalid pattern <.> has been found\n");
            p->type = LEMMA_PATTERN;
            p->lemma = dup(first, allocator);
            return p.release();
        }
        if (first.empty()) {
            p->type = CODE_PATTERN;
        } else {
            p->type = LEMMA_AND_CODE_PATTERN;
            p->lemma = dup(first, allocator);
        }
        parse_codes(text + pos, p.get(), negation_operator, allocator);
        return p.release();
    }
    if (text[pos] == ',') {
        if (first.empty()) die_with_message("Invalid pattern <,XXX> has been found\n");
        pos++;
        if (text[pos] == 0) die_with_message("Invalid pattern <XXX,> has been found\n");
        p->type = FULL_PATTERN;
        p->inflected = dup(first, allocator);
        // Only a dot ends the lemma, so "f,a,b.N" has the lemma "a,b".
        Text lemma = read_field(text, pos, u".", kBackslashAtEnd);
        p->lemma = dup(lemma, allocator);
        // With no dot, the FULL type set above is replaced.
        if (text[pos] == 0) {
            p->type = INFLECTED_AND_LEMMA_PATTERN;
            return p.release();
        }
        // The +1 skips the dot. "f,l." passes an empty string, giving a FULL pattern with no
        // codes.
        parse_codes(text + pos + 1, p.get(), negation_operator, allocator);
        return p.release();
    }
    // With no comma or dot, `first` holds the whole unescaped text; is_code_pattern reads the raw
    // text again.
    p->type = is_code_pattern(text, code_table, negation_operator);
    if (p->type == CODE_PATTERN) {
        parse_codes(text, p.get(), negation_operator, allocator);
    } else {
        // A lemma or ambiguous word is kept as `lemma`; an ambiguous one is later matched as
        // either lemma or semantic code.
        p->lemma = dup(first, allocator);
    }
    return p.release();
}

int is_entry_compatible_with_pattern(const dela_entry* entry, const pattern* p) {
    switch (p->type) {
        case LEMMA_PATTERN:
            return u_equal(entry->lemma, p->lemma);
        case CODE_PATTERN:
            return codes_compatible(entry, p);
        case LEMMA_AND_CODE_PATTERN:
            return u_equal(entry->lemma, p->lemma) && codes_compatible(entry, p);
        case FULL_PATTERN:
            return u_equal(entry->inflected, p->inflected) && u_equal(entry->lemma, p->lemma) &&
                   codes_compatible(entry, p);
        case AMBIGUOUS_PATTERN:
            // Passes when the word equals the entry's lemma or is one of its semantic codes.
            return u_equal(entry->lemma, p->lemma) || entry_has_semantic_code(entry, p->lemma);
        case INFLECTED_AND_LEMMA_PATTERN:
            return u_equal(entry->inflected, p->inflected) && u_equal(entry->lemma, p->lemma);
        // UNDEFINED_PATTERN and INFLECTED_FORM_PATTERN both end here.
        default:
            die_with_message("Unexpected case in is_entry_compatible_with_pattern\n");
    }
}

// Sorts the code units in place by value, for example "sm" into "ms".
void sort_ustring(unichar* s) {
    if (s == nullptr) die_with_message("NULL error in sort_ustring\n");
    std::sort(s, s + u_strlen(s));
}

}  // namespace engine
