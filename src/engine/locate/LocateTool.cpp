// The Locate tool: its options, main_Locate, which reads them and runs locate_pattern
// (locate/LocatePattern.cpp), and run_Locate, the in-process call that Dico makes.
#include "engine/base/FileNames.h"
#include "engine/base/ProgramInvoker.h"
#include "engine/base/ToolCommon.h"
#include "engine/core/Error.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"
#include "engine/locate/Locate.h"
#include "engine/locate/Matches.h"
#include "engine/text/UnicodeFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace engine {

// Printed by main_Locate when it gets no arguments or the help option, and in both cases
// main_Locate then returns 0.
const char* const usage_Locate =
    "Usage: Locate [OPTIONS] <fst2>\n"
    "\n"
    "  <fst2>: the grammar to apply\n"
    "\n"
    "OPTIONS:\n"
    "  -t TXT/--text=TXT: the .snt text file\n"
    "  -a ALPH/--alphabet=ALPH: the alphabet file\n"
    "  -m DIC/--morpho=DIC: dictionaries for the morphological mode\n"
    "  -S/--shortest_matches, -L/--longest_matches (default), -A/--all_matches\n"
    "  -I/--ignore (default), -M/--merge, -R/--replace: what to do with outputs\n"
    "  -X/--exit_on_variable_error, -Y/--ignore_variable_errors (default), "
    "-Z/--backtrack_on_variable_errors\n"
    "  -l/--all (default), -n N/--number_of_matches=N: stop after N matches\n"
    "  -d X/--sntdir=X: the text's snt folder\n"
    "  -c/--char_by_char, -w/--word_by_word (default)\n"
    "  -s/--start_on_space, -x/--dont_start_on_space (default)\n"
    "  -b/--ambiguous_outputs (default), -z/--no_ambiguous_outputs\n"
    "  -p/--protect_dic_chars, -K/--korean\n"
    "  -o N[,M]/--stop_token_count=N[,M]: step limits per origin\n"
    "  -u X/--arabic_rules=X, -g X/--negation_operator=X (minus or tilde)\n"
    "  -e/--dont_use_locate_cache, -T/--dont_allow_trace\n"
    "  --thai: the alphabet is Thai (accepted from the tools that pass it)\n"
    "  -k/--input_encoding, -q/--output_encoding, -h/--help\n";

// Long-only option: Dico and the launcher pass it for alphabets kept in a "Thai" folder.
constexpr int kOptionThai = 1000;

// A letter followed by ':' takes an argument. Every letter here has a case in apply_option or, for
// k and q, goes to handle_encoding_option. The Thai option has no letter and is reached only
// through --thai.
const char* const optstring_Locate = ":t:a:m:SLAIMRXYZln:d:cewsxbzpKhk:q:o:u:g:T";

// Each long name returns the same code as its short letter, so apply_option handles both spellings
// in one case. The all-null entry ends the table and must stay last.
const LongOption lopts_Locate[] = {
    {"text", OPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"morpho", OPT_REQUIRED_ARGUMENT, nullptr, 'm'},
    {"shortest_matches", OPT_NO_ARGUMENT, nullptr, 'S'},
    {"longest_matches", OPT_NO_ARGUMENT, nullptr, 'L'},
    {"all_matches", OPT_NO_ARGUMENT, nullptr, 'A'},
    {"ignore", OPT_NO_ARGUMENT, nullptr, 'I'},
    {"merge", OPT_NO_ARGUMENT, nullptr, 'M'},
    {"replace", OPT_NO_ARGUMENT, nullptr, 'R'},
    {"exit_on_variable_error", OPT_NO_ARGUMENT, nullptr, 'X'},
    {"ignore_variable_errors", OPT_NO_ARGUMENT, nullptr, 'Y'},
    {"backtrack_on_variable_errors", OPT_NO_ARGUMENT, nullptr, 'Z'},
    {"all", OPT_NO_ARGUMENT, nullptr, 'l'},
    {"number_of_matches", OPT_REQUIRED_ARGUMENT, nullptr, 'n'},
    {"sntdir", OPT_REQUIRED_ARGUMENT, nullptr, 'd'},
    {"char_by_char", OPT_NO_ARGUMENT, nullptr, 'c'},
    {"word_by_word", OPT_NO_ARGUMENT, nullptr, 'w'},
    {"start_on_space", OPT_NO_ARGUMENT, nullptr, 's'},
    {"dont_start_on_space", OPT_NO_ARGUMENT, nullptr, 'x'},
    {"ambiguous_outputs", OPT_NO_ARGUMENT, nullptr, 'b'},
    {"no_ambiguous_outputs", OPT_NO_ARGUMENT, nullptr, 'z'},
    {"protect_dic_chars", OPT_NO_ARGUMENT, nullptr, 'p'},
    {"korean", OPT_NO_ARGUMENT, nullptr, 'K'},
    {"stop_token_count", OPT_REQUIRED_ARGUMENT, nullptr, 'o'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"arabic_rules", OPT_REQUIRED_ARGUMENT, nullptr, 'u'},
    {"negation_operator", OPT_REQUIRED_ARGUMENT, nullptr, 'g'},
    {"dont_use_locate_cache", OPT_NO_ARGUMENT, nullptr, 'e'},
    {"dont_allow_trace", OPT_NO_ARGUMENT, nullptr, 'T'},
    {"thai", OPT_NO_ARGUMENT, nullptr, kOptionThai},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

// Builds an argument list for main_Locate and runs it in process through a ProgramInvoker, so the
// Dico call parses the same options the command line does. Any match_policy other than shortest or
// all becomes -L, and any output_mode other than replace or merge becomes -I. The result is
// main_Locate's return value.
int run_Locate(int output_encoding, int output_bom, int input_mask, const char* text, const char* grammar,
               const char* alphabet, int output_mode, int match_policy, const char* morpho_dictionaries,
               bool protect, bool korean, const char* arabic_rules, const char* negation_operator) {
    // A null pointer and an empty string both count as absent, so an empty alphabet adds neither
    // -a nor --thai.
    auto given = [](const char* s) { return s != nullptr && s[0] != 0; };
    ProgramInvokerPtr invoker(new_ProgramInvoker(main_Locate, "main_Locate"));
    char keywords[256];
    // An empty description means no -k is passed and main_Locate keeps its encoding defaults. The
    // same buffer is reused for -q below.
    describe_accepted_encodings(keywords, sizeof keywords, input_mask);
    if (keywords[0] != 0) {
        add_argument(invoker.get(), "-k");
        add_argument(invoker.get(), keywords);
    }
    encoding_keyword(keywords, sizeof keywords, output_encoding, output_bom);
    if (keywords[0] != 0) {
        add_argument(invoker.get(), "-q");
        add_argument(invoker.get(), keywords);
    }
    // Left out when not given, so main_Locate falls back on read_graph_compatibility_mode for the
    // operator.
    if (given(negation_operator))
        add_argument(invoker.get(), ("--negation_operator=" + std::string(negation_operator)).c_str());
    add_argument(invoker.get(), ("--text=" + std::string(text)).c_str());
    // "-a" alone would take the next argument as the alphabet.
    if (given(alphabet)) add_argument(invoker.get(), ("-a" + std::string(alphabet)).c_str());
    // For example, ALL_MATCHES gives "-A", and a value of neither SHORTEST_MATCHES nor ALL_MATCHES
    // gives "-L".
    add_argument(invoker.get(), match_policy == SHORTEST_MATCHES ? "-S"
                                : match_policy == ALL_MATCHES    ? "-A"
                                                                 : "-L");
    add_argument(invoker.get(), output_mode == REPLACE_OUTPUTS ? "-R"
                                : output_mode == MERGE_OUTPUTS ? "-M"
                                                               : "-I");
    // Sets search_limit to -1, so this call never stops after N matches.
    add_argument(invoker.get(), "--all");
    // The check looks at the alphabet's parent folder name. For "res/Thai/Alphabet.txt" the parent
    // is "res/Thai", whose filename is "Thai", so --thai is added. main_Locate accepts it without
    // changing any option.
    if (given(alphabet) && std::filesystem::path(alphabet).parent_path().filename() == "Thai") {
        add_argument(invoker.get(), "--thai");
    }
    // Passed as one -m argument; main_Locate joins repeated -m arguments itself.
    if (given(morpho_dictionaries)) {
        add_argument(invoker.get(), "-m");
        add_argument(invoker.get(), morpho_dictionaries);
    }
    if (protect) add_argument(invoker.get(), "-p");
    if (korean) add_argument(invoker.get(), "-K");
    if (given(arabic_rules))
        add_argument(invoker.get(), ("--arabic_rules=" + std::string(arabic_rules)).c_str());
    // The grammar goes last as the single positional argument that main_Locate requires.
    add_argument(invoker.get(), grammar);
    return invoke(invoker.get());
}

namespace {

// What main_Locate reads from its arguments.
struct LocateArguments {
    LocateOptions options;
    ToolEncodings encodings;
    // An empty snt_dir is filled in by main_Locate from the text's path.
    std::string text, alphabet, snt_dir;
    std::string morpho;  // the "-m" lists joined; options.morpho_dictionaries points into it
    // Set by -g so that main_Locate does not replace an explicit choice with the
    // compatibility-mode default.
    bool negation_given = false;
};

// Applies one parsed option; false for the help option.
bool apply_option(int code, const OptVars& vars, char** argv, LocateArguments& args) {
    LocateOptions& options = args.options;
    const char* arg = vars.optarg;
    switch (code) {
        case 't':
            // Both a missing and an empty argument are rejected.
            if (arg == nullptr || arg[0] == 0)
                die_with_message("You must specify a non empty text file name\n");
            args.text = arg;
            break;
        case 'a':
            if (arg == nullptr || arg[0] == 0)
                die_with_message("You must specify a non empty alphabet name\n");
            args.alphabet = arg;
            break;
        case 'm':
            // Repeated options add to the list.
            if (!args.morpho.empty()) args.morpho += ';';
            // For example, "-m a.bin -m b.bin" gives "a.bin;b.bin".
            args.morpho += arg;
            // Reassigned after every append because growing the string can move its buffer and
            // leave an earlier c_str() dangling.
            options.morpho_dictionaries = args.morpho.c_str();
            break;
        case 'S':
            options.match_policy = SHORTEST_MATCHES;
            break;
        case 'L':
            options.match_policy = LONGEST_MATCHES;
            break;
        case 'A':
            options.match_policy = ALL_MATCHES;
            break;
        case 'I':
            options.output_mode = IGNORE_OUTPUTS;
            break;
        case 'M':
            options.output_mode = MERGE_OUTPUTS;
            break;
        case 'R':
            options.output_mode = REPLACE_OUTPUTS;
            break;
        case 'X':
            // X, Y and Z map to 0, 1 and 2, in the order the usage text lists exit, ignore and
            // backtrack.
            options.variable_error_policy = 0;
            break;
        case 'Y':
            options.variable_error_policy = 1;
            break;
        case 'Z':
            options.variable_error_policy = 2;
            break;
        case 'l':
            // -1 means no limit. -l and -n override each other, and the later one wins.
            options.search_limit = -1;
            break;
        case 'n': {
            int value;
            char extra;
            // "%d%c" returns 1 only when nothing follows the number. "12" gives 1 and is accepted.
            // "12x" gives 2 and "x" gives 0, so both are rejected. "0" and negative values are
            // also rejected.
            if (std::sscanf(arg, "%d%c", &value, &extra) != 1 || value <= 0) {
                die_with_message("Invalid search limit argument: %s\n", arg);
            }
            options.search_limit = value;
            break;
        }
        case 'd':
            if (arg == nullptr || arg[0] == 0)
                die_with_message("You must specify a non empty snt dir name\n");
            args.snt_dir = arg;
            break;
        case 'c':
            // Char-by-char mode is 1 and word-by-word is 0.
            options.tokenization_mode = 1;
            break;
        case 'w':
            options.tokenization_mode = 0;
            break;
        case 's':
            // Starting on space is 0 and the default, not starting on space, is 1.
            options.space_policy = 0;
            break;
        case 'x':
            options.space_policy = 1;
            break;
        case 'b':
            options.ambiguous_outputs = true;
            break;
        case 'z':
            options.ambiguous_outputs = false;
            break;
        case 'p':
            options.protect = true;
            break;
        case 'K':
            options.korean = true;
            break;
        case 'o': {
            int a, b;
            char extra;
            // "100,500" sets warning_steps to 100 and max_steps to 500. "500" fails the first scan
            // and sets only max_steps to 500. "100,500x" scans 3 items in the first form, then 100
            // and ',' in the second, so it is rejected. Values below -1 fail either form.
            if (std::sscanf(arg, "%d,%d%c", &a, &b, &extra) == 2 && a >= -1 && b >= -1) {
                options.warning_steps = a;
                options.max_steps = b;
            } else if (std::sscanf(arg, "%d%c", &a, &extra) == 1 && a >= -1) {
                options.max_steps = a;
            } else {
                die_with_message("Invalid stop count argument: %s\n", arg);
            }
            break;
        }
        case 'u':
            if (arg == nullptr || arg[0] == 0) {
                die_with_message("You must specify a non empty arabic rule configuration file name\n");
            }
            options.arabic_rules = arg;
            break;
        case 'g':
            if (arg == nullptr || arg[0] == 0)
                die_with_message("You must specify an argument for negation operator\n");
            // Both the word and the symbol are accepted for each operator.
            if (std::strcmp(arg, "minus") == 0 || std::strcmp(arg, "-") == 0)
                options.tilde_negation = false;
            else if (std::strcmp(arg, "tilde") == 0 || std::strcmp(arg, "~") == 0)
                options.tilde_negation = true;
            else
                die_with_message("You must specify a valid argument for negation operator\n");
            args.negation_given = true;
            break;
        case 'e':
            options.use_cache = false;
            break;
        // Accepted and ignored.
        case 'T':
            break;
        case kOptionThai:
            break;  // tokens already carry their Thai cutting; nothing else depends on it
        case 'h':
            return false;
        default:
            // Codes outside the switch, such as k and q, are offered to handle_encoding_option
            // first; only codes it does not handle reach fail_option.
            if (handle_encoding_option(code, vars, args.encodings)) break;
            fail_option(code, vars, argv);
    }
    return true;
}

}  // namespace

int main_Locate(int argc, char** argv) {
    // Running with no arguments counts as success, not as an argument error.
    if (argc == 1) {
        print_usage_with_banner(usage_Locate);
        return 0;
    }
    LocateArguments args;
    LocateOptions& options = args.options;
    OptVarsPtr vars(new_OptVars());
    // Reset before each call so it never keeps the long-option index of the previous option.
    int index = -1;
    int code;
    // All parsing state, including optind and optarg, lives in vars, and apply_option reads the
    // argument from there.
    while ((code = getopt_long_r(argc, argv, optstring_Locate, lopts_Locate, &index, vars.get())) != -1) {
        if (!apply_option(code, *vars, argv, args)) {
            print_usage_with_banner(usage_Locate);
            return 0;
        }
        index = -1;
    }
    // Runs after the loop so that -g wins wherever it appears. If read_graph_compatibility_mode
    // reports nothing, options keep their own default.
    if (!args.negation_given) {
        int negation = TILDE_OPERATOR;
        if (read_graph_compatibility_mode(&negation)) options.tilde_negation = negation == TILDE_OPERATOR;
    }
    // Checked only after parsing, so -h works without a text.
    if (args.text.empty()) die_with_message("You must specify a .snt text file\n");
    // Exactly one argument must remain after the options: the grammar. Zero or two both fail.
    if (vars->optind != argc - 1) fail_arguments();
    // Copied once parsing is done, so -k and -q take effect wherever they appear on the command
    // line.
    options.input_mask = args.encodings.mask;
    options.output_encoding = args.encodings.encoding;
    options.output_bom = args.encodings.bom;
    // Without -d, the snt folder is derived from the text file name.
    if (args.snt_dir.empty()) {
        char buffer[SNT_PATH_SIZE];
        snt_directory_of(args.text.c_str(), buffer, sizeof buffer);
        args.snt_dir = buffer;
    }
    // An alphabet that was never given is passed as an empty string. locate_pattern returning 1
    // becomes exit status 0, and any other value becomes 1.
    return locate_pattern(argv[vars->optind], args.alphabet.c_str(), args.snt_dir.c_str(), options) == 1 ? 0
                                                                                                         : 1;
}

}  // namespace engine
