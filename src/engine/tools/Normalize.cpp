// Normalize: the first tool of the text pipeline. It folds every run of separators into one space or
// one line end, applies replacement rules, and turns braces that are not tags into brackets, giving
// the ".snt" text that the later tools read.
#include "engine/base/FileNames.h"
#include "engine/base/Replacement.h"
#include "engine/base/ToolCommon.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/TextHandoff.h"
#include "engine/memfiles/ContentCache.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"
#include "engine/tools/Tools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

const char* const usage_Normalize =
    "Usage: Normalize [OPTIONS] <text>\n"
    "\n"
    "  <text>: the text file to normalize\n"
    "\n"
    "OPTIONS:\n"
    "  -n/--no_carriage_return: every separator run becomes a space, even with a line end in it\n"
    "  -r X/--replacement_rules=X: replacement rules file (lines \"input<TAB>output\")\n"
    "  -k LIST/--input_encoding=LIST: the accepted input encodings\n"
    "  -q KEYWORD/--output_encoding=KEYWORD: the output encoding\n"
    "  -h/--help: this help\n"
    "\n"
    "Folds separator runs, applies the rules, keeps {S}, {STOP} and dictionary tags and turns other\n"
    "braces into brackets. The result is the text's name with the extension \".snt\".\n";

const char* const optstring_Normalize = ":nr:hk:q:";

const LongOption lopts_Normalize[] = {
    {"no_carriage_return", OPT_NO_ARGUMENT, nullptr, 'n'},
    {"replacement_rules", OPT_REQUIRED_ARGUMENT, nullptr, 'r'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

// A text is read, worked and written a piece at a time, so that one of any length takes little memory.
constexpr size_t kPieceUnits = size_t{1} << 16;
constexpr size_t kNotYet = std::u16string_view::npos;

bool is_separator(unichar c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_line_end(unichar c) {
    return c == '\n' || c == '\r';
}

void add_rule_if_missing(string_hash* rules, const char16_t* key, const char16_t* value) {
    if (get_value_index(key, 0, rules->root, rules, SH_DONT_INSERT, nullptr) == -1)
        get_value_index_with_value(key, rules, SH_INSERT_IF_NEEDED, value);
}

// The text from a "{" to its closing "}" when it is {S}, {STOP} or a well-formed dictionary tag: 0 when
// the brace starts no tag, else the tag's length; kNotYet when the text ends before that is known and
// more of it is to come (at_end false). A tag never spans a line end (every token takes one line of
// tokens.txt), nor runs longer than the later tools read one.
size_t tag_length(std::u16string_view text, size_t start, bool at_end) {
    size_t i = start + 1;
    for (;;) {
        if (i - start > static_cast<size_t>(MAX_TAG)) return 0;
        if (i >= text.size()) return at_end ? 0 : kNotYet;
        const unichar c = text[i];
        if (c == '}') break;
        if (c == '{' || is_line_end(c)) return 0;
        if (c != '\\') {
            ++i;
            continue;
        }
        // A protected character is no brace, but a protected line end still ends the line.
        if (i + 1 >= text.size()) return at_end ? 0 : kNotYet;
        if (is_line_end(text[i + 1])) return 0;
        i += 2;
    }
    const std::u16string inside(text.substr(start + 1, i - start - 1));
    if (inside == u"S" || inside == u"STOP") return i - start + 1;
    int error = 0;
    const DelaEntryPtr entry(tokenize_DELAF_line(inside.c_str(), 0, 0, &error, 0));
    return entry == nullptr ? 0 : i - start + 1;
}

// The replacement rules with the two brace rules every text needs, as one run uses them.
struct NormRules {
    StringHashPtr hash;
    const unichar* brace_value = nullptr;  // what a "{" that starts no tag becomes
    // The first characters of the rules' keys: a text's other characters are looked up in no rule.
    std::vector<bool> key_starts = std::vector<bool>(0x10000);
    size_t longest_key = 1;  // in units: how far a rule looks past where it starts

    bool starts_key(unichar c) const { return key_starts[c]; }
};

// The length of the longest key of the rules' letter tree, walked without recursion: a rules file may
// hold a key as long as a line.
size_t longest_key_of(const string_hash_tree_node* root) {
    size_t longest = 0;
    std::vector<std::pair<const string_hash_tree_node*, size_t>> left{{root, 0}};
    while (!left.empty()) {
        const auto [node, depth] = left.back();
        left.pop_back();
        longest = std::max(longest, depth);
        for (const string_hash_tree_transition* t = node->trans; t != nullptr; t = t->next)
            left.emplace_back(t->node, depth + 1);
    }
    return longest;
}

std::shared_ptr<const NormRules> build_rules(const char* rules_file, int mask) {
    auto rules = std::make_shared<NormRules>();
    if (rules_file != nullptr && rules_file[0] != '\0') {
        rules->hash.reset(load_key_value_list_file(rules_file, mask, '\t'));
        if (rules->hash == nullptr) print_error("Cannot load replacement rules file %s\n", rules_file);
    }
    if (rules->hash == nullptr) rules->hash.reset(new_string_hash_default());
    add_rule_if_missing(rules->hash.get(), u"{", u"[");
    add_rule_if_missing(rules->hash.get(), u"}", u"]");
    rules->brace_value = rules->hash->value[get_value_index_of(u"{", rules->hash.get())];
    for (const string_hash_tree_transition* t = rules->hash->root->trans; t != nullptr; t = t->next)
        rules->key_starts[t->letter] = true;
    rules->longest_key = longest_key_of(rules->hash->root);
    return rules;
}

// Rules read from a memory file are shared by the runs that read the same bytes. The cache builds only
// for a memory file that exists, so a missing file is reported by each run.
std::shared_ptr<const NormRules> load_rules(const char* rules_file, int mask) {
    static MemFileContentCache<NormRules> cache;
    if (rules_file == nullptr || rules_file[0] == '\0') return build_rules(rules_file, mask);
    return cache.get(rules_file, mask, [&] { return build_rules(rules_file, mask); });
}

// Folds a text given in pieces into `result`: each piece is worked up to where what follows could
// still change it (a brace that may open a tag, a rule's key, a run of separators going on), the rest
// waiting for the next piece.
class Normalizer {
public:
    Normalizer(const NormRules& rules, bool no_carriage_return, std::u16string& result)
        : rules_(rules), no_carriage_return_(no_carriage_return), result_(result) {}

    // Works `text` from its start and answers how much of it was worked: the rest is to be given again,
    // with what follows it. At the end of the text (at_end), everything is worked. The text is read up
    // to its NUL terminator by the rules' lookup, which the caller's string holds.
    size_t work(std::u16string_view text, bool at_end) {
        const size_t size = text.size();
        size_t pos = 0;
        while (pos < size) {
            if (in_run_) {
                for (; pos < size && is_separator(text[pos]); pos++)
                    run_has_line_end_ |= is_line_end(text[pos]);
                if (pos == size) break;
                end_run();
            }
            const unichar c = text[pos];
            if (c == '{') {
                const size_t n = tag_length(text, pos, at_end);
                if (n == kNotYet) return pos;
                if (n != 0) {
                    result_.append(text, pos, n);
                    pos += n;
                } else {
                    result_ += rules_.brace_value;
                    pos++;
                }
                continue;
            }
            if (rules_.starts_key(c)) {
                if (!at_end && size - pos < rules_.longest_key) return pos;
                int length = 0;
                const int key = longest_key_match(text.data() + pos, &length, rules_.hash.get());
                if (key != -1 && length > 0) {
                    result_ += rules_.hash->value[key];
                    pos += static_cast<size_t>(length);
                    continue;
                }
            }
            if (is_separator(c)) {
                in_run_ = true;  // the run is read above, and may go on in the next piece
                continue;
            }
            // This character and those after it that start no tag, rule or separator run, as they are.
            size_t end = pos + 1;
            while (end < size && text[end] != '{' && !is_separator(text[end]) &&
                   !rules_.starts_key(text[end]))
                ++end;
            result_.append(text, pos, end - pos);
            pos = end;
        }
        if (at_end && in_run_) end_run();
        return pos;
    }

private:
    // Every run of separators becomes one space, or one line end when it held one.
    void end_run() {
        result_ += (run_has_line_end_ && !no_carriage_return_) ? u'\n' : u' ';
        in_run_ = false;
        run_has_line_end_ = false;
    }

    const NormRules& rules_;
    const bool no_carriage_return_;
    std::u16string& result_;
    bool in_run_ = false;  // a run of separators is being read
    bool run_has_line_end_ = false;
};

// Removes the NUL characters of text from `from` on, saying once per run that there were some.
void drop_nul_characters(std::u16string& text, size_t from, bool& said) {
    const size_t nul = text.find(u'\0', from);
    if (nul == std::u16string::npos) return;
    if (!said) {
        print_error("Corrupted text file containing NULL characters!\n");
        print_error("They have been ignored by Normalize, but you should clean your text\n");
        said = true;
    }
    text.erase(std::remove(text.begin() + static_cast<long>(nul), text.end(), u'\0'), text.end());
}

}  // namespace

// `handoff`, when given, speaks for the destination's analysis folder: the result goes there instead of
// the file when no later tool reads the file. `shown` names the text in what the run says, `result_shown`
// the result (a destination beside the text that replaces it is named as the text).
int normalize(const char* source, const char* destination, Encoding encoding, int bom, int mask,
              bool no_carriage_return, const char* rules_file, TextHandoff* handoff, const char* shown,
              const char* result_shown) {
    // The text as its writer handed it over or left it in memory, or else read from its file.
    const std::u16string* given = nullptr;
    std::shared_ptr<const std::u16string> written;
    if (handoff != nullptr) {
        if (handoff->has_corpus && handoff->corpus_name == source && mask != 0 && notes_stand_for_files(mask))
            given = &handoff->corpus;
        handoff->has_corpus = false;
        handoff->has_text = false;
        // Handed over as a reader of the file in UTF-16 would find it.
        if (encoding != UTF16_LE || bom != DEFAULT_BOM || !handoff_replaces_files()) handoff = nullptr;
    }
    if (given == nullptr && mask != 0 && notes_stand_for_files(mask)) {
        written = written_text_note(source);
        given = written.get();
    }
    // The result may be neither the text nor the rules, whatever its name: the text is closed before a
    // result handed on is written after all.
    HeldInputs inputs;
    if (find_file_space(destination) == nullptr) {
        inputs.hold(source);
        inputs.hold(rules_file);
    }
    errno = 0;
    UFilePtr in(given != nullptr ? nullptr : u_fopen(encoding, bom, source, U_READ, mask));
    if (given == nullptr && in == nullptr) {
        // A text in none of the accepted encodings was said by the opening itself.
        const int error = errno;
        if (error != 0 || !file_exists(source))
            print_error("Cannot open file %s: %s\n", shown,
                        file_failure_reason(source, error != 0 ? error : ENOENT).c_str());
        return 1;
    }
    // Made at once unless handed over, as a run that fails leaves it.
    errno = 0;
    UFilePtr out(handoff != nullptr ? nullptr : u_fopen(encoding, bom, destination, U_WRITE, 0));
    if (handoff == nullptr && out == nullptr) {
        print_file_failure("create file", result_shown, errno);
        return 1;
    }
    u_printf("Normalizing %s...\n", shown);
    const std::shared_ptr<const NormRules> rules = load_rules(rules_file, mask);

    std::u16string own_result;
    // Written where the handoff keeps its room.
    std::u16string& result = handoff != nullptr ? handoff->text : own_result;
    result.clear();
    // A file on disk is written as the text is worked; the handoff and a file in memory, whose note
    // stands for it (for Tokenize, next), get the whole result.
    const bool whole = out == nullptr || af_stdio_stream(out->f) == nullptr;
    const int64_t start = out != nullptr ? af_ftell(out->f) : 0;
    if (given != nullptr) result.reserve(given->size());
    Normalizer normalizer(*rules, no_carriage_return, result);
    bool nul_said = false;
    bool started = false;  // a piece was read from the file
    std::u16string piece;  // what is read and not worked yet
    size_t given_at = 0;
    for (bool at_end = false; !at_end;) {
        const size_t from = piece.size();
        if (given != nullptr && piece.empty() && given->find(u'\0') == std::u16string::npos) {
            // Worked where it is, at once.
            normalizer.work(*given, true);
            break;
        }
        if (given != nullptr) {
            const size_t n = std::min(kPieceUnits, given->size() - given_at);
            piece.append(*given, given_at, n);
            given_at += n;
            at_end = given_at == given->size();
        } else {
            // A long text stops between two pieces when its run is cancelled (a signal to the program).
            if (started && is_cancel_requested()) {
                print_error("Stopped before the end of %s: its result is not written\n", shown);
                return 1;
            }
            started = true;
            at_end = u_fgetc_some(in.get(), piece, kPieceUnits) < kPieceUnits;
        }
        drop_nul_characters(piece, from, nul_said);
        piece.erase(0, normalizer.work(piece, at_end));
        if (!whole && result.size() >= kPieceUnits) {
            u_fputs_n(result.c_str(), result.size(), out.get());
            result.clear();
        }
    }
    in.reset();
    // A CR would read back from the file as a line end: the file is written after all.
    if (handoff != nullptr && result.find(u'\r') == std::u16string::npos) {
        handoff->has_text = true;
        return 0;
    }
    if (out == nullptr) {
        errno = 0;
        out.reset(u_fopen(encoding, bom, destination, U_WRITE, 0));
        if (out == nullptr) {
            print_file_failure("create file", result_shown, errno);
            return 1;
        }
    }
    u_fputs_n(result.c_str(), result.size(), out.get());
    if (whole) note_written_text(out.get(), start, std::move(result));  // for Tokenize, next
    return close_written_file(out, result_shown) ? 0 : 1;
}

int main_Normalize(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Normalize);
        return 0;
    }
    ToolEncodings encodings;
    encodings.mask = USE_BOM_MASK | USE_UTF8_NO_BOM;
    bool no_carriage_return = false;
    const char* rules = "";  // the arguments' own strings, read in place
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Normalize, lopts_Normalize, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, encodings)) continue;
        switch (code) {
            case 'n':
                no_carriage_return = true;
                break;
            case 'r':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty replacement rule file name\n");
                rules = vars.optarg;
                break;
            case 'h':
                print_usage_with_banner(usage_Normalize);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    if (vars.optind != argc - 1) fail_arguments();
    const char* text = argv[vars.optind];
    const std::string_view name(text);
    size_t dot = name.find_last_of('.');
    size_t separator = std::string_view::npos;
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\') {
            separator = i;
            break;
        }
    }
    bool has_extension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    // Named in place unless it is longer than any analysis path.
    char short_destination[SNT_PATH_SIZE];
    std::string long_destination;
    const char* destination = short_destination;
    if (stem.size() + 5 <= sizeof short_destination) {
        stem.copy(short_destination, stem.size());
        std::memcpy(short_destination + stem.size(), ".snt", 5);
    } else {
        destination = long_destination.assign(stem).append(".snt").c_str();
    }
    // A ".snt" text is normalised into its own name: the result is written beside it and takes its place
    // once whole, so that the text is never lost, however the run ends.
    const bool in_place = has_extension && name.substr(dot) == ".snt";
    std::optional<Replacement> replacement;
    if (in_place) {
        // Where runs before this one moved the text aside while they wrote its result: one that was cut
        // short left it there, and the text standing at the name may be what it had written.
        const std::string kept = std::string(name) + ".normalizing";
        if (file_exists(kept.c_str())) {
            print_error(
                "Cannot normalize %s in place: %s holds its text as a run cut short left it; put it "
                "back in place (or remove it) first\n",
                text, kept.c_str());
            return 1;
        }
        replacement.emplace(std::string(name), "normalize");
        destination = replacement->temporary().c_str();
    }
    const char* source = text;
    // The handoff of the result's analysis folder ("x_snt/" for "x.snt"); a text normalised into its
    // own name writes it.
    TextHandoff* handoff = nullptr;
    if (!in_place && stem.size() + 6 <= SNT_PATH_SIZE) {
        char folder[SNT_PATH_SIZE];
        snt_directory_of(text, folder, sizeof folder);
        handoff = text_handoff(folder);
    }
    int result = 1;
    try {
        result = normalize(source, destination, encodings.encoding, encodings.bom, encodings.mask,
                           no_carriage_return, rules, handoff, text, in_place ? text : destination);
    } catch (...) {
        if (handoff != nullptr && !file_exists(destination)) {
            // As a run that made its file at once leaves it.
            UFilePtr made(u_fopen(encodings.encoding, encodings.bom, destination, U_WRITE, 0));
        }
        throw;
    }
    if (result == 0 && replacement && !replacement->put_in_place()) result = 1;
    // A failure was said in its one line.
    if (result == 0) u_printf("\nDone.\n");
    return result;
}

}  // namespace engine
