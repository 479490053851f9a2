// The tokens of a text, as Tokenize writes them to tokens.txt (formats/TextTokens.h).
#include "engine/formats/TextTokens.h"

#include "engine/chars/Alphabet.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/files/AbstractFile.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/InflectionCode.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"
#include "engine/text/Ustring.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace engine {

namespace {

// The count line as u_fscanf(in, "%d\n") reads it: a line of digits alone is read whole, in place
// where the file allows; anything else is read again from its start by u_fscanf itself.
bool read_count_line(UnicodeFile* in, int* count) {
    // In place: digits up to a line end (LF or CR LF).
    size_t units = 0;
    // The fast path works on the bytes still buffered, decoded two bytes per unit in the file's
    // byte order.
    if (const unsigned char* p = u_peek_rest_utf16(in, &units)) {
        const bool little = in->enc == UTF16_LE;
        auto unit = [&](size_t k) {
            return little ? static_cast<unichar>(p[2 * k + 1] << 8 | p[2 * k])
                          : static_cast<unichar>(p[2 * k] << 8 | p[2 * k + 1]);
        };
        long long value = 0;
        for (size_t i = 0; i < units; ++i) {
            const unichar c = unit(i);
            // `end` is the number of units the line takes, line end included, or 0 when c ends no
            // line. Example: "123\r\n" gives end 5 at i 3, with the value 123.
            const size_t end = c == u'\n'                                            ? i + 1
                               : c == u'\r' && i + 1 < units && unit(i + 1) == u'\n' ? i + 2
                                                                                     : 0;
            // i > 0 requires at least one digit, so an empty first line goes to the general path.
            if (end != 0 && i > 0) {
                *count = static_cast<int>(std::min<long long>(value, INT_MAX));
                u_skip_units(in, end);
                return true;
            }
            // Any non-digit, including a lone "\r", falls back to the general path; so does a
            // buffer that ends before a line end.
            if (c < u'0' || c > u'9') break;
            // Growth stops once past INT_MAX, so long long never overflows; the result is clamped.
            // "99999999999" gives INT_MAX.
            if (value <= INT_MAX) value = value * 10 + (c - u'0');
        }
    }
    // The start is kept so that a line that is not all digits can be read again by u_fscanf.
    const int64_t start = af_ftell(in->f);
    std::u16string line;
    u_fgetc_to_line_end(in, line);
    bool digits = !line.empty();
    long long value = 0;
    for (char16_t c : line) {
        if (c < u'0' || c > u'9') {
            digits = false;
            break;
        }
        if (value <= INT_MAX) value = value * 10 + (c - u'0');
    }
    if (digits) {
        *count = static_cast<int>(std::min<long long>(value, INT_MAX));
        return true;
    }
    // If the position cannot be restored, the count is unread; read_tokens_file then returns an
    // empty, opened result.
    if (start < 0 || af_fseek(in->f, start, 0) != 0) return false;
    // The seek moves under the reader, so its state from the line just read is cleared before
    // u_fscanf reads from `start`.
    in->pending_low = 0;
    in->last_read_bytes = -1;
    return u_fscanf(in, "%d\n", count) == 1;
}

// Calls `add` for each token line; false when the file cannot be opened.
template <class Add, class Counted = void (*)(int)>
bool read_tokens_file(
    const char* path, int mask, Add add, Counted counted = [](int) {}) {
    UFilePtr in(u_fopen(UTF16_LE, BOM, path, U_READ, mask));
    if (in == nullptr) return false;
    int count = 0;
    // A count line that cannot be read still counts as an opened file, just with no tokens.
    if (!read_count_line(in.get(), &count)) return true;
    counted(count);
    int n = 0;
    std::u16string token, last;
    auto take = [&](std::u16string_view line) {
        // Each token is cut to its first 4000 code units.
        token.assign(line.substr(0, 4000));
        // More lines than the header announces is fatal and names the last token loaded; fewer
        // lines are accepted.
        if (n >= count)
            die_with_message(
                "Inconsistency in file %s between header (%d) and actual number of lines\nLast token "
                "loaded=%S\n",
                path, count, last.c_str());
        add(static_cast<const std::u16string&>(token), n++);
        last.assign(token);
    };
    // When the in-place reader declines, the lines are read one at a time with u_fgets_nolimit.
    if (u_read_lines_in_place(in.get(), take)) return true;
    UstringPtr line(new_Ustring_empty());
    while (u_fgets_nolimit(line.get(), in.get()) != -1) take(std::u16string_view(line->str, line->len));
    return true;
}

}  // namespace

std::unique_ptr<TextTokens> load_text_tokens(const char* tokens_txt, int accepted_encodings) {
    auto tokens = std::make_unique<TextTokens>();
    bool opened = read_tokens_file(
        tokens_txt, accepted_encodings,
        [&](const std::u16string& token, int n) {
            // A token's number is its place in `token`. If a marker occurs twice, its last line
            // wins.
            tokens->token.push_back(token);
            if (token == u"{S}")
                tokens->SENTENCE_MARKER = n;
            else if (token == u"{STOP}")
                tokens->STOP_MARKER = n;
            else if (token == u" ")
                tokens->SPACE = n;
        },
        // The header's count is only a hint for the room: a file may hold fewer lines.
        [&](int count) { tokens->token.reserve(static_cast<size_t>(std::clamp(count, 0, 1 << 16))); });
    if (!opened) return nullptr;
    // N is the number of lines actually read, which may be below the header's count.
    tokens->N = static_cast<int>(tokens->token.size());
    return tokens;
}

string_hash* load_token_hash(const char* tokens_txt, int accepted_encodings, int* sentence_marker,
                             int* stop_marker, int* count) {
    StringHashPtr hash(new_string_hash_default());
    if (sentence_marker != nullptr) *sentence_marker = -1;
    if (stop_marker != nullptr) *stop_marker = -1;
    int n = 0;
    bool opened =
        read_tokens_file(tokens_txt, accepted_encodings, [&](const std::u16string& token, int number) {
            // Every token line is entered into the hash.
            get_value_index_insert(token.c_str(), hash.get(), SH_INSERT_IF_NEEDED);
            if (token == u"{S}" && sentence_marker != nullptr) *sentence_marker = number;
            if (token == u"{STOP}" && stop_marker != nullptr) *stop_marker = number;
            // `n` ends as the number of lines read; that number, not the header's, is returned in
            // `count`.
            n = number + 1;
        });
    if (!opened) return nullptr;
    if (count != nullptr) *count = n;
    return hash.release();
}

// A linear search; it returns the first equal token, or -1 when there is none.
int find_text_token(const unichar* s, const TextTokens& tokens) {
    for (int n = 0; n < tokens.N; n++) {
        if (tokens.token[n] == s) return n;
    }
    return -1;
}

// With char_by_char equal to 1, each code unit is a token. Otherwise a run of letters is one token
// and every other character stands alone: "ab, c" gives "ab", ",", " ", "c".
std::vector<std::u16string> tokenize_string(const unichar* s, int char_by_char, const Alphabet* alphabet) {
    if (s == nullptr)
        die_with_message(char_by_char == 1 ? "NULL text in tokenize_char_by_char\n"
                                           : "NULL text in tokenize_word_by_word\n");
    std::vector<std::u16string> out;
    for (size_t i = 0; s[i] != 0;) {
        if (char_by_char == 1 || !is_alphabet_letter(s[i], alphabet)) {
            out.emplace_back(1, s[i++]);
            continue;
        }
        size_t start = i;
        while (s[i] != 0 && is_alphabet_letter(s[i], alphabet)) i++;
        // A run of 4095 or more letters is fatal.
        if (i - start >= 4095) die_with_message("Word too long in tokenize_word_by_word\n");
        out.emplace_back(s + start, i - start);
    }
    return out;
}

// Any nonzero char_by_char allows only a single letter; otherwise every character must be a
// letter.
int is_token_word(const unichar* s, int char_by_char, const Alphabet* alphabet) {
    if (s == nullptr || s[0] == 0) return 0;
    if (char_by_char && s[1] != 0) return 0;
    for (const unichar* p = s; *p != 0; p++) {
        if (!is_alphabet_letter(*p, alphabet)) return 0;
    }
    return 1;
}

int is_token(const unichar* s, int char_by_char, const Alphabet* alphabet) {
    if (is_token_word(s, char_by_char, alphabet)) return 1;
    // Any single character is a token, even if it is not a letter.
    return s != nullptr && s[0] != 0 && s[1] == 0;
}

namespace {

// Walks the hash tree along each transition that is_same_or_upper_of accepts for the current
// character of s. Where s ends, it collects the token number of any node that holds one.
void collect_case_variants(const unichar* s, const string_hash_tree_node* node, const Alphabet* alphabet,
                           std::vector<int>& out) {
    if (*s == 0) {
        if (node->value_index != -1) out.push_back(node->value_index);
        return;
    }
    for (const string_hash_tree_transition* t = node->trans; t != nullptr; t = t->next) {
        if (is_same_or_upper_of(*s, t->letter, alphabet))
            collect_case_variants(s + 1, t->node, alphabet, out);
    }
}

void add_entry_codes(const dela_entry* entry, string_hash* codes) {
    for (int i = 0; i < entry->n_semantic_codes; i++)
        get_value_index_insert(entry->semantic_codes[i], codes, SH_INSERT_IF_NEEDED);
}

}  // namespace

std::vector<int> find_case_variant_tokens(const unichar* s, const Alphabet* alphabet,
                                          const string_hash* tokens) {
    std::vector<int> out;
    if (s != nullptr && tokens != nullptr && tokens->root != nullptr)
        collect_case_variants(s, tokens->root, alphabet, out);
    // The numbers are returned in ascending order.
    std::sort(out.begin(), out.end());
    return out;
}

// Tokens in braces, other than {S} and {STOP}, are parsed as DELAF lines, and their semantic codes
// are added to `codes`. Example: "{chats,chat.N:mp}" is parsed from "chats,chat.N:mp".
void collect_tag_codes(const string_hash* tokens, string_hash* codes) {
    for (int i = 0; i < tokens->size; i++) {
        // When the table holds no value array, every token is skipped.
        const unichar* token = tokens->value != nullptr ? tokens->value[i] : nullptr;
        if (token == nullptr || token[0] != '{' || u_strcmp_ascii(token, "{S}") == 0 ||
            u_strcmp_ascii(token, "{STOP}") == 0)
            continue;
        std::u16string text(token);
        // A token without a closing brace is skipped, and so is one that does not parse.
        if (text.size() < 2 || text.back() != '}') continue;
        std::u16string inside = text.substr(1, text.size() - 2);
        int error = 0;
        const DelaEntryPtr entry(tokenize_DELAF_line(inside.c_str(), 0, 0, &error, 0));
        if (entry != nullptr) add_entry_codes(entry.get(), codes);
    }
}

void collect_inf_codes(const inf_codes* const* tables, int count, string_hash* codes) {
    for (int t = 0; t < count; t++) {
        if (tables[t] == nullptr) continue;
        for (int line = 0; line < tables[t]->N; line++) {
            for_each_inf_code(tables[t], line, [&](const unichar* code) {
                // A code alone is not a DELAF line, so the prefix "a,a" supplies a form and lemma:
                // ".N:ms" becomes "a,a.N:ms".
                std::u16string text = u"a,a" + std::u16string(code);
                int error = 0;
                const DelaEntryPtr entry(tokenize_DELAF_line(text.c_str(), 1, 0, &error, 0));
                if (entry != nullptr) add_entry_codes(entry.get(), codes);
            });
        }
    }
}

}  // namespace engine
