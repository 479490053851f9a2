// Dico: applies compressed dictionaries to a tokenized text and writes its lexical files: simple
// words (dlf), compound words (dlc), unknown words (err, tags_err), tag sequences (tags.ind) and the
// counts (stat_dic.n). Dictionaries come from files or from the in-memory registry.
#include "engine/base/FileNames.h"
#include "engine/base/ToolCommon.h"
#include "engine/chars/Alphabet.h"
#include "engine/chars/SharedAlphabet.h"
#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"
#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/InflectionCode.h"
#include "engine/formats/TextHandoff.h"
#include "engine/formats/TextTokens.h"
#include "engine/locate/Locate.h"
#include "engine/locate/Matches.h"
#include "engine/sorttxt/SortTxt.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/Ustring.h"
#include "engine/tools/Compress.h"
#include "engine/tools/Tools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

const char* const usage_Dico =
    "Usage: Dico [OPTIONS] <dic_1> [<dic_2> <dic_3> ...]\n"
    "\n"
    "  <dic_i>: a compressed dictionary (.bin) or a local grammar (.fst2)\n"
    "\n"
    "OPTIONS:\n"
    "  -t TXT/--text=TXT: the .snt text (required)\n"
    "  -a ALPH/--alphabet=ALPH: the alphabet file\n"
    "  -m DIC/--morpho=DIC: a .bin for the morphological mode of grammars (repeatable)\n"
    "  -K/--korean: Korean mode\n"
    "  -s/--semitic: semitic codes when morpho.dic is compiled\n"
    "  -u X/--arabic_rules=X: Arabic typographic rules handed to grammars\n"
    "  -g op/--negation_operator=op: minus, -, tilde or ~, handed to grammars\n"
    "  -k LIST/--input_encoding=LIST: the encodings accepted for the files read\n"
    "  -q KEYWORD/--output_encoding=KEYWORD: the encoding of the files written\n"
    "  --lexical_only: leave out tags.ind, tags_err and stat_dic.n\n"
    "  -h/--help: this help\n"
    "\n"
    "Writes into the text's _snt folder: dlf (simple words), dlc (compound words), err and tags_err\n"
    "(unknown simple words; tags_err leaves out those inside tag sequences), tags.ind (tag sequences)\n"
    "and stat_dic.n (counts).\n"
    "A name ending in \"-\" (before its extension) is applied first, one ending in \"+\" last, the\n"
    "others in between; a word or compound taken at one priority is ignored by the later ones.\n"
    "\n"
    "A grammar's mode is read from the letters before its priority mark, after a \"-\": a match\n"
    "policy (a all, l longest, s shortest), then b (copy its dictionary outputs into morpho.dic) or z\n"
    "(the same, and compile morpho.dic right after it), then m (merge) or r (replace). Defaults:\n"
    "merge, longest matches, no copy. Outputs that are dictionary lines go to dlf or dlc; outputs\n"
    "beginning with \"/\" are tag sequences, saved in tags.ind. morpho.dic is compiled into\n"
    "morpho.bin and morpho.inf, a dictionary local to the text.\n"
    "\n"
    "Examples:\n"
    "  Dico -t text.snt -a alphabet.txt units-.bin currencies.bin\n"
    "  Dico -t text.snt -a alphabet.txt units.bin numbers-rb-.fst2\n";

const char* const optstring_Dico = ":t:a:m:Khk:q:u:g:s";
constexpr int kLexicalOnly = 1000;

const LongOption lopts_Dico[] = {
    {"text", OPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"alphabet", OPT_REQUIRED_ARGUMENT, nullptr, 'a'},
    {"morpho", OPT_REQUIRED_ARGUMENT, nullptr, 'm'},
    {"korean", OPT_NO_ARGUMENT, nullptr, 'K'},
    {"semitic", OPT_NO_ARGUMENT, nullptr, 's'},
    {"arabic_rules", OPT_REQUIRED_ARGUMENT, nullptr, 'u'},
    {"negation_operator", OPT_REQUIRED_ARGUMENT, nullptr, 'g'},
    {"input_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"output_encoding", OPT_REQUIRED_ARGUMENT, nullptr, 'q'},
    {"lexical_only", OPT_NO_ARGUMENT, nullptr, kLexicalOnly},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {nullptr, OPT_NO_ARGUMENT, nullptr, 0},
};

namespace {

constexpr size_t MAX_SPELLING = 2047;  // code units of a dictionary spelling
constexpr size_t MAX_CHAIN = 255;      // tokens of a compound word
constexpr size_t kSpareWordStructs = 256;

// Whether anyone reads the run's progress on the standard output, asked once a run: an application
// discards it, and a run otherwise asks for every message.
thread_local bool dico_progress_heard = true;

void dico_progress(const char* message) {
    if (dico_progress_heard) u_printf("%s", message);
}

// The compound search cache: the automaton states that a chain of tokens reaches (each with the
// dictionary spelling that reached it first, kept in the run's pool of spellings), and the chains one
// token longer.
struct WordStruct {
    struct Reached {
        uint32_t state;
        size_t at, length;  // the spelling in the pool
    };
    std::vector<Reached> states;
    std::map<int, std::unique_ptr<WordStruct>> next;

    void record(uint32_t state, std::u16string_view spelling, std::u16string& pool) {
        for (const Reached& r : states) {
            if (r.state == state) return;
        }
        states.push_back({state, pool.size(), spelling.size()});
        pool += spelling;
    }
};

// One dictionary as it is applied: its image and codes, held until the application ends.
struct LoadedDictionary {
    std::shared_ptr<VirtualDictionary> entry;  // registered, or
    MappedFilePtr mapped;                      // a .bin file
    inf_codes* codes = nullptr;
    LoadRelease codes_release{};
    const void* image = nullptr;
    size_t size = 0;

    ~LoadedDictionary() {
        if (entry == nullptr && codes != nullptr) free_inf_through_space(codes, &codes_release);
    }
};

// From the last dot of the file name on; empty without one.
std::string_view extension_of(std::string_view path) {
    for (size_t i = path.size(); i > 0; i--) {
        const char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (c == '/' || c == '\\') break;
    }
    return {};
}

int priority_of(std::string_view name) {
    std::string_view base = name;
    base.remove_suffix(extension_of(name).size());
    if (base.empty()) return 2;
    if (base.back() == '-') return 1;
    if (base.back() == '+') return 3;
    return 2;
}

// A dictionary or grammar argument, read once for the three priorities.
struct DicoArgument {
    const std::string* name;
    std::string_view extension;
    int priority;
};

std::vector<DicoArgument> read_arguments(const std::vector<std::string>& arguments) {
    std::vector<DicoArgument> read;
    read.reserve(arguments.size());
    for (const std::string& a : arguments) read.push_back({&a, extension_of(a), priority_of(a)});
    return read;
}

// How a grammar is applied, from the letters before its priority mark ("-r", "-rb+", "-mzs").
struct GrammarMode {
    int policy = LONGEST_MATCHES;
    int output = MERGE_OUTPUTS;
    bool copy = false;       // its dictionary outputs also go to morpho.dic
    bool recompile = false;  // morpho.dic is compiled right after it
};

GrammarMode grammar_mode(const std::string& name) {
    std::string base = with_extension(name, "");
    if (!base.empty() && (base.back() == '-' || base.back() == '+')) base.pop_back();
    GrammarMode mode;
    size_t i = base.size();
    auto letter = [&](const char* set) {
        if (i == 0) return '\0';
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(base[i - 1])));
        if (c == '\0' || std::strchr(set, c) == nullptr) return '\0';
        i--;
        return c;
    };
    char c = letter("als");
    if (c != '\0') mode.policy = c == 'a' ? ALL_MATCHES : c == 's' ? SHORTEST_MATCHES : LONGEST_MATCHES;
    c = letter("bz");
    mode.copy = c != '\0';
    mode.recompile = c == 'z';
    c = letter("mr");
    if (c == 'r') mode.output = REPLACE_OUTPUTS;
    // Without the dash the letters are part of the name.
    if (i == base.size() || i == 0 || base[i - 1] != '-') return GrammarMode{};
    return mode;
}

// Loads the image and the codes of a dictionary; on failure, gives the name of the file that could
// not be opened, empty when the loader has already said so.
bool load_dictionary(const std::string& name, LoadedDictionary& d, std::string* failed) {
    *failed = name;
    if (is_virtual_dictionary_name(name.c_str())) d.entry = find_virtual_dictionary(name.c_str());
    if (d.entry != nullptr) {
        if (d.entry->codes == nullptr) return false;
        d.image = d.entry->image;
        d.size = d.entry->size;
        d.codes = d.entry->codes;
        return true;
    }
    d.mapped.reset(af_open_mapfile(name.c_str(), 0, 0));
    if (d.mapped == nullptr) return false;
    d.size = static_cast<size_t>(af_get_mapfile_size(d.mapped.get()));
    d.image = af_get_mapfile_pointer(d.mapped.get(), 0, 0);
    if (d.image == nullptr) return false;
    std::string inf = with_extension(name, ".inf");
    d.codes = load_inf_through_space(inf.c_str(), &d.codes_release);
    if (d.codes != nullptr) return true;
    // A registered code table that is missing is silent; a file that cannot be read has been reported.
    *failed = find_dictionary_space(inf.c_str()) != nullptr ? inf : std::string();
    return false;
}

// Where the lines of dlf, dlc or err go: their file at once or, for a handoff, parsed as a reader of
// the file would parse them (dictionary lines, their text kept too) or as they stand (words); the
// file is written after all when some line would not read back as one.
struct LineOut {
    explicit LineOut(UnicodeFile* to = nullptr) : file(to) {}

    UnicodeFile* file;
    std::vector<DelaEntryPtr>* entries = nullptr;
    std::u16string* text = nullptr;  // with entries
    std::vector<std::u16string>* words = nullptr;
    std::vector<std::shared_ptr<const void>>* held = nullptr;  // with entries: keeps borrowed ones alive
    bool single_lines = true;

    void put(const unichar* line) {
        if (file != nullptr) {
            u_fprintf(file, "%S\n", line);
            return;
        }
        const std::u16string_view written(line);
        single_lines = single_lines && is_single_line(written);
        if (words != nullptr) {
            words->emplace_back(written);
            return;
        }
        text->append(written);
        text->push_back(u'\n');
        if (read_as_entry(written)) entries->push_back(parse(line));
    }

    // A line whose entry was made without parsing it (plain_delaf_entry).
    void put_entry(std::u16string_view line, DelaEntryPtr entry) {
        text->reserve(text->size() + line.size() + 1);  // grown once, line end included
        text->append(line);
        text->push_back(u'\n');
        entries->push_back(std::move(entry));
    }

    // Whether the lines go to a handoff as parsed entries.
    bool takes_entries() const { return file == nullptr && entries != nullptr; }
    // Lines a dictionary remembered, their entries lent while the handoff holds them.
    void put_remembered(std::shared_ptr<const ExpandedLines> lines) {
        single_lines = single_lines && lines->single_lines;
        text->append(lines->text);
        for (const DelaEntryPtr& entry : lines->entries) entries->push_back(borrow_dela_entry(entry.get()));
        held->push_back(std::move(lines));
    }

    // A reader of dlf or dlc leaves out empty lines and comments.
    static bool read_as_entry(std::u16string_view line) { return !line.empty() && line[0] != u'/'; }
    static DelaEntryPtr parse(const unichar* line) {
        int error = 0;
        return DelaEntryPtr(tokenize_DELAF_line(line, 1, 0, &error, 0));
    }
};

// The spelling being walked through a dictionary: room for the longest, always ended by a zero, grown
// and shortened a letter at a time in place.
struct DicoSpelling {
    std::vector<unichar> units = std::vector<unichar>(MAX_SPELLING + 1, 0);
    size_t length = 0;

    void push(unichar c) {
        units[length++] = c;
        units[length] = 0;
    }
    void pop() { units[--length] = 0; }
    void assign(std::u16string_view s) {
        std::copy(s.begin(), s.end(), units.begin());
        length = s.size();
        units[length] = 0;
    }
    // Ended by a zero past its end.
    std::u16string_view view() const { return {units.data(), length}; }
};

// A run's per-token tables and line buffer, kept by the thread for its next run with their room: a
// query's run is short, and making them cost more than using them. At most two sets are kept (a run
// may start inside another); a text of many tokens gives its room back.
struct DicoRoom {
    std::vector<uint8_t> known, priority, in_tag;
    std::vector<int> frequency;
    std::vector<std::unique_ptr<WordStruct>> cache;
    UstringPtr line;
    std::u16string plain_line;
    std::u16string spellings;  // the compound search cache's, for one dictionary
    DicoSpelling spelling;     // the one being walked
};

constexpr size_t kSpareDicoRooms = 2;
constexpr int kKeptRoomTokens = 4096;

std::vector<std::unique_ptr<DicoRoom>>& spare_dico_rooms() {
    struct Spare {
        std::vector<std::unique_ptr<DicoRoom>> rooms;
    };
    return thread_object<Spare>().rooms;
}

std::unique_ptr<DicoRoom> take_dico_room() {
    auto& spare = spare_dico_rooms();
    if (spare.empty()) return std::make_unique<DicoRoom>();
    std::unique_ptr<DicoRoom> room = std::move(spare.back());
    spare.pop_back();
    return room;
}

void give_back_dico_room(std::unique_ptr<DicoRoom> room, int tokens) {
    auto& spare = spare_dico_rooms();
    if (tokens > kKeptRoomTokens || spare.size() >= kSpareDicoRooms) return;
    room->cache.clear();
    spare.push_back(std::move(room));
}

class DicoRun {
public:
    DicoRun(const TextTokens& tokens, const int32_t* text, size_t length, const Alphabet* alphabet)
        : tokens_(tokens),
          text_(text),
          length_(length),
          alphabet_(alphabet),
          room_(take_dico_room()),
          known_(room_->known),
          priority_(room_->priority),
          in_tag_(room_->in_tag),
          frequency_(room_->frequency),
          cache_(room_->cache),
          line_(room_->line),
          plain_line_(room_->plain_line),
          spellings_(room_->spellings),
          spelling_(room_->spelling) {
        known_.assign(tokens.N, 0);
        priority_.assign(tokens.N, 0);
        in_tag_.assign(tokens.N, 0);
        frequency_.assign(tokens.N, 0);
        for (size_t i = 0; i < length_; i++) frequency_[text_[i]]++;
    }
    ~DicoRun() { give_back_dico_room(std::move(room_), tokens_.N); }
    DicoRun(const DicoRun&) = delete;
    DicoRun& operator=(const DicoRun&) = delete;

    // `remembered`: the registered dictionary that keeps the lines its states expand to, or none.
    void apply(const BinImage& image, const BinRootIndex& root, const inf_codes* codes,
               VirtualDictionary* remembered, int p, LineOut* dlf, LineOut* dlc) {
        image_ = &image;
        root_ = &root;
        codes_ = codes;
        remembered_ = remembered;
        p_ = p;
        dlf_ = dlf;
        dlc_ = dlc;
        cache_.resize(tokens_.N);
        spellings_.clear();
        dico_progress("Looking for simple words...\n");
        look_for_simple_words();
        dico_progress("Looking for compound words...\n");
        look_for_compound_words();
        for (std::unique_ptr<WordStruct>& w : cache_) {
            if (w != nullptr) set_aside(std::move(w));
        }
    }

    // Merges the matches of a grammar: dictionary lines into dlf or dlc (and morpho.dic when given),
    // tag sequences ("/...") into the kept matches of tags.ind.
    void merge_locate_results(const std::vector<Match>& matches, int p, LineOut* dlf, LineOut* dlc,
                              UnicodeFile* morpho) {
        for (const Match& m : matches) {
            if (m.start < 0 || m.end < m.start || static_cast<size_t>(m.end) >= length_) continue;
            if (!m.output.empty() && m.output[0] == u'/') {
                add_tag_sequence(m, p);
                continue;
            }
            int error = 0;
            DelaEntryPtr entry(tokenize_DELAF_line(m.output.c_str(), 0, 0, &error, 0));
            if (entry == nullptr) continue;  // not a dictionary line
            merge_entry(*entry, m.output, p, dlf, dlc, morpho);
        }
    }

    void write_tag_sequences(UnicodeFile* out) {
        // A total order: overlapping sequences are ordered too instead of ending the run.
        std::sort(tags_.begin(), tags_.end(), [](const Match& a, const Match& b) {
            if (a.start != b.start) return a.start < b.start;
            if (a.end != b.end) return a.end < b.end;
            return a.output < b.output;
        });
        u_fprintf(out, "#T\n");
        for (const Match& m : tags_) {
            int last = static_cast<int>(tokens_.token[text_[m.end]].size()) - 1;
            u_fprintf(out, "%d.0.0 %d.%d.0 %S\n", m.start, m.end, last, m.output.c_str() + 1);
        }
    }

    // Writes the unknown words (err, and tags_err when given) and recounts both totals.
    void save_unknown_words(LineOut* err, UnicodeFile* tags_err) {
        simple_occurrences_ = 0;
        unknown_occurrences_ = 0;
        for (int t = 0; t < tokens_.N; t++) {
            const std::u16string& token = tokens_.token[t];
            if (token.empty() || !is_alphabet_letter(token[0], alphabet_)) continue;
            if (!known_[t]) {
                unknown_occurrences_ += frequency_[t];
                if (err != nullptr) err->put(token.c_str());
                if (tags_err != nullptr && !in_tag_[t]) u_fprintf(tags_err, "%S\n", token.c_str());
            } else if (priority_[t] != 0) {
                simple_occurrences_ += frequency_[t];
            }
        }
    }

    int simple_occurrences() const { return simple_occurrences_; }
    int compound_words() const { return compound_words_; }
    int unknown_occurrences() const { return unknown_occurrences_; }

private:
    void merge_entry(const dela_entry& entry, const std::u16string& line, int p, LineOut* dlf, LineOut* dlc,
                     UnicodeFile* morpho) {
        if (is_letter_sequence(entry.inflected, alphabet_)) {
            int t = find_text_token(entry.inflected, tokens_);
            if (t < 0) {
                u_printf("Ignoring line because the inflected form does not appear in the text:\n%S\n",
                         line.c_str());
                return;
            }
            if (priority_[t] != 0 && priority_[t] != p) return;
            known_[t] = 1;
            priority_[t] = static_cast<uint8_t>(p);
            dlf->put(line.c_str());
            if (morpho != nullptr) u_fprintf(morpho, "%S\n", line.c_str());
            return;
        }
        std::vector<int> sequence;
        for (const std::u16string& piece : tokenize_string(entry.inflected, 0, alphabet_)) {
            int t = find_text_token(piece.c_str(), tokens_);
            if (t < 0) {
                u_printf("Unknown token <%S> in build_token_sequence\n", piece.c_str());
                return;
            }
            sequence.push_back(t);
        }
        if (sequence.empty()) return;
        auto [it, inserted] = compounds_.emplace(sequence, p);
        if (!inserted && it->second != p) return;
        for (int t : sequence) known_[t] = 1;
        dlc->put(line.c_str());
        if (morpho != nullptr) u_fprintf(morpho, "%S\n", line.c_str());
    }

    void add_tag_sequence(const Match& m, int p) {
        auto [it, inserted] = tag_spans_.emplace(std::make_pair(m.start, m.end), p);
        if (!inserted && it->second != p) return;
        tags_.push_back(m);
        for (int k = m.start; k <= m.end; k++) in_tag_[text_[k]] = 1;
    }

    // The search cache's nodes are kept from one dictionary and run to the next, with their room: a
    // run over a short text makes a few of them per dictionary.
    static std::vector<std::unique_ptr<WordStruct>>& spare_word_structs() {
        struct Spare {
            std::vector<std::unique_ptr<WordStruct>> words;
        };
        return thread_object<Spare>().words;
    }

    static std::unique_ptr<WordStruct> new_word_struct() {
        auto& spare = spare_word_structs();
        if (spare.empty()) return std::make_unique<WordStruct>();
        std::unique_ptr<WordStruct> w = std::move(spare.back());
        spare.pop_back();
        return w;
    }

    static void set_aside(std::unique_ptr<WordStruct> w) {
        for (auto& [token, child] : w->next) set_aside(std::move(child));
        w->next.clear();
        auto& spare = spare_word_structs();
        if (spare.size() >= kSpareWordStructs) return;
        w->states.clear();
        spare.push_back(std::move(w));
    }

    // Every (state, spelling) that the token's characters reach from `state`.
    template <class Reached>
    void match_token(uint32_t state, const std::u16string& token, size_t pos, DicoSpelling& spelling,
                     Reached&& reached) {
        if (pos == token.size()) {
            reached(state, spelling.view());
            return;
        }
        if (spelling.length >= MAX_SPELLING) return;  // the spelling limit: no form is that long here
        if (state == BinImage::ROOT && root_->valid()) {
            root_->for_each(token[pos], [&](int k) {
                unichar letter;
                uint32_t destination;
                image_->transition(root_->root(), k, &letter, &destination);
                spelling.push(letter);
                match_token(destination, token, pos + 1, spelling, reached);
                spelling.pop();
            });
            return;
        }
        BinState s;
        if (!image_->state(state, &s)) die_with_message("Damaged dictionary: bad state offset %u\n", state);
        if (root_->taken_by_itself_only(token[pos])) {
            const int k = image_->find_transition(s, token[pos]);
            if (k < 0) return;
            unichar letter;
            uint32_t destination;
            image_->transition(s, k, &letter, &destination);
            spelling.push(letter);
            match_token(destination, token, pos + 1, spelling, reached);
            spelling.pop();
            return;
        }
        for (int k = 0; k < s.transitions; k++) {
            unichar letter;
            uint32_t destination;
            image_->transition(s, k, &letter, &destination);
            if (!is_same_or_upper_of(letter, token[pos], alphabet_)) continue;
            spelling.push(letter);
            match_token(destination, token, pos + 1, spelling, reached);
            spelling.pop();
        }
    }

    // `spelling` is followed by a zero (a DicoSpelling's view).
    void write_codes(LineOut* out, const BinState& state, std::u16string_view spelling) {
        if (static_cast<int>(state.inf_line) >= codes_->N)
            die_with_message("Damaged dictionary: INF line %d out of range\n",
                             static_cast<int>(state.inf_line));
        if (remembered_ != nullptr && out->takes_entries()) {
            std::shared_ptr<const ExpandedLines> lines =
                remembered_->expanded_lines(state.inf_line, spelling);
            if (lines == nullptr) {
                auto made = std::make_shared<ExpandedLines>();
                // The same reading as put(), kept for the next run.
                LineOut into;
                into.text = &made->text;
                into.entries = &made->entries;
                expand_entries(state, spelling, into);
                made->single_lines = into.single_lines;
                lines = made;
                remembered_->remember_expanded_lines(state.inf_line, spelling, lines);
            }
            out->put_remembered(std::move(lines));
            return;
        }
        for_each_inf_code(codes_, static_cast<int>(state.inf_line),
                          [&](const unichar* code) { out->put(expand_line(spelling, code)); });
    }

    // The lines and entries of a final state for a handoff: a plain code's line is written and its
    // entry made directly, any other line expanded and parsed as put() does.
    void expand_entries(const BinState& state, std::u16string_view spelling, LineOut& into) {
        for_each_inf_code(codes_, static_cast<int>(state.inf_line), [&](const unichar* code) {
            size_t lemma_at = 0, codes_at = 0;
            if (!expand_plain_inf_code_line(spelling, code, &plain_line_, &lemma_at, &codes_at)) {
                into.put(expand_line(spelling, code));
                return;
            }
            const std::u16string_view line(plain_line_);
            DelaEntryPtr entry(plain_delaf_entry(spelling, line.substr(lemma_at, codes_at - 1 - lemma_at),
                                                 line.substr(codes_at)));
            if (entry == nullptr) {
                into.put(plain_line_.c_str());  // the parser says what it makes of it
            } else {
                into.put_entry(line, std::move(entry));
            }
        });
    }

    // The line `code` rebuilds from `spelling`, valid until the next call: one line buffer for the
    // whole run, as a query writes a few lines per dictionary.
    const unichar* expand_line(std::u16string_view spelling, const unichar* code) {
        if (line_ == nullptr) line_.reset(new_Ustring_empty());
        line_->len = 0;
        line_->str[0] = 0;
        expand_inf_code_line(spelling.data(), code, line_.get());
        return line_->str;
    }

    void look_for_simple_words() {
        for (int t = 0; t < tokens_.N; t++) {
            const std::u16string& token = tokens_.token[t];
            if (token.empty()) continue;
            spelling_.assign({});
            match_token(BinImage::ROOT, token, 0, spelling_,
                        [&](uint32_t state, std::u16string_view reached) {
                            if (cache_[t] == nullptr) cache_[t] = new_word_struct();
                            cache_[t]->record(state, reached, spellings_);
                            BinState s;
                            image_->state(state, &s);
                            if (!s.final || (priority_[t] != 0 && priority_[t] != p_)) return;
                            known_[t] = 1;
                            priority_[t] = static_cast<uint8_t>(p_);
                            write_codes(dlf_, s, reached);
                        });
        }
    }

    // From `state`, reached by the spelling in spelling_, through the token at `pos`; spelling_ is as
    // it was when it returns.
    void explore(uint32_t state, size_t q, size_t pos, WordStruct* parent, std::vector<int>& chain) {
        if (chain.size() >= MAX_CHAIN) return;  // the compound-chain limit
        int t = text_[pos];
        const std::u16string& token = tokens_.token[t];
        match_token(state, token, 0, spelling_, [&](uint32_t reached_state, std::u16string_view reached) {
            auto& child = parent->next[t];
            if (child == nullptr) child = new_word_struct();
            child->record(reached_state, reached, spellings_);
            chain.push_back(t);
            BinState s;
            image_->state(reached_state, &s);
            if (s.final) {
                auto [it, inserted] = compounds_.emplace(chain, p_);
                if (inserted || it->second == p_) {
                    for (size_t k = q; k <= pos; k++) known_[text_[k]] = 1;
                    compound_words_++;
                    write_codes(dlc_, s, reached);
                }
            }
            if (pos + 1 < length_ && !tokens_.token[text_[pos + 1]].empty())
                explore(reached_state, q, pos + 1, child.get(), chain);
            chain.pop_back();
        });
    }

    void look_for_compound_words() {
        dico_progress("First block...              \r");
        std::vector<int> chain;
        for (size_t q = 0; q < length_; q++) {
            WordStruct* ws = cache_[text_[q]].get();
            if (ws == nullptr) continue;
            chain.assign(1, text_[q]);
            size_t e = q;
            // Chains explored from an earlier position are not explored again, only continued.
            while (e + 1 < length_ && chain.size() < MAX_CHAIN) {
                auto found = ws->next.find(text_[e + 1]);
                if (found == ws->next.end()) break;
                ws = found->second.get();
                chain.push_back(text_[++e]);
            }
            if (e + 1 >= length_ || tokens_.token[text_[e + 1]].empty()) continue;
            // By index: exploring may add states to ws.
            for (size_t k = 0; k < ws->states.size(); k++) {
                const WordStruct::Reached r = ws->states[k];
                spelling_.assign(std::u16string_view(spellings_).substr(r.at, r.length));
                explore(r.state, q, e + 1, ws, chain);
            }
        }
        dico_progress("\n");
    }

    const TextTokens& tokens_;
    const int32_t* text_;
    size_t length_;
    const Alphabet* alphabet_;
    std::unique_ptr<DicoRoom> room_;
    std::vector<uint8_t>& known_;
    std::vector<uint8_t>& priority_;
    std::vector<uint8_t>& in_tag_;  // inside a kept tag sequence
    std::vector<int>& frequency_;
    std::map<std::vector<int>, int> compounds_;     // token chain -> priority that first took it
    std::map<std::pair<int, int>, int> tag_spans_;  // (start, end) position -> priority that first took it
    std::vector<Match> tags_;                       // kept tag sequences, output with its leading "/"
    std::vector<std::unique_ptr<WordStruct>>& cache_;
    UstringPtr& line_;            // the dictionary line being expanded
    std::u16string& plain_line_;  // the same, when expanded from a plain code
    std::u16string& spellings_;
    DicoSpelling& spelling_;
    const BinImage* image_ = nullptr;
    const BinRootIndex* root_ = nullptr;
    const inf_codes* codes_ = nullptr;
    VirtualDictionary* remembered_ = nullptr;
    int p_ = 0;
    LineOut* dlf_ = nullptr;
    LineOut* dlc_ = nullptr;
    int simple_occurrences_ = 0;
    int compound_words_ = 0;
    int unknown_occurrences_ = 0;
};

struct DicoOptions {
    ToolEncodings encodings;
    std::string text;
    std::string alphabet;
    std::string morpho;  // .bin files for the morphological mode, joined with ";"
    bool korean = false;
    bool semitic = false;
    std::string arabic_rules;
    std::string negation_operator;
    // Only the files a grammar's Locate reads (dlf, dlc, err): the others serve a person studying a text.
    bool lexical_only = false;
    std::vector<std::string> arguments;
};

UFilePtr open_output(const ToolEncodings& e, const char* path, int mode) {
    UFilePtr f(u_fopen(e.encoding, e.bom, path, mode, 0));
    if (f == nullptr) die_file_failure("create", path, errno);
    return f;
}

// Sorts morpho.dic (duplicates removed) and compiles it into morpho.bin and morpho.inf beside it.
void compile_morpho_dic(const DicoOptions& o, const char* morpho_dic) {
    const ToolEncodings& e = o.encodings;
    sort_text_file(e.encoding, e.bom, e.mask, false, false, nullptr, nullptr, false, morpho_dic);
    // The encodings the run accepts as well: morpho.dic is written without a byte-order mark in UTF-8.
    run_Compress(e.encoding, e.bom, USE_UTF16_LE_BOM | USE_UTF16_BE_BOM | USE_UTF8_BOM | e.mask, false,
                 o.semitic, morpho_dic);
}

// Runs Locate on the grammar and merges what it found; false when Locate failed (its grammar could
// not be loaded, for instance), which the run's result reports as it does for a dictionary.
bool apply_grammar(const DicoOptions& o, const snt_files& files, const std::string& grammar, int p,
                   DicoRun& run, UnicodeFile* dlf, UnicodeFile* dlc, UFilePtr& morpho) {
    const ToolEncodings& e = o.encodings;
    GrammarMode mode = grammar_mode(grammar);
    if (mode.copy && morpho == nullptr) morpho = open_output(e, files.morpho_dic, U_WRITE);
    bool located = run_Locate(e.encoding, e.bom, e.mask, o.text.c_str(), grammar.c_str(), o.alphabet.c_str(),
                              mode.output, mode.policy, o.morpho.c_str(), true, o.korean,
                              o.arabic_rules.c_str(), o.negation_operator.c_str()) == 0;
    u_printf("Merging dic/locate result...\n");
    {
        UFilePtr ind(u_fopen(e.encoding, e.bom, files.concord_ind, U_READ, e.mask));
        if (ind == nullptr) {
            print_error("Cannot open %s\n", files.concord_ind);
            return false;
        }
        LineOut dlf_out(dlf), dlc_out(dlc);
        run.merge_locate_results(load_match_list(ind.get(), nullptr), p, &dlf_out, &dlc_out,
                                 mode.copy ? morpho.get() : nullptr);
    }
    if (mode.recompile) {
        morpho.reset();
        compile_morpho_dic(o, files.morpho_dic);
        morpho = open_output(e, files.morpho_dic, U_APPEND);
    }
    return located;
}

// The coded text as Tokenize handed it over (read where it lies), or else read from text.cod into
// `read`; false (reported) when it cannot be had.
bool take_coded_text(const snt_files& files, const TextHandoff* handoff, const TextTokens& tokens,
                     std::vector<int32_t>& read, std::span<const int32_t>* text) {
    if (handoff != nullptr && handoff->has_tokens) {
        *text = handoff->coded;
    } else {
        MappedFilePtr cod(af_open_mapfile(files.text_cod, 0, 0));
        if (cod == nullptr) {
            print_error("Cannot open coded text file %s\n", files.text_cod);
            return false;
        }
        size_t length = static_cast<size_t>(af_get_mapfile_size(cod.get())) / 4;
        read.resize(length);
        if (length > 0) {
            const auto* bytes = static_cast<const uint8_t*>(af_get_mapfile_pointer(cod.get(), 0, length * 4));
            if (bytes == nullptr) die_with_message("Cannot open coded text file %s\n", files.text_cod);
            for (size_t i = 0; i < length; i++) {
                const uint8_t* b = bytes + 4 * i;
                read[i] = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
            }
        }
        *text = read;
    }
    for (int32_t t : *text) {
        if (t < 0 || t >= tokens.N)
            die_with_message("Damaged coded text %s: token number %d out of range\n", files.text_cod, t);
    }
    return true;
}

// Writes lines kept for a handoff into their file after all.
void write_kept_lines(const ToolEncodings& e, const char* path, const LineOut& lines) {
    UFilePtr out = open_output(e, path, U_WRITE);
    if (lines.text != nullptr) {
        u_fputs_n(lines.text->data(), lines.text->size(), out.get());
        return;
    }
    for (const std::u16string& word : *lines.words) u_fprintf(out.get(), "%S\n", word.c_str());
}

int run_dico(const DicoOptions& o) {
    // Asked again by each run, a run inside another included; the outer one's answer comes back after.
    struct HeardScope {
        bool outer = dico_progress_heard;
        HeardScope() { dico_progress_heard = !af_std_output_discarded(0); }
        ~HeardScope() { dico_progress_heard = outer; }
    } heard;
    SntFilesPtr files(new_snt_files_for_text(o.text.c_str()));
    const ToolEncodings& e = o.encodings;
    // A handoff stands for the files Locate would read: dictionaries alone write them, in UTF-16 (a
    // grammar's Locate reads the files themselves as Dico writes them).
    TextHandoff* handoff = text_handoff(files->path);
    if (handoff != nullptr) handoff->clear_lexicon();
    const std::vector<DicoArgument> arguments = read_arguments(o.arguments);
    const bool hand_off = handoff != nullptr && e.encoding == UTF16_LE && e.bom == DEFAULT_BOM &&
                          std::none_of(arguments.begin(), arguments.end(),
                                       [](const DicoArgument& a) { return a.extension == ".fst2"; });
    // A text's morphological dictionary comes from a grammar; Locate handed the lexicon looks for none.
    if (!hand_off) {
        for (const char* path : {files->morpho_dic, files->morpho_bin, files->morpho_inf}) af_remove(path);
    }
    // What the run reads, which its results are opened before: none of them may be one of these. They go
    // in the text's folder, which, in a file space, can empty no file of the system.
    HeldInputs inputs;
    if (find_file_space(files->path) == nullptr) {
        for (const DicoArgument& read : arguments) {
            if (read.extension == ".bin") hold_dictionaries(inputs, *read.name);
            if (read.extension == ".fst2") inputs.hold(*read.name);
        }
        hold_dictionaries(inputs, o.morpho);
        for (const std::string* name : {&o.alphabet, &o.arabic_rules}) inputs.hold(*name);
        for (const char* name : {files->tokens_txt, files->text_cod}) inputs.hold(name);
    }
    LineOut dlf_lines, dlc_lines, err_lines;
    UFilePtr dlf, dlc, err;
    if (hand_off) {
        // As the three files would be made now, empty.
        handoff->has_lexicon = true;
        dlf_lines.entries = &handoff->dlf;
        dlf_lines.held = &handoff->held;
        dlc_lines.held = &handoff->held;
        dlf_lines.text = &handoff->dlf_text;
        dlc_lines.entries = &handoff->dlc;
        dlc_lines.text = &handoff->dlc_text;
        err_lines.words = &handoff->err;
    } else {
        // Dictionaries in a row append to this one opening of dlf and dlc; the unknown words are written
        // once after them. A grammar reads all three through Locate, so it finds them closed and up to
        // date.
        dlf = open_output(e, files->dlf, U_WRITE);
        dlc = open_output(e, files->dlc, U_WRITE);
        // err is made now and stays open for the unknown words at the end, unless a grammar rewrites it.
        err = open_output(e, files->err, U_WRITE);
    }
    if (!o.lexical_only) open_output(e, files->tags_err, U_WRITE);
    SharedAlphabet alphabet;
    if (!o.alphabet.empty()) {
        alphabet = load_shared_alphabet(o.alphabet.c_str(), o.korean ? 1 : 0);
        if (alphabet == nullptr) {
            print_error("Cannot open alphabet file %s\n", o.alphabet.c_str());
            return 1;
        }
    }
    std::unique_ptr<TextTokens> loaded;
    const TextTokens* tokens = handoff != nullptr && handoff->has_tokens ? &handoff->tokens : nullptr;
    if (tokens == nullptr) {
        loaded = load_text_tokens(files->tokens_txt, e.mask);
        if (loaded == nullptr) {
            print_error("Cannot open token file %s\n", files->tokens_txt);
            return 1;
        }
        tokens = loaded.get();
    }
    std::vector<int32_t> read_text;
    std::span<const int32_t> text;
    if (!take_coded_text(*files, handoff, *tokens, read_text, &text)) return 1;
    dico_progress("Initializing...\n");
    dico_progress("Counting tokens...\n");
    DicoRun run(*tokens, text.data(), text.size(), alphabet.get());
    int result = 0;
    UFilePtr morpho;
    for (int p = 1; p <= 3; p++) {
        for (const DicoArgument& read : arguments) {
            const std::string& argument = *read.name;
            const std::string_view extension = read.extension;
            if (read.priority != p || (extension != ".bin" && extension != ".fst2")) continue;
            if (extension == ".fst2") {
                dlf.reset();
                dlc.reset();
                UFilePtr grammar_dlf = open_output(e, files->dlf, U_APPEND);
                UFilePtr grammar_dlc = open_output(e, files->dlc, U_APPEND);
                err.reset();
                UFilePtr grammar_err = open_output(e, files->err, U_WRITE);
                u_printf("Applying grammar %s...\n", argument.c_str());
                if (!apply_grammar(o, *files, argument, p, run, grammar_dlf.get(), grammar_dlc.get(), morpho))
                    result = 1;
                LineOut err_out(grammar_err.get());
                run.save_unknown_words(&err_out, nullptr);
                continue;
            }
            if (!hand_off && dlf == nullptr) dlf = open_output(e, files->dlf, U_APPEND);
            if (!hand_off && dlc == nullptr) dlc = open_output(e, files->dlc, U_APPEND);
            dlf_lines.file = dlf.get();
            dlc_lines.file = dlc.get();
            if (dico_progress_heard) u_printf("Applying dico  %s...\n", argument.c_str());
            LoadedDictionary dictionary;
            std::string failed;
            if (!load_dictionary(argument, dictionary, &failed)) {
                if (!failed.empty()) print_error("Cannot open %s\n", failed.c_str());
                result = 1;
            } else {
                BinImage image(dictionary.image, dictionary.size);
                if (!image.valid()) {
                    print_error("Cannot open %s\n", argument.c_str());
                    result = 1;
                } else {
                    // A registered dictionary keeps its index for the next runs.
                    std::shared_ptr<const BinRootIndex> root =
                        dictionary.entry != nullptr
                            ? dictionary.entry->root_index(alphabet)
                            : std::make_shared<const BinRootIndex>(image, alphabet.get());
                    run.apply(image, *root, dictionary.codes, dictionary.entry.get(), p, &dlf_lines,
                              &dlc_lines);
                }
            }
        }
    }
    dlf.reset();
    dlc.reset();
    dico_progress("Sorting and saving tag sequences...\n");
    if (!o.lexical_only) {
        if (UFilePtr tags{u_fopen(e.encoding, e.bom, files->tags_ind, U_WRITE, 0)})
            run.write_tag_sequences(tags.get());
        else
            print_result_failure(files->tags_ind, errno);
    }
    dico_progress("Saving unknown words...\n");
    {
        if (!hand_off && err == nullptr) err = open_output(e, files->err, U_WRITE);
        err_lines.file = err.get();
        UFilePtr tags_err = o.lexical_only ? nullptr : open_output(e, files->tags_err, U_WRITE);
        run.save_unknown_words(&err_lines, tags_err.get());
        err.reset();
    }
    if (hand_off) {
        if (!dlf_lines.single_lines || !dlc_lines.single_lines || !err_lines.single_lines) {
            write_kept_lines(e, files->dlf, dlf_lines);
            write_kept_lines(e, files->dlc, dlc_lines);
            write_kept_lines(e, files->err, err_lines);
            handoff->clear_lexicon();
        }
    }
    if (!o.lexical_only) {
        if (UFilePtr stats{u_fopen(e.encoding, e.bom, files->stat_dic_n, U_WRITE, 0)}) {
            u_fprintf(stats.get(), "%d\n%d\n%d\n", run.simple_occurrences(), run.compound_words(),
                      run.unknown_occurrences());
        } else {
            print_result_failure(files->stat_dic_n, errno, "write stat file");
        }
    }
    if (!run_lost_a_result()) dico_progress("Done.\n");
    if (morpho != nullptr) {
        morpho.reset();
        compile_morpho_dic(o, files->morpho_dic);
    }
    return result;
}

}  // namespace

int main_Dico(int argc, char** argv) {
    if (argc == 1) {
        print_usage_with_banner(usage_Dico);
        return 0;
    }
    DicoOptions o;
    OptVars vars;
    int code;
    while ((code = getopt_long_r(argc, argv, optstring_Dico, lopts_Dico, nullptr, &vars)) != -1) {
        if (handle_encoding_option(code, vars, o.encodings)) continue;
        switch (code) {
            case 't':
                if (vars.optarg[0] == '\0') die_with_message("You must specify a non empty text file name\n");
                o.text = vars.optarg;
                break;
            case 'a':
                if (vars.optarg[0] == '\0') die_with_message("You must specify a non empty alphabet name\n");
                o.alphabet = vars.optarg;
                break;
            case 'u':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify a non empty arabic rule configuration file name\n");
                o.arabic_rules = vars.optarg;
                break;
            case 'g':
                if (vars.optarg[0] == '\0')
                    die_with_message("You must specify an argument for negation operator\n");
                if (std::strcmp(vars.optarg, "minus") != 0 && std::strcmp(vars.optarg, "-") != 0 &&
                    std::strcmp(vars.optarg, "tilde") != 0 && std::strcmp(vars.optarg, "~") != 0)
                    die_with_message("You must specify a valid argument for negation operator\n");
                o.negation_operator = vars.optarg;
                break;
            case 'm':
                if (vars.optarg[0] == '\0') break;
                if (!o.morpho.empty()) o.morpho += ";";
                o.morpho += vars.optarg;
                break;
            case 'K':
                o.korean = true;
                break;
            case 's':
                o.semitic = true;
                break;
            case kLexicalOnly:
                o.lexical_only = true;
                break;
            case 'h':
                print_usage_with_banner(usage_Dico);
                return 0;
            default:
                fail_option(code, vars, argv);
        }
    }
    if (o.text.empty()) die_with_message("You must specify a .snt text file\n");
    if (vars.optind >= argc) fail_arguments();
    for (int i = vars.optind; i < argc; i++) o.arguments.emplace_back(argv[i]);
    return run_dico(o);
}

}  // namespace engine
