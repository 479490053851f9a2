#include "engine/formats/InflectionCode.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Error.h"
#include "engine/core/LittleEndian.h"
#include "engine/core/Owned.h"
#include "engine/formats/DelaEntry.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

using Text = std::u16string;

bool in_set(unichar c, const char* set) {
    for (; *set != 0; set++) {
        if (c == static_cast<unichar>(*set)) return true;
    }
    return false;
}

// A backslash before each character of `set`; a backslash outside the set is copied with the character
// after it (text already escaped is not escaped twice).
void append_escaped(Text& out, const unichar* s, const char* set) {
    for (int i = 0; s[i] != 0; i++) {
        if (s[i] == '\\' && !in_set('\\', set)) {
            out += s[i];
            if (s[i + 1] != 0) out += s[++i];
        } else {
            if (in_set(s[i], set)) out += u'\\';
            out += s[i];
        }
    }
}

void append_escaped(Text& out, const Text& s, const char* set) {
    append_escaped(out, s.c_str(), set);
}

void append(Ustring* out, const Text& s) {
    append_n_to_Ustring(out, s.c_str(), static_cast<unsigned int>(s.size()));
}

bool is_separator(unichar c) {
    return c == ' ' || c == '-';
}

// Runs of characters other than blank and "-" are components; each blank or "-" is one by itself.
std::vector<Text> split_components(const unichar* s) {
    std::vector<Text> parts;
    for (int i = 0; s[i] != 0;) {
        if (is_separator(s[i])) {
            parts.emplace_back(1, s[i++]);
            continue;
        }
        int start = i;
        while (s[i] != 0 && !is_separator(s[i])) i++;
        parts.emplace_back(s + start, s + i);
    }
    return parts;
}

// The count of characters to cut from the end of `inflected`, then what to append to give `lemma`.
Text cut_and_append_code(const Text& inflected, const Text& lemma) {
    size_t prefix = 0;
    while (prefix < inflected.size() && prefix < lemma.size() && inflected[prefix] == lemma[prefix]) prefix++;
    Text code;
    for (char c : std::to_string(inflected.size() - prefix)) code += static_cast<unichar>(c);
    append_escaped(code, lemma.substr(prefix), ",.\\0123456789");
    return code;
}

Text component_code(const Text& inflected, const Text& lemma) {
    if (lemma.size() == 1 && is_separator(lemma[0])) return lemma;
    return cut_and_append_code(inflected, lemma);
}

// The semitic template with the fewest literal characters (see the file comment of the header).
class SemiticSearch {
public:
    SemiticSearch(const Text& form, const Text& lemma) : form_(form), lemma_(lemma), current_(lemma.size()) {}

    Text run() {
        explore(0, 0, 0);
        Text code;
        for (size_t i = 0; i < lemma_.size(); i++) {
            if (best_[i] >= 0) {
                code += static_cast<unichar>('0' + best_[i]);
            } else {
                const unichar literal[2] = {lemma_[i], 0};
                append_escaped(code, literal, ",.\\0123456789");
            }
        }
        return code;
    }

private:
    void explore(size_t i, int position, int literals) {
        if (done_) return;
        const int last = static_cast<int>(form_.size()) < 10 ? static_cast<int>(form_.size()) : 10;
        // Lemma characters beyond the positions still free must be literals: a branch that cannot beat the
        // best template is cut (the walk is exponential in long lemmas with repeated letters otherwise).
        const int unplaceable = static_cast<int>(lemma_.size() - i) - (last - position);
        const int least = literals + (unplaceable > 0 ? unplaceable : 0);
        if (best_literals_ >= 0 && least >= best_literals_) return;
        if (i == lemma_.size()) {
            best_ = current_;
            best_literals_ = literals;
            done_ = literals == 0;
            return;
        }
        for (int d = position; d < last && !done_; d++) {
            if (form_[d] != lemma_[i]) continue;
            current_[i] = d;
            explore(i + 1, d + 1, literals);
        }
        current_[i] = -1;
        explore(i + 1, position, literals + 1);
    }

    const Text& form_;
    const Text& lemma_;
    std::vector<int> current_;  // per lemma character: a position of the form, or -1 for a literal
    std::vector<int> best_;
    int best_literals_ = -1;
    bool done_ = false;
};

// Cuts the number of characters the code starts with, then appends the rest of the code unescaped;
// the result goes into `out`, whose room is kept from one call to the next.
void rebuild_token(std::u16string_view component, std::u16string_view code, Text& out) {
    size_t i = 0;
    size_t cut = 0;
    while (i < code.size() && code[i] >= '0' && code[i] <= '9') {
        cut = cut * 10 + (code[i++] - '0');
        if (cut > component.size()) break;
    }
    if (cut > component.size()) die_with_message("Internal error in rebuild_token\n");
    out.assign(component.substr(0, component.size() - cut));
    for (; i < code.size(); i++) {
        if (code[i] == '\\' && i + 1 < code.size()) i++;
        out += code[i];
    }
}

// The components of a form in turn, as split_components gives them, without copying them out.
class ComponentCursor {
public:
    explicit ComponentCursor(const unichar* s) : s_(s) {}
    // The next component; empty past the last one.
    std::u16string_view next() {
        const size_t start = i_;
        if (s_[i_] == 0) return {};
        if (is_separator(s_[i_])) {
            i_++;
        } else {
            while (s_[i_] != 0 && !is_separator(s_[i_])) i_++;
        }
        return {s_ + start, i_ - start};
    }

private:
    const unichar* s_;
    size_t i_ = 0;
};

Text rebuild_token_semitic(const Text& component, const Text& code) {
    Text result;
    for (size_t i = 0; i < code.size(); i++) {
        const unichar c = code[i];
        if (c == '\\' && i + 1 < code.size()) {
            result += code[++i];
        } else if (c >= '0' && c <= '9') {
            const size_t position = c - '0';
            if (position >= component.size()) {
                print_error("compress info=<%S>\n", code.c_str());
                die_with_message("rebuild_token_semitic: consonant number #%d out of form <%S> of size %d\n",
                                 static_cast<int>(position), component.c_str(),
                                 static_cast<int>(component.size()));
            }
            result += component[position];
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

void build_codes_suffix(const dela_entry* entry, Ustring* out) {
    Text code = u".";
    // The grammatical code is escaped like the others, so that "N\+X" does not come back as two codes.
    append_escaped(code, entry->semantic_codes[0], "+:/\\");
    for (int i = 1; i < entry->n_semantic_codes; i++) {
        code += u'+';
        append_escaped(code, entry->semantic_codes[i], "+:/\\");
    }
    for (int i = 0; i < entry->n_inflectional_codes; i++) {
        code += u':';
        append_escaped(code, entry->inflectional_codes[i], ":/\\");
    }
    append(out, code);
}

void build_inflection_code(const dela_entry* entry, Ustring* out, int semitic) {
    if (u_equal(entry->inflected, entry->lemma)) {
        build_codes_suffix(entry, out);
        return;
    }
    const std::vector<Text> forms = split_components(entry->inflected);
    const std::vector<Text> lemmas = split_components(entry->lemma);
    Text code;
    if (forms.size() == lemmas.size()) {
        if (semitic) code += u"__";
        for (size_t i = 0; i < forms.size(); i++) {
            const bool separator = lemmas[i].size() == 1 && is_separator(lemmas[i][0]);
            code += semitic && !separator ? SemiticSearch(forms[i], lemmas[i]).run()
                                          : component_code(forms[i], lemmas[i]);
        }
    } else {
        code += u'_';
        // A whole lemma that is one blank or "-" still needs its count: the expansion always reads one.
        code += cut_and_append_code(entry->inflected, entry->lemma);
    }
    append(out, code);
    build_codes_suffix(entry, out);
}

void expand_inf_code_line(const unichar* inflected, const unichar* code, Ustring* out) {
    const std::u16string_view c(code);
    Text line;
    // Room for the usual line: the form twice (escaped) and the code, so it grows once.
    line.reserve(2 * std::char_traits<unichar>::length(inflected) + c.size() + 8);
    append_escaped(line, inflected, ",.");
    line += u',';
    if (!c.empty() && c[0] == '.') {
        line += c;
        append(out, line);
        return;
    }
    Text piece;  // a rebuilt component, before it is escaped into the line
    if (c.size() >= 1 && c[0] == '_' && (c.size() < 2 || c[1] != '_')) {
        size_t i = 1;
        while (i < c.size() && c[i] >= '0' && c[i] <= '9') i++;
        // The kept part of the form lands in the lemma field: a dot there would end the lemma early.
        rebuild_token(inflected, c.substr(1, i - 1), piece);
        append_escaped(line, piece, ".+/\\");
        line += c.substr(i);
        append(out, line);
        return;
    }
    const bool semitic = c.size() >= 2 && c[0] == '_' && c[1] == '_';
    ComponentCursor components(inflected);
    size_t i = semitic ? 2 : 0;
    Text run;
    while (i < c.size() && c[i] != '.') {
        if (is_separator(c[i])) {
            line += c[i++];
            components.next();
            continue;
        }
        run.clear();
        while (i < c.size() && c[i] != '.' && !is_separator(c[i])) {
            if (c[i] == '\\' && i + 1 < c.size()) {
                if (c[i + 1] != '.') run += c[i];
                run += c[i + 1];
                i += 2;
                continue;
            }
            run += c[i++];
        }
        const std::u16string_view component = components.next();
        if (semitic) {
            piece = rebuild_token_semitic(Text(component), run);
        } else {
            rebuild_token(component, run, piece);
        }
        append_escaped(line, piece, ".+/\\");
    }
    line += c.substr(i);
    append(out, line);
}

bool expand_plain_inf_code_line(std::u16string_view inflected, std::u16string_view code, std::u16string* line,
                                size_t* lemma_at, size_t* codes_at) {
    if (inflected.empty() || inflected[0] == u'/' || code.empty() || code[0] == u'_') return false;
    bool plus_or_slash = false;  // in the form: the lemma would be escaped if the code cuts it
    for (char16_t c : inflected) {
        switch (c) {
            case u' ':
            case u'-':
            case u',':
            case u'.':
            case u'\\':
            case u'\n':
            case u'\r':
                return false;
            case u'+':
            case u'/':
                plus_or_slash = true;
                break;
            default:
                break;
        }
    }
    size_t dot = std::u16string_view::npos;
    bool plus = false;  // before the dot: in the appended lemma characters
    for (size_t i = 0; i < code.size(); i++) {
        switch (code[i]) {
            case u' ':
            case u'-':
            case u'\\':
            case u'/':
            case u'\n':
            case u'\r':
                return false;
            case u'.':
                if (dot == std::u16string_view::npos) dot = i;
                break;
            case u'+':
                plus = plus || dot == std::u16string_view::npos;
                break;
            default:
                break;
        }
    }
    if (dot == std::u16string_view::npos) return false;
    line->assign(inflected);
    *line += u',';
    *lemma_at = line->size();
    if (dot > 0) {
        // The lemma is written escaped: plain, it has nothing to escape.
        if (plus || plus_or_slash) return false;
        // As rebuild_token: the count of characters cut from the end, then the characters appended.
        size_t i = 0;
        size_t cut = 0;
        while (i < dot && code[i] >= '0' && code[i] <= '9') {
            cut = cut * 10 + (code[i++] - '0');
            if (cut > inflected.size()) return false;
        }
        line->append(inflected.substr(0, inflected.size() - cut));
        line->append(code.substr(i, dot - i));
    }
    line->append(code.substr(dot));
    *codes_at = line->size() - (code.size() - dot) + 1;
    return true;
}

list_ustring* parse_inf_codes_line(const unichar* line, AbstractAllocator* allocator) {
    list_ustring* list = nullptr;
    Text code;
    for (int i = 0;; i++) {
        if (line[i] == 0 || line[i] == ',') {
            list = new_list_ustring(code.c_str(), list, allocator);
            code.clear();
            if (line[i] == 0) break;
            continue;
        }
        code += line[i];
        if (line[i] == '\\' && line[i + 1] != 0) code += line[++i];
    }
    return list;
}

inf_codes* load_INF_file(const char* path, AbstractAllocator* allocator) {
    UFilePtr owned_file(u_fopen_utf16le(path, U_READ));
    if (!owned_file) {
        print_error("Cannot open %s\n", path);
        return nullptr;
    }
    UnicodeFile* file = owned_file.get();
    UstringPtr line(new_Ustring_empty());
    if (u_fgets_nolimit(line.get(), file) == -1) die_with_message("Invalid INF file: %s\n", path);
    int count = 0;
    int i = 0;
    while (line->str[i] >= '0' && line->str[i] <= '9' && count < 100000000)
        count = count * 10 + (line->str[i++] - '0');
    if (i == 0 || line->str[i] != 0) die_with_message("Invalid INF file: %s\n", path);

    // The lines are read before the table is sized: a damaged count cannot reserve more than the file holds.
    std::vector<list_ustring*> lists;
    auto free_lists = [&] {
        for (list_ustring* list : lists) free_list_ustring(list, allocator);
    };
    try {
        while (static_cast<int>(lists.size()) < count && u_fgets_nolimit(line.get(), file) != -1) {
            lists.push_back(nullptr);
            lists.back() = parse_inf_codes_line(line->str, allocator);
        }
    } catch (...) {
        free_lists();
        throw;
    }
    // A dictionary's code numbers refer to these lines: a short file would leave them dangling.
    if (static_cast<int>(lists.size()) < count) {
        free_lists();
        die_with_message("Invalid INF file: %s\n", path);
    }
    auto* codes = static_cast<inf_codes*>(allocator_malloc(sizeof(inf_codes), allocator));
    auto** table =
        static_cast<list_ustring**>(allocator_malloc(sizeof(list_ustring*) * (count + 1), allocator));
    if (codes == nullptr || table == nullptr) {
        allocator_free(codes, allocator);
        allocator_free(table, allocator);
        free_lists();
        die_out_of_memory("in load_INF_file");
    }
    std::copy(lists.begin(), lists.end(), table);
    codes->N = count;
    codes->codes = table;
    codes->block = nullptr;
    codes->in_place = nullptr;
    return codes;
}

void free_inf_codes(inf_codes* codes, AbstractAllocator* allocator) {
    if (codes == nullptr) return;
    if (codes->block != nullptr) {
        std::free(codes->block);
        return;
    }
    for (int i = 0; i < codes->N; i++) free_list_ustring(codes->codes[i], allocator);
    allocator_free(codes->codes, allocator);
    allocator_free(codes, allocator);
}

const list_ustring* inf_code_list(const inf_codes* codes, int number) {
    if (codes == nullptr || number < 0 || number >= codes->N || codes->codes == nullptr) {
        die_with_message("Invalid code number %d in .inf file\n", number);
    }
    return codes->codes[number];
}

void inf_line_in_place(const inf_codes* codes, int number, uint32_t* first, uint32_t* end) {
    if (number < 0 || number >= codes->N) die_with_message("Invalid code number %d in .inf file\n", number);
    const InfCodesInPlace& t = *codes->in_place;
    const uint8_t* at = t.line_firsts + 4 * static_cast<size_t>(number);
    *first = read_le32(at);
    *end = read_le32(at + 4);
    if (*first > *end || *end > t.strings)
        die_with_message("Damaged dictionary: INF line %d out of range\n", number);
}

const unichar* inf_string_in_place(const InfCodesInPlace& t, uint32_t string) {
    const size_t start = read_le32(t.starts + 4 * size_t{string});
    const size_t next = string + 1 < t.strings ? read_le32(t.starts + 4 * size_t{string + 1}) : t.units;
    // The string must end with its NUL inside the table, where the next one begins.
    if (start >= next || next > t.units || t.text[next - 1] != 0)
        die_with_message("Damaged dictionary: INF string %d out of range\n", static_cast<int>(string));
    return t.text + start;
}

}  // namespace engine
