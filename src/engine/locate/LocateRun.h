// The inside of one Locate run: the text (tokens and coded text), the prepared grammar (tag tests
// and optimized states), the dictionaries' facts per token, the explorer and the match cache.
// Split from the tool so that tests can drive the explorer over a text held in memory.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Unichar.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Pattern.h"
#include "engine/locate/Locate.h"
#include "engine/locate/Matches.h"
#include "engine/morpho/MorphoMode.h"

namespace engine {

struct Alphabet;
class Korean;
struct Fst2;
struct opt_contexts;
struct Transition;
struct dela_entry;
struct inf_codes;

namespace locate_detail {

// Control byte bits of a token.
enum : unsigned char {
    MOT_BIT = 1,
    DIC_BIT = 2,
    MAJ_BIT = 4,
    MIN_BIT = 8,
    PRE_BIT = 16,
    CDIC_BIT = 32,
    ERR_BIT = 64,
    TDIC_BIT = 128
};

enum MetaCode : int {
    META_NO_SPACE = 0,
    META_SPACE = 1,
    META_EPSILON = 2,
    META_MOT = 3,
    META_DIC = 4,
    META_SDIC = 5,
    META_CDIC = 6,
    META_TDIC = 7,
    META_MAJ = 8,
    META_MIN = 9,
    META_PRE = 10,
    META_NB = 11,
    META_TOKEN = 12,
    META_MORPHO_BEGIN = 13,
    META_MORPHO_END = 14,
    META_LEFT_CONTEXT = 15
};

constexpr int ANY_COMPOUND_PATTERN = -555;
constexpr int UNDEFINED_POSITION = -666666;

// The kinds of tokens a grammar's tags may take, as bits.
enum ReadKinds : int {
    kReadsListed = 1,      // those of the token-list tags
    kReadsByBits = 2,      // those with a pattern bit
    kReadsControlled = 4,  // words, dictionary words and the like: a nonzero control byte
    kReadsSpace = 8,       // the space
    kReadsDigits = 16,     // digit tokens
    kReadsAny = 1 << 30    // any token
};

// What a grammar tag tests once prepared.
enum TagKind : int {
    TAG_META,
    TAG_PATTERN,
    TAG_TOKENS,
    TAG_INPUT_START,
    TAG_INPUT_END,
    TAG_OUTPUT_START,
    TAG_OUTPUT_END,
    TAG_POSITIVE_CONTEXT,
    TAG_NEGATIVE_CONTEXT,
    TAG_CONTEXT_END,
    TAG_OTHER
};

struct TagInfo {
    int kind = TAG_OTHER;
    int meta = -1;
    bool negated = false;
    int pattern_number = -1;          // TAG_PATTERN, or the pattern of a lemma/code tag (TAG_TOKENS)
    int compound_pattern = -1;        // compound words also accepted under this pattern number
    int variable = -1;                // index of an input or output variable
    const unichar* output = nullptr;  // the tag's output, or none
    bool has_filter = false;
    bool output_plain = false;  // the output holds no "$": it is copied as it stands
    int output_length = 0;      // of the output, in code units
};

struct OptTransition {
    int tag;
    int target;
};
using TransitionList = std::vector<OptTransition>;

struct KeyedTransitions {
    int key;
    bool negated;
    TransitionList transitions;
};

// One test or action of a state, in the order the explorer takes them.
struct StateStep {
    enum Kind : unsigned char {
        CALLS,             // the state's graph calls, all at once (OptimizedState::graph_calls)
        META,              // key: the meta code
        OUTPUT_START,      // key: the output variable
        OUTPUT_END,        //
        INPUT_START,       // key: the input variable; only where a token follows
        INPUT_END,         //
        CONTEXTS,          // the state's contexts (OptimizedState::contexts)
        COMPOUND_PATTERN,  // key: the compound pattern number
        PATTERN,           // key: the pattern number
        NEGATED_TOKENS,    // a negated lemma or form pattern: a word that is none of its tokens
        TOKENS,            // the run's token tests of the state (LocateRun::token_tests)
    };
    Kind kind;
    bool negated;
    int key;
    OptTransition transition;
};

// What the explorer meets from a state before it reads a token: the states reached through input
// bounds and empty transitions with plain outputs (the state's closure), taken together. When no test
// of the closure takes the token there, the explorer accounts for the closure's visits at once
// instead of making them one by one (the same steps, and the same token read, as those visits).
// Token-list tags of a closure, 64 to a word: the word's number and its bits (two 32-bit halves, low
// first, so that a packed grammar's closures are read in place at any multiple of 4).
struct ClosureWord {
    int word;
    uint32_t low, high;
    uint64_t bits() const { return low | uint64_t{high} << 32; }
};

struct StateClosure {
    // Every state of the closure is of the kinds above, tests only the token (token lists, <NB>,
    // patterns) and is not final; else the rest is unused and the closure is always visited.
    bool settled = false;
    bool digits = false;  // some state tests <NB>
    int visits = 1;       // the explorations the closure makes, its state's own included
    int height = 1;       // the longest chain of nested visits in it
    int max_output = 0;   // the longest output its empty transitions push on a chain
    // Views of the storage of SharedStates, or of a packed grammar's prepared states (PreparedStates.h).
    std::span<const int> patterns;           // tested pattern numbers (none negated)
    std::span<const ClosureWord> tag_words;  // token-list tags tested, by word
};

// A closure past this many visits is visited state by state.
constexpr int kMaxClosureVisits = 1 << 20;

// Where a shared state keeps its closure once made: set once, read without a lock.
// A state read from a packed grammar's prepared states comes with its closure; another one's closure
// is made once a second run meets the state (`first_run`: the first one's number), so that a process
// answering one query does not make closures it would use once.
struct ClosureSlot {
    mutable std::atomic<const StateClosure*> closure{nullptr};
    mutable std::atomic<unsigned> first_run{0};
    ClosureSlot() = default;
    ClosureSlot(ClosureSlot&& other) noexcept
        : closure(other.closure.load(std::memory_order_relaxed)),
          first_run(other.first_run.load(std::memory_order_relaxed)) {}
    ClosureSlot& operator=(ClosureSlot&& other) noexcept {
        closure.store(other.closure.load(std::memory_order_relaxed), std::memory_order_relaxed);
        first_run.store(other.first_run.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

// A grammar state ready for the explorer: its transitions grouped by the kind of test, as one list of
// steps in the order they are tried (the groups in a fixed order, each group's transitions in the
// grammar's order, those of one key together). What a state holds does not depend on the text's
// tokens (save compound patterns, which a run that has them builds itself), so states can be shared
// by the runs of a prepared grammar. Its lists are views: of its own storage when it was built here,
// or of a packed grammar's prepared states, read where they lie (see PreparedStates.h).
struct OptimizedState {
    OptimizedState() = default;
    OptimizedState(OptimizedState&&) noexcept = default;
    OptimizedState& operator=(OptimizedState&&) noexcept = default;
    bool final = false;
    // Some step other than the token tests reads the token at the state's position, so reaching the
    // state at the end of the text depends on where the text ends.
    bool reads_text = false;
    // Not final, and every step tests the token at the state's position: the token tests, <NB>,
    // patterns (none negated). Such a state is left at once where no test takes the token.
    bool reads_only = false;
    // Steps [0, with_or_without_token) are taken at the end of the text too; the others need a token.
    unsigned with_or_without_token = 0;
    std::span<const StateStep> steps;
    // The graph calls in the order they are made, those of one graph together (its tag is -graph).
    std::span<const OptTransition> graph_calls;
    // Transitions whose tag accepts a list of the text's tokens (each run indexes those it has, see
    // TokenTests), in the order they are tried, and a bit per tag number modulo 64 of their tags.
    std::span<const OptTransition> token_candidates;
    uint64_t candidate_tags = 0;
    uint64_t candidate_mixed = 0;  // the same by another bit per tag (mixed_tag_bit)
    // For a state with many candidates, their places in token_candidates grouped by tag modulo 64
    // (ascending in each group), after 65 offsets where the groups begin and end: a run whose tags take
    // few tokens looks its tags up here rather than reading every candidate.
    std::span<const int> candidates_by_tag;
    int candidate_slot = -1;  // with candidates: where a run keeps its index of them (see TokenTests)
    opt_contexts* contexts = nullptr;
    ClosureSlot closure;  // a shared state's (see SharedStates::closure)
    // What the lists show of a state built here (moving the state keeps them where they are). Most
    // states a query reaches are read where a packed grammar holds them ready and have none.
    struct Storage {
        std::vector<StateStep> steps;
        std::vector<OptTransition> graph_calls, token_candidates;
        std::vector<int> candidates_by_tag;
    };
    std::unique_ptr<Storage> own;
};

// A state's token transitions in one run: the tokens some transition accepts and, for each, those
// transitions in the order they are tried. Every state's lists lie in the run's two pools (one
// allocation each for the whole run, not a few per state): `count` tokens, ascending, from `tokens` in
// LocateRun::test_tokens_, each followed in LocateRun::test_ends_ by the end of its transitions in
// LocateRun::test_transitions_ (the first token's begin at `transitions`).
struct TokenTests {
    int count = 0;
    int tokens = 0;
    int transitions = 0;
};

// A second bit for a tag, from its number mixed: two filters of 64 bits rarely both let through a
// state none of whose tags takes a token.
inline uint64_t mixed_tag_bit(int tag) {
    return uint64_t{1} << ((static_cast<uint32_t>(tag) * 2654435761u) >> 26);
}

// A state with this many token candidates or more keeps them by tag too (OptimizedState).
constexpr size_t kCandidatesByTag = 16;

// Optimizes a grammar state for the tags as classified in `tags`.
void optimize_state(const Fst2* grammar, std::span<const TagInfo> tags, OptimizedState& o, int state);

class PreparedStates;

// What kinds of tokens the tags read, as ReadKinds bits; kReadsAny when some tag may take any token.
int reading_kinds(std::span<const TagInfo> tags);

// States optimized on first use, shared by the runs of one tag classification: a state is built once
// under the lock and read without it from then on, or read where the packed grammar holds it ready,
// which takes no lock (two threads may both view a state; the first to publish its view is kept).
class SharedStates {
public:
    SharedStates(const Fst2* grammar, std::vector<TagInfo> tags);
    ~SharedStates();
    SharedStates(const SharedStates&) = delete;
    SharedStates& operator=(const SharedStates&) = delete;
    const OptimizedState& get(int state) {
        const OptimizedState* o = std::atomic_ref<const OptimizedState*>(slots_[static_cast<size_t>(state)])
                                      .load(std::memory_order_acquire);
        return o != nullptr ? *o : build(state);
    }
    // The closure of a state got from this table, made on first use like the states (see Explorer.cpp).
    const StateClosure& closure(const OptimizedState& o, int state) {
        const StateClosure* c = o.closure.closure.load(std::memory_order_acquire);
        return c != nullptr ? *c : build_closure(o, state);
    }
    // The same for a run (numbered `run`, not 0): none while this run is the only one to meet the state.
    const StateClosure* closure(const OptimizedState& o, int state, unsigned run) {
        const StateClosure* c = o.closure.closure.load(std::memory_order_acquire);
        return c != nullptr ? c : met_again(o, state, run);
    }
    std::span<const TagInfo> tags() const { return tags_; }
    // What kinds of tokens these tags read (reading_kinds), as the packed grammar holds it or made here.
    int reading_kinds() const;

private:
    const OptimizedState& build(int state);
    // The state read where the packed grammar holds it ready, without the lock; none when it has no
    // record or its record is damaged (the caller builds it), or when the places below are used up.
    const OptimizedState* view_prepared(int state);
    // A state viewed in place, with its closure when the packed grammar holds that too.
    struct Viewed {
        OptimizedState state;
        StateClosure closure;
    };
    static void free_viewed_block(Viewed* block);
    const StateClosure& build_closure(const OptimizedState& o, int state);
    const StateClosure* met_again(const OptimizedState& o, int state, unsigned run);
    // A closure made here and the lists it views.
    struct BuiltClosure {
        StateClosure closure;
        std::vector<int> patterns;
        std::vector<ClosureWord> tag_words;
    };
    BuiltClosure gather_closure(const OptimizedState& o);
    const Fst2* grammar_;
    std::vector<TagInfo> tags_;                       // as a run sees them once its patterns are resolved
    std::unique_ptr<const PreparedStates> prepared_;  // none when the grammar has none for these tags
    // Per state, its optimized form once built (read through atomic_ref). Mapped zeroed pages: a large
    // grammar has tens of thousands of states and a query reaches a few hundred, whose pages alone are
    // ever touched.
    const OptimizedState** slots_;
    size_t slots_size_;
    std::mutex mutex_;
    // The states built, made in place in blocks of kBuiltBlock (a deque of states this size would
    // allocate a block per two or three states).
    static constexpr size_t kBuiltBlock = 32;
    struct FreeBlock {
        void operator()(OptimizedState* block) const { ::operator delete(static_cast<void*>(block)); }
    };
    std::vector<std::unique_ptr<OptimizedState, FreeBlock>> built_;
    size_t built_count_ = 0;  // in all blocks
    // The states viewed in place (most of those a query reaches), taken without the lock: a view takes
    // the next of viewed_capacity_ places (one per state: a thread that loses a race to publish a state
    // wastes one, and past them the states are built under the lock), in blocks of kBuiltBlock made
    // by the first view to need them, each with all its states made (left as made where unused).
    std::unique_ptr<std::atomic<Viewed*>[]> viewed_blocks_;
    size_t viewed_capacity_ = 0;
    std::atomic<size_t> viewed_count_{0};
    std::atomic<int> candidate_slots_{0};
    std::deque<BuiltClosure> built_closures_;  // under mutex_
};

// A lexical pattern numbered for the run (equal patterns share a number).
struct NumberedPattern {
    std::vector<std::u16string> codes;
    bool has_inflected = false, has_lemma = false;
    std::u16string inflected, lemma;
    std::vector<std::u16string> forbidden, inflectional;
    int number;
    // Its codes and forbidden codes as bits of the run's list of the patterns' distinct codes, where
    // each has one of the first 64 (`masked`): an entry's codes are then looked up once for all patterns.
    bool masked = false;
    uint64_t required_codes = 0, forbidden_codes = 0;
};

// What classifying a grammar's tags gave, apart from the text's tokens: shared by the runs whose
// classification depended on the same facts (`key`: the options, and per tag that reads them whether
// the text has its input as a token and whether its word is a known code).
struct TagTable {
    std::vector<char> key;
    std::vector<pattern*> tag_patterns;
    std::vector<PatternPtr> owned_patterns;
    std::vector<NumberedPattern> patterns;
    std::vector<std::u16string> pattern_codes;  // the patterns' distinct codes (NumberedPattern::masked)
    int pattern_count = 0;
    bool has_dic = false, has_cdic = false;
    int negated_nb_marks = 0;  // each run reports them
    std::vector<std::u16string> input_names, output_names;
    std::unique_ptr<SharedStates> states;
    // The tags as classified, before those that accept a list of tokens were marked so in the states'
    // tags: made from those when a run first reads them (one with tag tokens, or with no alphabet).
    std::span<const TagInfo> classified_tags() const;
    mutable std::once_flag classified_once;
    mutable std::vector<TagInfo> classified;
    // What kinds of tokens the tags read (ReadKinds; -1: not found yet), and the options key of a run
    // that saw a search from a token none of them takes find nothing (-1: none yet).
    std::atomic<int> reading{-1};
    std::atomic<int> unreadable_start_nothing{-1};
    // The tags that accept a word written in them, in any case the alphabet allows (each run finds
    // their tokens from its tokens rather than the other way round): none without an alphabet.
    struct Literals {
        // The UTF-16 units some letter of the alphabet lists as a form, a bit per unit (8 KB, copied
        // from the alphabet's: a look-up is one load).
        std::vector<uint64_t> listed = std::vector<uint64_t>(65536 / 64);
        bool lists(char16_t c) const { return ((listed[c >> 6] >> (c & 63)) & 1) != 0; }
        // The literal tags with their forms, in tag order: the forms are the tags' patterns' own, which
        // the table keeps. An open-addressed table of the distinct forms (each slot the first tag's
        // place, -1 empty) and a chain per form of the places of its other tags, ascending, cost far
        // less to make than a map of lists or a sort.
        struct Form {
            std::u16string_view form;
            int tag;
        };
        std::vector<Form> by_form;
        std::vector<int> form_slots, next_of_form;
        // A form's first and last four units and its length, mixed: a few instructions whatever the
        // length (forms alike in those share a slot's probe sequence, and are told apart by comparing).
        static size_t form_hash(std::u16string_view form) {
            const size_t n = form.size();
            uint64_t head = 0, tail = n;
            if (n >= 4) {
                std::memcpy(&head, form.data(), sizeof head);
                std::memcpy(&tail, form.data() + (n - 4), sizeof tail);
                tail += n;
            } else {
                for (size_t i = 0; i < n; i++) head |= uint64_t{form[i]} << (16 * i);
            }
            const uint64_t h = (head ^ (tail * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
            return static_cast<size_t>(h ^ (h >> 32));
        }
        // Calls f(tag) for every literal tag of this form, ascending.
        template <typename F>
        void for_each_tag_of(std::u16string_view form, F&& f) const {
            const size_t mask = form_slots.size() - 1;
            for (size_t h = form_hash(form) & mask; !form_slots.empty(); h = (h + 1) & mask) {
                int at = form_slots[h];
                if (at < 0) return;
                if (by_form[static_cast<size_t>(at)].form != form) continue;
                for (; at >= 0; at = next_of_form[static_cast<size_t>(at)])
                    f(by_form[static_cast<size_t>(at)].tag);
                return;
            }
        }
        // The literal tags by the length of their form, ascending in each length, which begins at
        // by_length[length_starts[length]] (length_starts has one more entry than there are lengths).
        std::vector<int> by_length;
        std::vector<int> length_starts = std::vector<int>(32);
        std::span<const int> of_length(size_t length) const;
        // Adds a literal tag, in tag order, and counts its form's length (length_starts, by the entry
        // after the length's: the counts have room for the usual lengths at once and grow to a longer form).
        void add_form(std::u16string_view form, int tag) {
            const size_t at = form.size() + 1;
            if (at >= length_starts.size()) length_starts.resize(at + 1, 0);
            length_starts[at]++;
            by_form.push_back({form, tag});
        }
        void index_forms();            // indexes by_form, made by add_form, by form and by length
        std::vector<char> is_literal;  // per tag, 0 or 1 (bytes: read and set one by one)
        // The tags as a run whose text has no tag token leaves them once its literal tags and its
        // other pattern tags accept tokens (TAG_TOKENS), and those other pattern tags, which such a
        // run still resolves itself: all of them a run would otherwise walk through every time.
        // They are the tags the table's shared states were made for (SharedStates::tags).
        std::span<const TagInfo> resolved_tags;
        std::vector<int> own_pattern_tags;
        uint64_t serial = 0;  // tells these literals from any other (what runs remember of them)
    };
    std::unique_ptr<Literals> literals;
};

// The classifications of one prepared grammar's tags, made by runs as they need them.
class TagTables {
public:
    std::shared_ptr<TagTable> find(const std::vector<char>& key) const;
    // `table`, or the one another run published under its key meanwhile.
    std::shared_ptr<TagTable> publish(std::shared_ptr<TagTable> table);
    // A tag whose classification reads the text's tokens or the known codes, read once: the space,
    // or its bracketed input and, per negation sign ('-', '~'), whether it is a single word and which.
    struct KeyTag {
        bool space = false;
        std::u16string_view input;
        bool single[2] = {false, false};
        std::u16string word[2];
    };
    // A key tag of this input (a lone space, or a bracketed input).
    static KeyTag key_tag(std::u16string_view input);
    // The grammar's key tags (found once, by `find` filling the list it is given): what a key is made of.
    template <typename Find>
    const std::vector<KeyTag>& key_tags(Find&& find) {
        std::call_once(key_tags_once_, [&] {
            key_tags_.clear();  // of a try that failed
            find(key_tags_);
        });
        return key_tags_;
    }

private:
    std::once_flag key_tags_once_;
    std::vector<KeyTag> key_tags_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TagTable>> tables_;
};

// Sequences of text tokens that form a compound dictionary word, with the pattern numbers they satisfy.
class CompoundTree {
public:
    struct Node {
        std::vector<int> patterns;                                 // ascending
        std::vector<std::pair<std::vector<int>, Node*>> building;  // token sets, before optimize()
        std::vector<int> tokens;  // ascending (a token may repeat), after optimize()
        std::vector<Node*> destinations;
    };
    CompoundTree() = default;
    CompoundTree(const CompoundTree&) = delete;
    CompoundTree& operator=(const CompoundTree&) = delete;
    void add(const std::vector<std::vector<int>>& slots, int pattern_number);
    void optimize();
    const Node* root() const { return &root_; }
    bool empty() const { return root_.building.empty() && root_.tokens.empty(); }
    // Calls f(token) for each token some compound word holds (a token may come more than once).
    template <class F>
    void for_each_token(F f) const {
        auto node_tokens = [&](const Node& node) {
            for (int t : node.tokens) f(t);
            for (const auto& [set, destination] : node.building) {
                for (int t : set) f(t);
            }
        };
        node_tokens(root_);
        for (const auto& node : nodes_) node_tokens(*node);
    }

private:
    void optimize(Node* node, std::vector<std::pair<int, Node*>>& pairs);
    Node root_;  // held in place: most runs have no compound word, and then allocate nothing
    std::vector<std::unique_ptr<Node>> nodes_;  // the others
};

struct VariableRange {
    int start = UNDEFINED_POSITION;  // token, relative to the origin
    int end = UNDEFINED_POSITION;    // exclusive
    int start_char = 0;
    int end_char = -1;  // -1: through the end of the token
    bool operator==(const VariableRange&) const = default;
};

struct OutputVariablesState {
    std::vector<std::u16string> contents;
    std::vector<char> capturing;
    std::vector<int> capture_order;  // variables capturing, in the order their captures started
    bool operator==(const OutputVariablesState&) const = default;
};

// One way out of a called graph: where it ended and the transduction state there.
struct GraphResult {
    int position;
    std::u16string output;
    std::vector<VariableRange> inputs;
    OutputVariablesState outputs;
    int left_shift, left_base;
    DicVariableList dic_vars;
};

// A dictionary word's lemma and form, as places in a run's pool of texts.
struct LemmaForm {
    uint32_t lemma, lemma_length, form, form_length;
};

// A set of dictionary codes held in one pool: a query brings a few codes, inserted and looked up
// without an allocation each (open-addressed once there are many), and the set is emptied for the next
// run keeping its room.
class CodeSet {
public:
    void insert(std::u16string_view code);
    bool contains(std::u16string_view code) const;
    void clear();
    size_t size() const { return codes_.size(); }
    std::u16string_view operator[](size_t i) const {
        return {pool_.data() + codes_[i].first, codes_[i].second};
    }
    bool oversized() const { return pool_.capacity() > 65536; }  // too large to keep for the next run

private:
    static constexpr size_t kListed = 64;
    static size_t hash(std::u16string_view code);
    size_t find_slot(std::u16string_view code, size_t h) const;  // its slot, or the empty one it would take
    void add(std::u16string_view code);
    std::vector<char16_t> pool_;                        // the codes, each followed by a NUL
    std::vector<std::pair<uint32_t, uint32_t>> codes_;  // (place in pool_, length)
    std::vector<int32_t> slots_;                        // a power of two; -1 empty, else a code
};

struct SpareRunParts;

// The whole state of one run.
class LocateRun {
public:
    LocateRun(const LocateOptions& options, const Alphabet* alphabet);
    ~LocateRun();
    LocateRun(const LocateRun&) = delete;
    LocateRun& operator=(const LocateRun&) = delete;

    // The text: its distinct tokens (by number) and the coded text.
    void set_tokens(const std::vector<std::u16string>& tokens);
    void set_tokens(std::vector<std::u16string>&& tokens);
    void set_text(const int* coded, int length);
    // Control bytes (with the words of the err list, which may be empty).
    void compute_token_controls(const std::vector<std::u16string>& err_words);
    // The codes that dictionary entries and tag tokens use (for reading lexical patterns).
    void add_known_codes(const dela_entry* entry);
    // The same for every entry of a list (none for a line that did not parse), read where it lies: the
    // list must outlive prepare_tags.
    void add_known_codes(const std::vector<DelaEntryPtr>* entries);
    // The same for the entries of the text's tag tokens (after set_tokens) and for the code lines of an
    // .inf file (the morphological dictionaries').
    void add_tag_token_codes();
    void add_inf_codes(const inf_codes* codes);
    // Classifies the grammar's tags; the grammar stays owned by the caller and must outlive the run, as
    // must `literals` (per tag of the grammar, its input read as an inflected form, one without a form
    // read by the run; or none, and the run reads them all) and
    // `tables` (classifications shared with other runs of the same prepared grammar: the run takes one
    // made on the same facts, or adds its own, and then shares its optimized states).
    void prepare_tags(Fst2* grammar, pattern* literals = nullptr, TagTables* tables = nullptr);
    // The tags as the states shared by the runs of this classification see them (after prepare_tags).
    std::vector<TagInfo> state_tags() const;
    void add_dictionary_entry(const dela_entry* entry);
    void check_tag_tokens();
    void resolve_pattern_tags();
    // Turns the compound-word tree into its sorted form; after the last compound word is added.
    void optimize_compound_words();
    void build_optimized_states();
    // With a grammar prepared once and shared, only the states the explorer reaches are optimized, on
    // first use (most of a large grammar is never reached by a short text), and shared with the other
    // runs of the same tag classification; else every state at once.
    void set_lazy_states(bool lazy) { lazy_states_ = lazy; }
    const OptimizedState& optimized_state(int state) {
        if (shared_states_ != nullptr) return shared_states_->get(state);
        return lazy_states_ ? own_state(state) : states_[static_cast<size_t>(state)];
    }
    // The state's token transitions for this run's tokens; none when no token passes any.
    const TokenTests* token_tests(const OptimizedState& o) {
        if ((o.candidate_tags & live_tags_) == 0 || (o.candidate_mixed & live_mixed_) == 0) return nullptr;
        const auto slot = static_cast<size_t>(o.candidate_slot);
        if (slot < tests_of_slot_.size()) {
            if (const TokenTests* tests = tests_of_slot_[slot])
                return tests != &kNoTokenTests ? tests : nullptr;
        }
        return index_token_tests(o);
    }

    // The per-origin loop; writes concord.ind lines to `out` (may be none) and returns nothing.
    void launch(UnicodeFile* out);
    const MatchList& matches() const { return *matches_; }
    unsigned long long total_steps() const { return total_steps_; }
    int pattern_count() const { return pattern_count_; }  // numbered lexical patterns so far
    int text_length() const { return length_; }
    MorphoResources& morpho() { return morpho_; }

private:
    friend struct Explorer;
    friend struct SpareRunParts;
    void swap_room(SpareRunParts& spare);  // the containers a thread's runs reuse
    struct CacheNode;

    unsigned char control_byte(const std::u16string& token, const std::vector<std::u16string>* err) const;
    std::vector<int> case_variants(const unichar* form) const;
    bool is_simple_word(const unichar* form) const;
    std::vector<std::vector<int>> compound_slots(const unichar* form) const;
    // The numbers of the patterns the entry satisfies, ascending (in a list kept for the next entry).
    const std::vector<int>& matching_patterns(const dela_entry* entry);
    std::vector<int> matched_patterns_;
    int add_pattern(const pattern* p);
    void set_pattern_bits(int token, const dela_entry* entry);
    void build_jamo_tokens();
    std::vector<char> classification_key(const std::vector<TagTables::KeyTag>& key_tags) const;
    void resolve_literal_tags(const TagTable::Literals& literals);
    // Lists the key tags it meets in `key_tags` when given one.
    void classify_tags(pattern* literals, std::vector<TagTables::KeyTag>* key_tags = nullptr);
    void take_classification(const TagTable& table);
    std::shared_ptr<TagTable> make_table(std::vector<char> key);
    const OptimizedState& own_state(int state);
    const TokenTests* index_token_tests(const OptimizedState& o);
    // Which tokens some tag of the grammar could take (readable_), and the last position of the text
    // holding one (-1: none): no match ends after it, save an empty one.
    void find_readable_tokens();
    int last_readable_position() const;
    // Whether a search from a token no tag takes was seen to find nothing (by a run of the table
    // under the same options).
    bool unreadable_start_nothing() const;
    void set_unreadable_start_nothing();
    int search_options_key() const;

    // The cache of matches per token sequence (see LocateRun.cpp).
    void cache_match(const Match& m, int origin, int farthest_end);
    bool cached_matches(int origin, std::vector<const std::vector<Match>*>& found) const;

    LocateOptions options_;
    const Alphabet* alphabet_;
    std::vector<std::u16string> tokens_;
    // The tokens as (text, number), by text: the first number of a text when it repeats. Made on the
    // first look-up among many tokens of one length; one among few reads those (tokens_by_length_).
    mutable std::vector<std::pair<std::u16string_view, int>> token_order_;
    static constexpr size_t kFewOfALength = 16;
    int token_number(std::u16string_view text) const;  // -1: not a token of the text
    void index_tokens();
    std::vector<std::vector<int>> tokens_by_length_;  // indexed by length
    int space_ = -1, sentence_ = -1, stop_ = -1;
    std::vector<int> tag_tokens_;
    const int* text_ = nullptr;
    int length_ = 0;
    // Korean mode only: the support object, the jamo form of each token ("{S}" as it is) and, per unit
    // of a form, the token character it comes from.
    std::unique_ptr<Korean> korean_;
    std::vector<std::u16string> jamo_tokens_;
    std::vector<std::vector<int>> jamo_characters_;

    std::vector<unsigned char> controls_;
    std::vector<std::vector<bool>> pattern_bits_;  // empty: the token has no entry with a pattern
    std::vector<NumberedPattern> patterns_;        // the run's own, when it classified the tags itself
    const std::vector<NumberedPattern>* shared_patterns_ = nullptr;  // else the shared table's
    std::vector<std::u16string> own_pattern_codes_;                  // the distinct codes of patterns_
    const std::vector<std::u16string>* pattern_codes_ = &own_pattern_codes_;  // or the shared table's
    int pattern_count_ = 0;
    // The codes the dictionaries know; a run that classifies the grammar's tags itself reads them as
    // a string hash, made then (most runs take a shared classification and only look a few up).
    CodeSet known_codes_;
    // Entry lists whose codes are known too, looked through when asked (a query's few entries are
    // not worth copying); past the room here a list's codes are copied.
    std::array<const std::vector<DelaEntryPtr>*, 4> code_lists_{};
    size_t code_list_count_ = 0;
    bool known_code(std::u16string_view code) const;
    bool has_dic_ = false, has_cdic_ = false;
    // The dictionary words' (lemma, form) pairs: added as entries come, then sorted and made unique
    // once before they are read. The texts lie null-terminated in one pool; pool and list are the
    // thread's, kept from one run to the next (a query brings a few hundred entries).
    std::u16string lemma_pool_;
    std::vector<LemmaForm> lemma_forms_;
    bool lemma_forms_sorted_ = false;
    void add_lemma_form(std::u16string_view lemma, std::u16string_view form);
    std::u16string_view pooled(uint32_t at, uint32_t length) const {
        return {lemma_pool_.data() + at, length};
    }
    void sort_lemma_forms();
    // Calls f(token) for every token of the form's length that is the form or its upper-case form.
    template <typename F>
    void for_each_case_variant(const unichar* form, F&& f) const;
    CompoundTree compounds_;

    Fst2* grammar_ = nullptr;
    // The tags as the run reads them: a shared table's until the run changes one, then its own copy.
    std::span<const TagInfo> tags_;
    std::vector<TagInfo> own_tags_;
    bool tags_owned_ = false;
    void share_tags(std::span<const TagInfo> tags) {
        tags_ = tags;
        tags_owned_ = false;
    }
    TagInfo& own_tag(size_t i);
    bool compound_tags_ = false;  // some tag of tags_ has a compound pattern
    // Per TAG_TOKENS tag: the tokens it accepts, ascending (lists past the grammar's tags are empty).
    // A grammar has thousands of tags and a text few tokens: the lists are the thread's, kept from one
    // run to the next, and a run empties only those it filled (accepted_filled_) when it ends.
    std::vector<std::vector<int>> accepted_;
    std::vector<int> accepted_filled_;
    void accept(int tag, int token);
    void clear_accepted();
    MorphoResources morpho_;
    // Per tag, the lexical pattern read from it, or none: the shared table's, or the run's own.
    std::span<pattern* const> tag_patterns_;
    std::vector<pattern*> own_tag_patterns_;
    std::vector<PatternPtr> owned_patterns_;  // those of tag_patterns_ the run made itself
    std::shared_ptr<TagTable> table_;         // the shared classification the run took, or none
    bool literals_resolved_ = false;          // tags_ came from the table's literals' resolved_tags
    int negated_nb_marks_ = 0;
    SharedStates* shared_states_ = nullptr;  // the table's states, when the run can use them
    std::vector<OptimizedState> states_;     // every state, unless lazy
    bool lazy_states_ = false;
    // A bit per tag number modulo 64 of the tags that accept some token of the text, and the token
    // tests of the states reached that have such tags.
    uint64_t live_tags_ = 0;
    // The mixed bits of the tags that take some token and whose bit is in live_tags_: a state none of
    // whose candidates has one would have no token tests.
    uint64_t live_mixed_ = 0;
    // token_tests_ by the states' candidate slots: none when not indexed yet, kNoTokenTests when no
    // token passes.
    static constexpr TokenTests kNoTokenTests{};
    std::vector<const TokenTests*> tests_of_slot_;
    // A deque keeps the tests given out in place while more are added; made once per thread (an empty
    // deque still allocates).
    std::unique_ptr<std::deque<TokenTests>> token_tests_;
    std::vector<int> test_tokens_, test_ends_;  // the pools of TokenTests
    std::vector<OptTransition> test_transitions_;
    std::vector<std::pair<int, int>> test_scratch_;  // (token, candidate) while a state is indexed
    int own_slots_ = 0;                              // the slots of the states the run builds itself
    // Lazy: the states built so far (a deque keeps references to them valid) and where each state's
    // lies there (-1: not built yet).
    std::unique_ptr<std::deque<OptimizedState>> built_states_;
    std::vector<int> built_index_;
    std::vector<std::u16string> input_names_, output_names_;

    std::unique_ptr<MatchList> matches_;
    std::vector<char> starts_nothing_;   // per token (bytes: quicker to fill than bits)
    std::vector<int> listing_tags_;      // the token-list tags that take some token of the text
    std::vector<int> filled_tags_;       // every tag that takes some token, ascending
    std::vector<char> readable_;         // per token
    int unreadable_start_nothing_ = -1;  // the options key it was seen under, or -1
    std::vector<std::unique_ptr<CacheNode>> cache_roots_;
    unsigned long long total_steps_ = 0;
    int error_reports_ = 0;
};

}  // namespace locate_detail
}  // namespace engine
