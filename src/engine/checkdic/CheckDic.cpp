/*
 * Implements the CheckDic tool: main_CheckDic turns the options into a CheckDicOptions, then
 * check_dictionary opens the dictionary, the optional alphabet and the report, in that order.
 * check_lines hands every non-comment, non-empty line to check_DELA_line, which writes errors to
 * the report and fills a DictionaryFacts with counts, used characters, codes and lemmas.
 * write_summary then appends statistics, the characters used and both code lists to the same
 * report. Any failure to open or load ends the run through the die_* calls rather than a return
 * code.
 */
#include "engine/checkdic/CheckDic.h"

#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/formats/DelaEntry.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace engine {

const char* const usage_CheckDic =
    "Usage: CheckDic [OPTIONS] <dela>\n"
    "\n"
    "  <dela>: name of the dictionary to check\n"
    "\n"
    "OPTIONS:\n"
    "  -s/--delas: check a non-inflected (DELAS) dictionary\n"
    "  -f/--delaf: check an inflected (DELAF) dictionary\n"
    "  -a ALPH/--alphabet=ALPH: alphabet file used to tell simple from compound entries\n"
    "  -r/--strict: strict checking against unprotected dot and comma\n"
    "  -t/--tolerate: tolerate unprotected dot and comma (default)\n"
    "  -n/--no_space_warning: do not warn about spaces in codes\n"
    "  -p/--skip_path: the report names the dictionary without its folder\n"
    "  -k/--input_encoding=LIST, -q/--output_encoding=KEYWORD: encodings\n"
    "  -h/--help: this help\n"
    "\n"
    "One of -s and -f is required. The report CHECK_DIC.TXT, written in the dictionary's folder, lists\n"
    "the errors line by line, then statistics, the characters used in the forms and the codes used.\n";

// Letters followed by ':' ('a', 'k', 'q') take an argument, matching the OPT_REQUIRED_ARGUMENT
// entries of lopts_CheckDic.
const char* const optstring_CheckDic = ":sfpa:hrtk:nq:";

// The all-null entry ends the table.
const LongOption lopts_CheckDic[] = {
    {"delas", OPT_NO_ARGUMENT, nullptr, 's'},
    {"delaf", OPT_NO_ARGUMENT, nullptr, 'f'},
    {"skip_path", OPT_NO_ARGUMENT, nullptr, 'p'},
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"strict", OPT_NO_ARGUMENT, nullptr, 'r'},
    {"tolerate", OPT_NO_ARGUMENT, nullptr, 't'},
    {"no_space_warning", OPT_NO_ARGUMENT, nullptr, 'n'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

// The folder part of a path, separator included; empty for the current folder.
std::string folder_of(const std::string& path) {
    // Either separator counts, so "dir/sub\\x.dic" gives "dir/sub\\" and "x.dic" gives "".
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_name_of(const std::string& path) {
    // The name after the folder part: "dir/x.dic" gives "x.dic", and a path with no separator
    // comes back whole.
    return path.substr(folder_of(path).size());
}

// The code list: "%3d" codes, the singular ending carrying one dash more than the plural.
void write_codes(UnicodeFile* out, const char* rule, const char* title, const string_hash* codes,
                 bool space_warning) {
    // The title line keeps one width either way: 1 code gives "1 inflectional code used in
    // dictionary  -----", 3 give "3 inflectional codes used in dictionary  ----", the extra dash
    // standing in for the missing "s".
    u_fprintf(out, "%s", rule);
    u_fprintf(out, "----  %3d %s%s", codes->size, title,
              codes->size > 1 ? "s used in dictionary  ----\n" : " used in dictionary  -----\n");
    u_fprintf(out, "%s", rule);
    unichar warning[4096];
    for (int i = 0; i < codes->size; i++) {
        u_fprintf(out, "%S", codes->value[i]);
        // report_suspect_chars fills `warning` (at most 4096 units) and returns nonzero when the
        // code has something to report; the space check is passed as 0 or 1.
        if (report_suspect_chars(codes->value[i], warning, 4096, space_warning ? 1 : 0))
            u_fprintf(out, " %S", warning);
        u_fprintf(out, "\n");
    }
}

// One run's settings, as the options give them.
struct CheckDicOptions {
    ToolEncodings encodings;
    // Stays -1 only if neither -s nor -f was given, a case main_CheckDic rejects before any
    // checking.
    int is_delaf = -1;  // 1 DELAF, 0 DELAS; -1 until an option says which
    bool strict = false;
    bool space_warning = true;
    bool skip_path = false;
    std::string alphabet_file;
};

// What the lines of a dictionary showed: counts, the characters of its forms, its codes and lemmas.
struct DictionaryFacts {
    int lines = 0;
    int simple_entries = 0;
    int compound_entries = 0;
    std::unique_ptr<char[]> used_chars;  // one flag per 16-bit character
    StringHashPtr semantic_codes, inflectional_codes, simple_lemmas, compound_lemmas;
};

// Checks every line, writing the errors to `report`.
DictionaryFacts check_lines(UnicodeFile* dictionary, UnicodeFile* report, const CheckDicOptions& options,
                            const Alphabet* alphabet) {
    DictionaryFacts facts;
    // The trailing () zero-fills all 65,536 flags, so a character is flagged only once a checked
    // line sets it; nothrow turns a failed allocation into the message below instead of an
    // exception.
    facts.used_chars.reset(new (std::nothrow) char[0x10000]());
    if (facts.used_chars == nullptr) die_out_of_memory("CheckDic's main");
    facts.semantic_codes.reset(new_string_hash_default());
    facts.inflectional_codes.reset(new_string_hash_default());
    facts.simple_lemmas.reset(new_string_hash_default());
    facts.compound_lemmas.reset(new_string_hash_default());
    // Lines are read whole: a line cut into pieces would shift every later line number.
    UstringPtr whole(new_Ustring_empty());
    // u_fgets_nolimit returns -1 at the end of the file; each call replaces the buffer's contents
    // with the next line.
    while (u_fgets_nolimit(whole.get(), dictionary) != -1) {
        const unichar* line = whole->str;
        facts.lines++;
        // Lines starting with '/' are counted, so later line numbers stay right, but are not
        // checked.
        if (line[0] == '/') {
            // a comment
        } else if (line[0] == '\0') {
            u_fprintf(report, "Line %d: empty line\n", facts.lines);
        } else {
            // facts.lines is the 1-based number of this line, used in the error messages written
            // to the report.
            check_DELA_line(line, report, options.is_delaf, facts.lines, facts.used_chars.get(),
                            facts.semantic_codes.get(), facts.inflectional_codes.get(),
                            facts.simple_lemmas.get(), facts.compound_lemmas.get(), &facts.simple_entries,
                            &facts.compound_entries, alphabet, options.strict ? 1 : 0);
        }
        // The carriage return lets each progress count overwrite the previous one on the console,
        // every 10,000 lines.
        if (facts.lines % 10000 == 0) u_printf("%d lines read...\r", facts.lines);
    }
    u_printf("%d lines read\n", facts.lines);
    return facts;
}

// The report's part after the errors: statistics, the characters used in the forms, the codes.
void write_summary(UnicodeFile* report, const std::string& dictionary_name, const CheckDicOptions& options,
                   const DictionaryFacts& facts) {
    const int lines = facts.lines, simple = facts.simple_entries, compound = facts.compound_entries;
    u_fprintf(report, "-----------------------------------\n");
    u_fprintf(report, "-------------  Stats  -------------\n");
    u_fprintf(report, "-----------------------------------\n");
    u_fprintf(report, "File: %s\n",
              options.skip_path ? file_name_of(dictionary_name).c_str() : dictionary_name.c_str());
    // is_delaf is 0 or 1 here, as -1 never gets past main_CheckDic.
    u_fprintf(report, "Type: %s\n", options.is_delaf ? "DELAF" : "DELAS");
    u_fprintf(report, "%d line%s read\n", lines, lines > 1 ? "s" : "");
    // The plural is chosen only above one, so 0 entries read "0 simple entry" just as 1 does.
    u_fprintf(report, "%d simple entr%s ", simple, simple > 1 ? "ies" : "y");
    u_fprintf(report, "for %d distinct lemma%s\n", facts.simple_lemmas->size,
              facts.simple_lemmas->size > 1 ? "s" : "");
    u_fprintf(report, "%d compound entr%s ", compound, compound > 1 ? "ies" : "y");
    u_fprintf(report, "for %d distinct lemma%s\n", facts.compound_lemmas->size,
              facts.compound_lemmas->size > 1 ? "s" : "");
    u_fprintf(report, "-----------------------------------\n");
    u_fprintf(report, "----  All chars used in forms  ----\n");
    u_fprintf(report, "-----------------------------------\n");
    // Every flagged 16-bit character is listed in code order, as the character and then its hex
    // value, e.g. "é (00E9)".
    for (int c = 0; c < 0x10000; c++) {
        if (facts.used_chars[c]) u_fprintf(report, "%C (%04X)\n", static_cast<unichar>(c), c);
    }
    write_codes(report, "-------------------------------------------------------------\n",
                "grammatical/semantic code", facts.semantic_codes.get(), options.space_warning);
    write_codes(report, "-----------------------------------------------------\n", "inflectional code",
                facts.inflectional_codes.get(), options.space_warning);
}

// Checks the dictionary `dictionary_name` and writes CHECK_DIC.TXT in its folder.
int check_dictionary(const std::string& dictionary_name, const CheckDicOptions& options) {
    const ToolEncodings& encodings = options.encodings;
    // The report is written after the alphabet is read and closed: it may be neither input.
    HeldInputs inputs;
    inputs.hold(dictionary_name);
    inputs.hold(options.alphabet_file);
    UFilePtr dictionary(
        u_fopen(encodings.encoding, encodings.bom, dictionary_name.c_str(), U_READ, encodings.mask));
    if (dictionary == nullptr) die_with_message("Cannot open dictionary %s\n", dictionary_name.c_str());
    AlphabetPtr alphabet;
    // With no -a option the alphabet stays null, and the letter tests then use the built-in
    // tables.
    if (!options.alphabet_file.empty()) {
        alphabet.reset(load_alphabet_file(options.alphabet_file.c_str()));
        if (alphabet == nullptr)
            die_with_message("Cannot load alphabet file %s\n", options.alphabet_file.c_str());
    }
    // The report goes beside the dictionary: "dic/x.dic" gives "dic/CHECK_DIC.TXT", and a bare
    // "x.dic" gives "CHECK_DIC.TXT" in the current folder.
    const std::string report_name = folder_of(dictionary_name) + "CHECK_DIC.TXT";
    UFilePtr report(u_fopen(encodings.encoding, encodings.bom, report_name.c_str(), U_WRITE, 0));
    if (report == nullptr) {
        // errno is saved before the dictionary is closed, since closing could overwrite it and the
        // message would then give the wrong cause.
        const int error = errno;
        dictionary.reset();
        die_file_failure("create", report_name.c_str(), error);
    }
    u_printf("Checking %s...\n", dictionary_name.c_str());
    const DictionaryFacts facts = check_lines(dictionary.get(), report.get(), options, alphabet.get());
    // The dictionary is no longer needed once every line is checked; the summary comes only from
    // the collected facts.
    dictionary.reset();
    write_summary(report.get(), dictionary_name, options, facts);
    report.reset();
    // "Done." is printed only when run_lost_a_result reports nothing lost.
    if (!run_lost_a_result()) u_printf("Done.\n");
    return 0;
}

}  // namespace

int main_CheckDic(int argc, char** argv) {
    // A run with no arguments at all shows the usage and counts as success.
    if (argc == 1) {
        print_usage_with_banner(usage_CheckDic);
        return 0;
    }
    CheckDicOptions options;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_CheckDic, lopts_CheckDic, nullptr, &vars)) != -1) {
        // Encoding options (-k, -q) are consumed here and never reach the switch.
        if (handle_encoding_option(code, vars, options.encodings)) continue;
        switch (code) {
            case 's':
                options.is_delaf = 0;
                break;
            case 'f':
                options.is_delaf = 1;
                break;
            case 'p':
                options.skip_path = true;
                break;
            case 'a':
                // An empty -a value is refused at once, since an empty alphabet_file later means
                // no alphabet.
                if (vars.optarg[0] == '\0') die_with_message("Empty alphabet argument\n");
                options.alphabet_file = vars.optarg;
                break;
            case 'r':
                options.strict = true;
                break;
            // -r and -t override each other, so the last one given decides.
            case 't':
                options.strict = false;
                break;
            case 'n':
                options.space_warning = false;
                break;
            case 'h':
                print_usage_with_banner(usage_CheckDic);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    // Exactly one argument must remain after the options, the dictionary, and a type must have
    // been chosen.
    if (options.is_delaf == -1 || vars.optind != argc - 1) {
        print_error("Invalid arguments: rerun with --help\n");
        return 1;
    }
    return check_dictionary(argv[vars.optind], options);
}

}  // namespace engine
