// The explorer: walks the optimized grammar depth first from one origin of the coded text.
#include <algorithm>
#include <string_view>

#include "engine/core/Error.h"
#include "engine/core/ThreadObjects.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/korean/Korean.h"
#include "engine/locate/LocateRun.h"
#include "engine/locate/PreparedStates.h"
#include "engine/morpho/MorphoDicWalk.h"
#include "engine/runtime/Cancel.h"
#include "engine/text/UnicodePrintf.h"

namespace engine {
namespace locate_detail {

namespace {
constexpr int MAX_DEPTH = 1000;
constexpr int MAX_MATCHES_AT_ORIGIN = 400;
constexpr int MAX_RESULTS_PER_CALL = 50;
constexpr int MAX_ERROR_REPORTS = 49;
constexpr size_t OUTPUT_STACK_CAPACITY = 10000;
constexpr int STEP_BATCH = 1024;
constexpr int MAX_NAME = 127;

bool is_digit_token(const std::u16string& s) {
    if (s.empty()) return false;
    for (char16_t c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The name of the graph that holds a state, for messages; "?" when the names were not read.
const unichar* graph_of_state(const Fst2* grammar, int state) {
    for (int g = 1; g <= grammar->number_of_graphs; g++) {
        const int first = grammar->initial_states[g];
        if (state < first || state >= first + grammar->number_of_states_per_graphs[g]) continue;
        if (grammar->graph_names == nullptr || grammar->graph_names[g] == nullptr) break;
        return grammar->graph_names[g];
    }
    return u"?";
}

// Where the results of one exploration go: the list that a graph call collects (none in the main
// graph) with its count, and the flag that a context's end mark sets (none outside a context).
struct Sink {
    std::vector<GraphResult>* results = nullptr;
    int* result_count = nullptr;
    int* context = nullptr;
};

// The text as the tests at relative position P read it: the token there (T0), where the tested token
// is (P1, past a space) and that token (T) with its control byte; -1 past the end of the text.
struct Reading {
    int P, T0, P1, T;
    unsigned char ctrl;
};

// ---- closures -------------------------------------------------------------------------------------

constexpr size_t MAX_CLOSURE_CHAIN = 64;  // a closure deeper than this is visited state by state
const StateClosure unsettled_closure{};
// The states whose closures this thread is gathering, innermost last.
struct ClosureChain {
    std::vector<int> states;
};
// The runs' numbers (see ClosureSlot), 0 left out.
std::atomic<unsigned> next_run_number{1};
unsigned take_run_number() {
    const unsigned n = next_run_number.fetch_add(1, std::memory_order_relaxed);
    return n != 0 ? n : next_run_number.fetch_add(1, std::memory_order_relaxed);
}
// The tags' words of the closures being gathered (see gather_closure).
struct ClosureWords {
    std::vector<uint64_t> words;
};

// The containers of an explorer's token words (see Explorer::make_token_words): a thread keeps one
// set for its next run, emptied; a run started inside another makes its own.
struct TokenWordRoom {
    std::vector<std::pair<int, uint64_t>> token_words;
    std::vector<int> token_words_at;
    std::vector<uint64_t> live_words;
    std::vector<std::pair<int, int>> taken;  // (token, tag)
    void clear() {
        token_words.clear();
        token_words_at.clear();
        live_words.clear();
        taken.clear();
    }
};
TokenWordRoom& spare_word_room() {
    return thread_object<TokenWordRoom>();
}
// A text of many tokens gives its room back rather than keeping it for the thread's next run.
constexpr size_t MAX_KEPT_WORDS = 4096;

}  // namespace

const StateClosure* SharedStates::met_again(const OptimizedState& o, int state, unsigned run) {
    unsigned first = o.closure.first_run.load(std::memory_order_relaxed);
    if (first == 0 && o.closure.first_run.compare_exchange_strong(first, run, std::memory_order_relaxed))
        return nullptr;
    if (first == run) return nullptr;
    return &build_closure(o, state);
}

const StateClosure& SharedStates::build_closure(const OptimizedState& o, int state) {
    // A state met again on the chain closes a loop of empty transitions, which has no end to account
    // for: that closure, and every one around it, stays unsettled.
    std::vector<int>& chain = thread_object<ClosureChain>().states;
    if (chain.size() >= MAX_CLOSURE_CHAIN || std::find(chain.begin(), chain.end(), state) != chain.end())
        return unsettled_closure;
    chain.push_back(state);
    struct Pop {
        std::vector<int>& chain;
        ~Pop() { chain.pop_back(); }
    } pop{chain};
    BuiltClosure gathered = gather_closure(o);
    std::lock_guard<std::mutex> lock(mutex_);
    if (const StateClosure* made = o.closure.closure.load(std::memory_order_relaxed)) return *made;
    const StateClosure* built = &unsettled_closure;
    if (gathered.closure.settled) {
        BuiltClosure& kept = built_closures_.emplace_back(std::move(gathered));
        kept.closure.patterns = kept.patterns;
        kept.closure.tag_words = kept.tag_words;
        built = &kept.closure;
    }
    o.closure.closure.store(built, std::memory_order_release);
    return *built;
}

SharedStates::BuiltClosure SharedStates::gather_closure(const OptimizedState& o) {
    if (o.final || o.contexts != nullptr || !o.graph_calls.empty()) return {};
    BuiltClosure made;
    StateClosure& c = made.closure;
    std::vector<int>& patterns = made.patterns;
    // The tags' words are gathered in the thread's scratch, past those of the closures being gathered
    // around this one (read by index: an inner closure may move them).
    auto& words = thread_object<ClosureWords>().words;
    const size_t base = words.size();
    const size_t count = tags_.size() / 64 + 1;
    words.resize(base + count, 0);
    struct Trim {
        std::vector<uint64_t>& words;
        size_t base;
        ~Trim() { words.resize(base); }
    } trim{words, base};
    // Takes in the token tests of a state: <NB>, patterns (none negated) and token-list tags.
    auto take_in_tests = [&](const OptimizedState& t) {
        for (const StateStep& step : t.steps) {
            if (step.kind == StateStep::META && step.key == META_NB) c.digits = true;
            if (step.kind == StateStep::PATTERN) patterns.push_back(step.key);
        }
        for (const OptTransition& tr : t.token_candidates)
            words[base + static_cast<size_t>(tr.tag) / 64] |= uint64_t{1} << (tr.tag & 63);
    };
    // Takes in the closure of a transition's target, reached with `output` pushed. A state that only
    // tests the token is its own closure: it is taken in as it stands.
    auto follow = [&](int target, int output) {
        const OptimizedState& t = get(target);
        if (t.reads_only) {
            c.visits++;
            c.max_output = std::max(c.max_output, output);
            c.height = std::max(c.height, 2);
            take_in_tests(t);
            return c.visits <= kMaxClosureVisits;
        }
        const StateClosure& sub = closure(t, target);
        if (!sub.settled) return false;
        c.visits += sub.visits;
        c.height = std::max(c.height, sub.height + 1);
        c.max_output = std::max(c.max_output, output + sub.max_output);
        c.digits = c.digits || sub.digits;
        patterns.insert(patterns.end(), sub.patterns.begin(), sub.patterns.end());
        for (const ClosureWord& w : sub.tag_words) words[base + static_cast<size_t>(w.word)] |= w.bits();
        return c.visits <= kMaxClosureVisits;
    };
    for (const StateStep& step : o.steps) {
        switch (step.kind) {
            case StateStep::META: {
                if (step.key == META_NB) break;
                if (step.key != META_EPSILON) return {};
                const TagInfo& info = tags_[static_cast<size_t>(step.transition.tag)];
                if (info.output != nullptr && !info.output_plain) return {};
                if (!follow(step.transition.target, info.output == nullptr ? 0 : info.output_length))
                    return {};
                break;
            }
            case StateStep::INPUT_START:
            case StateStep::INPUT_END:
                if (!follow(step.transition.target, 0)) return {};
                break;
            case StateStep::PATTERN:
                if (step.negated) return {};
                break;
            case StateStep::TOKENS:
                break;
            default:
                return {};
        }
    }
    take_in_tests(o);
    if (patterns.size() > 1) {
        std::sort(patterns.begin(), patterns.end());
        patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    }
    size_t used = 0;
    for (size_t w = 0; w < count; w++) used += words[base + w] != 0 ? 1 : 0;
    made.tag_words.reserve(used);
    for (size_t w = 0; w < count; w++) {
        const uint64_t bits = words[base + w];
        if (bits != 0)
            made.tag_words.push_back(
                {static_cast<int>(w), static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
    }
    c.settled = true;
    return made;
}

struct Explorer {
    LocateRun& run;
    const LocateOptions& opt;
    int origin = 0;
    std::u16string stack;  // the output stack; its size is top + 1
    int stack_base = -1;
    int graph_depth = 0;
    int depth = -1;
    std::vector<VariableRange> inputs;
    OutputVariablesState outputs;
    DicVariableList dic_vars;  // entries captured in morphological mode on the current path
    int matches_at_origin = 0;
    int stop = 0;  // 1 step limit at this origin, 2 cancel
    int batch = 0;
    int steps_granted = 0;
    int left_shift = 0, left_base = 0;
    int farthest = 0;       // relative position
    int farthest_end = -1;  // absolute
    bool saw_end = false;   // some test depended on where the text ends
    bool limited = false;   // a limit cut the exploration at this origin
    std::vector<Match> pending;
    int last_report_origin = -1;
    const unsigned run_number = take_run_number();

    ~Explorer() {
        if (room.taken.size() > MAX_KEPT_WORDS || room.token_words_at.size() > MAX_KEPT_WORDS) return;
        room.clear();
        std::swap(room, spare_word_room());
    }
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;
    Explorer(LocateRun& r) : run(r), opt(r.options_) {
        std::swap(room, spare_word_room());
        inputs.resize(r.input_names_.size());
        outputs.contents.resize(r.output_names_.size());
        outputs.capturing.assign(r.output_names_.size(), 0);
    }

    int N() const { return run.length_; }
    int token_at(int p) const {
        int abs = origin + p;
        if (p < 0 || abs >= N()) return -1;
        return run.text_[abs];
    }
    const std::u16string& text_of(int token) const { return run.tokens_[static_cast<size_t>(token)]; }
    void raise(int p) { farthest = std::max(farthest, p); }

    // ---- output stack -----------------------------------------------------------------------------
    void push_plain(std::u16string& s, char16_t c) {
        if (s.size() >= OUTPUT_STACK_CAPACITY) die_with_message("Cannot push on a full stack\n");
        s.push_back(c);
    }
    void push_char(std::u16string& s, char16_t c) {
        if (opt.protect && (c == ',' || c == '.')) push_plain(s, '\\');
        push_plain(s, c);
    }
    void push_range(std::u16string& s, const std::u16string& t, size_t from, size_t to_inclusive) {
        const size_t end = to_inclusive < t.size() ? to_inclusive + 1 : t.size();
        if (from >= end) return;
        // Without protection the range goes on whole; one that would fill the stack goes char by char,
        // to stop where it fills.
        if (!opt.protect && s.size() + (end - from) < OUTPUT_STACK_CAPACITY) {
            s.append(t, from, end - from);
            return;
        }
        for (size_t i = from; i < end; i++) push_char(s, t[i]);
    }
    // Mostly cuts the stack back to a size it had, which needs no call out of line.
    [[gnu::always_inline]] void set_top(size_t size) {
        if (size <= stack.size())
            stack.erase(size);
        else
            stack.resize(size);
    }

    void report(const char* message, int length) {
        limited = true;
        if (last_report_origin == origin) return;
        print_error("%s\n  ", message);
        for (int i = origin - 4; i <= origin + 20; i++) {
            if (i < 0 || i >= N()) continue;
            if (i == origin) print_error("<<HERE>>");
            print_error("%S", text_of(run.text_[i]).c_str());
            if (i == origin + length) print_error("<<END>>");
        }
        if (length > 21) print_error(" ...");
        print_error("\n");
        last_report_origin = origin;
        if (++run.error_reports_ > MAX_ERROR_REPORTS) die_with_message("Too many errors, giving up!\n");
    }

    // ---- variables and outputs --------------------------------------------------------------------
    int input_index(std::u16string_view name) const {
        auto it = std::find(run.input_names_.begin(), run.input_names_.end(), name);
        return it == run.input_names_.end() ? -1 : static_cast<int>(it - run.input_names_.begin());
    }
    int output_index(std::u16string_view name) const {
        auto it = std::find(run.output_names_.begin(), run.output_names_.end(), name);
        return it == run.output_names_.end() ? -1 : static_cast<int>(it - run.output_names_.begin());
    }

    // Applies the variable error policy: true when processing goes on (ignore), false to fail.
    bool policy_error(const char* message, std::u16string_view a, std::u16string_view b = {}) {
        if (opt.variable_error_policy == 0)
            die_with_message(message, std::u16string(a).c_str(), std::u16string(b).c_str());
        return opt.variable_error_policy == 1;
    }

    // The text of an input variable's range; false when undefined (after the policy said so).
    enum RangeStatus { RANGE_OK, RANGE_EMPTY, RANGE_UNDEFINED };
    RangeStatus range_text(std::u16string_view name, const VariableRange& r, std::u16string& out,
                           bool report_errors, bool* go_on) {
        *go_on = true;
        if (r.start == UNDEFINED_POSITION) {
            if (report_errors)
                *go_on = policy_error("Output error: starting position of variable $%S$ undefined\n", name);
            return RANGE_UNDEFINED;
        }
        if (r.end == UNDEFINED_POSITION) {
            if (report_errors)
                *go_on = policy_error("Output error: end position of variable $%S$ undefined\n", name);
            return RANGE_UNDEFINED;
        }
        if (r.end < r.start || (r.end == r.start + 1 && r.end_char != -1 && r.end_char < r.start_char)) {
            if (report_errors) {
                *go_on = policy_error(
                    "Output error: end position before starting position for variable $%S$\n", name);
            }
            return RANGE_UNDEFINED;
        }
        if (origin + r.end > N()) {
            if (report_errors) {
                if (opt.variable_error_policy == 0) {
                    die_with_message(
                        "Output error: end variable position after end of text for variable $%S$\n",
                        std::u16string(name).c_str());
                }
                print_error("Output warning: end variable position after end of text for variable $%S$\n",
                            std::u16string(name).c_str());
            }
            return RANGE_EMPTY;
        }
        if (r.end == r.start) return RANGE_EMPTY;
        size_t end_char = r.end_char < 0 ? std::u16string::npos : static_cast<size_t>(r.end_char);
        if (r.end == r.start + 1) {
            push_range(out, text_of(token_at(r.start)), static_cast<size_t>(r.start_char), end_char);
            return RANGE_OK;
        }
        push_range(out, text_of(token_at(r.start)), static_cast<size_t>(r.start_char), std::u16string::npos);
        for (int p = r.start + 1; p < r.end - 1; p++)
            push_range(out, text_of(token_at(p)), 0, std::u16string::npos);
        push_range(out, text_of(token_at(r.end - 1)), 0, end_char);
        return RANGE_OK;
    }

    // An operand of EQUAL=/UNEQUAL=: false when undefined.
    bool operand(const std::u16string& text, std::u16string& out) {
        if (!text.empty() && text[0] == '#') {
            out = text.substr(1);
            return true;
        }
        int in = input_index(text);
        if (in != -1) {
            bool go_on;
            bool saved = opt.protect;
            (void)saved;
            return range_text(text, inputs[static_cast<size_t>(in)], out, false, &go_on) != RANGE_UNDEFINED;
        }
        int o = output_index(text);
        if (o != -1) {
            out = outputs.contents[static_cast<size_t>(o)];
            return true;
        }
        if (const dela_entry* e = dic_vars.get(reinterpret_cast<const unichar*>(text.c_str()))) {
            out = reinterpret_cast<const char16_t*>(e->inflected);
            return true;
        }
        return false;
    }

    bool is_defined(const std::u16string& name) {
        int in = input_index(name);
        if (in != -1) {
            const VariableRange& r = inputs[static_cast<size_t>(in)];
            if (r.start == UNDEFINED_POSITION || r.end == UNDEFINED_POSITION || r.end < r.start) return false;
            if (r.end == r.start + 1 && r.end_char != -1 && r.end_char < r.start_char) return false;
            return true;
        }
        int o = output_index(name);
        if (o != -1) return !outputs.contents[static_cast<size_t>(o)].empty();
        return dic_vars.get(reinterpret_cast<const unichar*>(name.c_str())) != nullptr;
    }

    // Pushes a field of a dictionary variable's entry; false when the field is unknown or an "EQ=" test
    // fails.
    bool dic_field(const dela_entry* e, const std::u16string& field, std::u16string& s, bool* invalid) {
        *invalid = false;
        auto push_text = [&](const unichar* t) {
            for (; t != nullptr && *t != 0; t++) push_char(s, *t);
        };
        auto push_code = [&](const unichar* t) {
            for (; t != nullptr && *t != 0; t++) push_plain(s, *t);
        };
        const int n_sem = e->n_semantic_codes, n_infl = e->n_inflectional_codes;
        if (field.rfind(u"EQ=", 0) == 0) {
            return entry_has_semantic_code(e, reinterpret_cast<const unichar*>(field.c_str() + 3)) != 0;
        }
        if (field == u"INFLECTED") {
            if (run.korean_ != nullptr) {
                // Korean texts are matched as jamo: the form goes out in the same letters.
                std::vector<unichar> jamo(KR_JAMO_OUTPUT_SIZE);
                hanguls_to_jamos_cached(e->inflected, jamo.data(), run.korean_.get(), 0);
                push_text(jamo.data());
            } else {
                push_text(e->inflected);
            }
        } else if (field == u"LEMMA") {
            push_text(e->lemma);
        } else if (field == u"CODE") {
            for (int i = 0; i < n_sem; i++) {
                if (i > 0) push_plain(s, '+');
                push_code(e->semantic_codes[i]);
            }
            for (int i = 0; i < n_infl; i++) {
                push_plain(s, ':');
                push_code(e->inflectional_codes[i]);
            }
        } else if (field == u"CODE.GRAM") {
            if (n_sem > 0) push_code(e->semantic_codes[0]);
        } else if (field == u"CODE.SEM") {
            for (int i = 1; i < n_sem; i++) {
                if (i > 1) push_plain(s, '+');
                push_code(e->semantic_codes[i]);
            }
        } else if (field == u"CODE.FLEX") {
            for (int i = 0; i < n_infl; i++) {
                if (i > 0) push_plain(s, ':');
                push_code(e->inflectional_codes[i]);
            }
        } else {
            *invalid = true;
            return false;
        }
        return true;
    }

    // Processes an output onto `s`; false when the path must be dropped (s then as it was).
    // The names and fields are read in place in the output's text.
    bool process_output(const std::u16string_view text, std::u16string& s) {
        const unichar* const output = text.data();
        size_t old_size = s.size();
        auto fail = [&] {
            s.resize(old_size);
            return false;
        };
        size_t i = 0;
        while (true) {
            const size_t dollar = std::min(text.find(u'$', i), text.size());
            if (s.size() + (dollar - i) <= OUTPUT_STACK_CAPACITY) {
                s.append(text.substr(i, dollar - i));
                i = dollar;
            }
            while (i < text.size() && text[i] != '$') push_plain(s, text[i++]);
            if (i >= text.size()) return true;
            i++;
            const size_t name_at = i;
            while (i < text.size() &&
                   ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'Z') ||
                    (text[i] >= 'a' && text[i] <= 'z') || text[i] == '_')) {
                i++;
                if (i - name_at >= MAX_NAME) {
                    die_with_message("Too long variable name (>%d chars) in following output:\n%S\n",
                                     MAX_NAME, output);
                }
            }
            const std::u16string_view name = text.substr(name_at, i - name_at);
            if (i >= text.size() || (text[i] != '$' && text[i] != '.')) {
                if (!policy_error("Output error: missing closing $ after $%S\n", name)) return fail();
                continue;
            }
            if (text[i] == '$') {
                i++;
                if (name.empty()) {
                    push_plain(s, '$');
                    continue;
                }
                int in = input_index(name);
                if (in != -1) {
                    bool go_on;
                    range_text(name, inputs[static_cast<size_t>(in)], s, true, &go_on);
                    if (!go_on) return fail();
                    continue;
                }
                int o = output_index(name);
                if (o != -1) {
                    for (char16_t c : outputs.contents[static_cast<size_t>(o)]) push_plain(s, c);
                    continue;
                }
                if (!policy_error("Output error: undefined variable $%S$\n", name)) return fail();
                continue;
            }
            // "$name.FIELD$"
            i++;
            const size_t field_at = i;
            while (i < text.size() && text[i] != '$') {
                i++;
                if (i - field_at >= MAX_NAME) {
                    die_with_message("Too long field name (>%d chars) in following output:\n%S\n", MAX_NAME,
                                     output);
                }
            }
            const std::u16string_view field = text.substr(field_at, i - field_at);
            if (i >= text.size()) {
                if (!policy_error("Output error: missing closing $ after $%S.%S\n", name, field))
                    return fail();
                continue;
            }
            i++;
            if (field.empty()) {
                if (!policy_error("Output error: empty field: $%S.$\n", name)) return fail();
                continue;
            }
            bool equal = field.starts_with(u"EQUAL=");
            bool unequal = field.starts_with(u"UNEQUAL=");
            if (equal || unequal) {
                std::u16string left, right;
                bool ok = operand(std::u16string(name), left) &&
                          operand(std::u16string(field.substr(equal ? 6 : 8)), right);
                if (!ok) {
                    if (opt.variable_error_policy == 0)
                        die_with_message("Output error: empty field: $%S.$\n", std::u16string(name).c_str());
                    return fail();
                }
                if ((left == right) != equal) return fail();
                continue;
            }
            if (field == u"SET" || field == u"UNSET") {
                if (is_defined(std::u16string(name)) != (field == u"SET")) return fail();
                continue;
            }
            const dela_entry* entry =
                dic_vars.get(reinterpret_cast<const unichar*>(std::u16string(name).c_str()));
            if (entry == nullptr) {
                if (!policy_error("Output error: undefined morphological variable %S\n", name)) return fail();
                continue;
            }
            bool invalid;
            if (dic_field(entry, std::u16string(field), s, &invalid)) continue;
            if (!invalid) return fail();
            if (!policy_error("Invalid morphological variable field $%S.%S$\n", name, field)) return fail();
        }
    }

    // Applies a tag's output: onto the capturing output variables when some capture, else onto the
    // stack. Returns false to drop the path; *captured is what was appended to the captures.
    bool apply_output(const TagInfo& tag, size_t* captured) {
        const auto length = static_cast<size_t>(tag.output_length);
        if (tag.output == nullptr) {
            *captured = 0;
            return true;
        }
        if (!tag.output_plain || length > OUTPUT_STACK_CAPACITY)
            return apply_output(std::u16string_view(tag.output, length), captured);
        *captured = 0;
        if (outputs.capture_order.empty()) {
            if (stack.size() + length > OUTPUT_STACK_CAPACITY) return apply_output(tag.output, captured);
            stack.append(tag.output, length);
            return true;
        }
        for (int v : outputs.capture_order)
            outputs.contents[static_cast<size_t>(v)].append(tag.output, length);
        *captured = length;
        return true;
    }
    bool apply_output(const unichar* output, size_t* captured) {
        *captured = 0;
        if (output == nullptr) return true;
        return apply_output(std::u16string_view(output), captured);
    }
    bool apply_output(std::u16string_view output, size_t* captured) {
        *captured = 0;
        if (outputs.capture_order.empty()) return process_output(output, stack);
        // Made in a buffer the explorer keeps, rather than in a new string each time.
        captured_text.clear();
        if (!process_output(output, captured_text)) return false;
        for (int v : outputs.capture_order) outputs.contents[static_cast<size_t>(v)] += captured_text;
        *captured = captured_text.size();
        return true;
    }
    std::u16string captured_text;
    void remove_captured(size_t n) {
        if (n == 0) return;
        if (outputs.capture_order.empty()) {
            die_with_message("Should not invoke remove_chars_from_output_variables on an empty list\n");
        }
        for (int v : outputs.capture_order) {
            auto& c = outputs.contents[static_cast<size_t>(v)];
            c.resize(c.size() >= n ? c.size() - n : 0);
        }
    }
    void start_capture(int v) {
        outputs.capturing[static_cast<size_t>(v)] = 1;
        auto& order = outputs.capture_order;
        if (std::find(order.begin(), order.end(), v) == order.end()) order.push_back(v);
    }
    void end_capture(int v) {
        auto& order = outputs.capture_order;
        auto it = std::find(order.begin(), order.end(), v);
        if (it == order.end()) die_with_message("Non-existent Ustring pointer in remove_output_variable\n");
        order.erase(it);
        outputs.capturing[static_cast<size_t>(v)] = 0;
    }

    // ---- steps ------------------------------------------------------------------------------------
    bool take_step() {
        if (batch == 0) {
            if (stop != 0) return false;
            int max = opt.max_steps;
            if (max > 0 && steps_granted >= max) {
                stop = 1;
                return false;
            }
            batch = STEP_BATCH;
            if (max > 0 && max - steps_granted < batch) batch = max - steps_granted;
            if (user_cancel_requested()) {
                stop = 2;
                batch = 0;
                return false;
            }
            steps_granted += batch;
        }
        batch--;
        return true;
    }

    // ---- exploration ------------------------------------------------------------------------------

    // A filter reads what the tag matched, from P' (a space before it is not part of it) to `o`: one
    // token through the filter index, a digit run or a compound word as its joined text.
    bool passes_filter(int filter, int P1, int o) const {
        if (o <= P1) return true;
        if (o == P1 + 1) return token_match_filter(run.morpho_.filter_index.get(), token_at(P1), filter) != 0;
        std::u16string joined;
        for (int p = P1; p < o; p++) joined += text_of(token_at(p));
        return filter_matches_text(run.morpho_.filters.get(), joined.c_str(), filter) != 0;
    }

    Reading read_at(int P) const {
        const int T0 = token_at(P);
        const int P1 = T0 == -1 ? -1 : (T0 == run.space_ ? P + 1 : P);
        const int T = P1 == -1 ? -1 : token_at(P1);
        const unsigned char ctrl = T == -1 ? 0 : run.controls_[static_cast<size_t>(T)];
        return Reading{P, T0, P1, T, ctrl};
    }

    // Success steps of a consuming test: output, merged tokens from `t`, then the target at `o`.
    void succeed(const OptTransition& tr, const Reading& r, int t, int o, const Sink& sink) {
        size_t top = stack.size();
        const TagInfo& info = run.tags_[static_cast<size_t>(tr.tag)];
        size_t captured = 0;
        if (info.has_filter && !passes_filter(run.grammar_->tags[tr.tag]->filter_number, r.P1, o)) return;
        if (opt.output_mode == MERGE_OUTPUTS && t == r.P1 && r.P1 != r.P) push_plain(stack, ' ');
        if (opt.output_mode != IGNORE_OUTPUTS) {
            if (!apply_output(info, &captured)) {
                set_top(top);
                return;
            }
            if (opt.output_mode == MERGE_OUTPUTS) {
                for (int p = t; p < o; p++) {
                    const auto& s = text_of(token_at(p));
                    for (char16_t c : s) push_char(stack, c);
                }
            }
        }
        if (o == r.P)
            explore_at(tr.target, r, sink);
        else
            explore(tr.target, o, sink);
        set_top(top);
        if (captured > 0) remove_captured(captured);
    }

    // A variable tag read inside the morphological mode: its bound is set (an output variable
    // captures) while the path goes on, then put back.
    void bind_in_morpho_mode(int tag, int token, int character, const std::function<void()>& go_on) {
        const int v = run.tags_[static_cast<size_t>(tag)].variable;
        switch (run.grammar_->tags[tag]->type) {
            case OUTPUT_VARIABLE_START_TAG:
                start_capture(v);
                go_on();
                end_capture(v);
                return;
            case OUTPUT_VARIABLE_END_TAG:
                end_capture(v);
                go_on();
                start_capture(v);
                return;
            default:
                break;
        }
        VariableRange& r = inputs[static_cast<size_t>(v)];
        const VariableRange saved = r;
        if (run.grammar_->tags[tag]->type == INPUT_VARIABLE_START_TAG) {
            r.start = token;
            r.start_char = character;
        } else if (character == 0) {
            r.end = token;  // through the end of the previous token
            r.end_char = -1;
        } else {
            r.end = token + 1;
            r.end_char = character - 1;
        }
        go_on();
        inputs[static_cast<size_t>(v)] = saved;
    }

    // Hands the text over to the morphological mode (defined after MorphoHooks, below).
    void morpho_begin(const OptTransition& tr, const Reading& r, const Sink& sink);
    void prepare_morpho_facts();
    MorphoTagFacts morpho_facts;
    std::vector<pattern*> morpho_patterns;

    int find_longest_compound(int P, const CompoundTree::Node* node, int pattern_number) {
        raise(P);
        int best =
            std::binary_search(node->patterns.begin(), node->patterns.end(), pattern_number) ? P - 1 : -1;
        int token = token_at(P);
        if (token == -1) {
            saw_end = true;
            return best;
        }
        auto range = std::equal_range(node->tokens.begin(), node->tokens.end(), token);
        for (auto it = range.first; it != range.second; ++it) {
            size_t k = static_cast<size_t>(it - node->tokens.begin());
            best = std::max(best, find_longest_compound(P + 1, node->destinations[k], pattern_number));
        }
        return best;
    }

    // Explores from a state at relative position P: the state's steps (its transitions grouped by the
    // kind of their test, see OptimizedState) are taken in order, each by its own function below. The
    // exploration recurses up to a thousand levels deep: the steps other than metas, patterns, input
    // bounds and tokens (the frequent ones) are kept out of line, so that their locals are not on the
    // stack of every level. Most states reached only test the token there, and most such tests fail:
    // those are settled before the state's full visit.
    void explore(int state_number, int P, const Sink& sink) { explore_at(state_number, read_at(P), sink); }

    // The same from a reading of the text already made (an input bound reads where its state does).
    void explore_at(int state_number, const Reading& r, const Sink& sink) {
        const OptimizedState& state = run.optimized_state(state_number);
        bool settled = state.reads_only && takes_nothing(state, r);
        if (!state.reads_only && run.shared_states_ != nullptr) {
            const StateClosure* c = run.shared_states_->closure(state, state_number, run_number);
            settled = c != nullptr && settle_closure(*c, r, sink) > 0;
        }
        if (!settled) visit(state, state_number, r, sink);
    }

    // The text's tokens as the token-list tags take them, 64 tags to a word (made on first use by a
    // run): per token the words of the tags that take it (from token_words_at[token] to the next
    // token's start; a word may come twice), and the words of the tags that take some token. The
    // containers are the thread's, kept from one run to the next (see TokenWordRoom).
    bool words_made = false;
    TokenWordRoom room;
    void make_token_words() {
        words_made = true;
        auto& [token_words, token_words_at, live_words, taken] = room;
        // A tag takes a token as the token tests see it: its bit among the run's live tags, and the
        // token in its list.
        const size_t tokens = run.tokens_.size();
        for (const int tag : run.filled_tags_) {
            if (((run.live_tags_ >> (tag & 63)) & 1) == 0) continue;
            const auto w = static_cast<size_t>(tag) / 64;
            if (w >= live_words.size()) live_words.resize(w + 1, 0);
            live_words[w] |= uint64_t{1} << (tag & 63);
            for (const int t : run.accepted_[static_cast<size_t>(tag)]) {
                if (static_cast<size_t>(t) < tokens) taken.emplace_back(t, tag);
            }
        }
        // Placed by token: counted two places on, summed, then each placement moves its token's
        // start on, which leaves token_words_at[t] where token t's words begin.
        token_words_at.assign(tokens + 2, 0);
        for (const auto& [t, tag] : taken) token_words_at[static_cast<size_t>(t) + 2]++;
        for (size_t i = 2; i < token_words_at.size(); i++) token_words_at[i] += token_words_at[i - 1];
        token_words.resize(taken.size());
        for (const auto& [t, tag] : taken) {
            token_words[static_cast<size_t>(token_words_at[static_cast<size_t>(t) + 1]++)] = {
                tag / 64, uint64_t{1} << (tag & 63)};
        }
    }

    // For a state whose closure holds no test that takes the token at P: its visits accounted for at
    // once (1). Else 0 when some test takes the token, or -1 when the closure cannot be settled here
    // (unsettled, the end of the text, or near a limit that a visit would report).
    int settle_closure(const StateClosure& c, const Reading& r, const Sink& sink) {
        if (!c.settled || r.T == -1) return -1;
        // Inside a context the input bounds a visit sets stay set; near the limits a visit reports.
        if ((c.visits > 1 && sink.context != nullptr) || depth + c.height + 2 >= MAX_DEPTH ||
            matches_at_origin > MAX_MATCHES_AT_ORIGIN || stack.size() + c.max_output > OUTPUT_STACK_CAPACITY)
            return -1;
        if (c.digits && r.T != run.stop_ && is_digit_token(text_of(r.T))) return 0;
        if (!c.patterns.empty()) {
            if (!run.compounds_.empty()) return -1;
            const auto& bits = run.pattern_bits_[static_cast<size_t>(r.T)];
            for (const int key : c.patterns) {
                if (static_cast<size_t>(key) < bits.size() && bits[static_cast<size_t>(key)]) return 0;
            }
        }
        if (!words_made) make_token_words();
        bool reads = c.digits || !c.patterns.empty();
        if (!c.tag_words.empty()) {
            const auto t = static_cast<size_t>(r.T);
            const auto* const first = room.token_words.data() + room.token_words_at[t];
            const auto* const last = room.token_words.data() + room.token_words_at[t + 1];
            for (const ClosureWord& word : c.tag_words) {
                const int w = word.word;
                const uint64_t bits = word.bits();
                for (const auto* k = first; k != last; ++k) {
                    if (k->first == w && (k->second & bits) != 0) return 0;
                }
                if (static_cast<size_t>(w) < room.live_words.size() &&
                    (room.live_words[static_cast<size_t>(w)] & bits))
                    reads = true;
            }
        }
        if (batch >= c.visits) {
            batch -= c.visits;
        } else {
            for (int i = 0; i < c.visits; i++) {
                if (!take_step()) return 1;
            }
        }
        if (reads) raise(r.P1);
        return 1;
    }

    // For a state that only tests the token at P: true when no test takes it, the step and what the
    // tests read accounted for as a visit would; false when the state needs its visit (a test passes,
    // or a limit is reached and is to be reported).
    bool takes_nothing(const OptimizedState& state, const Reading& r) {
        if (depth >= MAX_DEPTH || matches_at_origin > MAX_MATCHES_AT_ORIGIN) return false;
        const TokenTests* tests = run.token_tests(state);
        if (r.T != -1) {
            for (const StateStep& step : state.steps) {
                switch (step.kind) {
                    case StateStep::META:  // <NB>
                        if (r.T != run.stop_ && is_digit_token(text_of(r.T))) return false;
                        break;
                    case StateStep::PATTERN: {
                        if (!run.compounds_.empty()) return false;
                        const auto& bits = run.pattern_bits_[static_cast<size_t>(r.T)];
                        if (static_cast<size_t>(step.key) < bits.size() &&
                            bits[static_cast<size_t>(step.key)])
                            return false;
                        break;
                    }
                    default:  // the token tests
                        if (tests != nullptr && has_token(*tests, r.T)) return false;
                        break;
                }
            }
        }
        if (!take_step()) return true;
        if (r.T == -1) {
            if (state.reads_text || tests != nullptr) saw_end = true;
        } else if (state.reads_text || tests != nullptr) {
            raise(r.P1);
        }
        return true;
    }

    bool has_token(const TokenTests& tests, int token) const {
        const int* const first = run.test_tokens_.data() + tests.tokens;
        const int* const last = first + tests.count;
        const int* const it = std::lower_bound(first, last, token);
        return it != last && *it == token;
    }

    void visit(const OptimizedState& state, int state_number, const Reading& r, const Sink& sink) {
        if (!take_step()) return;
        depth++;
        struct DepthGuard {
            int& d;
            ~DepthGuard() { d--; }
        } guard{depth};
        if (depth > MAX_DEPTH) {
            report("\nMaximal stack size reached!\n(There may be longer matches not recognized!)", 0);
            return;
        }
        if (matches_at_origin > MAX_MATCHES_AT_ORIGIN) {
            report("\nToo many (ambiguous) matches starting from one position in text!", 0);
            return;
        }
        if (r.T == -1 && (state.reads_text || run.token_tests(state) != nullptr)) saw_end = true;
        if (state.final && !reach_final_state(state_number, r.P, sink)) return;
        const StateStep* step = state.steps.data();
        const StateStep* const anywhere = step + state.with_or_without_token;
        for (; step != anywhere; ++step) {
            if (!take_step_anywhere(state, state_number, *step, r, sink)) return;
        }
        if (r.T == -1) return;
        for (const StateStep* const end = state.steps.data() + state.steps.size(); step != end; ++step)
            take_step_on_token(state, *step, r, sink);
    }

    // A step taken wherever the state lies; false at a context's end mark, where the exploration of
    // the state stops.
    bool take_step_anywhere(const OptimizedState& state, int state_number, const StateStep& step,
                            const Reading& r, const Sink& sink) {
        switch (step.kind) {
            case StateStep::META:
                test_meta(step.key, step.negated, step.transition, r, sink);
                return true;
            case StateStep::INPUT_START:
                if (r.T != -1) bind_input_start(step, r, sink);
                return true;
            case StateStep::INPUT_END:
                bind_input_end(step, r, sink);
                return true;
            case StateStep::OUTPUT_START:
            case StateStep::OUTPUT_END:
                capture_output(step, r.P, sink);
                return true;
            case StateStep::CALLS:
                call_graphs(state, r.P, sink);
                return true;
            case StateStep::CONTEXTS:
                return test_contexts(*state.contexts, state_number, r.P, sink);
            default:
                return true;
        }
    }

    void take_step_on_token(const OptimizedState& state, const StateStep& step, const Reading& r,
                            const Sink& sink) {
        switch (step.kind) {
            case StateStep::PATTERN:
                test_pattern(step, r, sink);
                return;
            case StateStep::TOKENS:
                if (const TokenTests* tests = run.token_tests(state)) test_tokens(*tests, r, sink);
                return;
            case StateStep::COMPOUND_PATTERN:
                test_compound_pattern(step, r, sink);
                return;
            case StateStep::NEGATED_TOKENS:
                test_negated_token_tag(step.transition, r, sink);
                return;
            default:
                return;
        }
    }

    // ---- final states -------------------------------------------------------------------------------

    // The end of a called graph gives its caller a result, the end of the main graph a match. False
    // when the called graph has given all the results it may.
    [[gnu::noinline]] bool reach_final_state(int state_number, int P, const Sink& sink) {
        if (sink.context != nullptr)
            die_with_message("ERROR: unclosed context in graph \"%S\"\n",
                             graph_of_state(run.grammar_, state_number));
        if (graph_depth > 0) return add_graph_result(P, sink);
        add_match(P);
        return true;
    }

    bool add_graph_result(int P, const Sink& sink) {
        if (*sink.result_count == MAX_RESULTS_PER_CALL) {
            report("\nMaximal number of matches per subgraph reached!", 0);
            return false;
        }
        (*sink.result_count)++;
        GraphResult r{P,          stack.substr(static_cast<size_t>(stack_base + 1)),
                      inputs,     outputs,
                      left_shift, left_base,
                      dic_vars};
        for (auto& e : *sink.results) {
            if (e.position != P) continue;
            if (opt.ambiguous_outputs &&
                (e.output != r.output || e.left_shift != r.left_shift || e.left_base != r.left_base)) {
                continue;
            }
            e = r;
            return true;
        }
        sink.results->push_back(std::move(r));
        return true;
    }

    void add_match(int P) {
        matches_at_origin++;
        Match m;
        m.start = origin + left_shift;
        m.end = P == 0 ? origin : origin + P - 1;
        if (opt.output_mode != IGNORE_OUTPUTS) {
            m.has_output = true;
            m.output = stack.substr(std::min(static_cast<size_t>(left_base), stack.size()));
            if (run.korean_ != nullptr) {
                // Jamo that the grammar wrote or copied go out composed into syllables again.
                std::vector<unichar> composed(m.output.size() + 1);
                mark_jamo_syllables(m.output.c_str(), composed.data());
                m.output = composed.data();
            }
        }
        farthest_end = std::max(farthest_end, m.end);
        pending.push_back(std::move(m));
    }

    // ---- graph calls ----------------------------------------------------------------------------------

    // Each called graph is explored on its own from P; each of its results continues the path here,
    // with the variables and the output the called graph left.
    [[gnu::noinline]] void call_graphs(const OptimizedState& state, int P, const Sink& sink) {
        std::vector<VariableRange> saved_inputs = inputs;
        OutputVariablesState saved_outputs = outputs;
        DicVariableList saved_dic_vars = dic_vars;
        size_t saved_top = stack.size();
        int saved_base = stack_base;
        const auto calls = state.graph_calls;
        for (size_t k = 0; k < calls.size(); k++) {
            const OptTransition& tr = calls[k];
            const int graph = -tr.tag;
            std::vector<GraphResult> called;
            int count = 0;
            stack_base = static_cast<int>(stack.size()) - 1;
            outputs = saved_outputs;
            dic_vars = saved_dic_vars;
            graph_depth++;
            int initial = run.grammar_->initial_states[graph];
            explore(initial, P, Sink{&called, &count, nullptr});
            graph_depth--;
            stack_base = saved_base;
            for (const auto& r : called) {
                if (opt.output_mode != IGNORE_OUTPUTS) {
                    set_top(saved_top);
                    for (char16_t c : r.output) push_plain(stack, c);
                }
                inputs = r.inputs;
                outputs = r.outputs;
                dic_vars = r.dic_vars;
                int ls = left_shift, lb = left_base;
                left_shift = r.left_shift;
                left_base = r.left_base;
                explore(tr.target, r.position, sink);
                left_shift = ls;
                left_base = lb;
                set_top(saved_top);
            }
            // The inputs come back as they were once a graph's calls are all made.
            if (k + 1 == calls.size() || calls[k + 1].tag != tr.tag) inputs = saved_inputs;
        }
        set_top(saved_top);
        stack_base = saved_base;
        inputs = std::move(saved_inputs);
        outputs = std::move(saved_outputs);
        dic_vars = std::move(saved_dic_vars);
    }

    // ---- meta tags ----------------------------------------------------------------------------------

    void test_meta(int code, bool neg, const OptTransition& tr, const Reading& r, const Sink& sink) {
        const int P = r.P, P1 = r.P1, T0 = r.T0, T = r.T;
        const unsigned char ctrl = r.ctrl;
        if (code >= META_MOT && code <= META_TOKEN && T != -1) raise(P1);
        const bool not_stop = T != -1 && T != run.stop_;
        switch (code) {
            case META_NO_SPACE:
                if (T0 == -1)
                    saw_end = true;
                else
                    raise(P);
                if (T0 == -1 || T0 != run.space_) succeed(tr, r, P, P, sink);
                break;
            case META_SPACE:
                if (T0 != -1) raise(P);
                if (T0 != -1 && T0 == run.space_) succeed(tr, r, P, P + 1, sink);
                break;
            case META_EPSILON:
                succeed(tr, r, P, P, sink);
                break;
            case META_MOT:
                // Starting on spaces allowed, a negated word may take a space that follows another.
                if (opt.space_policy == 0 && T == run.space_ && T != -1) {
                    if (neg) succeed(tr, r, P, P + 1, sink);
                    break;
                }
                if (T != -1 && T != run.sentence_ && T != run.stop_ && ((ctrl & MOT_BIT) != 0) != neg) {
                    succeed(tr, r, P1, P1 + 1, sink);
                }
                break;
            case META_DIC:
            case META_CDIC:
                if (not_stop) test_dictionary_word(code, neg, tr, r, sink);
                break;
            case META_SDIC:
                if (not_stop && (ctrl & DIC_BIT) && !(ctrl & CDIC_BIT)) succeed(tr, r, P1, P1 + 1, sink);
                break;
            case META_TDIC:
                if (not_stop && (ctrl & TDIC_BIT)) succeed(tr, r, P1, P1 + 1, sink);
                break;
            case META_MAJ:
            case META_MIN:
            case META_PRE: {
                if (!not_stop) break;
                unsigned char bit = code == META_MAJ ? MAJ_BIT : code == META_MIN ? MIN_BIT : PRE_BIT;
                if (neg) {
                    if ((ctrl & MOT_BIT) && !(ctrl & bit)) succeed(tr, r, P1, P1 + 1, sink);
                } else if (ctrl & bit) {
                    succeed(tr, r, code == META_MIN ? P1 : P, P1 + 1, sink);
                }
                break;
            }
            case META_NB:
                if (not_stop && is_digit_token(text_of(T))) test_digit_run(tr, r, sink);
                break;
            case META_TOKEN:
                if (not_stop) succeed(tr, r, P1, P1 + 1, sink);
                break;
            case META_MORPHO_BEGIN:
                if (not_stop) morpho_begin(tr, r, sink);
                break;
            case META_MORPHO_END:
                die_with_message("Unexpected morphological mode end tag $>\n");
            case META_LEFT_CONTEXT:
                enter_left_context(tr, r, sink);
                break;
            default:
                break;
        }
    }

    // <DIC> and <CDIC>: a compound word of the dictionaries from P', or the token there when the
    // dictionaries know it (as a compound for <CDIC>); <!DIC> takes an unknown word.
    void test_dictionary_word(int code, bool neg, const OptTransition& tr, const Reading& r,
                              const Sink& sink) {
        if (code == META_DIC && neg) {
            if (r.ctrl & ERR_BIT) succeed(tr, r, r.P1, r.P1 + 1, sink);
            return;
        }
        if (!run.compounds_.empty()) {
            int e = find_longest_compound(r.P1, run.compounds_.root(), ANY_COMPOUND_PATTERN);
            if (e != -1) succeed(tr, r, r.P1, e + 1, sink);
        }
        if (r.ctrl & (code == META_DIC ? DIC_BIT : CDIC_BIT)) succeed(tr, r, r.P1, r.P1 + 1, sink);
    }

    // <NB>: the longest run of digit tokens from P'.
    void test_digit_run(const OptTransition& tr, const Reading& r, const Sink& sink) {
        int last = r.P1;
        while (true) {
            int next = token_at(last + 1);
            if (next == -1) {
                saw_end = true;
                raise(last + 1);
                break;
            }
            if (!is_digit_token(text_of(next))) {
                raise(last + 2);
                break;
            }
            last++;
        }
        succeed(tr, r, r.P1, last + 1, sink);
    }

    // "$*": what the path matched so far is a left context; the match starts here.
    void enter_left_context(const OptTransition& tr, const Reading& r, const Sink& sink) {
        if (r.P1 == -1) {
            saw_end = true;
            return;  // nothing left to match after the left context
        }
        int ls = left_shift, lb = left_base;
        size_t top = stack.size();
        left_shift = opt.space_policy == 1 ? r.P1 : r.P;
        left_base = static_cast<int>(stack.size());
        explore(tr.target, r.P1, sink);
        left_shift = ls;
        left_base = lb;
        set_top(top);
    }

    // ---- variables ----------------------------------------------------------------------------------

    [[gnu::noinline]] void capture_output(const StateStep& step, int P, const Sink& sink) {
        const size_t top = stack.size();
        if (step.kind == StateStep::OUTPUT_START) {
            start_capture(step.key);
            explore(step.transition.target, P, sink);
            end_capture(step.key);
        } else {
            end_capture(step.key);
            explore(step.transition.target, P, sink);
            start_capture(step.key);
        }
        set_top(top);
    }

    // Inside a context the bounds stay set: the context's own exploration reads them.
    void bind_input_start(const StateStep& step, const Reading& r, const Sink& sink) {
        VariableRange& range = inputs[static_cast<size_t>(step.key)];
        const VariableRange saved = range;
        const size_t top = stack.size();
        range.start = r.P1;
        range.start_char = 0;
        explore_at(step.transition.target, r, sink);
        set_top(top);
        if (sink.context == nullptr) inputs[static_cast<size_t>(step.key)] = saved;
    }

    void bind_input_end(const StateStep& step, const Reading& r, const Sink& sink) {
        VariableRange& range = inputs[static_cast<size_t>(step.key)];
        const VariableRange saved = range;
        const size_t top = stack.size();
        range.end = r.T0 == -1 ? N() - origin : r.P;
        range.end_char = -1;
        explore_at(step.transition.target, r, sink);
        set_top(top);
        if (sink.context == nullptr) inputs[static_cast<size_t>(step.key)] = saved;
    }

    // ---- contexts -----------------------------------------------------------------------------------

    // A positive (negative) context is explored on its own from P; the transitions after it are taken
    // when it reached (did not reach) its end mark. False at an end mark: the context's exploration
    // stops there.
    [[gnu::noinline]] bool test_contexts(const opt_contexts& c, int state_number, int P, const Sink& sink) {
        for (int i = 0; i < c.size_positive; i += 2) {
            if (context_reached(c.positive_mark[i]->state_number, P)) follow(c.positive_mark[i + 1], P, sink);
        }
        for (int i = 0; i < c.size_negative; i += 2) {
            if (!context_reached(c.negative_mark[i]->state_number, P))
                follow(c.negative_mark[i + 1], P, sink);
        }
        if (c.end_mark == nullptr) return true;
        if (sink.context != nullptr)
            *sink.context = 1;
        else
            print_error("ERROR: unexpected closing context mark in graph \"%S\"\n",
                        graph_of_state(run.grammar_, state_number));
        return false;
    }

    bool context_reached(int state_number, int P) {
        int reached = 0;
        size_t top = stack.size();
        int none = 0;
        explore(state_number, P, Sink{nullptr, &none, &reached});
        set_top(top);
        return reached != 0;
    }

    void follow(const Transition* transitions, int P, const Sink& sink) {
        for (const Transition* t = transitions; t != nullptr; t = t->next) explore(t->state_number, P, sink);
    }

    // ---- lexical tests ------------------------------------------------------------------------------

    [[gnu::noinline]] void test_compound_pattern(const StateStep& step, const Reading& r, const Sink& sink) {
        const int e = find_longest_compound(r.P1, run.compounds_.root(), step.key);
        if (e == -1 || step.negated) return;
        succeed(step.transition, r, r.P1, e + 1, sink);
    }

    // A pattern takes a compound word of the dictionaries that satisfies it, or the token at P' by its
    // pattern bits (a token without dictionary entries satisfies only negated patterns, as a word).
    void test_pattern(const StateStep& step, const Reading& r, const Sink& sink) {
        if (!step.negated && !run.compounds_.empty()) {
            const int e = find_longest_compound(r.P1, run.compounds_.root(), step.key);
            if (e != -1) succeed(step.transition, r, r.P1, e + 1, sink);
        }
        raise(r.P1);
        const auto& bits = run.pattern_bits_[static_cast<size_t>(r.T)];
        bool match;
        if (!bits.empty()) {
            const bool bit = step.key >= 0 && static_cast<size_t>(step.key) < bits.size() &&
                             bits[static_cast<size_t>(step.key)];
            match = bit != step.negated;
        } else {
            match = step.negated && (r.ctrl & MOT_BIT);
        }
        if (match) succeed(step.transition, r, r.P1, r.P1 + 1, sink);
    }

    [[gnu::noinline]] void test_negated_token_tag(const OptTransition& tr, const Reading& r,
                                                  const Sink& sink) {
        raise(r.P1);
        const auto& listed = run.accepted_[static_cast<size_t>(tr.tag)];
        if ((r.ctrl & (MOT_BIT | DIC_BIT)) != 0 && !std::binary_search(listed.begin(), listed.end(), r.T))
            succeed(tr, r, r.P1, r.P1 + 1, sink);
    }

    // Called only for a state with token transitions: one without looks at nothing here.
    // The pools may grow while a transition is followed: they are read by index, never kept.
    void test_tokens(const TokenTests& tests, const Reading& r, const Sink& sink) {
        raise(r.P1);
        const int* const first = run.test_tokens_.data() + tests.tokens;
        const int* const last = first + tests.count;
        const int* const it = std::lower_bound(first, last, r.T);
        if (it == last || *it != r.T) return;
        const auto k = static_cast<size_t>(tests.tokens + (it - first));
        const size_t end = static_cast<size_t>(run.test_ends_[k]);
        size_t i =
            it == first ? static_cast<size_t>(tests.transitions) : static_cast<size_t>(run.test_ends_[k - 1]);
        for (; i < end; i++) {
            const OptTransition tr = run.test_transitions_[i];
            succeed(tr, r, r.P1, r.P1 + 1, sink);
        }
    }
};

// ---- the morphological mode ------------------------------------------------------------------------

// What the morphological mode asks of the explorer: the output stack and variables, the step budget,
// and the way back to the grammar at each "$>" on a token boundary.
class MorphoHooks final : public MorphoMatcher {
public:
    MorphoHooks(Explorer& explorer, const Sink& sink) : x(explorer), sink_(sink) {}

    bool apply_output(const unichar* output, size_t* captured) override {
        return x.opt.output_mode == IGNORE_OUTPUTS || x.apply_output(output, captured);
    }
    void remove_captured(size_t captured) override { x.remove_captured(captured); }
    bool take_step() override { return x.take_step(); }
    int& nesting() override { return x.depth; }
    void report_limit(const char* message) override { x.report(message, 0); }
    size_t stack_size() const override { return x.stack.size(); }
    void truncate_stack(size_t size) override { x.set_top(size); }
    void push_text(unichar c) override { x.push_char(x.stack, c); }
    bool merge_mode() const override { return x.opt.output_mode == MERGE_OUTPUTS; }
    std::u16string stack_from(size_t from) const override {
        return x.stack.substr(std::min(from, x.stack.size()));
    }
    void append_raw(const std::u16string& text) override {
        for (char16_t c : text) x.push_plain(x.stack, c);
    }
    bool ambiguous_outputs() const override { return x.opt.ambiguous_outputs; }

    struct Variables : MatcherVariables {
        std::vector<VariableRange> inputs;
        OutputVariablesState outputs;
    };
    std::unique_ptr<MatcherVariables> save_variables() const override {
        auto v = std::make_unique<Variables>();
        v->inputs = x.inputs;
        v->outputs = x.outputs;
        return v;
    }
    void restore_variables(const MatcherVariables& saved) override {
        const auto& v = static_cast<const Variables&>(saved);
        x.inputs = v.inputs;
        x.outputs = v.outputs;
    }
    bool too_many_matches() const override { return x.matches_at_origin > MAX_MATCHES_AT_ORIGIN; }
    bool may_capture() const override {
        return x.opt.output_mode != IGNORE_OUTPUTS && x.outputs.capture_order.empty();
    }
    DicVariableList& dic_variables() override { return x.dic_vars; }

    void variable_bound(int tag, int token, int character, const std::function<void()>& go_on) override {
        x.bind_in_morpho_mode(tag, token, character, go_on);
    }

    void continue_from(int state, int position) override {
        x.raise(position);
        x.explore(state, position, sink_);
    }

private:
    Explorer& x;
    Sink sink_;
};

// The tags as the mode sees them, built once per run.
void Explorer::prepare_morpho_facts() {
    if (!morpho_facts.meta.empty()) return;
    for (const TagInfo& info : run.tags_) {
        morpho_facts.meta.push_back(info.kind == TAG_META ? info.meta : -1);
        morpho_facts.negated.push_back(info.negated ? 1 : 0);
    }
    morpho_facts.meta_epsilon = META_EPSILON, morpho_facts.meta_space = META_SPACE,
    morpho_facts.meta_mot = META_MOT;
    morpho_facts.meta_dic = META_DIC, morpho_facts.meta_sdic = META_SDIC, morpho_facts.meta_cdic = META_CDIC;
    morpho_facts.meta_tdic = META_TDIC, morpho_facts.meta_maj = META_MAJ, morpho_facts.meta_min = META_MIN;
    morpho_facts.meta_pre = META_PRE, morpho_facts.meta_nb = META_NB, morpho_facts.meta_token = META_TOKEN;
    morpho_facts.meta_begin = META_MORPHO_BEGIN, morpho_facts.meta_end = META_MORPHO_END;
    morpho_facts.meta_left_context = META_LEFT_CONTEXT;
    // The mode has no negated lexical pattern: such a tag matches nothing there.
    morpho_patterns.clear();
    for (size_t i = 0; i < run.tag_patterns_.size(); i++) {
        const bool negated_pattern = run.tags_[i].kind != TAG_META && run.tags_[i].negated;
        morpho_patterns.push_back(negated_pattern ? nullptr : run.tag_patterns_[i]);
    }
    morpho_facts.patterns = &morpho_patterns;
}

// The mode starts at P', the token after a space at P, and comes back at each "$>" on a token boundary.
void Explorer::morpho_begin(const OptTransition& tr, const Reading& r, const Sink& sink) {
    MorphoHooks hooks(*this, sink);
    prepare_morpho_facts();
    const bool korean = run.korean_ != nullptr;
    MorphoReach reach;
    const MorphoText text{
        korean ? &run.jamo_tokens_ : &run.tokens_, run.text_ + origin, N() - origin, run.stop_,
        korean ? &run.jamo_characters_ : nullptr,  run.korean_.get(),  &reach};
    const size_t top = stack.size();
    if (opt.output_mode == MERGE_OUTPUTS && r.P1 != r.P) push_plain(stack, ' ');
    size_t captured = 0;
    if (hooks.apply_output(run.tags_[static_cast<size_t>(tr.tag)].output, &captured)) {
        enter_morphological_mode(run.grammar_, morpho_facts, run.morpho_, run.alphabet_, text, tr.target,
                                 r.P1, hooks);
    }
    // What the mode read decides, as for tokens matched one by one, whether this origin's results
    // may be cached and whether its token can be taken as starting nothing.
    raise(reach.farthest);
    if (reach.end) saw_end = true;
    set_top(top);
    if (captured > 0) remove_captured(captured);
}

// ---- the per-origin loop -----------------------------------------------------------------------

int reading_kinds(std::span<const TagInfo> tags) {
    int kinds = 0;
    for (const TagInfo& info : tags) {
        switch (info.kind) {
            case TAG_TOKENS:
            case TAG_PATTERN:  // a run turns most patterns into token lists
                kinds |= kReadsListed | kReadsByBits | (info.negated ? kReadsControlled : 0);
                break;
            case TAG_META:
                switch (info.meta) {
                    case META_NO_SPACE:
                    case META_EPSILON:
                    case META_MORPHO_END:
                        break;
                    case META_SPACE:
                        kinds |= kReadsSpace;
                        break;
                    case META_NB:
                        kinds |= kReadsDigits;
                        break;
                    case META_MOT:
                        if (info.negated) return kReadsAny;
                        kinds |= kReadsControlled;
                        break;
                    case META_DIC:
                    case META_SDIC:
                    case META_CDIC:
                    case META_TDIC:
                    case META_MAJ:
                    case META_MIN:
                    case META_PRE:
                        kinds |= kReadsControlled;
                        break;
                    default:  // any token, the morphological mode, a left context
                        return kReadsAny;
                }
                break;
            case TAG_INPUT_START:
            case TAG_INPUT_END:
            case TAG_OUTPUT_START:
            case TAG_OUTPUT_END:
            case TAG_POSITIVE_CONTEXT:
            case TAG_NEGATIVE_CONTEXT:
            case TAG_CONTEXT_END:
                break;
            default:
                return kReadsAny;
        }
    }
    return kinds;
}

int SharedStates::reading_kinds() const {
    const int kinds = prepared_ != nullptr ? prepared_->reading_kinds() : -1;
    return kinds >= 0 ? kinds : locate_detail::reading_kinds(tags_);
}

void LocateRun::find_readable_tokens() {
    int kinds = 0;
    if (table_ == nullptr) {
        kinds = reading_kinds(tags_);
    } else {
        kinds = table_->reading.load(std::memory_order_relaxed);
        if (kinds < 0) {
            // The states' tags read what the table's do (a pattern read as a token list reads alike).
            kinds = table_->states->reading_kinds();
            table_->reading.store(kinds, std::memory_order_relaxed);
        }
    }
    readable_.assign(tokens_.size(), kinds == kReadsAny ? 1 : 0);
    if (kinds == kReadsAny) return;
    // A compound word spans tokens: each of its tokens may be read.
    compounds_.for_each_token([&](int t) { readable_[static_cast<size_t>(t)] = 1; });
    if (kinds & kReadsListed) {
        for (int tag : listing_tags_) {
            for (int t : accepted_[static_cast<size_t>(tag)]) readable_[static_cast<size_t>(t)] = 1;
        }
    }
    for (size_t t = 0; t < tokens_.size(); t++) {
        if (((kinds & kReadsSpace) && static_cast<int>(t) == space_) ||
            ((kinds & kReadsControlled) && controls_[t] != 0) ||
            ((kinds & kReadsByBits) && !pattern_bits_[t].empty()) ||
            ((kinds & kReadsDigits) && is_digit_token(tokens_[t])))
            readable_[t] = 1;
    }
}

// The options that decide whether a path that reads no token may still reach a match: the memo
// below holds for runs of the same options only.
int LocateRun::search_options_key() const {
    return (options_.output_mode & 3) | (options_.variable_error_policy & 3) << 2 |
           (options_.space_policy & 1) << 4;
}

bool LocateRun::unreadable_start_nothing() const {
    const int seen = table_ != nullptr ? table_->unreadable_start_nothing.load(std::memory_order_relaxed)
                                       : unreadable_start_nothing_;
    return seen == search_options_key();
}

void LocateRun::set_unreadable_start_nothing() {
    if (table_ != nullptr)
        table_->unreadable_start_nothing.store(search_options_key(), std::memory_order_relaxed);
    else
        unreadable_start_nothing_ = search_options_key();
}

int LocateRun::last_readable_position() const {
    int p = length_ - 1;
    while (p >= 0 && readable_[static_cast<size_t>(text_[p])] == 0) p--;
    return p;
}

void LocateRun::launch(UnicodeFile* out) {
    error_reports_ = 0;
    Explorer x(*this);
    auto token_length = [&](int i) {
        return static_cast<int>(tokens_[static_cast<size_t>(text_[i])].size());
    };
    int start_state = grammar_->initial_states[1];
    std::vector<const std::vector<Match>*> cached;
    // Origins are passed over only where no one asked for each origin's steps.
    const bool quiet_steps = options_.max_steps <= 0 && options_.warning_steps <= 0;
    const bool spare_covered = quiet_steps && options_.match_policy == LONGEST_MATCHES;
    find_readable_tokens();
    const int last_readable = last_readable_position();
    // A progress line at most once a second, looked at every thousandth origin (every hundredth of a
    // long text).
    const int progress_step = length_ >= 100100 ? length_ / 100 : 1000;
    int64_t last_progress = engine_clock_us();
    // What an origin found is only worth remembering when its token comes again later in the text.
    std::vector<int> later(tokens_.size(), 0);
    if (options_.use_cache) {
        for (int i = 0; i < length_; i++) later[static_cast<size_t>(text_[i])]++;
    }
    for (int origin = 0; origin < length_ && !matches_->limit_reached(); origin++) {
        if (origin % progress_step == 0) {
            const int64_t now = engine_clock_us();
            if (now - last_progress > 1000000) {
                u_printf("%2.0f%% done        \r", origin * 100.0 / length_);
                last_progress = now;
            }
        }
        int token = text_[origin];
        if (options_.use_cache) later[static_cast<size_t>(token)]--;
        bool skip =
            (token == space_ && options_.space_policy == 1) || starts_nothing_[static_cast<size_t>(token)];
        // From a token no tag takes (other than a space, which the tests pass over) nothing is read:
        // what the search finds there is the same for every such token of every text.
        const bool unreadable = readable_[static_cast<size_t>(token)] == 0 && token != space_;
        if (!skip && unreadable && quiet_steps) skip = unreadable_start_nothing();
        // The longest-match list drops a match that ends no later than the last one kept, unless both
        // start together. Once the last kept match began before this origin and reaches the last token
        // any tag could take, whatever this origin finds ends within it: its search is spared (unless
        // each origin's steps are to be reported).
        if (!skip && spare_covered && !matches_->pending().empty()) {
            const Match& last = matches_->pending().back();
            skip = last.start < origin && origin <= last.end && last.end >= last_readable;
        }
        if (!skip) {
            if (options_.use_cache && cached_matches(origin, cached)) {
                for (const auto* list : cached) {
                    for (Match m : *list) {
                        m.end += origin - m.start;
                        m.start = origin;
                        matches_->add(m);
                    }
                }
            } else {
                x.origin = origin;
                x.stack.clear();
                x.stack_base = -1;
                x.graph_depth = 0;
                x.depth = -1;
                x.matches_at_origin = 0;
                x.batch = 0;
                x.steps_granted = 0;
                x.left_shift = x.left_base = 0;
                x.farthest = 0;
                x.farthest_end = -1;
                x.saw_end = false;
                x.limited = false;
                x.pending.clear();
                x.dic_vars.clear();
                if (x.stop == 1) x.stop = 0;
                x.explore(start_state, 0, Sink{});
                // Steps are granted in batches: what was taken is what the batches granted less what is left.
                const int taken = x.steps_granted - x.batch;
                total_steps_ += static_cast<unsigned long long>(taken);
                if (x.stop == 1) {
                    u_printf("stop computing token %u after %u step computing.\n", origin, taken);
                } else if (options_.warning_steps > 0 && taken >= options_.warning_steps) {
                    u_printf("warning : computing token %u take %u step computing.\n", origin, taken);
                }
                bool complete = x.stop == 0 && !x.limited && !x.saw_end;
                bool cacheable = false;
                if (x.pending.empty()) {
                    const auto& t = tokens_[static_cast<size_t>(token)];
                    if (complete && x.farthest == 0 && !(t[0] >= '0' && t[0] <= '9')) {
                        starts_nothing_[static_cast<size_t>(token)] = true;
                    }
                    if (complete && unreadable) set_unreadable_start_nothing();
                } else {
                    // Only whole results are remembered: every match of the origin must start there (a left
                    // context shifts a start) and no limit, stop or end of text may have cut the exploration.
                    cacheable = complete && x.farthest_end >= origin + x.farthest;
                    for (const Match& m : x.pending) cacheable = cacheable && m.start == origin;
                }
                for (const Match& m : x.pending) {
                    matches_->add(m);
                    if (cacheable && options_.use_cache && later[static_cast<size_t>(token)] > 0)
                        cache_match(m, origin, x.farthest_end);
                }
            }
        }
        matches_->save(origin, out, token_length);
    }
    matches_->save(length_ + 1, out, token_length);
}

}  // namespace locate_detail
}  // namespace engine
