// Fst2Txt: applies a grammar directly to a plain text, character by character and without
// tokenization. At each position the longest match of the grammar is looked for; its output replaces
// the matched text (replace mode) or is written together with it (merge mode); everything else is
// copied. Text between "{" and "}" (sentence marks and the like) is protected: no match starts there.
//
// The text is rewritten through a temporary file of a unique name beside it, which then replaces the
// text in one rename, so that a failed run leaves the text as it was.
#include "engine/fst2txt/Fst2Txt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/FileNames.h"
#include "engine/base/Getopt.h"
#include "engine/base/Replacement.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/files/AbstractFile.h"
#include "engine/formats/Fst2.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"

namespace engine {

// Help text, printed by -h and when the tool is run with no argument at all; the option letters
// match optstring_Fst2Txt and lopts_Fst2Txt.
const char* const usage_Fst2Txt =
    "Usage: Fst2Txt [OPTIONS] <fst2>\n"
    "\n"
    "  <fst2>: the grammar to be applied to the text\n"
    "\n"
    "OPTIONS:\n"
    "  -t TXT/--text=TXT: the text file to be modified, with extension .snt\n"
    "  -a ALPH/--alphabet=ALPH: the alphabet file of the text's language\n"
    "  -M/--merge: merge mode: the grammar's outputs are written together with the matched text (default)\n"
    "  -R/--replace: replace mode: the grammar's outputs replace the matched text\n"
    "  -c/--char_by_char: char-by-char tokenization\n"
    "  -w/--word_by_word: word-by-word tokenization (default)\n"
    "  -s/--start_on_space: matches may start on a space\n"
    "  -x/--dont_start_on_space: matches may not start on a space (default)\n"
    "  -k LIST/--input_encoding=LIST: the accepted input encodings\n"
    "  -q ENC/--output_encoding=ENC: the output encoding\n"
    "  -h/--help: this help\n"
    "\n"
    "Applies the grammar to the text, longest match first, and rewrites the text with the result.\n";

// As with getopt, a letter followed by ':' takes an argument (t, a, k, q), and the leading ':'
// makes a missing argument come back as ':' rather than '?', which main_Fst2Txt passes to
// fail_option.
const char* const optstring_Fst2Txt = ":t:a:MRcwsxhk:q:";

// Each long option returns the same code as its short letter, so main_Fst2Txt handles both forms
// in one switch; the all-null entry ends the table.
const LongOption lopts_Fst2Txt[] = {
    {"text", OPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"merge", OPT_NO_ARGUMENT, nullptr, 'M'},
    {"replace", OPT_NO_ARGUMENT, nullptr, 'R'},
    {"char_by_char", OPT_NO_ARGUMENT, nullptr, 'c'},
    {"word_by_word", OPT_NO_ARGUMENT, nullptr, 'w'},
    {"start_on_space", OPT_NO_ARGUMENT, nullptr, 's'},
    {"dont_start_on_space", OPT_NO_ARGUMENT, nullptr, 'x'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

constexpr int kMergeOutputs = 1;
constexpr int kReplaceOutputs = 2;
// Text units held in the window at once; buffer_ has one more slot for the terminating 0.
constexpr int kWindowSize = 16384;
// With a full window of 16384, scan_text slides once origin_ reaches 14336 (16384 - 14336 = 2048 <
// 2049), so at least 2048 units after the scan position are in the window unless the text has run
// out.
constexpr int kSlideMargin = 2049;  // fewer units than this after the position: slide the window
// Capacity of the output stack shared by every path explored from one scan position.
constexpr int kOutputStackSize = 10000;
// Deepest nesting of scan_graph calls, one per consumed tag or graph call; going past it makes
// report_too_deep abandon the match at this position.
constexpr int kMaxDepth = 300;

struct Fst2TxtOptions {
    std::string text;
    std::string alphabet;
    std::string grammar;
    int output_mode = kMergeOutputs;
    int char_by_char = 0;
    int start_on_space = 0;
    ToolEncodings encodings;
};

// A transition reduced to tag and target; a negative tag is a call to graph number -tag, and
// explore_arc dispatches on that sign.
struct Arc {
    int tag;
    int target;
};

// The word tags of one state: their input words, each with the transitions it labels.
struct TokenTree {
    // Null for a state with no word tags, which explore_token_tree checks before anything else.
    StringHashPtr words;
    std::vector<std::vector<Arc>> arcs;  // by word number
    int longest = 0;                     // longest word, so that longer text words are skipped at once
};

// A result of a called graph: where it stopped and what it wrote since the call.
struct GraphResult {
    // Relative to the scan position, like every position in the run.
    int position;
    std::u16string output;
};

// Positions relative to the scan position; -1 while unset. The end is exclusive.
struct VariableRange {
    int start = -1;
    int end = -1;
};

// Owns the grammar loaded with load_fst2_through_space and frees it through the same release
// record, on every return path of run_fst2txt.
struct LoadedGrammar {
    Fst2* grammar = nullptr;
    LoadRelease release{};
    ~LoadedGrammar() {
        if (grammar != nullptr) free_fst2_through_space(grammar, &release);
    }
};

// Inputs that match_tag interprets itself rather than as literal text; is_word_tag uses this so
// that "<MOT>", "<NB>" and the like never enter a token tree.
bool is_meta_tag(const unichar* input) {
    static const char* const kMeta[] = {"<E>",   "<^>",   " ",    "#",   "<MOT>", "<MIN>",
                                        "<MAJ>", "<PRE>", "<NB>", "<L>", "<PNC>"};
    for (const char* meta : kMeta) {
        if (u_strcmp_ascii(input, meta) == 0) return true;
    }
    return false;
}

// Characters accepted in a "$name$" reference in process_output: ASCII digits, letters and
// underscore, so "$ab_1$" names "ab_1".
bool is_variable_name_char(unichar c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Single characters accepted by "<PNC>"; the three-dot sequence is tested separately in match_tag.
bool is_punctuation(unichar c) {
    switch (c) {
        case '!':
        case ':':
        case ';':
        case '?':
        case '.':
        case 0x00A1:
        case 0x00BF:
        case 0x3001:
        case 0x3002:
        case 0x30FB:
        case 0x0E4F:
        case 0x0E5A:
        case 0x0E5B:
            return true;
        default:
            return false;
    }
}

// One application of the grammar to one text; run_fst2txt calls fill_window, then
// build_state_token_trees, then scan_text. The window, the output stack, the variable ranges and
// the best match are shared by all the recursive exploration methods and are reset for each scan
// position.
class Fst2TxtRun {
public:
    // Variables are numbered in the order of the grammar's input variable list, so variables_[i]
    // belongs to variable_names_[i].
    Fst2TxtRun(const Fst2TxtOptions& options, Fst2* grammar, const Alphabet* alphabet, UnicodeFile* text,
               UnicodeFile* output)
        : options_(options),
          grammar_(grammar),
          alphabet_(alphabet),
          text_(text),
          output_(output),
          stack_(new_stack_unichar(kOutputStackSize)),
          buffer_(kWindowSize + 1, 0) {
        for (const list_ustring* v = grammar->input_variables; v != nullptr; v = v->next)
            variable_names_.emplace_back(v->string);
        variables_.resize(variable_names_.size());
    }

    // Appends text until the window is full or the text ends; the end sets exhausted_, after which
    // scan_text no longer slides and the loop ends when origin_ reaches length_.
    void fill_window() {
        while (length_ < kWindowSize) {
            const int c = u_fgetc(text_);
            if (c == -1) {
                exhausted_ = true;
                break;
            }
            buffer_[length_++] = static_cast<unichar>(c);
        }
        buffer_[length_] = 0;
    }

    // Word tags leave the ordinary transitions for their state's token tree.
    void build_state_token_trees() {
        // Both tables are indexed by absolute state number, as are the transitions' targets.
        trees_.resize(grammar_->number_of_states);
        ordinary_.resize(grammar_->number_of_states);
        for (int s = 0; s < grammar_->number_of_states; s++) {
            for (const Transition* t = fst2_state(grammar_, s)->transitions; t != nullptr; t = t->next) {
                // Graph calls, case-respecting tags and special inputs keep their file order among
                // the ordinary arcs.
                if (!is_word_tag(t->tag_number)) {
                    ordinary_[s].push_back({t->tag_number, t->state_number});
                    continue;
                }
                TokenTree& tree = trees_[s];
                // The hash is created only for states that have word tags, so the other states
                // keep a null tree.
                if (!tree.words) tree.words.reset(new_string_hash(-1, 0));
                const unichar* word = grammar_->tags[t->tag_number]->input;
                // The same word on several transitions gets the same number, so arcs[n] gathers
                // all of them; resizing to n + 1 allows any number the hash returns.
                const int n = get_value_index_insert(word, tree.words.get(), SH_INSERT_IF_NEEDED);
                if (n >= static_cast<int>(tree.arcs.size())) tree.arcs.resize(n + 1);
                tree.arcs[n].push_back({t->tag_number, t->state_number});
                tree.longest = std::max(tree.longest, u_strlen(word));
            }
        }
    }

    // Walks the text one scan position at a time: protected characters are copied, otherwise the
    // grammar is tried from graph 1, the best output is written and the position moves past the
    // match; the block counter reports each slide.
    void scan_text() {
        u_printf("Block %d", 0);
        int block = 0;
        // Protection persists across positions and window slides: '{' starts it and is copied
        // itself, '}' ends it and is copied too, so in "a {S} b" the characters '{', 'S' and '}'
        // are never match starts.
        bool in_braces = false;
        while (origin_ < length_) {
            if (!exhausted_ && length_ - origin_ < kSlideMargin) {
                slide_window();
                u_printf("\rBlock %d        ", ++block);
                // A slide that found no more text ends the scan here, since origin_ would index
                // past the window.
                if (origin_ >= length_) break;
            }
            const unichar c = buffer_[origin_];
            if (c == '{') in_braces = true;
            if (c == '}') in_braces = false;
            if (in_braces || c == '}' || (c == ' ' && !options_.start_on_space)) {
                u_fputc(c, output_);
                origin_++;
                continue;
            }
            // Everything recorded for a match is relative to origin_, so the stack, the best match
            // and the variable ranges must start afresh at each position.
            empty(stack_.get());
            best_length_ = -1;
            best_output_.clear();
            abandoned_ = false;
            for (VariableRange& v : variables_) v = VariableRange{};
            // A null result list marks the top level: final states there update best_output_ and
            // best_length_ instead of collecting results.
            scan_graph(grammar_->initial_states[1], 0, 0, nullptr, -1);
            // A match found before the depth limit was hit is discarded too, and the character is
            // copied as when nothing matched.
            if (abandoned_) best_length_ = -1;
            // An empty match with an output, such as "<E>" with output X, writes X and then copies
            // the character below.
            if (best_length_ >= 0) u_fputs_n(best_output_.data(), best_output_.size(), output_);
            if (best_length_ > 0) {
                origin_ += best_length_;
            } else {
                // An empty match still moves on: the character is copied as when nothing matched.
                u_fputc(c, output_);
                origin_++;
            }
        }
        u_printf("\r                           \n");
    }

private:
    // Only case-insensitive literal tags starting with an alphabet letter go into token trees,
    // where one hash lookup replaces testing each transition; everything else is matched by
    // match_tag one arc at a time.
    bool is_word_tag(int tag_number) const {
        if (tag_number < 0) return false;  // a graph call
        const Fst2Tag* tag = grammar_->tags[tag_number];
        if (tag->control & RESPECT_CASE_TAG_BIT_MASK) return false;
        if (tag->type != UNDEFINED_TAG) return false;  // variable marks and the other special kinds
        if (tag->input[0] == 0 || !is_alphabet_letter(tag->input[0], alphabet_)) return false;
        return !is_meta_tag(tag->input);
    }

    // Keeps the unread part and moves it to the front; saving the character before the scan
    // position lets before(0) still test word starts. With origin_ 15000 and length_ 16384, units
    // 15000 to 16383 move to 0 to 1383 and fill_window then reads up to 15000 more.
    void slide_window() {
        if (origin_ > 0) before_window_ = buffer_[origin_ - 1];
        const int rest = length_ - origin_;
        std::memmove(buffer_.data(), buffer_.data() + origin_, rest * sizeof(unichar));
        length_ = rest;
        origin_ = 0;
        fill_window();
    }

    // The text at a position relative to the scan position; 0 past the window.
    unichar at(int pos) const {
        const int i = origin_ + pos;
        return i < length_ ? buffer_[i] : 0;
    }
    // Before the window's first unit this yields before_window_, which is 0 at the start of the
    // text, so the first letter of a text starts a word.
    unichar before(int pos) const {
        const int i = origin_ + pos - 1;
        return i >= 0 ? buffer_[i] : before_window_;
    }
    bool letter(unichar c) const { return c != 0 && is_alphabet_letter(c, alphabet_); }
    // In word mode a letter preceded by a letter lies inside a word and starts nothing; in
    // char-by-char mode every letter starts a token.
    bool starts_word(int pos) const {
        return letter(at(pos)) && (options_.char_by_char || !letter(before(pos)));
    }
    bool merging() const { return options_.output_mode == kMergeOutputs; }

    // Copies the text range [from, to) onto the stack, for merge-mode echoes and variable values.
    void push_text(int from, int to) {
        for (int i = from; i < to; i++) push(stack_.get(), at(i));
    }
    // top is the index of the last pushed item and base the top before a call, so items base + 1
    // to top are what was pushed since; with base 4 and top 7 this is items 5 to 7, and base -1
    // gives the whole stack.
    std::u16string stack_from(int base) const {
        return std::u16string(stack_->items + base + 1, stack_->items + stack_->top + 1);
    }

    // Depth-first search from a state at a relative position. At a final state inside a called
    // graph, each distinct (position, output) pair is kept; at the top level the match is kept
    // when pos >= best_length_, so among equally long matches the one reached last wins.
    void scan_graph(int state, int pos, int depth, std::vector<GraphResult>* results, int base) {
        if (abandoned_) return;
        if (depth > kMaxDepth) {
            report_too_deep(state);
            return;
        }
        const Fst2State* s = fst2_state(grammar_, state);
        if (is_final_state(s)) {
            if (results != nullptr) {
                GraphResult r{pos, stack_from(base)};
                bool present = false;
                for (const GraphResult& x : *results)
                    present = present || (x.position == r.position && x.output == r.output);
                if (!present) results->push_back(std::move(r));
            } else if (pos >= best_length_) {
                best_output_ = stack_from(-1);
                best_length_ = pos;
            }
        }
        // Each branch restores the stack top, so the output pushed along one path never leaks into
        // its siblings.
        const int saved_top = stack_->top;
        explore_token_tree(state, pos, depth, results, base);
        stack_->top = saved_top;
        for (const Arc& arc : ordinary_[state]) {
            explore_arc(arc, pos, depth, results, base);
            stack_->top = saved_top;
            if (abandoned_) return;
        }
    }

    // Skips one leading space (echoed in merge mode), takes the whole letter run as the word in
    // word mode or a single letter in char-by-char mode, and follows every transition of every
    // tree word matching it; a run longer than the tree's longest word can match none.
    void explore_token_tree(int state, int pos, int depth, std::vector<GraphResult>* results, int base) {
        const TokenTree& tree = trees_[state];
        if (!tree.words) return;
        int p = pos;
        if (at(p) == ' ') {
            if (merging()) push(stack_.get(), ' ');
            p++;
        }
        if (!starts_word(p)) return;
        int length = 1;
        if (!options_.char_by_char) {
            while (letter(at(p + length))) length++;
        }
        if (length > tree.longest) return;
        std::u16string word(buffer_.data() + origin_ + p, length);
        std::vector<int> found;
        // Several numbers can come back: text "Paris" matches both tag words "paris" and "Paris".
        find_words(tree.words->root, word, 0, found);
        const int top = stack_->top;
        for (int n : found) {
            for (const Arc& arc : tree.arcs[n]) {
                // The tag's output goes on the stack before the echoed text, so merge mode writes
                // the output ahead of the word it matched.
                process_output(grammar_->tags[arc.tag]->output);
                if (merging()) push_text(p, p + length);
                scan_graph(arc.target, p + length, depth + 1, results, base);
                stack_->top = top;
                if (abandoned_) return;
            }
        }
    }

    // Word numbers of the tree whose word matches `word` letter by letter, a lower-case letter of the
    // tag also matching its upper-case forms.
    void find_words(const string_hash_tree_node* node, const std::u16string& word, size_t i,
                    std::vector<int>& found) {
        // Reaching the end of the text word only counts at a node that ends a stored word, so a
        // tag word that the text word merely prefixes is not returned.
        if (i == word.size()) {
            if (node->value_index >= 0) found.push_back(node->value_index);
            return;
        }
        for (const string_hash_tree_transition* t = node->trans; t != nullptr; t = t->next) {
            if (is_same_or_upper_of(t->letter, word[i], alphabet_)) find_words(t->node, word, i + 1, found);
        }
    }

    // Linear search by name; -1 when the grammar declares no such input variable.
    int variable_index(const unichar* name) const {
        for (size_t i = 0; i < variable_names_.size(); i++) {
            if (variable_names_[i] == name) return static_cast<int>(i);
        }
        return -1;
    }

    // A graph call first collects every distinct end of the called graph with the output written
    // inside it, then continues from the caller's target once per end with that output back on the
    // stack; other arcs are matched against the text.
    void explore_arc(const Arc& arc, int pos, int depth, std::vector<GraphResult>* results, int base) {
        if (arc.tag < 0) {
            std::vector<GraphResult> called;
            const int top = stack_->top;
            // base is the current top, so the collected outputs hold only what the called graph
            // pushed.
            scan_graph(grammar_->initial_states[-arc.tag], pos, depth + 1, &called, top);
            for (const GraphResult& r : called) {
                if (abandoned_) return;
                // Drops the output pushed for the previous end before pushing this one.
                stack_->top = top;
                push_multiple(stack_.get(), r.output.data(), static_cast<int>(r.output.size()));
                scan_graph(arc.target, r.position, depth + 1, results, base);
            }
            return;
        }
        const Fst2Tag* tag = grammar_->tags[arc.tag];
        switch (tag->type) {
            // The start skips one leading space and the end is exclusive, so "$a(" at 0 and "$a)"
            // at 6 over " paris" give the range [1, 6), the text "paris"; the old bounds are
            // restored after the branch so that backtracking undoes them.
            case INPUT_VARIABLE_START_TAG:
            case INPUT_VARIABLE_END_TAG: {
                const int v = variable_index(tag->variable_name);
                if (v < 0) die_with_message("Unknown variable: %S\n", tag->variable_name);
                const VariableRange saved = variables_[v];
                if (tag->type == INPUT_VARIABLE_START_TAG) {
                    variables_[v].start = at(pos) == ' ' ? pos + 1 : pos;
                } else {
                    variables_[v].end = pos;
                }
                scan_graph(arc.target, pos, depth + 1, results, base);
                variables_[v] = saved;
                return;
            }
            case OUTPUT_VARIABLE_START_TAG:
                die_with_message("Unsupported $|XXX( tags in Fst2Txt\n");
            case OUTPUT_VARIABLE_END_TAG:
                die_with_message("Unsupported $|XXX) tags in Fst2Txt\n");
            case UNDEFINED_TAG:
                break;
            // Any other tag kind ends this path.
            default:
                return;  // contexts and morphological mode mean nothing on a plain text
        }
        int start = pos;
        int length = 0;
        if (!match_tag(tag, &start, &length)) return;
        // match_tag may have moved the start past one space, and merge mode echoes that space
        // before the output.
        if (merging() && start > pos) push(stack_.get(), ' ');
        process_output(tag->output);
        if (merging()) push_text(start, start + length);
        scan_graph(arc.target, start + length, depth + 1, results, base);
    }

    int letter_run(int pos) const {
        int n = 0;
        while (letter(at(pos + n))) n++;
        return n;
    }

    // Whether the tag matches at *start (moved past one space when the tag's kind allows); the
    // matched length goes to *length.
    bool match_tag(const Fst2Tag* tag, int* start, int* length) {
        const unichar* input = tag->input;
        const bool respects_case = (tag->control & RESPECT_CASE_TAG_BIT_MASK) != 0;
        if (u_strcmp_ascii(input, "<E>") == 0) return true;
        if (u_strcmp_ascii(input, " ") == 0) {
            *length = 1;
            return at(*start) == ' ';
        }
        if (u_strcmp_ascii(input, "#") == 0 && !respects_case) return at(*start) != ' ';
        int p = *start;
        if (at(p) == ' ') p++;
        *start = p;
        const bool word_mode = !options_.char_by_char;
        if (u_strcmp_ascii(input, "<^>") == 0) {
            *length = 1;
            return at(p) == '\n';
        }
        if (u_strcmp_ascii(input, "<MOT>") == 0) {
            if (!starts_word(p)) return false;
            *length = letter_run(p);
            return true;
        }
        if (u_strcmp_ascii(input, "<MIN>") == 0 || u_strcmp_ascii(input, "<MAJ>") == 0) {
            if (!starts_word(p)) return false;
            // input[2] is 'I' for "<MIN>" and 'A' for "<MAJ>".
            const bool lower = input[2] == 'I';
            int n = 0;
            while (letter(at(p + n)) && (lower ? is_lower_case_letter(at(p + n), alphabet_) != 0
                                               : is_upper_case_letter(at(p + n), alphabet_) != 0)) {
                n++;
            }
            // In word mode the run must be the whole word, so "abC" is neither "<MIN>" nor
            // "<MAJ>".
            if (n == 0 || (word_mode && letter(at(p + n)))) return false;
            *length = n;
            return true;
        }
        if (u_strcmp_ascii(input, "<PRE>") == 0) {
            if (!starts_word(p) || !is_upper_case_letter(at(p), alphabet_)) return false;
            *length = letter_run(p);
            return true;
        }
        // ASCII digits only, with no word-boundary test.
        if (u_strcmp_ascii(input, "<NB>") == 0) {
            int n = 0;
            while (at(p + n) >= '0' && at(p + n) <= '9') n++;
            *length = n;
            return n > 0;
        }
        if (u_strcmp_ascii(input, "<L>") == 0) {
            *length = 1;
            return letter(at(p));
        }
        // "..." counts as one punctuation token of length 3.
        if (u_strcmp_ascii(input, "<PNC>") == 0) {
            if (at(p) == '.' && at(p + 1) == '.' && at(p + 2) == '.') {
                *length = 3;
                return true;
            }
            *length = 1;
            return is_punctuation(at(p));
        }
        // A literal tag is compared unit by unit, exactly when it respects case, otherwise with
        // the tag's character equal to or an upper-case form matching the text's.
        const int n = u_strlen(input);
        if (n == 0) return false;
        for (int i = 0; i < n; i++) {
            const unichar c = at(p + i);
            if (c == 0) return false;
            if (respects_case ? c != input[i] : !is_same_or_upper_of(input[i], c, alphabet_)) return false;
        }
        // In word mode a tag ending in a letter may not stop inside a word: tag "par" does not
        // match the text "paris".
        if (word_mode && letter(input[n - 1]) && letter(at(p + n))) return false;
        *length = n;
        return true;
    }

    // Pushes an output, with "$name$" standing for the text of a variable and "$$" for "$".
    void process_output(const unichar* output) {
        if (output == nullptr) return;
        for (int i = 0; output[i] != 0;) {
            if (output[i] != '$') {
                push(stack_.get(), output[i++]);
                continue;
            }
            if (output[i + 1] == '$') {
                push(stack_.get(), '$');
                i += 2;
                continue;
            }
            int j = i + 1;
            while (is_variable_name_char(output[j])) j++;
            const std::u16string name(output + i + 1, output + j);
            // For "$abc def" the name "abc" is dropped, and output resumes at the space after it.
            if (output[j] != '$') {
                // What follows the name is ordinary output again.
                print_error("Error: missing closing $ after $%S\n", name.c_str());
                i = j;
                continue;
            }
            i = j + 1;
            const int v = variable_index(name.c_str());
            if (v < 0) {
                print_error("Error: undefined variable $%S\n", name.c_str());
                // i is already past the closing '$', so the unknown reference just produces
                // nothing.
                continue;
            }
            const VariableRange& range = variables_[v];
            if (range.start < 0) {
                print_error("Error: starting position of variable $%S undefined\n", name.c_str());
            } else if (range.end < 0) {
                print_error("Error: end position of variable $%S undefined\n", name.c_str());
            } else if (range.end < range.start) {
                print_error("Error: end position before starting position for variable $%S\n", name.c_str());
            } else {
                push_text(range.start, range.end);
            }
        }
    }

    // Finds the graph whose state range holds the state, for the depth report only; 1 when no
    // range holds it.
    int graph_of(int state) const {
        for (int g = 1; g <= grammar_->number_of_graphs; g++) {
            const int first = grammar_->initial_states[g];
            if (state >= first && state < first + grammar_->number_of_states_per_graphs[g]) return g;
        }
        return 1;
    }

    // abandoned_ is checked at every level of scan_graph and in the loops, so the whole search at
    // this position unwinds; the message shows up to 80 units of text, stopping at a newline or
    // the window's end.
    void report_too_deep(int state) {
        abandoned_ = true;
        std::u16string context;
        for (int i = 0; i < 80 && at(i) != 0 && at(i) != '\n'; i++) context += at(i);
        print_error(
            "\nMaximal stack size reached in graph %i!\nRecognized more than %i tokens starting from:\n  ",
            graph_of(state), kMaxDepth);
        print_error("%S", context.c_str());
        print_error("\nSkipping match at this position, trying from next token!\n");
    }

    // A reference, so the run must not outlive the options it was built from.
    const Fst2TxtOptions& options_;
    Fst2* grammar_;
    const Alphabet* alphabet_;
    UnicodeFile* text_;
    UnicodeFile* output_;
    // The output of the path being explored; branches restore its top rather than popping.
    StackUnicharPtr stack_;
    std::vector<TokenTree> trees_;            // by state
    std::vector<std::vector<Arc>> ordinary_;  // by state: the transitions that are not word tags
    std::vector<std::u16string> variable_names_;
    std::vector<VariableRange> variables_;  // same order as the names
    std::vector<unichar> buffer_;           // the text window, terminated after `length_`
    int length_ = 0;
    int origin_ = 0;             // the scan position in the window
    unichar before_window_ = 0;  // the character before the window's first one
    // Set once the text has been read to its end; no slide happens after that.
    bool exhausted_ = false;
    std::u16string best_output_;
    // -1 while nothing matched at this position; 0 for an empty match.
    int best_length_ = -1;
    bool abandoned_ = false;
};

// Opens the text and a temporary output beside it, loads the grammar and the optional alphabet,
// runs the scan and then puts the temporary in the text's place; each early return comes before
// put_in_place.
int run_fst2txt(const Fst2TxtOptions& options) {
    // The result is opened before the grammar and the alphabet are read: it may be none of the inputs.
    HeldInputs inputs;
    for (const std::string* name : {&options.text, &options.grammar, &options.alphabet}) inputs.hold(*name);
    UFilePtr text(u_fopen(options.encodings.encoding, options.encodings.bom, options.text.c_str(), U_READ,
                          options.encodings.mask));
    if (!text) {
        print_error("Cannot open file %s\n", options.text.c_str());
        return 1;
    }
    Replacement replacement(options.text, "fst2txt");
    const std::string& temporary = replacement.temporary();
    UFilePtr output(
        u_fopen(options.encodings.encoding, options.encodings.bom, temporary.c_str(), U_WRITE, 0));
    if (!output) {
        print_file_failure("open temporary file", temporary.c_str(), errno);
        return 1;
    }
    LoadedGrammar grammar;
    grammar.grammar = load_fst2_through_space(options.grammar.c_str(), 1, &grammar.release);
    if (grammar.grammar == nullptr) {
        print_error("Cannot load grammar %s\n", options.grammar.c_str());
        return 1;
    }
    AlphabetPtr alphabet;
    // Without -a the alphabet stays null and is passed on as such.
    if (!options.alphabet.empty()) {
        alphabet.reset(load_alphabet_file(options.alphabet.c_str()));
        if (!alphabet) {
            print_error("Cannot load alphabet file %s\n", options.alphabet.c_str());
            return 1;
        }
    }
    u_printf("Applying %s in %s mode...\n", options.grammar.c_str(),
             options.output_mode == kMergeOutputs ? "merge" : "replace");
    // The window must be filled before scan_text, whose loop ends at once while length_ is 0.
    Fst2TxtRun run(options, grammar.grammar, alphabet.get(), text.get(), output.get());
    run.fill_window();
    run.build_state_token_trees();
    run.scan_text();

    // The text is closed before the temporary is put in its place, since the temporary takes the
    // text's name.
    text.reset();
    if (!close_written_file(output, temporary.c_str(), "write temporary file")) return 1;
    if (!replacement.put_in_place()) return 1;
    if (!run_lost_a_result()) u_printf("Done.\n");
    return 0;
}

}  // namespace

// Runs without arguments print the help and succeed; otherwise options are parsed, -t is required
// and exactly one argument, the grammar, must follow them.
int main_Fst2Txt(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Fst2Txt);
        return 0;
    }
    Fst2TxtOptions options;
    OptVars vars;
    int index = -1;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Fst2Txt, lopts_Fst2Txt, &index, &vars)) != -1) {
        switch (code) {
            case 't':
                if (vars.optarg == nullptr || vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty text file name\n");
                options.text = vars.optarg;
                break;
            case 'a':
                if (vars.optarg == nullptr || vars.optarg[0] == '\0') {
                    die_with_message("You must specify a non empty alphabet file name\n");
                }
                options.alphabet = vars.optarg;
                break;
            case 'M':
                options.output_mode = kMergeOutputs;
                break;
            case 'R':
                options.output_mode = kReplaceOutputs;
                break;
            case 'c':
                options.char_by_char = 1;
                break;
            case 'w':
                options.char_by_char = 0;
                break;
            case 's':
                options.start_on_space = 1;
                break;
            case 'x':
                options.start_on_space = 0;
                break;
            case 'h':
                print_usage_with_banner(usage_Fst2Txt);
                return 0;
            case 'k':
            case 'q':
                handle_encoding_option(code, vars, options.encodings);
                break;
            case ':':
            case '?':
                fail_option(code, vars, argv);
            default:
                fail_arguments();
        }
        // Reset before each call, as getopt_long_r only sets it for long options.
        index = -1;
    }
    // Fails with no grammar argument as well as with more than one.
    if (vars.optind != argc - 1) fail_arguments();
    if (options.text.empty()) die_with_message("You must specify the text file\n");
    options.grammar = argv[vars.optind];
    return run_fst2txt(options);
}

}  // namespace engine
