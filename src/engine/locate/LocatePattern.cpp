// One Locate run over the files of a text's analysis folder (locate_pattern in locate/Locate.h): the
// coded text, the dictionaries and the grammar are loaded into a LocateRun (locate/LocateRun.h), which
// explores the text; the matches go to concord.ind and their statistics to concord.n.
#include "engine/arabic/ArabicRules.h"
#include "engine/base/FileNames.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/chars/SharedAlphabet.h"
#include "engine/core/Error.h"
#include "engine/core/VaListEnd.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/TextHandoff.h"
#include "engine/formats/TextTokens.h"
#include "engine/locate/Locate.h"
#include "engine/locate/LocateRun.h"
#include "engine/locate/PreparedGrammar.h"
#include "engine/morpho/MorphoFilters.h"
#include "engine/morpho/MorphoMode.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"

#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

using namespace locate_detail;

// The files of the run, in the text's analysis folder: "text.cod", "tokens.txt", "dlf", "dlc",
// "err", "concord.ind", "concord.n" and "morpho.bin" (the dictionary Dico compiled for this text,
// when there is one). Named when needed: a run handed its text reads few of them.
struct LocateFiles {
    explicit LocateFiles(const char* folder) : dir(folder) {}
    std::string operator()(const char* name) const { return dir + name; }
    std::string dir;
};

// Whether the run's progress lines reach anyone: a query's runs swallow the standard output, and
// their lines are then not even formatted.
thread_local bool progress_heard = true;

void progress_line(const char* format, ...);

// A progress line, formatted only when someone hears it.
template <class... Args>
void progress(const char* format, Args... args) {
    if (progress_heard) progress_line(format, args...);
}

bool stdout_heard() {
    return !af_std_output_discarded(0);
}

void progress_line(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    VaListEnd end{ap};
    u_printf_out(u_stdout(), format, ap);
}

// A dictionary of inflected forms as read once for the run's two passes over it: its entries in
// order, none for a line that does not parse; read from its file or handed over by Dico.
struct Dictionary {
    Dictionary(std::string file, int mask, const std::vector<DelaEntryPtr>* handed);
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    std::string path;
    bool opened = false;
    std::vector<DelaEntryPtr> read;
    const std::vector<DelaEntryPtr>* entries = &read;
};

Dictionary::Dictionary(std::string file, int mask, const std::vector<DelaEntryPtr>* handed)
    : path(std::move(file)) {
    if (handed != nullptr) {
        opened = true;
        entries = handed;
        return;
    }
    UFilePtr in(u_fopen_default(mask, path.c_str(), U_READ));
    if (!in) return;
    opened = true;
    auto take = [&](const unichar* line, size_t length) {
        if (length == 0 || line[0] == '/') return;
        int error = 0;
        read.emplace_back(tokenize_DELAF_line(line, 1, 0, &error, 0));
    };
    if (u_read_lines_in_place(in.get(), [&](const std::u16string& line) { take(line.c_str(), line.size()); }))
        return;
    UstringPtr line(new_Ustring(nullptr));
    while (u_fgets_nolimit(line.get(), in.get()) >= 0) take(line->str, line->len);
}

// `each` gets every entry that parsed; a line that did not is reported on every pass.
template <class Each>
void for_each_entry(const Dictionary& d, bool report, Each each) {
    if (!d.opened) {
        if (report) print_error("Cannot open dictionary %s\n", d.path.c_str());
        return;
    }
    for (const DelaEntryPtr& entry : *d.entries) {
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
    if (u_read_lines_in_place(in.get(), [&](const std::u16string& line) { words.push_back(line); }))
        return words;
    UstringPtr line(new_Ustring(nullptr));
    while (u_fgets_nolimit(line.get(), in.get()) >= 0) words.emplace_back(line->str, line->len);
    return words;
}

// The coverage line: per cent to a thousandth, computed in 32-bit unsigned arithmetic so that large
// texts do not overflow, and written as "%2.3f" would without the C formatter (the share is a whole
// number of thousandths, so its digits are exact).
std::string coverage_line(unsigned units, unsigned n) {
    unsigned multiplier = 100000;
    while (n > 21472) {
        n /= 10;
        multiplier /= 10;
    }
    const unsigned thousandths = (units * multiplier) / n;
    const unsigned fraction = thousandths % 1000;
    std::string line = "(" + std::to_string(thousandths / 1000) + ".";
    line += static_cast<char>('0' + fraction / 100);
    line += static_cast<char>('0' + fraction / 10 % 10);
    line += static_cast<char>('0' + fraction % 10);
    line += "% of the text is covered)\n";
    return line;
}

// The token numbers of text.cod; false (reported) when it cannot be read.
bool read_coded_text(const std::string& cod, std::vector<int>* text) {
    MappedFilePtr map(af_open_mapfile(cod.c_str(), 0, 0));
    if (!map) {
        print_error("Cannot open %s\n", cod.c_str());
        return false;
    }
    const int n = static_cast<int>(af_get_mapfile_size(map.get()) / 4);
    const int* coded = n > 0 ? static_cast<const int*>(af_get_mapfile_pointer(map.get(), 0, 0)) : nullptr;
    if (n > 0 && coded == nullptr) {
        print_error("Cannot open %s\n", cod.c_str());
        return false;
    }
    text->assign(coded, coded + n);  // aligned copy: a mapping of a memory file may be unaligned
    return true;
}

// The codes that the dictionaries know, which the grammar's patterns are checked against: those of
// the morphological dictionaries (loaded into the run for that mode) and those of dlf and dlc.
void load_known_codes(LocateRun& run, const LocateFiles& files, const LocateOptions& options,
                      const Dictionary& dlf, const Dictionary& dlc, const TextHandoff* handoff) {
    // A dictionary that Dico compiled for this text comes before the ones asked for (one that handed its
    // lexicon over applied no grammar, so compiled none).
    std::string morpho_list = options.morpho_dictionaries == nullptr ? "" : options.morpho_dictionaries;
    const bool compiled =
        handoff != nullptr && handoff->has_lexicon ? false : file_exists(files("morpho.bin").c_str());
    if (compiled) morpho_list = files("morpho.bin") + ";" + morpho_list;
    progress("Loading morphological dictionaries...\n");
    load_morpho_dictionaries(morpho_list.c_str(), &run.morpho());
    for (const auto& inf : run.morpho().infs) run.add_inf_codes(inf->codes);
    // The entries outlive the run's preparation: their codes are read where they lie.
    if (dlf.opened) run.add_known_codes(dlf.entries);
    if (dlc.opened) run.add_known_codes(dlc.entries);
}

// The grammar ready for the run: the registry's prepared form, shared with other runs, or else a
// private copy (the run writes nothing into it, but a registered grammar may be unloaded by its owner
// while the run goes on). None (reported) when it cannot be loaded or its filters do not compile.
std::shared_ptr<const PreparedGrammar> load_grammar(const char* grammar_path,
                                                    const SharedAlphabet& alphabet) {
    progress("Loading fst2...\n");
    LoadRelease release{};
    Fst2* loaded = load_fst2_through_space(grammar_path, 1, &release);
    if (loaded == nullptr) {
        print_error("Cannot load grammar %s\n", grammar_path);
        return nullptr;
    }
    bool filters_failed = false;
    auto prepared = shared_prepared_grammar(grammar_path, release, alphabet, &filters_failed);
    if (prepared == nullptr && !filters_failed) {
        auto own = std::make_shared<PreparedGrammar>();
        own->grammar.reset(copy_fst2(loaded));
        prepared = std::move(own);
    }
    free_fst2_through_space(loaded, &release);
    if (filters_failed) print_error("Cannot compile filter(s)\n");
    return prepared;
}

// The text, its tokens and their dictionary facts meet the grammar's tags; the states are then
// optimized for the explorer. False (reported) when a part cannot be prepared.
bool prepare_run(LocateRun& run, const PreparedGrammar& prepared, const Alphabet* alphabet,
                 const LocateFiles& files, const std::vector<int>& text, const LocateOptions& options,
                 const Dictionary& dlf, const Dictionary& dlc, const TextHandoff* handoff) {
    // Read-only from here on: the tags were numbered when the filters were compiled.
    Fst2* grammar = prepared.fst2();
    run.morpho().filters = prepared.filters;
    if (!run.morpho().filters) run.morpho().filters = new_FilterSet(grammar, alphabet);
    if (!run.morpho().filters) {
        print_error("Cannot compile filter(s)\n");
        return false;
    }
    progress("Loading token list...\n");
    std::unique_ptr<TextTokens> loaded;
    const bool handed_tokens = handoff != nullptr && handoff->has_tokens;
    if (!handed_tokens) {
        const std::string tokens_txt = files("tokens.txt");
        loaded = load_text_tokens(tokens_txt.c_str(), options.input_mask);
        if (!loaded) {
            print_error("Cannot load token list %s\n", tokens_txt.c_str());
            return false;
        }
    }
    const std::vector<std::u16string>& tokens = handed_tokens ? handoff->tokens.token : loaded->token;
    // A grammar without filters has an empty index: not worth a pass over the tokens.
    const FilterSet* filters = run.morpho().filters.get();
    run.morpho().filter_index = filters != nullptr && filters->size() == 0
                                    ? std::make_unique<FilterMatchIndex>()
                                    : new_FilterMatchIndex(filters, tokens);
    if (!run.morpho().filter_index) {
        print_error("Cannot optimize filter(s)\n");
        return false;
    }
    if (handed_tokens)
        run.set_tokens(tokens);
    else
        run.set_tokens(std::move(loaded->token));
    run.set_text(text.data(), static_cast<int>(text.size()));
    run.add_tag_token_codes();
    if (handoff != nullptr && handoff->has_lexicon)
        run.compute_token_controls(handoff->err);
    else
        run.compute_token_controls(read_word_list(files("err").c_str(), options.input_mask));
    progress("Computing fst2 tags...\n");
    run.prepare_tags(grammar, prepared.literal_patterns.get(),
                     prepared.shared ? &prepared.tag_tables : nullptr);
    const auto add_entry = [&](const dela_entry* e) { run.add_dictionary_entry(e); };
    progress("Loading dlf...\n");
    for_each_entry(dlf, true, add_entry);
    progress("Loading dlc...\n");
    for_each_entry(dlc, true, add_entry);
    run.check_tag_tokens();
    progress("Optimizing fst2 pattern tags...\n");
    run.resolve_pattern_tags();
    progress("Optimizing compound word dictionary...\n");
    run.optimize_compound_words();
    progress("Optimizing fst2...\n");
    run.set_lazy_states(prepared.shared);
    run.build_optimized_states();
    return true;
}

// What the run found, on the standard output and, in the format of concord.n, in `stats` (or its
// count alone in the handoff that stands for it).
void report_statistics(const LocateRun& run, int text_length, UnicodeFile* stats, TextHandoff* handoff) {
    const MatchList& m = run.matches();
    const int matches = m.matches_written(), outputs = m.outputs_written();
    const unsigned units = static_cast<unsigned>(m.recognized_units());
    const unsigned n = static_cast<unsigned>(text_length);
    progress("100%% done      \n\n");
    progress("%d match%s\n", matches, matches == 1 ? "" : "es");
    if (outputs != 0 && outputs != matches) progress("(%d output%s)\n", outputs, outputs == 1 ? "" : "s");
    progress("%d recognized units\n", units);
    // Made only for a reader: the standard output heard, or a statistics file.
    const bool covered_read = n > 0 && (progress_heard || (handoff == nullptr && stats != nullptr));
    const std::string covered = covered_read ? coverage_line(units, n) : std::string();
    if (n > 0) progress("%s", covered.c_str());
    progress("%u exploration step\n", static_cast<unsigned>(run.total_steps()));
    if (handoff != nullptr) {
        handoff->statistics = TextHandoff::Statistics::Counted;
        handoff->matches = matches;
        return;
    }
    if (stats == nullptr) return;
    u_fprintf(stats, "%d match%s\n", matches, matches >= 2 ? "es" : "");
    if (outputs != 0 && outputs != matches)
        u_fprintf(stats, "(%d output%s)\n", outputs, outputs >= 2 ? "s" : "");
    u_fprintf(stats, "%d recognized units\n", units);
    if (n > 0) u_fprintf(stats, "%s", covered.c_str());
}

}  // namespace

int locate_pattern(const char* grammar_path, const char* alphabet_path, const char* snt_dir,
                   const LocateOptions& options_in) {
    LocateOptions options = options_in;
    progress_heard = stdout_heard();
    const LocateFiles files(snt_dir);
    // What the run reads, which its matches are opened before: they may be none of these. They go in
    // the text's folder, which, in a file space, can empty no file of the system.
    HeldInputs inputs;
    if (find_file_space(snt_dir) == nullptr) {
        for (const char* name : {grammar_path, alphabet_path}) inputs.hold(name);
        inputs.hold(options.arabic_rules);
        hold_dictionaries(inputs, options.morpho_dictionaries == nullptr ? "" : options.morpho_dictionaries);
        hold_dictionaries(inputs, files("morpho.bin"));
        for (const char* name : {"text.cod", "tokens.txt", "dlf", "dlc", "err"}) inputs.hold(files(name));
    }
    // What the text's earlier tools handed over in memory stands for their files.
    TextHandoff* handoff = text_handoff(snt_dir);
    std::vector<int> read_text;
    if ((handoff == nullptr || !handoff->has_tokens) && !read_coded_text(files("text.cod"), &read_text))
        return 0;
    const std::vector<int>& text = handoff != nullptr && handoff->has_tokens ? handoff->coded : read_text;
    const int n = static_cast<int>(text.size());
    if (options.max_steps == -1) options.max_steps = n;
    if (options.warning_steps == -1) options.warning_steps = n;
    if (!options.arabic_rules.empty())
        load_arabic_typo_rules(options.arabic_rules.c_str(), &options.arabic_rule_set);

    const Encoding encoding = static_cast<Encoding>(options.output_encoding);
    const std::string ind = files("concord.ind");
    UFilePtr out(u_fopen(encoding, options.output_bom, ind.c_str(), U_WRITE, 0));
    if (!out) {
        print_file_failure("write", ind.c_str(), errno);
        return 0;
    }
    // The statistics are made now, empty until the run has counted.
    UFilePtr stats;
    if (handoff != nullptr) {
        handoff->statistics = TextHandoff::Statistics::Empty;
    } else {
        const std::string stat = files("concord.n");
        stats.reset(u_fopen(encoding, options.output_bom, stat.c_str(), U_WRITE, 0));
        if (!stats) print_result_failure(stat.c_str(), errno);
    }
    write_concord_header(out.get(), options.output_mode);

    SharedAlphabet alphabet;
    if (alphabet_path != nullptr && alphabet_path[0] != 0) {
        progress("Loading alphabet...\n");
        alphabet = load_shared_alphabet(alphabet_path, options.korean ? 1 : 0);
        if (!alphabet) {
            print_error("Cannot load alphabet file %s\n", alphabet_path);
            return 0;
        }
    }
    LocateRun run(options, alphabet.get());
    run.morpho().arabic_rules = options.arabic_rule_set;
    const bool handed = handoff != nullptr && handoff->has_lexicon;
    const Dictionary dlf(handed ? std::string() : files("dlf"), options.input_mask,
                         handed ? &handoff->dlf : nullptr);
    const Dictionary dlc(handed ? std::string() : files("dlc"), options.input_mask,
                         handed ? &handoff->dlc : nullptr);
    load_known_codes(run, files, options, dlf, dlc, handoff);
    if (user_cancel_requested()) {
        print_error("user cancel request.\n");
        return 0;
    }
    const std::shared_ptr<const PreparedGrammar> grammar = load_grammar(grammar_path, alphabet);
    if (grammar == nullptr) return 0;
    if (user_cancel_requested()) {
        print_error("User cancel request..\n");
        return 0;
    }
    if (!prepare_run(run, *grammar, alphabet.get(), files, text, options, dlf, dlc, handoff)) return 0;
    progress("Working...\n");
    run.launch(out.get());
    report_statistics(run, n, stats.get(), handoff);
    // Closed before "Done.", which is said only over whole results.
    out.reset();
    stats.reset();
    if (!run_lost_a_result()) progress("Done.\n");
    return 1;
}

}  // namespace engine
