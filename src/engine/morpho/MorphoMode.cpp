/*
 * Loads the morphological dictionaries (.bin images and their .inf codes) into MorphoResources,
 * and matches a grammar character by character inside the tokens between "$<" and "$>".
 * enter_morphological_mode builds a MorphoWalk and calls locate. locate sends each transition
 * either to graph_call, for a subgraph, or to transition, for a tag. Each reading that succeeds
 * goes through step or capture_step, which change the matcher's output stack and dictionary
 * variables, recurse, and then put them back, so sibling transitions all start from the same
 * state. Inside a graph call, final states are collected as results and matching resumes from each
 * one; outside calls, control goes back to the token matcher only through a "$>" reached on a
 * token boundary.
 */
#include "engine/morpho/MorphoMode.h"

#include "engine/chars/Alphabet.h"
#include "engine/chars/CharClass.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/dico/BinDictionary.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/InflectionCode.h"
#include "engine/formats/Pattern.h"
#include "engine/korean/Korean.h"
#include "engine/morpho/MorphoDicWalk.h"
#include "engine/text/Ustring.h"

namespace engine {

// Frees the codes through the release record that load_inf_through_space filled. A dictionary
// whose .inf could not be read holds null, and nothing is freed for it.
MorphoInf::~MorphoInf() {
    if (codes != nullptr) free_inf_through_space(codes, &release);
}

namespace {

// Appends the file in 4096-byte chunks and returns false only when the file cannot be opened.
// Whether the bytes form a usable image is left to the BinImage check in load_morpho_dictionaries.
bool read_bin_file(const std::string& path, std::vector<uint8_t>* bytes) {
    AFilePtr f(af_fopen(path.c_str(), "rb"));
    if (f == nullptr) return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = af_fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    return true;
}

// A dictionary registered in memory has no file behind it: its image comes from the registry's space,
// and its size from the registry's record of that same image (the space only hands out a pointer).
bool read_registered_bin(const std::string& path, std::vector<uint8_t>* bytes) {
    LoadRelease release{};
    const void* image = load_bin_through_space(path.c_str(), &release);
    if (image == nullptr) return false;
    const std::shared_ptr<VirtualDictionary> entry = find_virtual_dictionary(path.c_str());
    // The size is trusted only when the registry entry points at the very image the space handed
    // out. Otherwise nothing is copied and the load counts as failed.
    const bool known = entry != nullptr && entry->image == image;
    if (known) {
        const auto* first = static_cast<const uint8_t*>(image);
        bytes->assign(first, first + entry->size);
    }
    // The image has already been copied into `bytes`, so the result does not depend on the space
    // after this release.
    free_bin_through_space(image, &release);
    return known;
}

}  // namespace

void load_morpho_dictionaries(const char* list, MorphoResources* resources) {
    if (list == nullptr) return;
    std::string all(list);
    size_t from = 0;
    // The condition is `<=` so that the piece after the last ';' is visited. For "a.bin;;b", the
    // pieces are "a.bin", "" (skipped) and "b", and a trailing ';' gives one more empty piece,
    // also skipped.
    while (from <= all.size()) {
        size_t to = all.find(';', from);
        if (to == std::string::npos) to = all.size();
        const std::string path = all.substr(from, to - from);
        from = to + 1;
        if (path.empty()) continue;
        std::vector<uint8_t> bytes;
        const bool read = is_virtual_dictionary_name(path.c_str()) ? read_registered_bin(path, &bytes)
                                                                   : read_bin_file(path, &bytes);
        if (!read || !BinImage(bytes.data(), bytes.size()).valid()) {
            print_error("Cannot load morphological dictionary %s\n", path.c_str());
            continue;
        }
        // Both a .bin image and a MorphoInf are pushed for each accepted dictionary, even when the
        // .inf load returns null, so infs[d] stays paired with dictionaries[d].
        resources->dictionaries.push_back(std::move(bytes));
        // Only an exact lower-case ".bin" after at least one character is replaced: "x.bin" gives
        // "x.inf", while "x.BIN" gives "x.BIN.inf" and ".bin" alone gives ".bin.inf".
        const bool bin = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
        const std::string inf = (bin ? path.substr(0, path.size() - 4) : path) + ".inf";
        auto loaded = std::make_unique<MorphoInf>();
        loaded->codes = load_inf_through_space(inf.c_str(), &loaded->release);
        resources->infs.push_back(std::move(loaded));
    }
}

namespace {

// MAX_NESTING bounds the nesting counter that the mode shares with the matcher;
// MAX_RESULTS_PER_CALL bounds the final states counted in one graph call.
constexpr int MAX_NESTING = 1000;
constexpr int MAX_RESULTS_PER_CALL = 50;

// "$name$": the output of a dictionary tag that captures its entry into the variable `name`.
bool is_dic_variable_output(const unichar* output, std::u16string* name) {
    // Accepts exactly "$", then one or more of 0-9, A-Z, a-z or '_', then a closing "$" that ends
    // the string. "$x1$" gives the name "x1"; "$$", "$x$y" and "$a-b$" are rejected.
    if (output == nullptr || output[0] != '$') return false;
    size_t i = 1;
    for (; output[i] != 0 && output[i] != '$'; i++) {
        const unichar c = output[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    }
    if (i == 1 || output[i] != '$' || output[i + 1] != 0) return false;
    name->assign(reinterpret_cast<const char16_t*>(output) + 1, i - 1);
    return true;
}

// The entries that a final state's INF line rebuilds from the dictionary spelling `form`.
std::vector<DelaEntryPtr> rebuild_entries(const inf_codes* codes, const DicWalkEnd& end) {
    // Each code of the entry's INF line is expanded against the dictionary spelling into a DELAF
    // line; lines that do not tokenize are dropped without notice.
    std::vector<DelaEntryPtr> entries;
    for_each_inf_code(codes, static_cast<int>(end.inf_line), [&](const unichar* code) {
        const UstringPtr line(new_Ustring_empty());
        expand_inf_code_line(reinterpret_cast<const unichar*>(end.form.c_str()), code, line.get());
        DelaEntryPtr e(tokenize_DELAF_line_plain(line->str));
        if (e != nullptr) entries.push_back(std::move(e));
    });
    return entries;
}

class MorphoWalk {
public:
    MorphoWalk(const Fst2* grammar, const MorphoTagFacts& facts, const MorphoResources& resources,
               const Alphabet* alphabet, const MorphoText& text, MorphoMatcher& matcher)
        : g_(grammar), facts_(facts), res_(resources), alphabet_(alphabet), text_(text), m_(matcher) {}

    void locate(int state, MorphoPosition p) {
        // The checks run in a fixed order before the level is counted: step budget and cancel,
        // then the nesting limit, then the match count. A path cut by any of them is simply not
        // followed.
        if (!m_.take_step()) return;
        int& nesting = m_.nesting();
        if (nesting >= MAX_NESTING) {
            m_.report_limit("\nMaximal stack size reached!\n(There may be longer matches not recognized!)");
            return;
        }
        if (m_.too_many_matches()) {
            m_.report_limit("\nToo many (ambiguous) matches starting from one position in text!");
            return;
        }
        nesting++;
        // The guard lowers the shared counter on every way out of this call, so the matcher's own
        // nesting is left as it was found.
        struct Level {
            int& n;
            ~Level() { n--; }
        } level{nesting};
        const Fst2State* s = fst2_state(g_, state);
        if (is_final_state(s)) {
            // At the top level a path may leave the mode only through "$>", so reaching a final
            // state outside a graph call is fatal.
            if (call_ == nullptr) die_with_message("Unexpected end of graph in morphological mode!\n");
            add_result(p);
        }
        for (const Transition* t = s->transitions; t != nullptr; t = t->next) {
            // A negative tag number marks a subgraph call; its negation indexes initial_states.
            if (t->tag_number < 0) {
                graph_call(t, p);
            } else {
                transition(t, p);
            }
        }
    }

private:
    // Where a graph called inside the mode ended: the position, the output written inside the call
    // and the variables there.
    struct CallResult {
        MorphoPosition end;
        std::u16string output;
        DicVariableList dic_vars;
        std::unique_ptr<MatcherVariables> variables;
    };
    // The graph call being matched.
    struct Call {
        std::vector<CallResult> results;
        int count = 0;    // final states reached, a kept result or not
        size_t base = 0;  // the output stack when the call began
    };

    void add_result(MorphoPosition p) {
        // `count` also counts results that later get replaced, so the limit bounds the final
        // states reached, not the distinct results kept.
        if (call_->count == MAX_RESULTS_PER_CALL) {
            m_.report_limit("\nMaximal number of matches per subgraph reached!");
            return;
        }
        call_->count++;
        CallResult r{p, m_.stack_from(call_->base), m_.dic_variables(), m_.save_variables()};
        // A result ending at the same position replaces the earlier one, and so the last path
        // wins. The exception is when ambiguous outputs are on and the outputs differ; then both
        // are kept.
        for (CallResult& e : call_->results) {
            if (!(e.end == p) || (m_.ambiguous_outputs() && e.output != r.output)) continue;
            e = std::move(r);
            return;
        }
        call_->results.push_back(std::move(r));
    }

    // Matches the called graph from `p`, then goes on from each of its ends.
    void graph_call(const Transition* t, MorphoPosition p) {
        Call call;
        call.base = m_.stack_size();
        Call* outer = call_;
        // While the called graph runs, call_ points at this call so that its final states record
        // results. It is restored before resuming, so that ends reached afterwards belong to the
        // outer call.
        call_ = &call;
        locate(g_->initial_states[-t->tag_number], p);
        call_ = outer;
        const DicVariableList saved = m_.dic_variables();
        const std::unique_ptr<MatcherVariables> saved_variables = m_.save_variables();
        for (const CallResult& r : call.results) {
            // Each result resumes from the stack as it stood at the call's start, plus that
            // result's own output, variables and dictionary variables.
            m_.truncate_stack(call.base);
            m_.append_raw(r.output);
            m_.dic_variables() = r.dic_vars;
            m_.restore_variables(*r.variables);
            locate(t->state_number, r.end);
        }
        // After all results, the caller's stack and variables are put back so that its next
        // transitions see the state from before the call.
        m_.truncate_stack(call.base);
        m_.dic_variables() = saved;
        m_.restore_variables(*saved_variables);
    }

    const std::u16string* token_at(int token) const { return morpho_token(text_, token); }
    unichar at(MorphoPosition p) const {
        const std::u16string* t = token_at(p.token);
        // A missing token, or a character at or past the token's end, reads as 0, which every tag
        // treats as nothing to match.
        return t == nullptr || p.character >= static_cast<int>(t->size())
                   ? 0
                   : (*t)[static_cast<size_t>(p.character)];
    }
    MorphoPosition advance(MorphoPosition p, int n) const {
        for (; n > 0; n--) {
            p.character++;
            const std::u16string* t = token_at(p.token);
            // Passing the last character of a token moves to character 0 of the next one. For the
            // token "ab" at {k,1}, advance by 1 gives {k+1,0}.
            if (t != nullptr && p.character >= static_cast<int>(t->size())) p = {p.token + 1, 0};
        }
        return p;
    }

    // The character of the token itself at `p`: in Korean mode positions count jamo, while variables
    // hold characters of the text. An end bound takes in the whole character that its last jamo is in.
    int token_character(MorphoPosition p, bool end) const {
        if (text_.characters == nullptr || p.character == 0) return p.character;
        const std::vector<int>& of = (*text_.characters)[static_cast<size_t>(text_.buffer[p.token])];
        // For jamo positions mapped to characters {0,0,0,1,1}, a start bound at jamo 3 gives
        // character 1, and an end bound at jamo 3 gives of[2]+1 = 1, so the end covers character
        // 0.
        return end ? of[static_cast<size_t>(p.character) - 1] + 1 : of[static_cast<size_t>(p.character)];
    }

    // Follows `t` after reading the text from `p` to `to` (its characters given in `read`).
    void step(const Transition* t, const std::u16string& read, MorphoPosition to) {
        const Fst2Tag* tag = g_->tags[t->tag_number];
        const size_t top = m_.stack_size();
        size_t captured = 0;
        // An output that is refused may have written part of itself, so the stack is cut back
        // before giving up.
        if (!m_.apply_output(tag->output, &captured)) {
            m_.truncate_stack(top);
            return;
        }
        if (m_.merge_mode()) {
            for (char16_t c : read) m_.push_text(c);
        }
        locate(t->state_number, to);
        // Cutting the stack and removing the captures after the recursion keeps sibling
        // transitions from seeing this step's output.
        m_.truncate_stack(top);
        if (captured > 0) m_.remove_captured(captured);
    }

    bool passes_filter(const Fst2Tag* tag, const std::u16string& content) const {
        // A filter number of -1 means the tag has no filter.
        if (tag->filter_number < 0) return true;
        return filter_matches_text(res_.filters.get(), reinterpret_cast<const unichar*>(content.c_str()),
                                   tag->filter_number) != 0;
    }

    void transition(const Transition* t, MorphoPosition p) {
        const Fst2Tag* tag = g_->tags[t->tag_number];
        const int meta = facts_.meta[static_cast<size_t>(t->tag_number)];
        switch (tag->type) {
            case INPUT_VARIABLE_START_TAG:
            case INPUT_VARIABLE_END_TAG:
            case OUTPUT_VARIABLE_START_TAG:
            case OUTPUT_VARIABLE_END_TAG:
                // Only an input variable's end uses the end rounding of token_character. Output
                // variable bounds and input variable starts use the start rounding.
                m_.variable_bound(t->tag_number, p.token,
                                  token_character(p, tag->type == INPUT_VARIABLE_END_TAG),
                                  [&] { locate(t->state_number, p); });
                return;
            case POSITIVE_CONTEXT_MARK_TAG:
            case NEGATIVE_CONTEXT_MARK_TAG:
            case CONTEXT_END_MARK_TAG:
                die_with_message("Unexpected use of contexts in morphological mode\n");
            case LEFT_CONTEXT_MARK_TAG:
                die_with_message("Unexpected left context mark in morphological mode\n");
            case BEGIN_MORPHO_MODE_TAG:
                die_with_message("Unexpected morphological mode begin tag $<\n");
            case END_MORPHO_MODE_TAG:
                end_tag(t, p);
                return;
            default:
                break;
        }
        if (meta >= 0) {
            meta_tag(t, tag, meta, facts_.negated[static_cast<size_t>(t->tag_number)] != 0, p);
            return;
        }
        literal(t, tag, p);
    }

    // "$>": the mode ends only on a token boundary, and only at the level of its "$<".
    void end_tag(const Transition* t, MorphoPosition p) {
        if (call_ != nullptr) {
            die_with_message("Unexpected end of morphological mode at a different\nlevel than the $< tag\n");
        }
        // A "$>" inside a token is not followed; the path ends with no message.
        if (p.character == 0) leave(t, p);
    }

    void leave(const Transition* t, MorphoPosition p) {
        const size_t top = m_.stack_size();
        size_t captured = 0;
        // Token matching resumes at p.token, the token that starts where the mode ended, with this
        // tag's output on the stack.
        if (m_.apply_output(g_->tags[t->tag_number]->output, &captured))
            m_.continue_from(t->state_number, p.token);
        m_.truncate_stack(top);
        if (captured > 0) m_.remove_captured(captured);
    }

    void meta_tag(const Transition* t, const Fst2Tag* tag, int meta, bool negated, MorphoPosition p) {
        const MorphoTagFacts& f = facts_;
        if (meta == f.meta_sdic) die_with_message("Unexpected <SDIC> tag in morphological mode\n");
        if (meta == f.meta_cdic) die_with_message("Unexpected <CDIC> tag in morphological mode\n");
        if (meta == f.meta_tdic) die_with_message("Unexpected <TDIC> tag in morphological mode\n");
        if (meta == f.meta_pre) die_with_message("Unexpected <PRE> tag in morphological mode\n");
        if (meta == f.meta_nb) die_with_message("Unexpected <NB> tag in morphological mode\n");
        if (meta == f.meta_begin) die_with_message("Unexpected morphological mode begin tag $<\n");
        if (meta == f.meta_left_context)
            die_with_message("Unexpected left context mark in morphological mode\n");
        if (meta == f.meta_end) {
            end_tag(t, p);
            return;
        }
        if (meta == f.meta_epsilon) {
            // An epsilon meta tag reads nothing and stays at `p`, so it passes an empty string to
            // step.
            step(t, u"", p);
            return;
        }
        const unichar c = at(p);
        // Every meta tag left at this point needs a character to read.
        if (c == 0) return;  // nothing matches at {STOP} or past the text
        if (meta == f.meta_dic) {
            // A negated "<DIC>" matches nothing.
            if (!negated) dictionary(t, tag, p, nullptr);
            return;
        }
        bool ok;
        if (meta == f.meta_space)
            ok = c == ' ';
        else if (meta == f.meta_mot)
            ok = is_alphabet_letter(c, alphabet_) != 0;
        else if (meta == f.meta_maj)
            ok = is_upper_case_letter(c, alphabet_) != 0;
        else if (meta == f.meta_min)
            ok = is_lower_case_letter(c, alphabet_) != 0;
        else if (meta == f.meta_token)
            ok = true;
        else
            die_with_message("Unexpected # tag in morphological mode\n");
        // A meta tag passes when its test differs from its negation. For example, a negated
        // "<MAJ>" on 'a' gives ok false, which differs from true, so 'a' is read.
        if (ok == negated) return;
        const std::u16string read(1, c);
        if (!passes_filter(tag, read)) return;
        step(t, read, advance(p, 1));
    }

    // A "<DIC>" tag (no pattern) or a lexical pattern: every word of the dictionaries from `p` on.
    void dictionary(const Transition* t, const Fst2Tag* tag, MorphoPosition p, const pattern* pat) {
        std::u16string name;
        // A capture happens only when the matcher allows it and the output has the form "$name$".
        // The entry then goes into the variable, and the output is not written.
        const bool capture = m_.may_capture() && is_dic_variable_output(tag->output, &name);
        for (size_t d = 0; d < res_.dictionaries.size(); d++) {
            const auto& bytes = res_.dictionaries[d];
            const BinImage image(bytes.data(), bytes.size());
            const inf_codes* codes = d < res_.infs.size() ? res_.infs[d]->codes : nullptr;
            for (const DicWalkEnd& e :
                 walk_dictionary_in_morpho_mode(image, text_, p, alphabet_, res_.arabic_rules)) {
                std::u16string content;
                // The text read is rebuilt position by position from `p` to the walk's end, so it
                // may span several tokens.
                for (MorphoPosition q = p; !(q == e.end); q = advance(q, 1)) {
                    const unichar c = at(q);
                    if (c == 0) die_with_message("Unexpected end of array or {STOP} tag in get_content\n");
                    content.push_back(c);
                }
                if (!passes_filter(tag, content)) continue;
                // A plain "<DIC>" needs no entries, so a dictionary without an .inf still serves
                // it, with one step per walk end.
                if (!capture && pat == nullptr) {
                    step(t, content, e.end);
                    continue;
                }
                if (codes == nullptr) continue;
                // With a capture or a pattern, one step is taken for each rebuilt entry that fits.
                // A reading with two compatible entries is therefore followed twice.
                for (const DelaEntryPtr& entry : rebuild_entries(codes, e)) {
                    if (pat != nullptr && !is_entry_compatible_with_pattern(entry.get(), pat)) continue;
                    if (capture) {
                        capture_step(t, name, entry.get(), content, e.end);
                    } else {
                        step(t, content, e.end);
                    }
                }
            }
        }
    }

    // Follows `t` with its entry in the variable `name` instead of an output.
    void capture_step(const Transition* t, const std::u16string& name, dela_entry* entry,
                      const std::u16string& read, MorphoPosition to) {
        const unichar* n = reinterpret_cast<const unichar*>(name.c_str());
        DicVariableList& vars = m_.dic_variables();
        const dela_entry* old = vars.get(n);
        // The previous value is cloned before `set` replaces it, so it can be put back after the
        // recursion; when there was none, null is put back.
        const DelaEntryPtr previous(old == nullptr ? nullptr : clone_dela_entry(old));
        vars.set(n, entry);
        const size_t top = m_.stack_size();
        if (m_.merge_mode()) {
            for (char16_t c : read) m_.push_text(c);
        }
        locate(t->state_number, to);
        m_.truncate_stack(top);
        m_.dic_variables().set(n, previous.get());
    }

    // A literal form: the rest of the current token must begin with it (a tag token counts by its
    // inflected part).
    void literal(const Transition* t, const Fst2Tag* tag, MorphoPosition p) {
        std::u16string form(reinterpret_cast<const char16_t*>(tag->input));
        // A "<...>" form longer than two characters is a lexical pattern tag. It goes to the
        // dictionaries only when a pattern was prepared for it, and otherwise matches nothing.
        if (form.size() > 2 && form.front() == u'<' && form.back() == u'>') {
            const pattern* pat =
                facts_.patterns == nullptr ? nullptr : (*facts_.patterns)[static_cast<size_t>(t->tag_number)];
            if (pat != nullptr && at(p) != 0) dictionary(t, tag, p, pat);
            return;
        }
        if (form.size() > 1 && form.front() == u'{') {
            const size_t comma = form.find(u',');
            // A tag token is reduced to its form: "{dogs,dog.N}" gives "dogs". Without a comma
            // only the braces are dropped, so "{abc}" gives "abc".
            form = form.substr(1, comma == std::u16string::npos ? form.size() - 2 : comma - 1);
        }
        if (form.empty()) return;
        if (text_.korean != nullptr) form = korean_literal(form);
        const bool exact = (tag->control & RESPECT_CASE_TAG_BIT_MASK) != 0;
        std::u16string read;
        MorphoPosition q = p;
        for (char16_t f : form) {
            const unichar c = at(q);
            // A literal must lie inside the current token. For the token "ab", the literal "ab"
            // matches and leaves q at {next,0}, while "abc" fails on its third character because q
            // has moved to the next token.
            if (c == 0 || q.token != p.token) return;
            if (text_.korean != nullptr && (f == KR_SYLLABLE_MARK || c == KR_SYLLABLE_MARK)) {
                if (c != f) return;  // a syllable bound matches only a syllable bound
            } else if (exact ? c != f : !is_same_or_upper_of(f, c, alphabet_)) {
                return;
            }
            read.push_back(c);
            q = advance(q, 1);
        }
        if (!passes_filter(tag, read)) return;
        step(t, read, q);
    }

    // A literal in Korean mode is compared with the jamo forms of the tokens: its syllables are
    // written as jamo too, and each syllable bound must open a jamo sequence.
    std::u16string korean_literal(const std::u16string& form) const {
        // The merge mode cannot be combined with Korean mode; it is fatal here.
        if (m_.merge_mode()) die_with_message("Unsupported MERGE mode in Korean morphological mode\n");
        std::u16string jamo;
        unichar buffer[KR_JAMO_RECORD + 1];
        for (char16_t f : form) {
            if (!u_is_hangul_syllable(f)) {
                jamo.push_back(f);
                continue;
            }
            // single_Hangul_to_Jamos fills `buffer` with the syllable's jamo and returns how many
            // it wrote.
            jamo.append(buffer, static_cast<size_t>(single_Hangul_to_Jamos(text_.korean, f, buffer, 0)));
        }
        // Each syllable mark in the converted literal must be followed by a jamo. A mark that is
        // last, or followed by anything else, is fatal.
        for (size_t i = 0; i < jamo.size(); i++) {
            if (jamo[i] != KR_SYLLABLE_MARK) continue;
            if (i + 1 == jamo.size()) die_with_message("Unexpected end of Jamo sequence\n");
            if (!u_is_hangul_jamo(jamo[i + 1]))
                die_with_message("Unexpected non Jamo character after a syllable bound\n");
        }
        return jamo;
    }

    const Fst2* g_;
    const MorphoTagFacts& facts_;
    const MorphoResources& res_;
    const Alphabet* alphabet_;
    const MorphoText& text_;
    MorphoMatcher& m_;
    // Set only for the length of graph_call; null means final states are reached at the mode's top
    // level.
    Call* call_ = nullptr;  // none outside graph calls
};

}  // namespace

void enter_morphological_mode(const Fst2* grammar, const MorphoTagFacts& facts,
                              const MorphoResources& resources, const Alphabet* alphabet,
                              const MorphoText& text, int state, int token_position, MorphoMatcher& matcher) {
    // The mode always starts at character 0 of the token after "$<", with no graph call open.
    MorphoWalk(grammar, facts, resources, alphabet, text, matcher).locate(state, {token_position, 0});
}

}  // namespace engine
