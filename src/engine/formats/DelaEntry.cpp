/*
 * Turns DELAF lines ("inflected,lemma.codes") and DELAS lines ("lemma,codes") into dela_entry
 * records, and builds, clones, borrows, queries and frees such records. Each parser reads its
 * fields in order through a FieldReader, which keeps a position in the line and calls the shared
 * parse_string_stop for every field. An entry comes from new_entry and stays in a DelaEntryPtr
 * until it is complete, so every early error return frees the partial entry; release() hands the
 * finished one to the caller. Blocks for the plain allocator are recycled through a small
 * mutex-guarded list. Errors reach the caller through an int out-parameter or a printed message,
 * except in tokenize_DELA_line, which dies.
 */
#include "engine/formats/DelaEntry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

const unichar kNone[] = {0};  // an empty character set

// Reads the fields of one line with the shared backslash-aware field parser.
class FieldReader {
public:
    // The buffer has room for the whole line plus a terminator, so any field, being part of the
    // line, always fits.
    explicit FieldReader(const unichar* line) : line_(line), field_(u_strlen(line) + 1) {}

    // The parser's result: 0 stopped (or at the end), 1 forbidden character, 2 final backslash,
    // -1 at the end before any character (an empty field).
    int read(const char16_t* stop, const char16_t* forbidden, const unichar* protected_chars) {
        // Cleared first, so that field_empty reports true when the parser stops before storing any
        // character.
        field_[0] = 0;
        return parse_string_stop(line_, &pos_, field_.data(), static_cast<int>(field_.size()), stop,
                                 forbidden, protected_chars);
    }
    // The character the parser stopped on, which is 0 once the line is exhausted.
    unichar current() const { return line_[pos_]; }
    // Steps over the stop character but never past the terminator, so repeated calls at the end
    // are harmless.
    void skip() {
        if (line_[pos_] != 0) pos_++;
    }
    bool field_empty() const { return field_[0] == 0; }
    const unichar* field() const { return field_.data(); }
    const unichar* line() const { return line_; }

private:
    const unichar* line_;
    int pos_ = 0;
    std::vector<unichar> field_;
};

// An entry is large (three arrays of code pointers) and most live for one line or one run: a few
// freed ones are kept for the next, as the general allocator serves blocks of that size slowly.
// Sanitizer builds keep none, so that a use after freeing is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKeptEntries = 0;
#else
constexpr size_t kKeptEntries = 16;
#endif

// Freed entry blocks waiting for reuse; the mutex guards the list, since entries can be made and
// freed from several threads.
struct KeptEntries {
    std::mutex mutex;
    std::vector<void*> blocks;
};

KeptEntries& kept_entries() {
    static auto* kept = new KeptEntries;  // never destroyed: entries may be freed during exit
    return *kept;
}

// Recycling applies only to the platform heap, so a kept block is never handed to, or taken from,
// a custom allocator.
bool plain_allocator(const AbstractAllocator* allocator) {
    return allocator == nullptr || (allocator->alloc == nullptr && allocator->free == nullptr);
}

// Returns the most recently kept block when there is one, else a fresh block of
// sizeof(dela_entry). A recycled block still holds stale contents.
void* entry_block(AbstractAllocator* allocator) {
    if (kKeptEntries > 0 && plain_allocator(allocator)) {
        KeptEntries& kept = kept_entries();
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (!kept.blocks.empty()) {
            void* block = kept.blocks.back();
            kept.blocks.pop_back();
            return block;
        }
    }
    return allocator_malloc(sizeof(dela_entry), allocator);
}

// Keeps at most kKeptEntries blocks; once the list is full, a freed block goes back through
// allocator_free.
void free_entry_block(dela_entry* entry, AbstractAllocator* allocator) {
    if (kKeptEntries > 0 && plain_allocator(allocator)) {
        KeptEntries& kept = kept_entries();
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (kept.blocks.size() < kKeptEntries) {
            kept.blocks.push_back(entry);
            return;
        }
    }
    allocator_free(entry, allocator);
}

// Dies on allocation failure, naming the caller. Zeroing sets all code counts to 0, so freeing a
// partial entry releases only the codes added so far.
DelaEntryPtr new_entry(AbstractAllocator* allocator, const char* name) {
    auto* e = static_cast<dela_entry*>(entry_block(allocator));
    if (e == nullptr) die_out_of_memory(name);
    std::memset(e, 0, sizeof(dela_entry));
    return DelaEntryPtr(e, {allocator});
}

unichar* dup(const unichar* s, AbstractAllocator* allocator) {
    return u_strdup_alloc(s, allocator);
}

// Compares every pair of positions, so "msm" is rejected because it holds 'm' twice.
bool has_duplicate_char(const unichar* s) {
    for (int i = 0; s[i] != 0; i++) {
        for (int j = i + 1; s[j] != 0; j++) {
            if (s[i] == s[j]) return true;
        }
    }
    return false;
}

// Every character of `part` occurs in `whole`.
bool chars_included(const unichar* part, const unichar* whole) {
    // An empty `part` is always included.
    for (; *part != 0; part++) {
        if (u_strchr(whole, *part) == nullptr) return false;
    }
    return true;
}

// The checks shared by the DELAF and DELAS parsers: 11, 12, 13 or 0.
int check_codes(const dela_entry* e) {
    // The checks run in order: duplicate characters first, then subsets, then duplicate semantic
    // codes. The first failure found is the one reported.
    for (int i = 0; i < e->n_inflectional_codes; i++) {
        if (has_duplicate_char(e->inflectional_codes[i])) return P_DUPLICATE_CHAR_IN_INFLECTIONAL_CODE;
    }
    // Every ordered pair is tested. "ms" and "msf" fail because "ms" is inside "msf", and so do
    // "ms" and "sm", each being inside the other.
    for (int i = 0; i < e->n_inflectional_codes; i++) {
        for (int j = 0; j < e->n_inflectional_codes; j++) {
            if (i != j && chars_included(e->inflectional_codes[i], e->inflectional_codes[j])) {
                return P_INFLECTIONAL_CODE_SUBSET;
            }
        }
    }
    // Semantic codes must differ as whole strings; each pair is compared once.
    for (int i = 0; i < e->n_semantic_codes; i++) {
        for (int j = i + 1; j < e->n_semantic_codes; j++) {
            if (u_equal(e->semantic_codes[i], e->semantic_codes[j])) return P_DUPLICATE_SEMANTIC_CODE;
        }
    }
    return P_OK;
}

// `grammatical` picks the wording used for the first code after the dot. Any code not listed falls
// back to "incorrect line".
const char* delaf_message(int code, bool grammatical) {
    switch (code) {
        case P_BACKSLASH_AT_END:
            return "***Dictionary error: backslash at end of line\n_%S_\n";
        case P_UNEXPECTED_END_OF_LINE:
            return "***Dictionary error: unexpected end of line\n_%S_\n";
        case P_COMMENT_NOT_ALLOWED:
            return "***Dictionary error: unexpected comment at end of entry\n_%S_\n";
        case P_EMPTY_INFLECTED_FORM:
            return "***Dictionary error: empty inflected form in line\n_%S_\n";
        case P_EMPTY_SEMANTIC_CODE:
            return grammatical ? "***Dictionary error: empty grammatical code in line\n_%S_\n"
                               : "***Dictionary error: empty semantic code in line\n_%S_\n";
        case P_EMPTY_INFLECTIONAL_CODE:
            return "***Dictionary error: empty inflectional code in line\n_%S_\n";
        case P_DUPLICATE_CHAR_IN_INFLECTIONAL_CODE:
            return "***Dictionary error: duplicate character in an inflectional code\n_%S_\n";
        case P_INFLECTIONAL_CODE_SUBSET:
            return "***Dictionary error: an inflectional code is a subset of another\n_%S_\n";
        case P_DUPLICATE_SEMANTIC_CODE:
            return "***Dictionary error: duplicate semantic code\n_%S_\n";
        case P_UNPROTECTED_DOT:
            return "***Dictionary error: unprotected dot in inflected form in line\n_%S_\n";
        case P_UNPROTECTED_COMMA:
            return "***Dictionary error: unprotected comma in lemma in line\n_%S_\n";
        default:
            return "***Dictionary error: incorrect line\n_%S_\n";
    }
}

// Reports a parser error: through the out-parameter when given, else as a message.
dela_entry* fail(int code, int* error, const unichar* line, const char* message) {
    // Always returns null, so that callers can return its result directly.
    if (error != nullptr) {
        *error = code;
    } else {
        print_error(message, line);
    }
    return nullptr;
}

// The "+" semantic codes and ":" inflectional codes that end DELAF and DELAS lines. Returns 0 or an error.
int read_codes(FieldReader& r, dela_entry* e, const unichar* protected_chars, AbstractAllocator* allocator) {
    // Both loops stop at DELA_MAX_CODES. A semantic code ends at '+', ':' or '/', while an
    // inflectional code ends only at ':' or '/'. For example, "+z1:ms:fs" adds z1 to the semantic
    // codes and ms and fs to the inflectional codes.
    while (e->n_semantic_codes < DELA_MAX_CODES && r.current() == '+') {
        r.skip();
        int result = r.read(u"+:/", u"", protected_chars);
        if (result == 2) return P_BACKSLASH_AT_END;
        if (r.field_empty()) return P_EMPTY_SEMANTIC_CODE;
        e->semantic_codes[e->n_semantic_codes++] = dup(r.field(), allocator);
    }
    while (e->n_inflectional_codes < DELA_MAX_CODES && r.current() == ':') {
        r.skip();
        int result = r.read(u":/", u"", protected_chars);
        if (result == 2) return P_BACKSLASH_AT_END;
        if (r.field_empty()) return P_EMPTY_INFLECTIONAL_CODE;
        e->inflectional_codes[e->n_inflectional_codes++] = dup(r.field(), allocator);
    }
    return P_OK;
}

}  // namespace

// Reads the inflected form up to ',', the lemma up to '.', then the codes. For example,
// "chats,chat.N+z1:mp" gives inflected "chats", lemma "chat", semantic codes N and z1, and
// inflectional code mp. In strict mode a bare '.' in the inflected form or a bare ',' in the lemma
// is an error.
dela_entry* tokenize_DELAF_line(const unichar* line, int comments_allowed, int keep_equal_escapes, int* error,
                                int strict, AbstractAllocator* allocator) {
    if (line == nullptr)
        return fail(P_NULL_STRING, error, line, "Internal NULL error in tokenize_DELAF_line\n");
    auto report = [&](int code, bool grammatical = false) {
        return fail(code, error, line, delaf_message(code, grammatical));
    };
    static const unichar kEqual[] = {'=', 0};
    // With keep_equal_escapes, '=' becomes the protected set, so a backslash before '=' stays in
    // the field, where has_unprotected_equal can tell it apart.
    const unichar* protected_chars = keep_equal_escapes ? kEqual : kNone;
    FieldReader r(line);
    DelaEntryPtr e = new_entry(allocator, "tokenize_DELAF_line");

    int result = r.read(u",", strict ? u"." : u"", protected_chars);
    if (result == 2) return report(P_BACKSLASH_AT_END);
    if (result == 1) return report(P_UNPROTECTED_DOT);
    // Running out of line is checked before emptiness. So "chats" alone is an unexpected end,
    // while ",chat.N" is an empty inflected form.
    if (r.current() != ',') return report(P_UNEXPECTED_END_OF_LINE);
    if (r.field_empty()) return report(P_EMPTY_INFLECTED_FORM);
    e->inflected = dup(r.field(), allocator);
    r.skip();

    result = r.read(u".", strict ? u"," : u"", protected_chars);
    if (result == 2) return report(P_BACKSLASH_AT_END);
    if (result == 1) return report(P_UNPROTECTED_COMMA);
    if (r.current() != '.') return report(P_UNEXPECTED_END_OF_LINE);
    // An empty lemma stands for the inflected form: "chat,.N" gives the lemma "chat".
    e->lemma = dup(r.field_empty() ? e->inflected : r.field(), allocator);
    r.skip();

    result = r.read(u"+:/", u"", protected_chars);
    if (result == 2) return report(P_BACKSLASH_AT_END);
    // At least one grammatical code is required, and an empty one is reported with the grammatical
    // wording.
    if (r.field_empty()) return report(P_EMPTY_SEMANTIC_CODE, true);
    e->semantic_codes[e->n_semantic_codes++] = dup(r.field(), allocator);

    if (int code = read_codes(r, e.get(), protected_chars, allocator)) return report(code);
    // A '/' after the codes starts a comment. When comments are allowed, the rest of the line is
    // ignored.
    if (r.current() == '/' && !comments_allowed) return report(P_COMMENT_NOT_ALLOWED);
    if (int code = check_codes(e.get())) return report(code);
    // The caller now owns the entry and frees it with free_dela_entry, passing the same allocator.
    return e.release();
}

// Non-strict form with the error out-parameter. The next two wrappers print messages instead of
// returning codes and never keep equal escapes.
dela_entry* tokenize_DELAF_line_full(const unichar* line, int comments_allowed, int keep_equal_escapes,
                                     int* error, AbstractAllocator* allocator) {
    return tokenize_DELAF_line(line, comments_allowed, keep_equal_escapes, error, 0, allocator);
}

dela_entry* tokenize_DELAF_line_verbosity(const unichar* line, int comments_allowed,
                                          AbstractAllocator* allocator) {
    return tokenize_DELAF_line(line, comments_allowed, 0, nullptr, 0, allocator);
}

dela_entry* tokenize_DELAF_line_plain(const unichar* line, AbstractAllocator* allocator) {
    return tokenize_DELAF_line(line, 1, 0, nullptr, 0, allocator);
}

// Reads the lemma up to ',', the first code, optional restriction codes, and then the "+" and ":"
// codes. Every error here is printed with the same "incorrect line" message.
dela_entry* tokenize_DELAS_line(const unichar* line, int* error, AbstractAllocator* allocator) {
    if (line == nullptr)
        return fail(P_NULL_STRING, error, line, "Internal NULL error in tokenize_DELAS_line\n");
    auto report = [&](int code) {
        return fail(code, error, line, "***Dictionary error: incorrect line\n_%S_\n");
    };
    FieldReader r(line);
    DelaEntryPtr e = new_entry(allocator, "tokenize_DELAS_line");

    int result = r.read(u",", u"", kNone);
    if (result == 2) return report(P_BACKSLASH_AT_END);
    if (r.current() != ',') return report(P_UNEXPECTED_END_OF_LINE);
    if (r.field_empty()) return report(P_EMPTY_LEMMA);
    e->lemma = dup(r.field(), allocator);
    r.skip();

    result = r.read(u"+:/![", u"", kNone);
    if (result == 2) return report(P_BACKSLASH_AT_END);
    if (r.field_empty()) return report(P_EMPTY_SEMANTIC_CODE);
    e->semantic_codes[e->n_semantic_codes++] = dup(r.field(), allocator);

    static const unichar kPositive[] = {'p', 0};
    static const unichar kNegative[] = {'n', 0};
    const unichar* restriction = kNone;
    // Restriction slot 0 is always filled: "p" after '[', "n" after '!', else an empty string. The
    // '!' branch skips two characters: the '!' and the one after it.
    if (r.current() == '[') {
        restriction = kPositive;
        r.skip();
    } else if (r.current() == '!') {
        restriction = kNegative;
        r.skip();
        r.skip();
    }
    e->restriction_codes[e->n_restriction_codes++] = dup(restriction, allocator);
    // Each further restriction code ends at ':' or ']'.
    while (e->n_restriction_codes < DELA_MAX_CODES && r.current() == ':') {
        r.skip();
        result = r.read(u":]", u"", kNone);
        if (result == 2) return report(P_BACKSLASH_AT_END);
        if (r.field_empty()) return report(P_EMPTY_RESTRICTION_CODE);
        e->restriction_codes[e->n_restriction_codes++] = dup(r.field(), allocator);
    }
    if (int code = read_codes(r, e.get(), kNone, allocator)) return report(code);
    if (int code = check_codes(e.get())) return report(code);
    return e.release();
}

// A lenient parse that dies on error rather than returning. Only a final backslash or a missing
// ',' or '.' is fatal. Empty fields are accepted, codes are not checked, '=' escapes are kept in
// the inflected form and the lemma, and a trailing '/' is not checked.
dela_entry* tokenize_DELA_line(const unichar* line, AbstractAllocator* allocator) {
    if (line == nullptr) die_with_message("Internal NULL error in tokenize_DELAF_line\n");
    auto incorrect = [&] { die_with_message("***Dictionary error: incorrect line\n_%S_\n", line); };
    static const unichar kEqual[] = {'=', 0};
    FieldReader r(line);
    DelaEntryPtr e = new_entry(allocator, "tokenize_DELA_line");

    if (r.read(u",", u"", kEqual) == 2 || r.current() != ',') incorrect();
    e->inflected = dup(r.field(), allocator);
    r.skip();
    if (r.read(u".", u"", kEqual) == 2 || r.current() != '.') incorrect();
    e->lemma = dup(r.field_empty() ? e->inflected : r.field(), allocator);
    r.skip();
    if (r.read(u"+:/", u"", kNone) == 2) incorrect();
    e->semantic_codes[e->n_semantic_codes++] = dup(r.field(), allocator);
    while (e->n_semantic_codes < DELA_MAX_CODES && r.current() == '+') {
        r.skip();
        if (r.read(u"+:/", u"", kNone) == 2) incorrect();
        e->semantic_codes[e->n_semantic_codes++] = dup(r.field(), allocator);
    }
    while (e->n_inflectional_codes < DELA_MAX_CODES && r.current() == ':') {
        r.skip();
        if (r.read(u":/", u"", kNone) == 2) incorrect();
        e->inflectional_codes[e->n_inflectional_codes++] = dup(r.field(), allocator);
    }
    return e.release();
}

// Parses a tag such as "{chats,chat.N:mp}" by cutting out the text between the braces and reading
// it as a DELAF line with comments not allowed. Anything after the closing '}' is ignored.
dela_entry* tokenize_tag_token(const unichar* text, AbstractAllocator* allocator) {
    if (text == nullptr || text[0] != '{') {
        print_error("Internal error in tokenize_tag_token\n");
        return nullptr;
    }
    FieldReader r(text + 1);
    r.read(u"}", u"", nullptr);  // every backslash kept for the entry parser
    if (r.current() != '}') {
        print_error("Invalid tag in tokenize_tag_token\n");
        return nullptr;
    }
    return tokenize_DELAF_line(r.field(), 0, 0, nullptr, 0, allocator);
}

// Returns 1 when the tag parses; the entry is built and freed only to find that out.
int check_tag_token(const unichar* text) {
    if (text == nullptr) die_with_message("Interal NULL error in check_tag_token\n");
    dela_entry* e = tokenize_tag_token(text);
    if (e == nullptr) return 0;
    free_dela_entry(e);
    return 1;
}

// Builds an entry from parts that are already split, with no escape handling. Any part containing
// a backslash or the character that would end that field in a line is rejected with null. An empty
// lemma means the inflected form.
dela_entry* plain_delaf_entry(std::u16string_view inflected, std::u16string_view lemma,
                              std::u16string_view codes, AbstractAllocator* allocator) {
    const auto holds = [](std::u16string_view s, char16_t a, char16_t b) {
        for (char16_t c : s) {
            if (c == a || c == b) return true;
        }
        return false;
    };
    if (inflected.empty() || holds(inflected, u'\\', u',') || holds(lemma, u'\\', u'.') ||
        holds(codes, u'\\', u'/'))
        return nullptr;
    const auto view_dup = [&](std::u16string_view s) {
        return u_strdup(s.data(), static_cast<int>(s.size()), allocator);
    };
    DelaEntryPtr e = new_entry(allocator, "plain_delaf_entry");
    e->inflected = view_dup(inflected);
    e->lemma = view_dup(lemma.empty() ? inflected : lemma);
    // The codes of `list` separated by `separator` into `into`; false on an empty one or too many.
    const auto split = [&](std::u16string_view list, char16_t separator, unichar** into, uint8_t& count) {
        for (size_t start = 0;;) {
            // `end` is the next separator or the end of the list. For "N+z1", the first pass takes
            // "N" (0 to 1) and the second takes "z1" (2 to 4, the size), then returns true.
            const size_t end = std::min(list.find(separator, start), list.size());
            // An empty piece fails. So "", "N+" and "N++z1" are all refused, which means at least
            // one semantic code is required.
            if (end == start || count >= DELA_MAX_CODES) return false;
            into[count++] = view_dup(list.substr(start, end - start));
            if (end == list.size()) return true;
            start = end + 1;
        }
    };
    // Semantic codes up to the first colon, separated by "+"; inflectional codes after it, by ":".
    const size_t colon = codes.find(u':');
    if (!split(codes.substr(0, colon), u'+', e->semantic_codes, e->n_semantic_codes)) return nullptr;
    // "N:" fails here because the part after the colon is empty.
    if (colon != std::u16string_view::npos &&
        !split(codes.substr(colon + 1), u':', e->inflectional_codes, e->n_inflectional_codes))
        return nullptr;
    // The same code rules as the line parsers, so an entry built this way passes the same checks
    // as a parsed one.
    if (check_codes(e.get()) != P_OK) return nullptr;
    return e.release();
}

// Copies the inflected form, the lemma, and the semantic and inflectional codes into fresh strings
// from `allocator`. Restriction codes are not copied, so a clone has none.
dela_entry* clone_dela_entry(const dela_entry* entry, AbstractAllocator* allocator) {
    if (entry == nullptr) return nullptr;
    DelaEntryPtr e = new_entry(allocator, "clone_dela_entry");
    e->inflected = dup(entry->inflected, allocator);
    e->lemma = dup(entry->lemma, allocator);
    for (int i = 0; i < entry->n_semantic_codes; i++) {
        e->semantic_codes[e->n_semantic_codes++] = dup(entry->semantic_codes[i], allocator);
    }
    for (int i = 0; i < entry->n_inflectional_codes; i++) {
        e->inflectional_codes[e->n_inflectional_codes++] = dup(entry->inflectional_codes[i], allocator);
    }
    return e.release();
}

namespace {

// The mark of a borrowed entry; never used to allocate or free.
AbstractAllocator borrowed_mark{};

}  // namespace

// Wraps an entry without taking ownership. The deleter's allocator is the borrowed mark, which
// free_dela_entry recognizes and treats as a no-op. The entry must outlive the pointer.
DelaEntryPtr borrow_dela_entry(const dela_entry* entry) {
    return DelaEntryPtr(const_cast<dela_entry*>(entry), {&borrowed_mark});
}

void free_dela_entry(dela_entry* entry, AbstractAllocator* allocator) {
    // A null entry or a borrowed one is left alone. Otherwise each string and the block go back
    // through the allocator the entry was built with.
    if (entry == nullptr || allocator == &borrowed_mark) return;
    allocator_free(entry->inflected, allocator);
    allocator_free(entry->lemma, allocator);
    for (int i = 0; i < entry->n_semantic_codes; i++) allocator_free(entry->semantic_codes[i], allocator);
    for (int i = 0; i < entry->n_inflectional_codes; i++)
        allocator_free(entry->inflectional_codes[i], allocator);
    for (int i = 0; i < entry->n_restriction_codes; i++)
        allocator_free(entry->restriction_codes[i], allocator);
    free_entry_block(entry, allocator);
}

int entry_has_semantic_code(const dela_entry* entry, const unichar* code) {
    for (int i = 0; i < entry->n_semantic_codes; i++) {
        if (u_equal(entry->semantic_codes[i], code)) return 1;
    }
    return 0;
}

// A code matches when all of its characters appear in one inflectional code. "s" matches "ms", but
// "fs" does not.
int entry_has_inflectional_code(const dela_entry* entry, const unichar* code) {
    for (int i = 0; i < entry->n_inflectional_codes; i++) {
        if (chars_included(code, entry->inflectional_codes[i])) return 1;
    }
    return 0;
}

// An '=' counts as unprotected when it starts the string or follows a character other than a
// backslash. So "a\=b=c" returns 1 because of the second '='.
int has_unprotected_equal(const unichar* s) {
    if (s == nullptr) return 0;
    for (int i = 0; s[i] != 0; i++) {
        if (s[i] == '=' && (i == 0 || s[i - 1] != '\\')) return 1;
    }
    return 0;
}

// Replaces in place, so "a=b\=c" with '-' becomes "a-b\=c".
void replace_unprotected_equal(unichar* s, unichar c) {
    if (s == nullptr) return;
    for (int i = 0; s[i] != 0; i++) {
        if (s[i] == '=' && (i == 0 || s[i - 1] != '\\')) s[i] = c;
    }
}

// Removes each backslash placed directly before an '=', shifting the rest left. "a\=b" becomes
// "a=b"; other backslashes stay. The string can only get shorter.
void unprotect_equal_signs(unichar* s) {
    if (s == nullptr) return;
    int j = 0;
    for (int i = 0; s[i] != 0; i++) {
        if (s[i] == '\\' && s[i + 1] == '=') continue;
        s[j++] = s[i];
    }
    s[j] = 0;
}

// Frees a block through `allocator`, or through the platform heap when it is null.
void free_with_allocator(void* block, AbstractAllocator* allocator) {
    allocator_free(block, allocator);
}

}  // namespace engine
