// The tokens of a text as Tokenize writes them (tokens.txt: a ten-digit count line, then one token
// per line in number order), read back by the tools that work on token numbers (Dico, Locate,
// Concord). A token is a word (a run of letters), a single other character, the space token " "
// standing for a separator run, or a tag in braces.
#pragma once

#include "engine/core/Unichar.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Alphabet;
struct string_hash;

struct TextTokens {
    std::vector<std::u16string> token;  // by number
    int N = 0;
    int SENTENCE_MARKER = -1;  // number of "{S}", -1 when absent
    int STOP_MARKER = -1;      // number of "{STOP}"
    int SPACE = -1;            // number of " "
};

// None when the file cannot be opened; a line beyond the announced count is fatal.
std::unique_ptr<TextTokens> load_text_tokens(const char* tokens_txt, int accepted_encodings);
// A string hash from token to number; none when the file cannot be opened.
string_hash* load_token_hash(const char* tokens_txt, int accepted_encodings, int* sentence_marker,
                             int* stop_marker, int* count);
int find_text_token(const unichar* s, const TextTokens& tokens);

// Numbers, ascending, of every token in the hash's letter tree whose characters match `s` one by one
// under the dictionary letter rule (the token's character equals the string's or is one of its
// upper-case forms).
std::vector<int> find_case_variant_tokens(const unichar* s, const Alphabet* alphabet,
                                          const string_hash* tokens);
// Every grammatical or semantic code of the dictionary tags among the tokens ("{form,lemma.CODES}"),
// and of every code line of the tables, added to `codes`.
void collect_tag_codes(const string_hash* tokens, string_hash* codes);
struct inf_codes;
void collect_inf_codes(const inf_codes* const* tables, int count, string_hash* codes);

// Letter runs and single non-letters (mode 0), or one string per character (mode 1).
std::vector<std::u16string> tokenize_string(const unichar* s, int char_by_char, const Alphabet* alphabet);
int is_token_word(const unichar* s, int char_by_char, const Alphabet* alphabet);
// A word token, or any single character.
int is_token(const unichar* s, int char_by_char, const Alphabet* alphabet);

}  // namespace engine
