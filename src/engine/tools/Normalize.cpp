// Normalize: the first tool of the text pipeline. It folds every run of separators into one space or
// one line end, applies replacement rules, and turns braces that are not tags into brackets, giving
// the ".snt" text that the later tools read.
#include "engine/base/FileNames.h"
#include "engine/base/ToolCommon.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/TextHandoff.h"
#include "engine/memfiles/ContentCache.h"
#include "engine/memfiles/WrittenNotes.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"
#include "engine/tools/Tools.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

bool is_separator(unichar c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

void add_rule_if_missing(string_hash* rules, const char16_t* key, const char16_t* value) {
    if (get_value_index(key, 0, rules->root, rules, SH_DONT_INSERT, nullptr) == -1)
        get_value_index_with_value(key, rules, SH_INSERT_IF_NEEDED, value);
}

// The text from a "{" to its closing "}" when it is {S}, {STOP} or a well-formed dictionary tag;
// 0 when the brace starts no tag, else the tag's length. A tag never spans a line end: every token
// takes one line of tokens.txt.
size_t tag_length(const std::u16string& text, size_t start) {
    size_t i = start + 1;
    while (i < text.size() && text[i] != '{' && text[i] != '}')
        i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
    if (i >= text.size() || text[i] != '}') return 0;
    std::u16string inside = text.substr(start + 1, i - start - 1);
    if (inside.find_first_of(u"\r\n") != std::u16string::npos) return 0;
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

    bool starts_key(unichar c) const { return key_starts[c]; }
};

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
    return rules;
}

// Rules read from a memory file are shared by the runs that read the same bytes. The cache builds only
// for a memory file that exists, so a missing file is reported by each run.
std::shared_ptr<const NormRules> load_rules(const char* rules_file, int mask) {
    static MemFileContentCache<NormRules> cache;
    if (rules_file == nullptr || rules_file[0] == '\0') return build_rules(rules_file, mask);
    return cache.get(rules_file, mask, [&] { return build_rules(rules_file, mask); });
}

}  // namespace

// `handoff`, when given, speaks for the destination's analysis folder: the result goes there instead of
// the file when no later tool reads the file.
int normalize(const char* source, const char* destination, Encoding encoding, int bom, int mask,
              bool no_carriage_return, const char* rules_file, TextHandoff* handoff) {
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
    UFilePtr in(given != nullptr ? nullptr : u_fopen(encoding, bom, source, U_READ, mask));
    if (given == nullptr && in == nullptr) {
        print_error("Cannot open file %s\n", source);
        return 1;
    }
    // Made at once unless handed over, as a run that fails leaves it.
    UFilePtr out(handoff != nullptr ? nullptr : u_fopen(encoding, bom, destination, U_WRITE, 0));
    if (handoff == nullptr && out == nullptr) {
        print_error("Cannot create file %s\n", destination);
        return 1;
    }
    const std::shared_ptr<const NormRules> rules = load_rules(rules_file, mask);

    std::u16string read;
    if (in != nullptr) u_fgetc_to_end(in.get(), read);
    in.reset();
    const std::u16string* source_text = given != nullptr ? given : &read;
    if (const size_t nul = source_text->find(u'\0'); nul != std::u16string::npos) {
        print_error("Corrupted text file containing NULL characters!\n");
        print_error("They have been ignored by Normalize, but you should clean your text\n");
        if (given != nullptr) read = *given;
        read.erase(std::remove(read.begin() + static_cast<long>(nul), read.end(), u'\0'), read.end());
        source_text = &read;
    }
    const std::u16string& text = *source_text;

    std::u16string own_result;
    // Written where the handoff keeps its room.
    std::u16string& result = handoff != nullptr ? handoff->text : own_result;
    result.clear();
    result.reserve(text.size());
    const unichar* brace_value = rules->brace_value;
    for (size_t pos = 0; pos < text.size();) {
        unichar c = text[pos];
        if (c == '{') {
            if (size_t n = tag_length(text, pos)) {
                result.append(text, pos, n);
                pos += n;
            } else {
                result += brace_value;
                pos++;
            }
            continue;
        }
        if (rules->starts_key(c)) {
            int length = 0;
            int key = longest_key_match(text.c_str() + pos, &length, rules->hash.get());
            if (key != -1 && length > 0) {
                result += rules->hash->value[key];
                pos += length;
                continue;
            }
        }
        if (is_separator(c)) {
            bool line_end = false;
            for (; pos < text.size() && is_separator(text[pos]); pos++)
                line_end |= text[pos] == '\n' || text[pos] == '\r';
            result += (line_end && !no_carriage_return) ? u'\n' : u' ';
            continue;
        }
        // This character and those after it that start no tag, rule or separator run, as they are.
        size_t end = pos + 1;
        while (end < text.size() && text[end] != '{' && !is_separator(text[end]) &&
               !rules->starts_key(text[end]))
            ++end;
        result.append(text, pos, end - pos);
        pos = end;
    }
    // A CR would read back from the file as a line end: the file is written after all.
    if (handoff != nullptr && result.find(u'\r') == std::u16string::npos) {
        handoff->has_text = true;
        return 0;
    }
    if (out == nullptr) {
        out.reset(u_fopen(encoding, bom, destination, U_WRITE, 0));
        if (out == nullptr) {
            print_error("Cannot create file %s\n", destination);
            return 1;
        }
    }
    const int64_t start = af_ftell(out->f);
    u_fputs_n(result.c_str(), result.size(), out.get());
    note_written_text(out.get(), start, std::move(result));  // for Tokenize, next
    return 0;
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
    // A ".snt" text is normalised into its own name: it is read from a working copy, which gives its
    // name back when the run fails so the input is never lost.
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
    bool in_place = has_extension && name.substr(dot) == ".snt";
    std::string working;
    if (in_place) {
        working.assign(name).append(".normalizing");
        if (af_rename(text, working.c_str()) != 0) {
            print_error("Cannot open file %s\n", text);
            u_printf("Unsucessfull.\n");
            return 1;
        }
    }
    const char* source = in_place ? working.c_str() : text;
    u_printf("Normalizing %s...\n", text);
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
                           no_carriage_return, rules, handoff);
    } catch (...) {
        if (in_place) {
            af_remove(destination);
            af_rename(source, text);
        } else if (handoff != nullptr && !file_exists(destination)) {
            // As a run that made its file at once leaves it.
            UFilePtr made(u_fopen(encodings.encoding, encodings.bom, destination, U_WRITE, 0));
        }
        throw;
    }
    if (in_place) {
        if (result == 0)
            af_remove(source);
        else {
            af_remove(destination);
            af_rename(source, text);
        }
    }
    u_printf("\n");
    u_printf(result == 0 ? "Done.\n" : "Unsucessfull.\n");
    return result;
}

}  // namespace engine
