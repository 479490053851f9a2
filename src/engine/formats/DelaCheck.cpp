// The dictionary checker's per-line check, its suspect-character report, and the small dictionary files
// (the semantic codes of a DELAF file, the statistics file).
#include <cerrno>
#include <memory>
#include <string>

#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/formats/DelaEntry.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

// Maps a parse error code from check_DELA_line to a printf format that takes the line number and
// then the line. Any code not listed here, such as a comment-not-allowed or empty-restriction
// error, yields no format, so that line is rejected without a message.
const char* checker_message(int code) {
    switch (code) {
        case P_BACKSLASH_AT_END:
            return "Line %d: \\ at end of line\n%S\n";
        case P_UNEXPECTED_END_OF_LINE:
            return "Line %d: unexpected end of line\n%S\n";
        case P_EMPTY_INFLECTED_FORM:
            return "Line %d: empty inflected form\n%S\n";
        case P_EMPTY_SEMANTIC_CODE:
            return "Line %d: empty grammatical or semantic code\n%S\n";
        case P_EMPTY_INFLECTIONAL_CODE:
            return "Line %d: empty inflectional code\n%S\n";
        case P_EMPTY_LEMMA:
            return "Line %d: empty lemma\n%S\n";
        case P_DUPLICATE_CHAR_IN_INFLECTIONAL_CODE:
            return "Line %d: duplicate character in an inflectional\n%S\n";
        case P_INFLECTIONAL_CODE_SUBSET:
            return "Line %d: an inflectional code is a subset of another\n%S\n";
        case P_DUPLICATE_SEMANTIC_CODE:
            return "Line %d: duplicate semantic code\n%S\n";
        case P_UNPROTECTED_DOT:
            return "Line %d: unprotected dot in inflected form\n%S\n";
        case P_UNPROTECTED_COMMA:
            return "Line %d: unprotected comma in lemma\n%S\n";
        default:
            return nullptr;  // 3, 5 and 10 are not reported
    }
}

// Marks each character of `s` by setting `table[c]` to 1, so the table needs one slot for every
// possible unichar value. A null string marks nothing.
void mark_chars(char* table, const unichar* s) {
    if (s == nullptr) return;
    for (; *s != 0; s++) table[*s] = 1;
}

// Widens each byte to one UTF-16 unit without decoding, so it is meant only for the ASCII text
// built in this file.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// Parses one dictionary line and, when it is valid, gathers its statistics into the caller's
// hashes, counters and character table. A DELAF line is parsed with comments allowed and no equal
// escapes kept. The error out-parameter is passed to the parser, so the parser prints nothing and
// the only output is the checker's own message.
void check_DELA_line(const unichar* line, UnicodeFile* out, int is_DELAF, int line_number, char* char_table,
                     string_hash* semantic_codes, string_hash* inflectional_codes, string_hash* simple_lemmas,
                     string_hash* compound_lemmas, int* n_simple_entries, int* n_compound_entries,
                     const Alphabet* alphabet, int strict, AbstractAllocator* allocator) {
    int error = P_OK;
    // The deleter carries the same allocator, so the entry is freed through it on every return
    // from this function.
    DelaEntryPtr entry(is_DELAF ? tokenize_DELAF_line(line, 1, 0, &error, strict, allocator)
                                : tokenize_DELAS_line(line, &error, allocator),
                       {allocator});
    if (!entry) {
        if (const char* message = checker_message(error)) u_fprintf(out, message, line_number, line);
        return;
    }
    // The indexes returned by get_value_index_of are ignored; only their effect on the code hashes
    // is wanted here.
    for (int i = 0; i < entry->n_semantic_codes; i++)
        get_value_index_of(entry->semantic_codes[i], semantic_codes);
    for (int i = 0; i < entry->n_inflectional_codes; i++) {
        get_value_index_of(entry->inflectional_codes[i], inflectional_codes);
    }
    // The simple or compound decision uses the inflected form for DELAF and the lemma for DELAS.
    // Either way, it is the lemma that goes into the chosen lemma hash.
    const unichar* word = is_DELAF ? entry->inflected : entry->lemma;
    const bool simple = alphabet != nullptr ? is_letter_sequence(word, alphabet) != 0 : is_word(word);
    if (simple) {
        (*n_simple_entries)++;
        get_value_index_of(entry->lemma, simple_lemmas);
    } else {
        (*n_compound_entries)++;
        get_value_index_of(entry->lemma, compound_lemmas);
    }
    // Only the inflected form and the lemma are marked in the table; the codes are not.
    if (is_DELAF) mark_chars(char_table, entry->inflected);
    mark_chars(char_table, entry->lemma);
}

// Returns 0 when `code` has no space (if counted), tab or character above 127. Otherwise it writes
// a report into `out` and returns 1. For example, "N\tA" gives "warning: 1 suspect char (1
// tabulation): (N TABULATION A)".
int report_suspect_chars(const unichar* code, unichar* out, int capacity, int count_spaces) {
    int spaces = 0, tabs = 0, non_ascii = 0;
    for (const unichar* c = code; *c != 0; c++) {
        if (*c == ' ') spaces++;
        if (*c == '\t') tabs++;
        if (*c > 127) non_ascii++;
    }
    // When spaces are not counted they are left out of the totals. They are still shown as SPACE
    // in the listing whenever another suspect character triggers the report.
    if (!count_spaces) spaces = 0;
    const int total = spaces + tabs + non_ascii;
    if (total == 0) return 0;
    auto plural = [](int n) { return n > 1 ? "s" : ""; };
    std::string text = "warning: " + std::to_string(total) + " suspect char" + plural(total) + " (";
    if (spaces > 0) text += std::to_string(spaces) + " space" + plural(spaces) + ", ";
    if (tabs > 0) text += std::to_string(tabs) + " tabulation" + plural(tabs) + ", ";
    if (non_ascii > 0) text += std::to_string(non_ascii) + " non ASCII char" + plural(non_ascii) + ", ";
    // Drops the ", " left after the last counted kind; total > 0 guarantees that at least one kind
    // was appended.
    text.resize(text.size() - 2);
    text += "): (";
    std::u16string report = ascii(text);
    for (const unichar* c = code; *c != 0; c++) {
        if (c != code) report += u' ';
        if (*c == '\t') {
            report += u"TABULATION";
        } else if (*c == ' ') {
            report += u"SPACE";
        } else if (*c >= 129) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(*c));
            report += ascii(hex);
        } else {
            report += *c;
        }
    }
    report += u')';
    // The report is cut to capacity - 1 units plus a terminator. With a capacity of 0 or less
    // nothing is written, yet the result is still 1.
    if (capacity > 0) {
        const size_t n = report.size() < static_cast<size_t>(capacity - 1) ? report.size() : capacity - 1;
        report.copy(out, n);
        out[n] = 0;
    }
    return 1;
}

// Adds the semantic codes of every entry of a UTF-16LE DELAF file to `hash`. Lines starting with
// '/' are skipped. Lines that fail to parse are reported by the verbose parser and then skipped.
// Returns 0 only when the file cannot be opened.
int collect_semantic_codes(const char* path, string_hash* hash) {
    UFilePtr file(u_fopen_utf16le(path, U_READ));
    if (!file) return 0;
    UstringPtr line(new_Ustring_empty());
    while (u_fgets_nolimit(line.get(), file.get()) != -1) {
        if (line->str[0] == '/') continue;
        DelaEntryPtr entry(tokenize_DELAF_line_verbosity(line->str, 1));
        if (!entry) continue;
        for (int i = 0; i < entry->n_semantic_codes; i++) get_value_index_of(entry->semantic_codes[i], hash);
    }
    return 1;
}

// Writes three decimal lines: simple entries, compound entries, erroneous lines. If the file
// cannot be opened, the failure is reported with errno and nothing is written.
void write_stat_dic_file(Encoding encoding, int bom, const char* path, const DicCounters& counters) {
    UFilePtr file(u_fopen(encoding, bom, path, U_WRITE, 0));
    if (file == nullptr) {
        print_result_failure(path, errno, "write stat file");
        return;
    }
    u_fprintf(file.get(), "%d\n%d\n%d\n", counters.simple_entries, counters.compound_entries,
              counters.erroneous_lines);
}

}  // namespace engine
