#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/arabic/ArabicRules.h"
#include "engine/base/FileNames.h"
#include "engine/base/ProgramInvoker.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/files/AbstractFile.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"
#include "engine/formats/TextTokens.h"
#include "engine/locate/Locate.h"
#include "engine/locate/LocateRun.h"
#include "engine/morpho/MorphoMode.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"

namespace engine {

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

const char* const optstring_Locate = ":t:a:m:SLAIMRXYZln:d:cewsxbzpKhk:q:o:u:g:T";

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

namespace {

using namespace locate_detail;

// Reads a dictionary of inflected forms; `each` gets every entry that parses.
template <class Each>
void read_dictionary(const char* path, int mask, bool report, Each each) {
    UFilePtr in(u_fopen_default(mask, path, U_READ));
    if (!in) {
        if (report) print_error("Cannot open dictionary %s\n", path);
        return;
    }
    UstringPtr line(new_Ustring(nullptr));
    while (u_fgets_nolimit(line.get(), in.get()) >= 0) {
        if (line->len == 0 || line->str[0] == '/') continue;
        int error = 0;
        const DelaEntryPtr entry(tokenize_DELAF_line(line->str, 1, 0, &error, 0));
        if (entry == nullptr) {
            print_error("Invalid dictionary line in load_dic_for_locate\n");
            continue;
        }
        each(entry.get());
    }
}

std::vector<std::u16string> read_word_list(const char* path, int mask) {
    std::vector<std::u16string> words;
    UFilePtr in(u_fopen_default(mask, path, U_READ));
    if (!in) return words;
    UstringPtr line(new_Ustring(nullptr));
    while (u_fgets_nolimit(line.get(), in.get()) >= 0) words.emplace_back(line->str, line->len);
    return words;
}

// Coverage in per cent, computed in 32-bit unsigned arithmetic so that large texts do not overflow.
double coverage(unsigned units, unsigned n) {
    unsigned multiplier = 100000;
    while (n > 21472) {
        n /= 10;
        multiplier /= 10;
    }
    return static_cast<double>((units * multiplier) / n) / 1000.0;
}

}  // namespace

int locate_pattern(const char* grammar_path, const char* alphabet_path, const char* snt_dir,
                   const LocateOptions& options_in) {
    LocateOptions options = options_in;
    std::string dir = snt_dir;
    std::string cod = dir + "text.cod", tokens_txt = dir + "tokens.txt", dlf = dir + "dlf", dlc = dir + "dlc",
                err = dir + "err", ind = dir + "concord.ind", stat = dir + "concord.n";

    MappedFilePtr map(af_open_mapfile(cod.c_str(), 0, 0));
    if (!map) {
        print_error("Cannot open %s\n", cod.c_str());
        return 0;
    }
    int64_t size = af_get_mapfile_size(map.get());
    int n = static_cast<int>(size / 4);
    const int* coded = n > 0 ? static_cast<const int*>(af_get_mapfile_pointer(map.get(), 0, 0)) : nullptr;
    if (n > 0 && coded == nullptr) {
        print_error("Cannot open %s\n", cod.c_str());
        return 0;
    }
    std::vector<int> text(coded, coded + n);  // aligned copy: a mapping of a memory file may be unaligned
    if (options.max_steps == -1) options.max_steps = n;
    if (options.warning_steps == -1) options.warning_steps = n;

    if (!options.arabic_rules.empty())
        load_arabic_typo_rules(options.arabic_rules.c_str(), &options.arabic_rule_set);

    UFilePtr out(
        u_fopen(static_cast<Encoding>(options.output_encoding), options.output_bom, ind.c_str(), U_WRITE, 0));
    if (!out) {
        print_error("Cannot write %s\n", ind.c_str());
        return 0;
    }
    UFilePtr stats(u_fopen(static_cast<Encoding>(options.output_encoding), options.output_bom, stat.c_str(),
                           U_WRITE, 0));
    if (!stats) print_error("Cannot write %s\n", stat.c_str());
    write_concord_header(out.get(), options.output_mode);

    AlphabetPtr alphabet;
    if (alphabet_path != nullptr && alphabet_path[0] != 0) {
        u_printf("Loading alphabet...\n");
        alphabet.reset(load_alphabet_with_mode(alphabet_path, options.korean ? 1 : 0));
        if (!alphabet) {
            print_error("Cannot load alphabet file %s\n", alphabet_path);
            return 0;
        }
    }
    LocateRun run(options, alphabet.get());
    run.morpho().arabic_rules = options.arabic_rule_set;
    // A dictionary that Dico compiled for this text comes before the ones asked for.
    std::string morpho_list = options.morpho_dictionaries == nullptr ? "" : options.morpho_dictionaries;
    const std::string local_bin = dir + "morpho.bin";
    if (file_exists(local_bin.c_str())) morpho_list = local_bin + ";" + morpho_list;
    u_printf("Loading morphological dictionaries...\n");
    load_morpho_dictionaries(morpho_list.c_str(), &run.morpho());
    for (const auto& inf : run.morpho().infs) run.add_inf_codes(inf->codes);
    read_dictionary(dlf.c_str(), options.input_mask, false,
                    [&](const dela_entry* e) { run.add_known_codes(e); });
    read_dictionary(dlc.c_str(), options.input_mask, false,
                    [&](const dela_entry* e) { run.add_known_codes(e); });

    if (user_cancel_requested()) {
        print_error("user cancel request.\n");
        return 0;
    }
    u_printf("Loading fst2...\n");
    LoadRelease release{};
    Fst2* loaded = load_fst2_through_space(grammar_path, 1, &release);
    if (loaded == nullptr) {
        print_error("Cannot load grammar %s\n", grammar_path);
        return 0;
    }
    // The run writes nothing into the grammar, but a registered grammar may be unloaded by its
    // owner: work on a copy.
    Fst2Ptr grammar(copy_fst2(loaded));
    free_fst2_through_space(loaded, &release);
    if (user_cancel_requested()) {
        print_error("User cancel request..\n");
        return 0;
    }
    run.morpho().filters = new_FilterSet(grammar.get(), alphabet.get());
    if (!run.morpho().filters) {
        print_error("Cannot compile filter(s)\n");
        return 0;
    }
    u_printf("Loading token list...\n");
    std::unique_ptr<TextTokens> tokens = load_text_tokens(tokens_txt.c_str(), options.input_mask);
    if (!tokens) {
        print_error("Cannot load token list %s\n", tokens_txt.c_str());
        return 0;
    }
    run.morpho().filter_index = new_FilterMatchIndex(run.morpho().filters.get(), tokens->token);
    run.set_tokens(std::move(tokens->token));
    run.set_text(text.data(), n);
    run.add_tag_token_codes();
    run.compute_token_controls(read_word_list(err.c_str(), options.input_mask));
    u_printf("Computing fst2 tags...\n");
    run.prepare_tags(grammar.get());
    u_printf("Loading dlf...\n");
    read_dictionary(dlf.c_str(), options.input_mask, true,
                    [&](const dela_entry* e) { run.add_dictionary_entry(e); });
    u_printf("Loading dlc...\n");
    read_dictionary(dlc.c_str(), options.input_mask, true,
                    [&](const dela_entry* e) { run.add_dictionary_entry(e); });
    run.check_tag_tokens();
    u_printf("Optimizing fst2 pattern tags...\n");
    run.resolve_pattern_tags();
    u_printf("Optimizing fst2...\n");
    run.build_optimized_states();
    u_printf("Working...\n");
    run.launch(out.get());

    const MatchList& m = run.matches();
    int matches = m.matches_written(), outputs = m.outputs_written();
    unsigned units = static_cast<unsigned>(m.recognized_units());
    u_printf("100%% done      \n\n");
    u_printf("%d match%s\n", matches, matches == 1 ? "" : "es");
    if (outputs != 0 && outputs != matches) u_printf("(%d output%s)\n", outputs, outputs == 1 ? "" : "s");
    u_printf("%d recognized units\n", units);
    if (n > 0) u_printf("(%2.3f%% of the text is covered)\n", coverage(units, static_cast<unsigned>(n)));
    u_printf("%u exploration step\n", static_cast<unsigned>(run.total_steps()));
    if (stats) {
        u_fprintf(stats.get(), "%d match%s\n", matches, matches >= 2 ? "es" : "");
        if (outputs != 0 && outputs != matches)
            u_fprintf(stats.get(), "(%d output%s)\n", outputs, outputs >= 2 ? "s" : "");
        u_fprintf(stats.get(), "%d recognized units\n", units);
        if (n > 0)
            u_fprintf(stats.get(), "(%2.3f%% of the text is covered)\n",
                      coverage(units, static_cast<unsigned>(n)));
    }
    u_printf("Done.\n");
    return 1;
}

int run_Locate(int output_encoding, int output_bom, int input_mask, const char* text, const char* grammar,
               const char* alphabet, int output_mode, int match_policy, const char* morpho_dictionaries,
               bool protect, bool korean, const char* arabic_rules, const char* negation_operator) {
    auto given = [](const char* s) { return s != nullptr && s[0] != 0; };
    ProgramInvokerPtr invoker(new_ProgramInvoker(main_Locate, "main_Locate"));
    char keywords[256];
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
    if (given(negation_operator))
        add_argument(invoker.get(), ("--negation_operator=" + std::string(negation_operator)).c_str());
    add_argument(invoker.get(), ("--text=" + std::string(text)).c_str());
    // "-a" alone would take the next argument as the alphabet.
    if (given(alphabet)) add_argument(invoker.get(), ("-a" + std::string(alphabet)).c_str());
    add_argument(invoker.get(), match_policy == SHORTEST_MATCHES ? "-S"
                                : match_policy == ALL_MATCHES    ? "-A"
                                                                 : "-L");
    add_argument(invoker.get(), output_mode == REPLACE_OUTPUTS ? "-R"
                                : output_mode == MERGE_OUTPUTS ? "-M"
                                                               : "-I");
    add_argument(invoker.get(), "--all");
    if (given(alphabet) && std::filesystem::path(alphabet).parent_path().filename() == "Thai") {
        add_argument(invoker.get(), "--thai");
    }
    if (given(morpho_dictionaries)) {
        add_argument(invoker.get(), "-m");
        add_argument(invoker.get(), morpho_dictionaries);
    }
    if (protect) add_argument(invoker.get(), "-p");
    if (korean) add_argument(invoker.get(), "-K");
    if (given(arabic_rules))
        add_argument(invoker.get(), ("--arabic_rules=" + std::string(arabic_rules)).c_str());
    add_argument(invoker.get(), grammar);
    return invoke(invoker.get());
}

int main_Locate(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Locate);
        return 0;
    }
    LocateOptions options;
    ToolEncodings encodings;
    std::string text, alphabet, snt_dir, morpho;
    bool negation_given = false;
    OptVarsPtr vars(new_OptVars());
    int index = -1;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Locate, lopts_Locate, &index, vars.get())) != -1) {
        const char* arg = vars->optarg;
        switch (code) {
            case 't':
                if (arg == nullptr || arg[0] == 0)
                    die_with_message("You must specify a non empty text file name\n");
                text = arg;
                break;
            case 'a':
                if (arg == nullptr || arg[0] == 0)
                    die_with_message("You must specify a non empty alphabet name\n");
                alphabet = arg;
                break;
            case 'm':
                // Repeated options add to the list.
                if (!morpho.empty()) morpho += ';';
                morpho += arg;
                options.morpho_dictionaries = morpho.c_str();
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
                options.variable_error_policy = 0;
                break;
            case 'Y':
                options.variable_error_policy = 1;
                break;
            case 'Z':
                options.variable_error_policy = 2;
                break;
            case 'l':
                options.search_limit = -1;
                break;
            case 'n': {
                int value;
                char extra;
                if (std::sscanf(arg, "%d%c", &value, &extra) != 1 || value <= 0) {
                    die_with_message("Invalid search limit argument: %s\n", arg);
                }
                options.search_limit = value;
                break;
            }
            case 'd':
                if (arg == nullptr || arg[0] == 0)
                    die_with_message("You must specify a non empty snt dir name\n");
                snt_dir = arg;
                break;
            case 'c':
                options.tokenization_mode = 1;
                break;
            case 'w':
                options.tokenization_mode = 0;
                break;
            case 's':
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
                if (std::strcmp(arg, "minus") == 0 || std::strcmp(arg, "-") == 0)
                    options.tilde_negation = false;
                else if (std::strcmp(arg, "tilde") == 0 || std::strcmp(arg, "~") == 0)
                    options.tilde_negation = true;
                else
                    die_with_message("You must specify a valid argument for negation operator\n");
                negation_given = true;
                break;
            case 'e':
                options.use_cache = false;
                break;
            case 'T':
                break;
            case kOptionThai:
                break;  // tokens already carry their Thai cutting; nothing else depends on it
            case 'h':
                print_usage_with_banner(usage_Locate);
                return 0;
            default:
                if (handle_encoding_option(code, *vars, encodings)) break;
                fail_option(code, *vars, argv);
        }
        index = -1;
    }
    if (!negation_given) {
        int negation = TILDE_OPERATOR;
        if (read_graph_compatibility_mode(&negation)) options.tilde_negation = negation == TILDE_OPERATOR;
    }
    if (text.empty()) die_with_message("You must specify a .snt text file\n");
    if (vars->optind != argc - 1) fail_arguments();
    options.input_mask = encodings.mask;
    options.output_encoding = encodings.encoding;
    options.output_bom = encodings.bom;
    if (snt_dir.empty()) {
        char buffer[SNT_PATH_SIZE];
        snt_directory_of(text.c_str(), buffer, sizeof buffer);
        snt_dir = buffer;
    }
    return locate_pattern(argv[vars->optind], alphabet.c_str(), snt_dir.c_str(), options) == 1 ? 0 : 1;
}

}  // namespace engine
