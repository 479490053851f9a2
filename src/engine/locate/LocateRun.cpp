#include "engine/locate/LocateRun.h"

#include <algorithm>
#include <map>
#include <new>

#include <sys/mman.h>

#include "engine/chars/Alphabet.h"
#include "engine/containers/List.h"
#include "engine/containers/StringHash.h"
#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/InflectionCode.h"
#include "engine/formats/Pattern.h"
#include "engine/korean/Korean.h"
#include "engine/locate/PreparedStates.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/text/UnicodeString.h"

namespace engine {
namespace locate_detail {

namespace {

std::u16string ustr(const unichar* s) {
    return s == nullptr ? std::u16string() : std::u16string(s);
}

bool contains_code(const dela_entry* e, const std::u16string& code) {
    for (int i = 0; i < e->n_semantic_codes; i++) {
        // The first unit settles most comparisons without measuring the entry's code.
        if (e->semantic_codes[i][0] == code[0] && code == e->semantic_codes[i]) return true;
    }
    return false;
}

// A dictionary field as text, none reading as empty: compared where it stands, without a copy.
std::u16string_view field(const unichar* s) {
    if (s == nullptr) return {};
    // Four units a turn (forms are short, and a unit at a time costs most of their reading); each unit
    // is read only once those before it are known not to end the string.
    for (size_t n = 0;; n += 4) {
        if (s[n] == 0) return {s, n};
        if (s[n + 1] == 0) return {s, n + 1};
        if (s[n + 2] == 0) return {s, n + 2};
        if (s[n + 3] == 0) return {s, n + 3};
    }
}

// Every character of `subset` occurs in `set`.
bool contains_subset(std::u16string_view set, const unichar* subset) {
    for (; *subset != 0; subset++) {
        if (set.find(*subset) == std::u16string_view::npos) return false;
    }
    return true;
}

// A code table that holds no code: a single word read against it is a lemma. Made once and kept to
// the end (a run on another thread may still read it while the process exits).
const string_hash* no_codes() {
    static const string_hash* const empty = new_string_hash(-1, 0);
    return empty;
}

// The pattern of tag `n`, which reads a word: the prepared grammar's literal, or one the run makes and
// keeps among `owned`.
inline pattern* word_pattern(pattern* literals, int n, unichar* input, std::vector<PatternPtr>& owned) {
    if (literals != nullptr && literals[n].inflected != nullptr) return &literals[n];
    owned.emplace_back(new_inflected_form_pattern(input));
    return owned.back().get();
}

std::vector<std::u16string> to_vector(const list_ustring* l) {
    std::vector<std::u16string> v;
    for (; l != nullptr; l = l->next) v.push_back(ustr(l->string));
    return v;
}

// A state's lists are gathered in the grammar's order and put in their final order by finish_list and
// finish_keyed once the state's last transition is in (inserting each in front, as that order is,
// costs a square of a long list's length).
void add_back(TransitionList& list, int tag, int target) {
    list.push_back(OptTransition{tag, target});
}

void add_keyed(std::vector<KeyedTransitions>& entries, int key, bool negated, int tag, int target) {
    for (auto& e : entries) {
        if (e.key == key && e.negated == negated) {
            add_back(e.transitions, tag, target);
            return;
        }
    }
    entries.push_back(KeyedTransitions{key, negated, {}});
    add_back(entries.back().transitions, tag, target);
}

// Last gathered first, each transition once (where the grammar repeats one, its first place counts).
void finish_list(TransitionList& list) {
    if (list.size() < 2) return;
    auto same = [](const OptTransition& a, const OptTransition& b) {
        return a.tag == b.tag && a.target == b.target;
    };
    size_t kept = 0;
    if (list.size() <= 16) {
        for (size_t i = 0; i < list.size(); i++) {
            bool seen = false;
            for (size_t j = 0; j < kept && !seen; j++) seen = same(list[j], list[i]);
            if (!seen) list[kept++] = list[i];
        }
    } else {
        std::vector<size_t> order(list.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const OptTransition &x = list[a], &y = list[b];
            return x.tag != y.tag ? x.tag < y.tag : x.target != y.target ? x.target < y.target : a < b;
        });
        std::vector<char> repeated(list.size(), 0);
        for (size_t k = 1; k < order.size(); k++) {
            if (same(list[order[k - 1]], list[order[k]])) repeated[order[k]] = 1;
        }
        for (size_t i = 0; i < list.size(); i++) {
            if (!repeated[i]) list[kept++] = list[i];
        }
    }
    list.resize(kept);
    std::reverse(list.begin(), list.end());
}

void finish_keyed(std::vector<KeyedTransitions>& entries) {
    for (auto& e : entries) finish_list(e.transitions);
    std::reverse(entries.begin(), entries.end());
}

}  // namespace

namespace {

// The literal tags a word takes, remembered by the thread for one set of literals (another set
// empties it; at most 4,096 words, emptied when full): the same words come back query after query.
struct LiteralWords {
    uint64_t serial = 0;
    std::unordered_map<std::u16string, std::vector<int>> tags;
};
LiteralWords& literal_words() {
    return thread_object<LiteralWords>();
}
std::atomic<uint64_t> literal_serials{0};

}  // namespace

// ---- compound-word tree ------------------------------------------------------------------------

void CompoundTree::add(const std::vector<std::vector<int>>& slots, int pattern_number) {
    Node* node = &root_;
    for (const auto& slot : slots) {
        Node* next = nullptr;
        for (auto& [set, destination] : node->building) {
            if (set == slot) {
                next = destination;
                break;
            }
        }
        if (next == nullptr) {
            nodes_.push_back(std::make_unique<Node>());
            next = nodes_.back().get();
            node->building.emplace_back(slot, next);
        }
        node = next;
    }
    auto it = std::lower_bound(node->patterns.begin(), node->patterns.end(), pattern_number);
    if (it == node->patterns.end() || *it != pattern_number) node->patterns.insert(it, pattern_number);
}

void CompoundTree::optimize() {
    std::vector<std::pair<int, Node*>> pairs;  // one list serves every node
    optimize(&root_, pairs);
    for (auto& owned : nodes_) optimize(owned.get(), pairs);
}

void CompoundTree::optimize(Node* node, std::vector<std::pair<int, Node*>>& pairs) {
    if (node->building.empty()) return;
    pairs.clear();
    for (auto& [set, destination] : node->building) {
        for (int token : set) pairs.emplace_back(token, destination);
    }
    node->building.clear();
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    node->tokens.reserve(node->tokens.size() + pairs.size());
    node->destinations.reserve(node->destinations.size() + pairs.size());
    for (auto& [token, destination] : pairs) {
        node->tokens.push_back(token);
        node->destinations.push_back(destination);
    }
}

// ---- the match cache ---------------------------------------------------------------------------

// Matches found from a token, keyed by the tokens that follow it up to the farthest match end.
struct LocateRun::CacheNode {
    std::map<int, std::unique_ptr<CacheNode>> next;
    bool end = false;
    std::vector<Match> matches;
};

void LocateRun::cache_match(const Match& m, int origin, int farthest_end) {
    auto& root = cache_roots_[static_cast<size_t>(text_[origin])];
    if (!root) root = std::make_unique<CacheNode>();
    CacheNode* node = root.get();
    for (int i = origin + 1; i <= farthest_end; i++) {
        auto& child = node->next[text_[i]];
        if (!child) child = std::make_unique<CacheNode>();
        node = child.get();
    }
    node->end = true;
    for (const Match& e : node->matches) {
        if (e.same_span(m) && e.has_output == m.has_output && e.output == m.output) return;
    }
    node->matches.push_back(m);
}

bool LocateRun::cached_matches(int origin, std::vector<const std::vector<Match>*>& found) const {
    found.clear();
    const CacheNode* node = cache_roots_[static_cast<size_t>(text_[origin])].get();
    // A sequence is only trusted when a token follows it: one that reaches the end of the text was
    // stored by an exploration that saw more.
    for (int i = origin + 1; node != nullptr && i < length_; i++) {
        if (node->end) found.push_back(&node->matches);
        auto it = node->next.find(text_[i]);
        node = it == node->next.end() ? nullptr : it->second.get();
    }
    return !found.empty();
}

// ---- the run: tokens and dictionaries ----------------------------------------------------------

// What runs that ended on this thread leave to the next run, emptied: the containers a run fills for its
// tokens, its dictionary words and its states.
struct SpareRunParts {
    std::vector<std::vector<int>> accepted;
    std::u16string lemma_pool;
    std::vector<LemmaForm> lemma_forms;
    std::vector<std::u16string> tokens;
    std::vector<std::pair<std::u16string_view, int>> token_order;
    std::vector<std::vector<int>> tokens_by_length;
    std::vector<unsigned char> controls;
    std::vector<std::vector<bool>> pattern_bits;
    std::vector<char> starts_nothing;
    std::vector<std::unique_ptr<LocateRun::CacheNode>> cache_roots;
    std::vector<char> readable;
    std::vector<int> listing_tags, filled_tags, test_tokens, test_ends;
    std::vector<const TokenTests*> tests_of_slot;
    std::unique_ptr<std::deque<TokenTests>> token_tests;
    std::vector<int> accepted_filled, matched_patterns;
    std::vector<std::u16string> input_names, output_names;
    std::vector<OptTransition> test_transitions;
    std::vector<std::pair<int, int>> test_scratch;
    CodeSet known_codes;
};
// Two at most: a run may be started inside another.
struct SpareRuns {
    SpareRunParts parts[2];
};
SpareRunParts* spare_run_parts() {
    return thread_object<SpareRuns>().parts;
}
thread_local int spare_run_count = 0;

void LocateRun::swap_room(SpareRunParts& spare) {
    std::swap(accepted_, spare.accepted);
    std::swap(lemma_pool_, spare.lemma_pool);
    std::swap(lemma_forms_, spare.lemma_forms);
    std::swap(tokens_, spare.tokens);
    std::swap(token_order_, spare.token_order);
    std::swap(tokens_by_length_, spare.tokens_by_length);
    std::swap(controls_, spare.controls);
    std::swap(pattern_bits_, spare.pattern_bits);
    std::swap(starts_nothing_, spare.starts_nothing);
    std::swap(cache_roots_, spare.cache_roots);
    std::swap(readable_, spare.readable);
    std::swap(listing_tags_, spare.listing_tags);
    std::swap(filled_tags_, spare.filled_tags);
    std::swap(tests_of_slot_, spare.tests_of_slot);
    std::swap(test_tokens_, spare.test_tokens);
    std::swap(test_ends_, spare.test_ends);
    std::swap(token_tests_, spare.token_tests);
    std::swap(test_transitions_, spare.test_transitions);
    std::swap(test_scratch_, spare.test_scratch);
    std::swap(known_codes_, spare.known_codes);
    std::swap(accepted_filled_, spare.accepted_filled);
    std::swap(matched_patterns_, spare.matched_patterns);
    std::swap(input_names_, spare.input_names);
    std::swap(output_names_, spare.output_names);
}

LocateRun::LocateRun(const LocateOptions& options, const Alphabet* alphabet)
    : options_(options), alphabet_(alphabet) {
    matches_ =
        std::make_unique<MatchList>(options.match_policy, options.ambiguous_outputs, options.search_limit);
    if (spare_run_count > 0) swap_room(spare_run_parts()[--spare_run_count]);
}

LocateRun::~LocateRun() {
    for (auto& s : states_) free_opt_contexts(s.contexts);
    if (built_states_) {
        for (auto& s : *built_states_) free_opt_contexts(s.contexts);
    }
    clear_accepted();
    if (spare_run_count < 2) {
        // A long text's room is not worth keeping; a query's is.
        if (tokens_.size() > 4096) {
            tokens_ = decltype(tokens_)();
            lemma_pool_ = decltype(lemma_pool_)();
            lemma_forms_ = decltype(lemma_forms_)();
            tokens_by_length_ = decltype(tokens_by_length_)();
            pattern_bits_ = decltype(pattern_bits_)();
            cache_roots_ = decltype(cache_roots_)();
            readable_ = decltype(readable_)();
        }
        tokens_.clear();  // no run reads a former run's text
        lemma_pool_.clear();
        lemma_forms_.clear();
        token_order_.clear();
        for (auto& list : tokens_by_length_) list.clear();
        controls_.clear();
        for (auto& bits : pattern_bits_) bits.clear();
        starts_nothing_.clear();
        cache_roots_.clear();
        readable_.clear();
        listing_tags_.clear();
        filled_tags_.clear();
        tests_of_slot_.clear();
        test_tokens_.clear();
        test_ends_.clear();
        if (token_tests_) token_tests_->clear();
        test_transitions_.clear();
        matched_patterns_.clear();  // the variable names are the grammar's: kept for the next run to compare
        test_scratch_.clear();
        known_codes_.clear();
        swap_room(spare_run_parts()[spare_run_count++]);
    }
}

void LocateRun::add_lemma_form(std::u16string_view lemma, std::u16string_view form) {
    const auto at = static_cast<uint32_t>(lemma_pool_.size());
    lemma_pool_.append(lemma).push_back(0);
    lemma_pool_.append(form).push_back(0);
    lemma_forms_.push_back({at, static_cast<uint32_t>(lemma.size()),
                            at + static_cast<uint32_t>(lemma.size()) + 1,
                            static_cast<uint32_t>(form.size())});
    lemma_forms_sorted_ = false;
}

void LocateRun::sort_lemma_forms() {
    if (lemma_forms_sorted_) return;
    const auto key = [&](const LemmaForm& e) {
        return std::pair(pooled(e.lemma, e.lemma_length), pooled(e.form, e.form_length));
    };
    std::sort(lemma_forms_.begin(), lemma_forms_.end(),
              [&](const LemmaForm& a, const LemmaForm& b) { return key(a) < key(b); });
    lemma_forms_.erase(std::unique(lemma_forms_.begin(), lemma_forms_.end(),
                                   [&](const LemmaForm& a, const LemmaForm& b) { return key(a) == key(b); }),
                       lemma_forms_.end());
    lemma_forms_sorted_ = true;
}

TagInfo& LocateRun::own_tag(size_t i) {
    if (!tags_owned_) {
        own_tags_.assign(tags_.begin(), tags_.end());
        tags_ = own_tags_;
        tags_owned_ = true;
    }
    return own_tags_[i];
}

void LocateRun::accept(int tag, int token) {
    auto& list = accepted_[static_cast<size_t>(tag)];
    if (list.empty()) accepted_filled_.push_back(tag);
    list.push_back(token);
}

void LocateRun::clear_accepted() {
    for (int tag : accepted_filled_) accepted_[static_cast<size_t>(tag)].clear();
    accepted_filled_.clear();
}

void LocateRun::set_tokens(const std::vector<std::u16string>& tokens) {
    tokens_.assign(tokens.begin(), tokens.end());
    index_tokens();
}

void LocateRun::set_tokens(std::vector<std::u16string>&& tokens) {
    tokens_ = std::move(tokens);
    index_tokens();
}

int LocateRun::token_number(std::u16string_view text) const {
    if (text.size() >= tokens_by_length_.size()) return -1;
    const std::vector<int>& same_length = tokens_by_length_[text.size()];
    if (same_length.size() <= kFewOfALength) {
        // Ascending: the first equal is the text's first number.
        for (int t : same_length) {
            if (tokens_[static_cast<size_t>(t)] == text) return t;
        }
        return -1;
    }
    if (token_order_.empty()) {
        for (size_t i = 0; i < tokens_.size(); i++)
            token_order_.emplace_back(tokens_[i], static_cast<int>(i));
        std::sort(token_order_.begin(), token_order_.end());
    }
    auto it = std::lower_bound(token_order_.begin(), token_order_.end(), text,
                               [](const auto& e, std::u16string_view t) { return e.first < t; });
    return it != token_order_.end() && it->first == text ? it->second : -1;
}

void LocateRun::index_tokens() {
    token_order_.clear();
    for (auto& list : tokens_by_length_) list.clear();
    tag_tokens_.clear();
    // The space, sentence and stop tokens are each the first of their text.
    space_ = sentence_ = stop_ = -1;
    for (size_t i = 0; i < tokens_.size(); i++) {
        const std::u16string& t = tokens_[i];
        const int number = static_cast<int>(i);
        const size_t length = t.size();
        if (length >= tokens_by_length_.size()) tokens_by_length_.resize(length + 1);
        tokens_by_length_[length].push_back(number);
        if (length == 0) continue;
        if (t[0] == ' ' && length == 1) {
            if (space_ == -1) space_ = number;
        } else if (t[0] == '{') {
            if (t == u"{S}") {
                if (sentence_ == -1) sentence_ = number;
            } else if (t == u"{STOP}") {
                if (stop_ == -1) stop_ = number;
            } else {
                tag_tokens_.push_back(number);
            }
        }
    }
    controls_.assign(tokens_.size(), 0);
    for (auto& bits : pattern_bits_) bits.clear();
    pattern_bits_.resize(tokens_.size());
    starts_nothing_.assign(tokens_.size(), false);
    cache_roots_.clear();
    cache_roots_.resize(tokens_.size());
    if (options_.korean) build_jamo_tokens();
}

void LocateRun::build_jamo_tokens() {
    korean_ = std::make_unique<Korean>(alphabet_);
    jamo_tokens_.clear();
    jamo_characters_.clear();
    std::vector<unichar> out(KR_JAMO_OUTPUT_SIZE);
    for (const std::u16string& t : tokens_) {
        std::vector<int> characters;
        if (t == u"{S}") {
            jamo_tokens_.push_back(t);
            for (size_t c = 0; c < t.size(); c++) characters.push_back(static_cast<int>(c));
            jamo_characters_.push_back(std::move(characters));
            continue;
        }
        const int length = hanguls_to_jamos_cached(t.c_str(), out.data(), korean_.get(), 0);
        jamo_tokens_.emplace_back(out.data(), static_cast<size_t>(length));
        // A character's form does not depend on its neighbours, so the token's form is its characters'
        // forms end to end.
        for (size_t c = 0; c < t.size(); c++) {
            const unichar one[2] = {t[c], 0};
            characters.insert(characters.end(),
                              static_cast<size_t>(korean_->Hanguls_to_Jamos(one, out.data(), 0)),
                              static_cast<int>(c));
        }
        characters.resize(static_cast<size_t>(length), static_cast<int>(t.size()) - 1);
        jamo_characters_.push_back(std::move(characters));
    }
}

void LocateRun::set_text(const int* coded, int length) {
    for (int i = 0; i < length; i++) {
        if (coded[i] < 0 || static_cast<size_t>(coded[i]) >= tokens_.size()) {
            die_with_message("Corrupted text.cod: token number %d out of range\n", coded[i]);
        }
    }
    text_ = coded;
    length_ = length;
}

unsigned char LocateRun::control_byte(const std::u16string& token,
                                      const std::vector<std::u16string>* err) const {
    if (token.empty()) die_with_message("NULL or empty token in get_control_byte\n");
    unsigned char c = 0;
    std::u16string_view text = token;
    bool tag = token[0] == '{' && token != u"{S}" && token != u"{STOP}";
    bool letters_only = false;
    DelaEntryPtr entry;  // a tag token's: `text` is its inflected form
    if (tag) {
        entry.reset(tokenize_tag_token(token.c_str()));
        if (entry == nullptr) return 0;
        const unichar* inflected = entry->inflected != nullptr ? entry->inflected : u"";
        text = inflected;
        c = MOT_BIT | DIC_BIT | TDIC_BIT;
        letters_only = true;
        if (!is_simple_word(inflected)) c |= CDIC_BIT;
        if (text.empty()) return c;
    } else {
        if (!is_alphabet_letter(text[0], alphabet_)) return 0;
        c |= MOT_BIT;
        if (err != nullptr && std::find(err->begin(), err->end(), token) != err->end()) c |= ERR_BIT;
    }
    unichar first = text[0];
    if (is_upper_case_letter(first, alphabet_)) {
        c |= PRE_BIT;
        bool lower = false;
        for (char16_t ch : text) {
            if (letters_only && !is_alphabet_letter(ch, alphabet_)) continue;
            if (is_lower_case_letter(ch, alphabet_)) lower = true;
        }
        if (!lower) c |= MAJ_BIT;
    } else {
        bool upper = false;
        for (char16_t ch : text) {
            if (letters_only && !is_alphabet_letter(ch, alphabet_)) continue;
            if (is_upper_case_letter(ch, alphabet_)) upper = true;
        }
        if (!upper) c |= MIN_BIT;
    }
    return c;
}

void LocateRun::compute_token_controls(const std::vector<std::u16string>& err_words) {
    for (size_t i = 0; i < tokens_.size(); i++) {
        if (tokens_[i].empty()) continue;
        controls_[i] = control_byte(tokens_[i], err_words.empty() ? nullptr : &err_words);
    }
}

bool LocateRun::is_simple_word(const unichar* form) const {
    int n = u_strlen(form);
    if (n == 0) return false;
    if (options_.tokenization_mode == 1) return n == 1;
    if (n == 1) return true;
    for (int i = 0; i < n; i++) {
        if (!is_alphabet_letter(form[i], alphabet_)) return false;
    }
    return true;
}

template <typename F>
void LocateRun::for_each_case_variant(const unichar* form, F&& f) const {
    const auto length = static_cast<size_t>(u_strlen(form));
    if (length >= tokens_by_length_.size()) return;
    for (int t : tokens_by_length_[length]) {
        if (is_same_or_upper_string(form, tokens_[static_cast<size_t>(t)].c_str(), alphabet_)) f(t);
    }
}

std::vector<int> LocateRun::case_variants(const unichar* form) const {
    std::vector<int> result;
    for_each_case_variant(form, [&](int t) { result.push_back(t); });
    return result;
}

std::vector<std::vector<int>> LocateRun::compound_slots(const unichar* form) const {
    std::vector<std::u16string> pieces;
    for (int i = 0; form[i] != 0;) {
        if (options_.tokenization_mode == 0 && is_alphabet_letter(form[i], alphabet_)) {
            int j = i;
            while (form[j] != 0 && is_alphabet_letter(form[j], alphabet_)) j++;
            if (j - i >= 4095) die_with_message("Word too long in tokenize_word_by_word\n");
            pieces.emplace_back(form + i, form + j);
            i = j;
        } else {
            pieces.emplace_back(1, form[i]);
            i++;
        }
    }
    std::vector<std::vector<int>> slots;
    for (const auto& piece : pieces) {
        const int exact = token_number(piece);
        if (is_alphabet_letter(piece[0], alphabet_) || exact == -1) {
            slots.push_back(case_variants(piece.c_str()));
        } else {
            slots.push_back({exact});
        }
    }
    return slots;
}

size_t CodeSet::hash(std::u16string_view code) {
    size_t h = 2166136261u;
    for (char16_t c : code) h = (h ^ c) * 16777619u;
    return h;
}

size_t CodeSet::find_slot(std::u16string_view code, size_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const int32_t k = slots_[i];
        if (k < 0 || (*this)[static_cast<size_t>(k)] == code) return i;
    }
}

void CodeSet::insert(std::u16string_view code) {
    // A few codes are kept as they come, repeats too, and looked up one by one; past that they are
    // hashed (and repeats dropped) so that a long text keeps few.
    if (slots_.empty() && codes_.size() < kListed) {
        add(code);
        return;
    }
    if ((codes_.size() + 1) * 2 > slots_.size()) {
        // Grown to twice the size (at most half full), the codes placed again.
        slots_.assign(std::max<size_t>(4 * kListed, slots_.size() * 2), -1);
        for (size_t k = 0; k < codes_.size(); k++) {
            const size_t i = find_slot((*this)[k], hash((*this)[k]));
            if (slots_[i] < 0) slots_[i] = static_cast<int32_t>(k);
        }
    }
    const size_t i = find_slot(code, hash(code));
    if (slots_[i] >= 0) return;
    slots_[i] = static_cast<int32_t>(codes_.size());
    add(code);
}

void CodeSet::add(std::u16string_view code) {
    const size_t at = pool_.size();
    pool_.resize(at + code.size() + 1);
    std::copy(code.begin(), code.end(), pool_.begin() + static_cast<std::ptrdiff_t>(at));
    pool_.back() = 0;
    codes_.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(code.size()));
}

bool CodeSet::contains(std::u16string_view code) const {
    if (!slots_.empty()) return slots_[find_slot(code, hash(code))] >= 0;
    for (size_t k = 0; k < codes_.size(); k++) {
        if ((*this)[k] == code) return true;
    }
    return false;
}

void CodeSet::clear() {
    if (oversized()) {
        *this = CodeSet();
        return;
    }
    slots_.clear();
    codes_.clear();
    pool_.clear();
}

void LocateRun::add_known_codes(const dela_entry* entry) {
    for (int i = 0; i < entry->n_semantic_codes; i++) known_codes_.insert(field(entry->semantic_codes[i]));
}

void LocateRun::add_known_codes(const std::vector<DelaEntryPtr>* entries) {
    if (code_list_count_ < code_lists_.size()) {
        code_lists_[code_list_count_++] = entries;
        return;
    }
    for (const DelaEntryPtr& entry : *entries) {
        if (entry != nullptr) add_known_codes(entry.get());
    }
}

bool LocateRun::known_code(std::u16string_view code) const {
    if (known_codes_.contains(code)) return true;
    for (size_t k = 0; k < code_list_count_; k++) {
        for (const DelaEntryPtr& entry : *code_lists_[k]) {
            if (entry == nullptr) continue;
            for (int i = 0; i < entry->n_semantic_codes; i++) {
                if (field(entry->semantic_codes[i]) == code) return true;
            }
        }
    }
    return false;
}

void LocateRun::add_tag_token_codes() {
    for (int t : tag_tokens_) {
        DelaEntryPtr entry(tokenize_tag_token(tokens_[static_cast<size_t>(t)].c_str()));
        if (entry == nullptr) continue;  // reported when the tag tokens are checked
        add_known_codes(entry.get());
    }
}

void LocateRun::add_inf_codes(const inf_codes* codes) {
    if (codes == nullptr) return;
    for (int i = 0; i < codes->N; i++) {
        for_each_inf_code(codes, i, [&](const unichar* s) {
            // A code line rebuilds the lemma before its first unescaped dot; the codes follow it.
            size_t k = 0;
            while (s[k] != 0 && s[k] != '.') k += (s[k] == '\\' && s[k + 1] != 0) ? 2 : 1;
            if (s[k] == 0) return;
            std::u16string line = u"x,x" + std::u16string(s + k);
            int error = 0;
            DelaEntryPtr entry(tokenize_DELAF_line(line.c_str(), 1, 0, &error, 0));
            if (entry == nullptr) return;
            add_known_codes(entry.get());
        });
    }
}

int LocateRun::add_pattern(const pattern* p) {
    NumberedPattern n;
    n.codes = to_vector(p->grammatical_codes);
    n.has_inflected = p->inflected != nullptr;
    n.has_lemma = p->lemma != nullptr;
    n.inflected = ustr(p->inflected);
    n.lemma = ustr(p->lemma);
    n.forbidden = to_vector(p->forbidden_codes);
    n.inflectional = to_vector(p->inflectional_codes);
    for (const auto& e : patterns_) {
        if (e.codes == n.codes && e.has_inflected == n.has_inflected && e.inflected == n.inflected &&
            e.has_lemma == n.has_lemma && e.lemma == n.lemma && e.forbidden == n.forbidden &&
            e.inflectional == n.inflectional) {
            return e.number;
        }
    }
    n.number = pattern_count_++;
    n.masked = true;
    // Room for a grammar's usual few at once, rather than growing (and moving them) one by one.
    if (patterns_.capacity() == 0) patterns_.reserve(8);
    if (own_pattern_codes_.capacity() == 0) own_pattern_codes_.reserve(8);
    const auto bit = [&](const std::u16string& code) -> uint64_t {
        auto it = std::find(own_pattern_codes_.begin(), own_pattern_codes_.end(), code);
        if (it == own_pattern_codes_.end()) it = own_pattern_codes_.insert(it, code);
        const auto k = static_cast<size_t>(it - own_pattern_codes_.begin());
        if (k >= 64) n.masked = false;
        return k < 64 ? uint64_t{1} << k : 0;
    };
    for (const auto& code : n.codes) n.required_codes |= bit(code);
    for (const auto& code : n.forbidden) n.forbidden_codes |= bit(code);
    patterns_.push_back(std::move(n));
    return patterns_.back().number;
}

const std::vector<int>& LocateRun::matching_patterns(const dela_entry* entry) {
    std::vector<int>& result = matched_patterns_;
    result.clear();
    // Which of the patterns' first 64 distinct codes the entry has.
    const std::vector<std::u16string>& codes = *pattern_codes_;
    const size_t listed = std::min<size_t>(codes.size(), 64);
    uint64_t firsts = 0;  // a bit per first unit, modulo 64, of those codes
    for (size_t k = 0; k < listed; k++) firsts |= uint64_t{1} << (codes[k][0] & 63);
    uint64_t present = 0;
    for (int i = 0; i < entry->n_semantic_codes; i++) {
        const unichar* code = entry->semantic_codes[i];
        if (((firsts >> (code[0] & 63)) & 1) == 0) continue;
        for (size_t k = 0; k < listed; k++) {
            if (codes[k][0] == code[0] && codes[k] == code) present |= uint64_t{1} << k;
        }
    }
    for (const auto& p : shared_patterns_ != nullptr ? *shared_patterns_ : patterns_) {
        if (p.masked) {
            if ((p.required_codes & ~present) != 0 || (p.forbidden_codes & present) != 0) continue;
        } else {
            bool ok = true;
            for (const auto& code : p.codes) ok = ok && contains_code(entry, code);
            for (const auto& code : p.forbidden) ok = ok && !contains_code(entry, code);
            if (!ok) continue;
        }
        if (p.has_inflected && std::u16string_view(p.inflected) != field(entry->inflected)) continue;
        if (p.has_lemma && std::u16string_view(p.lemma) != field(entry->lemma)) continue;
        if (!p.inflectional.empty()) {
            bool any = false;
            for (const auto& wanted : p.inflectional) {
                for (int i = 0; i < entry->n_inflectional_codes && !any; i++) {
                    any = contains_subset(field(entry->inflectional_codes[i]), wanted.c_str());
                }
            }
            if (!any) continue;
        }
        result.push_back(p.number);
    }
    return result;
}

void LocateRun::set_pattern_bits(int token, const dela_entry* entry) {
    if (pattern_count_ == 0) return;
    for (int p : matching_patterns(entry)) {
        auto& bits = pattern_bits_[static_cast<size_t>(token)];
        if (bits.empty()) {
            // A few bits are put in one by one: filling a bit vector is slow for a short one.
            if (pattern_count_ <= 64) {
                for (int i = 0; i < pattern_count_; i++) bits.push_back(false);
            } else {
                bits.assign(static_cast<size_t>(pattern_count_), false);
            }
        }
        bits[static_cast<size_t>(p)] = true;
    }
}

void LocateRun::add_dictionary_entry(const dela_entry* entry) {
    if (entry->inflected == nullptr || entry->lemma == nullptr || entry->inflected[0] == 0 ||
        entry->lemma[0] == 0) {
        return;
    }
    add_lemma_form(entry->lemma, entry->inflected);
    for_each_case_variant(entry->inflected, [&](int t) {
        controls_[static_cast<size_t>(t)] = control_byte(tokens_[static_cast<size_t>(t)], nullptr) | DIC_BIT;
        set_pattern_bits(t, entry);
    });
    if (!is_simple_word(entry->inflected)) {
        auto slots = compound_slots(entry->inflected);
        if (has_dic_ || has_cdic_) compounds_.add(slots, ANY_COMPOUND_PATTERN);
        if (pattern_count_ > 0) {
            for (int p : matching_patterns(entry)) compounds_.add(slots, p);
        }
    }
}

void LocateRun::check_tag_tokens() {
    for (int t : tag_tokens_) {
        DelaEntryPtr entry(tokenize_tag_token(tokens_[static_cast<size_t>(t)].c_str()));
        if (entry == nullptr)
            die_with_message("Invalid tag token in function check_patterns_for_tag_tokens\n");
        const auto& text = tokens_[static_cast<size_t>(t)];
        add_lemma_form(field(entry->lemma), text);
        controls_[static_cast<size_t>(t)] = control_byte(text, nullptr) | DIC_BIT;
        set_pattern_bits(t, entry.get());
    }
}

// ---- tags and optimized states -----------------------------------------------------------------

namespace {

// The word of a pattern that is a single word ("<X>" read inside its brackets): whether it is a code
// or a lemma is decided by the codes the dictionaries know. False for a pattern with separators.
bool single_word_pattern(const unichar* inside, size_t length, unichar negation, std::u16string* word) {
    word->clear();
    for (size_t i = 0; i < length; i++) {
        unichar c = inside[i];
        if (c == '\\') {
            if (i + 1 >= length) return false;
            word->push_back(inside[++i]);
            continue;
        }
        if (c == ',' || c == '.' || c == '+' || c == ':' || c == negation) return false;
        word->push_back(c);
    }
    return true;
}

}  // namespace

std::vector<char> LocateRun::classification_key(const std::vector<TagTables::KeyTag>& key_tags) const {
    std::vector<char> key;
    key.reserve(key_tags.size() + 1);
    key.push_back(static_cast<char>(options_.tilde_negation ? 1 : 0));
    const int sign = options_.tilde_negation ? 1 : 0;
    for (const TagTables::KeyTag& k : key_tags) {
        if (k.space) {
            key.push_back(space_ != -1 ? 'S' : 's');
        } else if (token_number(k.input) != -1) {
            key.push_back('T');
        } else if (!k.single[sign]) {
            key.push_back('P');
        } else {
            key.push_back(known_code(k.word[sign]) ? 'C' : 'L');
        }
    }
    return key;
}

// A key tag is one whose classification reads the text's tokens or the known codes: a space (a space
// token makes it the space test) and a bracketed input (the text may have it as a token; a single word
// in brackets is a code or a lemma as the dictionaries say), read for either negation sign.
TagTables::KeyTag TagTables::key_tag(std::u16string_view input) {
    KeyTag k;
    k.space = input.size() == 1;
    if (k.space) return k;
    k.input = input;
    const size_t skip = input[1] == '!' && input.size() > 3 ? 2 : 1;
    for (int sign = 0; sign < 2; sign++) {
        k.single[sign] = single_word_pattern(input.data() + skip, input.size() - skip - 1, sign ? u'~' : u'-',
                                             &k.word[sign]);
    }
    return k;
}

void LocateRun::prepare_tags(Fst2* grammar, pattern* literals, TagTables* tables) {
    grammar_ = grammar;
    compound_tags_ = false;
    table_.reset();
    shared_patterns_ = nullptr;
    pattern_codes_ = &own_pattern_codes_;
    clear_accepted();
    if (accepted_.size() < static_cast<size_t>(grammar->number_of_tags))
        accepted_.resize(static_cast<size_t>(grammar->number_of_tags));
    if (tables == nullptr) {
        classify_tags(literals);
        return;
    }
    // The first run classifies the tags as it finds the key tags: no table can have been made before.
    bool classified = false;
    const std::vector<TagTables::KeyTag>& key_tags =
        tables->key_tags([&](std::vector<TagTables::KeyTag>& found) {
            found.reserve(16);  // a grammar's usual few, not moved as the list grows
            classify_tags(literals, &found);
            classified = true;
        });
    std::vector<char> key = classification_key(key_tags);
    if (!classified) {
        if (std::shared_ptr<TagTable> found = tables->find(key)) {
            take_classification(*found);
            table_ = std::move(found);
            return;
        }
        classify_tags(literals);
    }
    table_ = tables->publish(make_table(std::move(key)));
    // From here the run reads the table as a run that took it does: without tag tokens, its literal
    // tags accept the tokens the table's literals find (rather than the run copying the tags to
    // change them one by one).
    if (table_->literals != nullptr && tag_tokens_.empty()) {
        literals_resolved_ = true;
        share_tags(table_->literals->resolved_tags);
    } else {
        share_tags(table_->classified_tags());
    }
}

// by_form comes with the literal tags in tag order: they are put by length in that order, and each
// distinct form gets a slot, its tags a chain in that order.
void TagTable::Literals::index_forms() {
    // Each length's count, at the entry after it, summed: that entry is where the length ends (a length
    // no form has is empty). Placed from the last tag back, each entry comes down to where its length
    // starts, and the entries are then moved down one.
    for (size_t n = 1; n < length_starts.size(); n++) length_starts[n] += length_starts[n - 1];
    by_length.resize(by_form.size());
    size_t slots = 16;
    while (slots < 2 * by_form.size()) slots *= 2;
    form_slots.assign(slots, -1);
    next_of_form.resize(by_form.size());
    // From the last tag back, each put before those of its length and of its form already met.
    for (size_t i = by_form.size(); i-- > 0;) {
        const Form& f = by_form[i];
        by_length[static_cast<size_t>(--length_starts[f.form.size() + 1])] = f.tag;
        for (size_t h = form_hash(f.form) & (slots - 1);; h = (h + 1) & (slots - 1)) {
            const int at = form_slots[h];
            if (at >= 0 && by_form[static_cast<size_t>(at)].form != f.form) continue;
            next_of_form[i] = at;
            form_slots[h] = static_cast<int>(i);
            break;
        }
    }
    std::copy(length_starts.begin() + 1, length_starts.end(), length_starts.begin());
    length_starts.back() = static_cast<int>(by_form.size());
}

std::span<const int> TagTable::Literals::of_length(size_t length) const {
    if (length + 1 >= length_starts.size()) return {};
    return std::span<const int>(by_length).subspan(
        static_cast<size_t>(length_starts[length]),
        static_cast<size_t>(length_starts[length + 1] - length_starts[length]));
}

namespace {

// A pattern tag not read through the tokens' pattern bits: it accepts a list of tokens.
bool accepts_token_list(const TagInfo& tag, const pattern* p) {
    return tag.kind == TAG_PATTERN && p != nullptr && p->type != CODE_PATTERN;
}

}  // namespace

// The states see the tags as resolve_pattern_tags leaves them: a pattern that is not read through the
// tokens' pattern bits accepts a list of tokens. Compound patterns are the run's own.
std::vector<TagInfo> LocateRun::state_tags() const {
    std::vector<TagInfo> resolved(tags_.begin(), tags_.end());
    for (size_t i = 0; i < resolved.size(); i++) {
        if (accepts_token_list(resolved[i], tag_patterns_[i])) resolved[i].kind = TAG_TOKENS;
    }
    return resolved;
}

// The run's classification as a table others can take (the table keeps the patterns the run made).
std::shared_ptr<TagTable> LocateRun::make_table(std::vector<char> key) {
    auto table = std::make_shared<TagTable>();
    table->key = std::move(key);
    // The table takes the run's patterns as they lie, and its tags as the states' tags, those that
    // accept a list of tokens marked so (the run reads them there until prepare_tags shares the ones it
    // needs; a change copies them again, see own_tag); they are the run's own, made by classify_tags.
    std::vector<TagInfo> resolved = std::move(own_tags_);
    own_tags_.clear();
    tags_owned_ = false;
    table->tag_patterns = std::move(own_tag_patterns_);
    own_tag_patterns_.clear();
    table->owned_patterns = std::move(owned_patterns_);
    owned_patterns_.clear();
    // The run goes on reading its patterns in the table, as a run that took it does.
    table->patterns = std::move(patterns_);
    patterns_.clear();
    shared_patterns_ = &table->patterns;
    table->pattern_codes = std::move(own_pattern_codes_);
    own_pattern_codes_.clear();
    pattern_codes_ = &table->pattern_codes;
    table->pattern_count = pattern_count_;
    table->has_dic = has_dic_;
    table->has_cdic = has_cdic_;
    table->negated_nb_marks = negated_nb_marks_;
    table->input_names = input_names_;
    table->output_names = output_names_;
    // One pass makes the states' tags (as state_tags gives them) and sorts the pattern tags: the
    // literal ones, and the others not read through the pattern bits.
    std::unique_ptr<TagTable::Literals> literals;
    if (alphabet_ != nullptr) {
        literals = std::make_unique<TagTable::Literals>();
        literals->serial = ++literal_serials;
        // The alphabet keeps them as the same bits (the words past listed_words are zero).
        std::copy_n(alphabet_->listed, alphabet_->listed_words, literals->listed.begin());
        literals->is_literal.assign(tags_.size(), 0);
        literals->by_form.reserve(tags_.size());
    }
    for (size_t i = 0; i < tags_.size(); i++) {
        const pattern* p = tag_patterns_[i];
        if (!accepts_token_list(resolved[i], p)) continue;
        resolved[i].kind = TAG_TOKENS;
        if (literals == nullptr) continue;
        if (p->type == INFLECTED_FORM_PATTERN &&
            (grammar_->tags[i]->control & RESPECT_CASE_TAG_BIT_MASK) == 0) {
            literals->is_literal[i] = 1;
            literals->add_form(field(p->inflected), static_cast<int>(i));
        } else {
            literals->own_pattern_tags.push_back(static_cast<int>(i));
        }
    }
    table->states = std::make_unique<SharedStates>(grammar_, std::move(resolved));
    if (literals != nullptr) {
        literals->index_forms();
        literals->resolved_tags = table->states->tags();
        table->literals = std::move(literals);
    }
    return table;
}

std::span<const TagInfo> TagTable::classified_tags() const {
    std::call_once(classified_once, [&] {
        const std::span<const TagInfo> resolved = states->tags();
        classified.assign(resolved.begin(), resolved.end());
        // Only the resolution marks a tag so (a classified tag reads a pattern).
        for (TagInfo& t : classified) {
            if (t.kind == TAG_TOKENS) t.kind = TAG_PATTERN;
        }
    });
    return classified;
}

void LocateRun::take_classification(const TagTable& table) {
    owned_patterns_.clear();
    literals_resolved_ = table.literals != nullptr && tag_tokens_.empty();
    share_tags(literals_resolved_ ? table.literals->resolved_tags : table.classified_tags());
    tag_patterns_ = table.tag_patterns;
    patterns_.clear();
    shared_patterns_ = &table.patterns;  // read only, and kept alive with the table
    pattern_codes_ = &table.pattern_codes;
    pattern_count_ = table.pattern_count;
    has_dic_ = table.has_dic;
    has_cdic_ = table.has_cdic;
    negated_nb_marks_ = table.negated_nb_marks;
    // Most runs take the names the thread's last run had.
    if (input_names_ != table.input_names) input_names_ = table.input_names;
    if (output_names_ != table.output_names) output_names_ = table.output_names;
    for (int i = 0; i < negated_nb_marks_; i++) print_error("Negative mark will be ignored in <!NB>\n");
}

void LocateRun::classify_tags(pattern* literals, std::vector<TagTables::KeyTag>* key_tags) {
    Fst2* grammar = grammar_;
    literals_resolved_ = false;
    // The known codes as a string hash, made for the first pattern that is a single known code (keys
    // only): the pattern reader looks a single word up there, and reads any other pattern without it.
    StringHashPtr codes;
    auto code_hash = [&] {
        if (codes != nullptr) return codes.get();
        codes.reset(new_string_hash(-1, 0));
        for (size_t i = 0; i < known_codes_.size(); i++)  // each null-terminated in its pool
            get_value_index_insert(known_codes_[i].data(), codes.get(), SH_INSERT_IF_NEEDED);
        for (size_t k = 0; k < code_list_count_; k++) {
            for (const DelaEntryPtr& entry : *code_lists_[k]) {
                if (entry == nullptr) continue;
                for (int i = 0; i < entry->n_semantic_codes; i++)
                    get_value_index_insert(entry->semantic_codes[i], codes.get(), SH_INSERT_IF_NEEDED);
            }
        }
        return codes.get();
    };
    std::u16string word;  // a bracketed pattern's single word
    owned_patterns_.clear();
    shared_patterns_ = nullptr;
    pattern_codes_ = &own_pattern_codes_;
    negated_nb_marks_ = 0;
    own_tags_.assign(static_cast<size_t>(grammar->number_of_tags), TagInfo{});
    tags_ = own_tags_;
    tags_owned_ = true;
    own_tag_patterns_.assign(static_cast<size_t>(grammar->number_of_tags), nullptr);
    tag_patterns_ = own_tag_patterns_;
    input_names_ = to_vector(grammar->input_variables);
    output_names_ = to_vector(grammar->output_variables);
    static const char* const meta_names[] = {"MOT", "DIC", "SDIC", "CDIC", "TDIC",
                                             "MAJ", "MIN", "PRE",  "NB",   "TOKEN"};
    // Made once, not per tag.
    const auto variable_index = [](const Fst2Tag* tag, const std::vector<std::u16string>& names) {
        auto it = std::find(names.begin(), names.end(), field(tag->variable_name));
        if (it == names.end()) die_with_message("Unknown variable %S\n", tag->variable_name);
        return static_cast<int>(it - names.begin());
    };
    const auto literal = [&](TagInfo& info, int i) {
        info.kind = TAG_PATTERN;
        own_tag_patterns_[static_cast<size_t>(i)] =
            word_pattern(literals, i, grammar->tags[i]->input, owned_patterns_);
    };
    for (int i = 0; i < grammar->number_of_tags; i++) {
        Fst2Tag* tag = grammar->tags[i];
        TagInfo& info = own_tags_[static_cast<size_t>(i)];
        info.output = tag->output != nullptr && tag->output[0] != 0 ? tag->output : nullptr;
        if (info.output != nullptr) {
            // Whether it holds a "$" and its length, in one pass: one test a unit up to the first "$"
            // (a unit with a bit outside those of "$" is neither it nor the end, as most are).
            const unichar* c = info.output;
            for (;; c++) {
                if ((*c & ~u'$') != 0) continue;
                if (*c == 0 || *c == u'$') break;
            }
            info.output_plain = *c == 0;
            while (*c != 0) c++;
            info.output_length = static_cast<int>(c - info.output);
        }
        info.has_filter = tag->morphological_filter != nullptr && tag->morphological_filter[0] != 0;
        switch (tag->type) {
            case INPUT_VARIABLE_START_TAG:
                info.kind = TAG_INPUT_START;
                info.variable = variable_index(tag, input_names_);
                continue;
            case INPUT_VARIABLE_END_TAG:
                info.kind = TAG_INPUT_END;
                info.variable = variable_index(tag, input_names_);
                continue;
            case OUTPUT_VARIABLE_START_TAG:
                info.kind = TAG_OUTPUT_START;
                info.variable = variable_index(tag, output_names_);
                continue;
            case OUTPUT_VARIABLE_END_TAG:
                info.kind = TAG_OUTPUT_END;
                info.variable = variable_index(tag, output_names_);
                continue;
            case POSITIVE_CONTEXT_MARK_TAG:
                info.kind = TAG_POSITIVE_CONTEXT;
                continue;
            case NEGATIVE_CONTEXT_MARK_TAG:
                info.kind = TAG_NEGATIVE_CONTEXT;
                continue;
            case CONTEXT_END_MARK_TAG:
                info.kind = TAG_CONTEXT_END;
                continue;
            case LEFT_CONTEXT_MARK_TAG:
                info.kind = TAG_META;
                info.meta = META_LEFT_CONTEXT;
                continue;
            case BEGIN_MORPHO_MODE_TAG:
                info.kind = TAG_META;
                info.meta = META_MORPHO_BEGIN;
                continue;
            case END_MORPHO_MODE_TAG:
                info.kind = TAG_META;
                info.meta = META_MORPHO_END;
                continue;
            default:
                break;
        }
        // Most inputs are words: their first unit tells them from the marks, before their length.
        const unichar first = tag->input != nullptr ? tag->input[0] : u'\0';
        if (first != u'#' && first != u'<' && first != u' ') {  // as literal(), written out for speed
            info.kind = TAG_PATTERN;
            own_tag_patterns_[static_cast<size_t>(i)] =
                word_pattern(literals, i, tag->input, owned_patterns_);
            continue;
        }
        const std::u16string_view input = field(tag->input);
        bool respect_case = (tag->control & RESPECT_CASE_TAG_BIT_MASK) != 0;
        // Compared unit by unit: these few tests run for every mark.
        if (input.size() == 1 && first == u'#' && !respect_case) {
            info.kind = TAG_META;
            info.meta = META_NO_SPACE;
            continue;
        }
        if (input.size() == 1 && first == u'#') {
            literal(info, i);
            continue;
        }
        if (input.size() == 3 && first == u'<' && input[1] == u'E' && input[2] == u'>') {
            info.kind = TAG_META;
            info.meta = META_EPSILON;
            continue;
        }
        // An input outside brackets is read as a word whether or not the text has it as a token, save
        // the space; one in brackets is a word only where the text has it as a token.
        const bool bracketed = input.size() >= 3 && first == '<' && input.back() == '>';
        const bool space = input.size() == 1 && first == u' ';
        if (key_tags != nullptr && (bracketed || space)) key_tags->push_back(TagTables::key_tag(input));
        if (const int token = bracketed || space ? token_number(input) : -1; token != -1) {
            if (token == space_) {
                info.kind = TAG_META;
                info.meta = META_SPACE;
            } else {
                literal(info, i);
            }
            continue;
        }
        if (bracketed) {
            bool negated = input[1] == '!' && input.size() > 3;
            const std::u16string_view inside =
                input.substr(negated ? 2 : 1, input.size() - (negated ? 3 : 2));
            int meta = -1;
            for (int m = 0; m < 10 && inside.size() <= 5; m++) {
                const std::string_view name = meta_names[m];
                if (std::equal(inside.begin(), inside.end(), name.begin(), name.end(),
                               [](char16_t a, char b) { return a == static_cast<unsigned char>(b); }))
                    meta = META_MOT + m;
            }
            if (meta != -1) {
                info.kind = TAG_META;
                info.meta = meta;
                info.negated = negated;
                if (meta == META_DIC && !negated) has_dic_ = true;
                if (meta == META_CDIC) has_cdic_ = true;
                if (meta == META_NB && negated) {
                    print_error("Negative mark will be ignored in <!NB>\n");
                    negated_nb_marks_++;
                }
                continue;
            }
            // "<!...>" negates the pattern written after the mark.
            const unichar negation = options_.tilde_negation ? u'~' : u'-';
            const bool code_word =
                single_word_pattern(inside.data(), inside.size(), negation, &word) && known_code(word);
            pattern* p = build_pattern(std::u16string(inside).c_str(), code_word ? code_hash() : no_codes(),
                                       options_.tilde_negation ? TILDE_OPERATOR : MINUS_OPERATOR);
            if (p == nullptr) die_with_message("Invalid pattern %S\n", tag->input);
            owned_patterns_.emplace_back(p);
            own_tag_patterns_[static_cast<size_t>(i)] = p;
            info.kind = TAG_PATTERN;
            info.negated = negated;
            if (p->type == CODE_PATTERN || p->type == LEMMA_AND_CODE_PATTERN || p->type == FULL_PATTERN ||
                p->type == INFLECTED_AND_LEMMA_PATTERN) {
                info.pattern_number = add_pattern(p);
            }
            continue;
        }
        literal(info, i);
    }
}

// The tokens each literal tag accepts, found from the tokens: a token none of whose characters any
// letter lists as a form is only its own form; another is tried against the forms of its length.
void LocateRun::resolve_literal_tags(const TagTable::Literals& literals) {
    LiteralWords& words = literal_words();
    if (words.serial != literals.serial) {
        words.tags.clear();
        words.serial = literals.serial;
    }
    for (size_t t = 0; t < tokens_.size(); t++) {
        const std::u16string& token = tokens_[t];
        bool exact = true;
        for (char16_t c : token) {
            if (literals.lists(c)) {
                exact = false;
                break;
            }
        }
        if (exact) {
            literals.for_each_tag_of(token, [&](int tag) { accept(tag, static_cast<int>(t)); });
            continue;
        }
        auto found = words.tags.find(token);
        if (found == words.tags.end()) {
            std::vector<int> taken;
            for (int tag : literals.of_length(token.size())) {
                if (is_same_or_upper_string(tag_patterns_[static_cast<size_t>(tag)]->inflected, token.c_str(),
                                            alphabet_))
                    taken.push_back(tag);
            }
            if (words.tags.size() >= 4096) words.tags.clear();
            found = words.tags.emplace(token, std::move(taken)).first;
        }
        for (int tag : found->second) accept(tag, static_cast<int>(t));
    }
}

void LocateRun::resolve_pattern_tags() {
    const TagTable::Literals* literals = table_ != nullptr ? table_->literals.get() : nullptr;
    if (literals_resolved_ && !tag_tokens_.empty()) {
        share_tags(
            table_->classified_tags());  // tag tokens came after the tags were taken: resolved the long way
        literals_resolved_ = false;
    }
    // Without tag tokens the table resolved the literal tags already; the others are resolved here.
    const size_t count = literals_resolved_ ? literals->own_pattern_tags.size() : tags_.size();
    int next_compound = -1;
    for (size_t k = 0; k < count; k++) {
        const size_t i = literals_resolved_ ? static_cast<size_t>(literals->own_pattern_tags[k]) : k;
        pattern* p = tag_patterns_[i];
        // The table's resolved tags list these as accepting tokens already.
        if (!literals_resolved_) {
            if (tags_[i].kind != TAG_PATTERN || p == nullptr) continue;
            if (p->type == CODE_PATTERN) continue;  // tested through the tokens' pattern bits
            if (literals != nullptr && literals->is_literal[i] && tag_tokens_.empty()) {
                own_tag(i).kind = TAG_TOKENS;  // its tokens come from resolve_literal_tags
                continue;
            }
        }
        // Read through tags_ again where the tag may have been changed: a change may copy them.
        const int pattern_number = tags_[i].pattern_number;
        bool respect_case = (grammar_->tags[i]->control & RESPECT_CASE_TAG_BIT_MASK) != 0;
        std::vector<int> list;
        auto add = [&](int t) { list.push_back(t); };
        if (p->type == INFLECTED_FORM_PATTERN) {
            for (int t : tag_tokens_) {
                DelaEntryPtr e(tokenize_tag_token(tokens_[static_cast<size_t>(t)].c_str()));
                if (e == nullptr) continue;
                if (u_strcmp(e->inflected, p->inflected) == 0 ||
                    (!respect_case && is_same_or_upper_string(p->inflected, e->inflected, alphabet_))) {
                    add(t);
                }
            }
            if (respect_case) {
                if (const int t = token_number(field(p->inflected)); t != -1) add(t);
            } else if (literals == nullptr || !literals->is_literal[i]) {
                for (int t : case_variants(p->inflected)) add(t);
            }
        } else if (p->type == LEMMA_PATTERN || p->type == LEMMA_AND_CODE_PATTERN || p->type == FULL_PATTERN ||
                   p->type == INFLECTED_AND_LEMMA_PATTERN) {
            // A pattern with codes or an inflected form keeps, of the lemma's forms, those its entries
            // satisfy.
            bool by_bits = p->type == LEMMA_AND_CODE_PATTERN || p->type == FULL_PATTERN ||
                           p->type == INFLECTED_AND_LEMMA_PATTERN;
            sort_lemma_forms();
            const std::u16string_view lemma = field(p->lemma);
            auto forms = std::lower_bound(lemma_forms_.begin(), lemma_forms_.end(), lemma,
                                          [&](const LemmaForm& e, std::u16string_view l) {
                                              return pooled(e.lemma, e.lemma_length) < l;
                                          });
            for (; forms != lemma_forms_.end() && pooled(forms->lemma, forms->lemma_length) == lemma;
                 ++forms) {
                const std::u16string_view form = pooled(forms->form, forms->form_length);
                const unichar* form_text = form.data();  // null-terminated in the pool
                if (form.size() > 1 && form[0] == '{') {
                    const int t = token_number(form);
                    if (t == -1) continue;
                    if (by_bits) {
                        const auto& bits = pattern_bits_[static_cast<size_t>(t)];
                        if (pattern_number >= 0 && static_cast<size_t>(pattern_number) < bits.size() &&
                            bits[static_cast<size_t>(pattern_number)]) {
                            add(t);
                        }
                    } else {
                        DelaEntryPtr e(tokenize_tag_token(form_text));
                        if (e != nullptr && u_strcmp(e->lemma, p->lemma) == 0) add(t);
                    }
                } else if (is_simple_word(form_text)) {
                    for (int t : case_variants(form_text)) {
                        const auto& bits = pattern_bits_[static_cast<size_t>(t)];
                        if (!by_bits ||
                            (pattern_number >= 0 && static_cast<size_t>(pattern_number) < bits.size() &&
                             bits[static_cast<size_t>(pattern_number)])) {
                            add(t);
                        }
                    }
                } else if (by_bits) {
                    // The dictionaries put each compound word under every pattern its entry satisfies.
                    own_tag(i).compound_pattern = pattern_number;
                    compound_tags_ = true;
                } else {
                    if (tags_[i].compound_pattern == -1) {
                        if (next_compound == -1) next_compound = pattern_count_;
                        own_tag(i).compound_pattern = next_compound++;
                        pattern_count_ = next_compound;
                        compound_tags_ = true;
                    }
                    compounds_.add(compound_slots(form_text), tags_[i].compound_pattern);
                }
            }
        } else {
            die_with_message("Invalid pattern type in optimize_pattern_tags\n");
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (tags_[i].kind != TAG_TOKENS) own_tag(i).kind = TAG_TOKENS;
        if (!list.empty() && accepted_[i].empty()) accepted_filled_.push_back(static_cast<int>(i));
        accepted_[i] = std::move(list);
    }
    if (literals == nullptr) return;
    resolve_literal_tags(*literals);
    if (tag_tokens_.empty()) return;  // else a literal tag may have a tag token twice, out of order
    for (size_t i = 0; i < tags_.size(); i++) {
        if (!literals->is_literal[i]) continue;
        auto& tokens = accepted_[i];
        std::sort(tokens.begin(), tokens.end());
        tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    }
}

void LocateRun::optimize_compound_words() {
    compounds_.optimize();
}

namespace {

// A state's transitions grouped by the kind of their test, before they become its steps.
struct StateGroups {
    std::vector<KeyedTransitions> calls, metas, patterns, compound_patterns;
    TransitionList negated_token_tags;
    std::vector<KeyedTransitions> input_starts, input_ends, output_starts, output_ends;
    void clear() {
        for (auto* keyed : {&calls, &metas, &patterns, &compound_patterns, &input_starts, &input_ends,
                            &output_starts, &output_ends})
            keyed->clear();
        negated_token_tags.clear();
    }
};

// The grammar lists a state's transitions last first: finish_keyed turns each list round (a variable's
// transitions are each an entry of their own).
void add_variable(std::vector<KeyedTransitions>& entries, int variable, int tag, int target) {
    entries.push_back(KeyedTransitions{variable, false, {OptTransition{tag, target}}});
}

void optimize_transition(const Fst2* grammar, std::span<const TagInfo> tags, OptimizedState& state,
                         StateGroups& groups, const Transition* t) {
    if (t->tag_number < 0) {
        add_keyed(groups.calls, -t->tag_number, false, t->tag_number, t->state_number);
        return;
    }
    if (t->tag_number >= static_cast<int>(tags.size()))
        die_with_message("NULL transition tag in optimize_transition\n");
    const TagInfo& info = tags[static_cast<size_t>(t->tag_number)];
    if (info.compound_pattern != -1) {
        add_keyed(groups.compound_patterns, info.compound_pattern, info.negated, t->tag_number,
                  t->state_number);
    }
    switch (info.kind) {
        case TAG_META:
            add_keyed(groups.metas, info.meta, info.negated, t->tag_number, t->state_number);
            return;
        case TAG_PATTERN:
            add_keyed(groups.patterns, info.pattern_number, info.negated, t->tag_number, t->state_number);
            return;
        case TAG_TOKENS:
            if (info.negated) {
                add_back(groups.negated_token_tags, t->tag_number, t->state_number);
                return;
            }
            // Which tokens the tag accepts is the run's: each run indexes these by its tokens.
            add_back(state.own->token_candidates, t->tag_number, t->state_number);
            state.candidate_tags |= uint64_t{1} << (t->tag_number & 63);
            state.candidate_mixed |= mixed_tag_bit(t->tag_number);
            return;
        case TAG_INPUT_START:
            add_variable(groups.input_starts, info.variable, t->tag_number, t->state_number);
            return;
        case TAG_INPUT_END:
            add_variable(groups.input_ends, info.variable, t->tag_number, t->state_number);
            return;
        case TAG_OUTPUT_START:
            add_variable(groups.output_starts, info.variable, t->tag_number, t->state_number);
            return;
        case TAG_OUTPUT_END:
            add_variable(groups.output_ends, info.variable, t->tag_number, t->state_number);
            return;
        case TAG_POSITIVE_CONTEXT:
            add_positive_context(grammar, &state.contexts, t);
            return;
        case TAG_NEGATIVE_CONTEXT:
            add_negative_context(grammar, &state.contexts, t);
            return;
        case TAG_CONTEXT_END:
            if (state.contexts == nullptr) state.contexts = new_opt_contexts();
            if (state.contexts->end_mark != nullptr) die_with_message("Duplicate end context mark\n");
            state.contexts->end_mark = new_Transition(t->tag_number, t->state_number, nullptr);
            return;
        default:
            die_with_message("Unexpected transition tag type in optimize_transition\n");
    }
}

void add_steps(std::vector<StateStep>& steps, StateStep::Kind kind,
               const std::vector<KeyedTransitions>& group) {
    for (const auto& keyed : group) {
        for (const auto& tr : keyed.transitions)
            steps.push_back(StateStep{kind, keyed.negated, keyed.key, tr});
    }
}

// The groups in the order the explorer tries them: graph calls, metas, output captures, input bounds
// and contexts wherever the state lies; then, where a token follows, compound patterns, patterns,
// negated token tags and the token tests.
void order_steps(OptimizedState& o, const StateGroups& g) {
    auto& steps = o.own->steps;
    if (!g.calls.empty()) steps.push_back(StateStep{StateStep::CALLS, false, 0, {}});
    add_steps(steps, StateStep::META, g.metas);
    add_steps(steps, StateStep::OUTPUT_START, g.output_starts);
    add_steps(steps, StateStep::OUTPUT_END, g.output_ends);
    add_steps(steps, StateStep::INPUT_START, g.input_starts);
    add_steps(steps, StateStep::INPUT_END, g.input_ends);
    if (o.contexts != nullptr) steps.push_back(StateStep{StateStep::CONTEXTS, false, 0, {}});
    o.with_or_without_token = static_cast<unsigned>(steps.size());
    add_steps(steps, StateStep::COMPOUND_PATTERN, g.compound_patterns);
    add_steps(steps, StateStep::PATTERN, g.patterns);
    for (const auto& tr : g.negated_token_tags)
        steps.push_back(StateStep{StateStep::NEGATED_TOKENS, true, 0, tr});
    if (!o.own->token_candidates.empty()) steps.push_back(StateStep{StateStep::TOKENS, false, 0, {}});
    o.reads_text = !g.metas.empty() || !g.patterns.empty() || !g.compound_patterns.empty() ||
                   !g.negated_token_tags.empty() || !g.input_ends.empty() || o.contexts != nullptr;
    o.reads_only =
        !o.final && !steps.empty() && std::all_of(steps.begin(), steps.end(), [](const StateStep& s) {
            return s.kind == StateStep::TOKENS || (s.kind == StateStep::META && s.key == META_NB) ||
                   (s.kind == StateStep::PATTERN && !s.negated);
        });
}

}  // namespace

void optimize_state(const Fst2* grammar, std::span<const TagInfo> tags, OptimizedState& o, int state) {
    const Fst2State* s = fst2_state(grammar, state);
    if (s == nullptr) return;
    o.final = (s->control & FST2_FINAL_STATE_BIT_MASK) != 0;
    struct Guard {  // a state left half built by a fatal error does not keep its contexts
        OptimizedState& o;
        bool done = false;
        ~Guard() {
            if (done) return;
            free_opt_contexts(o.contexts);
            o.contexts = nullptr;
        }
    } guard{o};
    if (o.own == nullptr) o.own = std::make_unique<OptimizedState::Storage>();
    // The thread's groups serve state after state: their lists keep their room, and the grammar's
    // hundreds of states met by a first query do not each allocate and free seven.
    StateGroups& groups = thread_object<StateGroups>();
    groups.clear();
    for (const Transition* t = s->transitions; t != nullptr; t = t->next)
        optimize_transition(grammar, tags, o, groups, t);
    auto& candidates = o.own->token_candidates;
    finish_list(candidates);
    if (candidates.size() >= kCandidatesByTag) {
        // Counted, then placed: the groups' offsets first.
        auto& by_tag = o.own->candidates_by_tag;
        by_tag.assign(65 + candidates.size(), 0);
        for (const OptTransition& c : candidates) by_tag[static_cast<size_t>((c.tag & 63) + 1)]++;
        by_tag[0] = 65;
        for (size_t g = 1; g <= 64; g++) by_tag[g] += by_tag[g - 1];
        int next[64];
        std::copy_n(by_tag.begin(), 64, next);
        for (size_t c = 0; c < candidates.size(); c++)
            by_tag[static_cast<size_t>(next[static_cast<size_t>(candidates[c].tag & 63)]++)] =
                static_cast<int>(c);
    }
    for (auto* keyed : {&groups.calls, &groups.metas, &groups.patterns, &groups.compound_patterns,
                        &groups.input_starts, &groups.input_ends, &groups.output_starts, &groups.output_ends})
        finish_keyed(*keyed);
    finish_list(groups.negated_token_tags);
    for (const KeyedTransitions& call : groups.calls)
        o.own->graph_calls.insert(o.own->graph_calls.end(), call.transitions.begin(), call.transitions.end());
    order_steps(o, groups);
    o.steps = o.own->steps;
    o.graph_calls = o.own->graph_calls;
    o.token_candidates = o.own->token_candidates;
    o.candidates_by_tag = o.own->candidates_by_tag;
    guard.done = true;
}

SharedStates::SharedStates(const Fst2* grammar, std::vector<TagInfo> tags)
    : grammar_(grammar),
      tags_(std::move(tags)),
      slots_size_(std::max<size_t>(1, static_cast<size_t>(grammar->number_of_states)) *
                  sizeof(const OptimizedState*)) {
    void* slots = mmap(nullptr, slots_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (slots == MAP_FAILED) die_out_of_memory("SharedStates");
    slots_ = static_cast<const OptimizedState**>(slots);
    prepared_ = PreparedStates::open(grammar_, tags_);
    if (prepared_ != nullptr) {
        viewed_capacity_ = static_cast<size_t>(std::max(grammar->number_of_states, 0));
        viewed_blocks_.reset(new std::atomic<Viewed*>[(viewed_capacity_ + kBuiltBlock - 1) / kBuiltBlock]());
    }
}

SharedStates::~SharedStates() {
    for (size_t i = 0; i < built_count_; i++) {
        OptimizedState& s = built_[i / kBuiltBlock].get()[i % kBuiltBlock];
        free_opt_contexts(s.contexts);
        s.~OptimizedState();
    }
    for (size_t b = 0; b < (viewed_capacity_ + kBuiltBlock - 1) / kBuiltBlock; b++)
        free_viewed_block(viewed_blocks_[b].load(std::memory_order_relaxed));
    munmap(static_cast<void*>(slots_), slots_size_);
}

void SharedStates::free_viewed_block(Viewed* block) {
    if (block == nullptr) return;
    for (size_t i = 0; i < kBuiltBlock; i++) block[i].~Viewed();
    ::operator delete(static_cast<void*>(block));
}

const OptimizedState* SharedStates::view_prepared(int state) {
    const size_t at = viewed_count_.fetch_add(1, std::memory_order_relaxed);
    if (at >= viewed_capacity_) return nullptr;
    std::atomic<Viewed*>& block_of = viewed_blocks_[at / kBuiltBlock];
    Viewed* block = block_of.load(std::memory_order_acquire);
    if (block == nullptr) {
        // Made with every state of it in place, by this view or another one that needs it too.
        void* made = ::operator new(sizeof(Viewed) * kBuiltBlock, std::nothrow);
        if (made == nullptr) die_out_of_memory("SharedStates");
        auto* fresh = static_cast<Viewed*>(made);
        for (size_t i = 0; i < kBuiltBlock; i++) new (fresh + i) Viewed;
        if (block_of.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
            block = fresh;
        else
            free_viewed_block(fresh);
    }
    // The place's state is left as it was made when the record is damaged.
    Viewed& place = block[at % kBuiltBlock];
    OptimizedState& o = place.state;
    if (!prepared_->view(state, o, &place.closure)) return nullptr;
    if (!o.token_candidates.empty())
        o.candidate_slot = candidate_slots_.fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<const OptimizedState*> slot(slots_[static_cast<size_t>(state)]);
    const OptimizedState* published = nullptr;
    if (slot.compare_exchange_strong(published, &o, std::memory_order_acq_rel)) return &o;
    return published;  // another thread's, the same view
}

const OptimizedState& SharedStates::build(int state) {
    if (prepared_ != nullptr) {
        if (const OptimizedState* o = view_prepared(state)) return *o;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::atomic_ref<const OptimizedState*> slot(slots_[static_cast<size_t>(state)]);
    if (const OptimizedState* o = slot.load(std::memory_order_acquire)) return *o;
    // Made where it stays; one that a fatal error leaves half made is never published.
    if (built_count_ % kBuiltBlock == 0) {
        std::unique_ptr<OptimizedState, FreeBlock> block(
            static_cast<OptimizedState*>(::operator new(sizeof(OptimizedState) * kBuiltBlock)));
        built_.push_back(std::move(block));
    }
    OptimizedState& o = *new (built_.back().get() + built_count_ % kBuiltBlock) OptimizedState;
    built_count_++;
    // A state with no usable record (or whose view lost its place) is built here; one viewed here keeps
    // its record's closure among those built.
    StateClosure* closure = prepared_ != nullptr ? &built_closures_.emplace_back().closure : nullptr;
    if (prepared_ == nullptr || !prepared_->view(state, o, closure))
        optimize_state(grammar_, tags_, o, state);
    if (!o.token_candidates.empty())
        o.candidate_slot = candidate_slots_.fetch_add(1, std::memory_order_relaxed);
    // A view may have published the state meanwhile, without the lock.
    const OptimizedState* published = nullptr;
    if (slot.compare_exchange_strong(published, &o, std::memory_order_acq_rel)) return o;
    return *published;
}

std::shared_ptr<TagTable> TagTables::find(const std::vector<char>& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tables_) {
        if (t->key == key) return t;
    }
    return nullptr;
}

std::shared_ptr<TagTable> TagTables::publish(std::shared_ptr<TagTable> table) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tables_) {
        if (t->key == table->key) return table;  // the run keeps its own; later runs take the first
    }
    tables_.push_back(table);
    return table;
}

void LocateRun::build_optimized_states() {
    shared_states_ = nullptr;
    live_tags_ = 0;
    if (token_tests_)
        token_tests_->clear();
    else
        token_tests_ = std::make_unique<std::deque<TokenTests>>();
    test_tokens_.clear();
    test_ends_.clear();
    test_transitions_.clear();
    tests_of_slot_.clear();
    // A short text's tests fit these at once, rather than growing a few elements at a time.
    test_tokens_.reserve(64);
    test_ends_.reserve(64);
    test_transitions_.reserve(64);
    test_scratch_.reserve(64);
    tests_of_slot_.reserve(512);
    own_slots_ = 0;
    // Only the tags that accept some token are looked at, not the grammar's thousands.
    filled_tags_.clear();
    for (int tag : accepted_filled_) {
        if (!accepted_[static_cast<size_t>(tag)].empty()) filled_tags_.push_back(tag);
    }
    std::sort(filled_tags_.begin(), filled_tags_.end());
    filled_tags_.erase(std::unique(filled_tags_.begin(), filled_tags_.end()), filled_tags_.end());
    // The token-list tags among them, ascending too.
    listing_tags_.clear();
    for (int tag : filled_tags_) {
        const TagInfo& info = tags_[static_cast<size_t>(tag)];
        if (info.kind != TAG_TOKENS || info.negated) continue;
        listing_tags_.push_back(tag);
        live_tags_ |= uint64_t{1} << (tag & 63);
    }
    live_mixed_ = 0;
    for (int tag : filled_tags_) {
        if (((live_tags_ >> (tag & 63)) & 1) != 0) live_mixed_ |= mixed_tag_bit(tag);
    }
    if (lazy_states_ && table_ != nullptr && !compound_tags_) {
        shared_states_ = table_->states.get();
        return;
    }
    if (lazy_states_) {
        built_index_.assign(static_cast<size_t>(grammar_->number_of_states), -1);
        if (!built_states_) built_states_ = std::make_unique<std::deque<OptimizedState>>();
        return;
    }
    states_.resize(static_cast<size_t>(grammar_->number_of_states));
    for (int i = 0; i < grammar_->number_of_states; i++) {
        OptimizedState& o = states_[static_cast<size_t>(i)];
        optimize_state(grammar_, tags_, o, i);
        if (!o.token_candidates.empty()) o.candidate_slot = own_slots_++;
    }
}

const OptimizedState& LocateRun::own_state(int state) {
    const auto i = static_cast<size_t>(state);
    if (built_index_[i] >= 0) return (*built_states_)[static_cast<size_t>(built_index_[i])];
    OptimizedState o;
    optimize_state(grammar_, tags_, o, state);
    if (!o.token_candidates.empty()) o.candidate_slot = own_slots_++;
    built_index_[i] = static_cast<int>(built_states_->size());
    return built_states_->emplace_back(std::move(o));
}

const TokenTests* LocateRun::index_token_tests(const OptimizedState& o) {
    // Sorted by token, then by the order the candidates are tried: each token keeps that order.
    test_scratch_.clear();
    const auto& candidates = o.token_candidates;
    const uint64_t live = live_tags_;
    if (!o.candidates_by_tag.empty() && filled_tags_.size() * 4 < candidates.size()) {
        // A text's tokens fill few tags: each is looked up among the state's candidates.
        const int* by_tag = o.candidates_by_tag.data();
        const uint64_t both = live & o.candidate_tags;
        for (int tag : filled_tags_) {
            const int group = tag & 63;
            if (((both >> group) & 1) == 0) continue;
            const std::vector<int>& tokens = accepted_[static_cast<size_t>(tag)];
            for (int k = by_tag[group]; k < by_tag[group + 1]; k++) {
                const int c = by_tag[k];
                if (candidates[static_cast<size_t>(c)].tag != tag) continue;
                for (int token : tokens) test_scratch_.emplace_back(token, c);
            }
        }
    } else {
        const OptTransition* candidate = candidates.data();
        const size_t count = candidates.size();
        for (size_t c = 0; c < count; c++) {
            // Most candidates' tags take no token of the text: their bit tells without their list.
            const int tag = candidate[c].tag;
            if (((live >> (tag & 63)) & 1) == 0) continue;
            for (int token : accepted_[static_cast<size_t>(tag)])
                test_scratch_.emplace_back(token, static_cast<int>(c));
        }
    }
    const auto slot = static_cast<size_t>(o.candidate_slot);
    // Grown to twice the size at least: the slots of the states reached come a few at a time.
    if (slot >= tests_of_slot_.size())
        tests_of_slot_.resize(std::max({slot + 1, tests_of_slot_.size() * 2, size_t{256}}), nullptr);
    if (test_scratch_.empty()) {
        tests_of_slot_[slot] = &kNoTokenTests;
        return nullptr;
    }
    if (test_scratch_.size() > 1) std::sort(test_scratch_.begin(), test_scratch_.end());
    TokenTests tests;
    tests.tokens = static_cast<int>(test_tokens_.size());
    tests.transitions = static_cast<int>(test_transitions_.size());
    for (const auto& [token, c] : test_scratch_) {
        if (tests.count == 0 || test_tokens_.back() != token) {
            if (tests.count > 0) test_ends_.push_back(static_cast<int>(test_transitions_.size()));
            test_tokens_.push_back(token);
            tests.count++;
        }
        test_transitions_.push_back(candidates[static_cast<size_t>(c)]);
    }
    test_ends_.push_back(static_cast<int>(test_transitions_.size()));
    if (!token_tests_) token_tests_ = std::make_unique<std::deque<TokenTests>>();
    const TokenTests* indexed = &token_tests_->emplace_back(tests);
    tests_of_slot_[slot] = indexed;
    return indexed;
}

}  // namespace locate_detail
}  // namespace engine
