/*
 * Loads a compiled grammar from a text file into an Fst2, and makes, copies and frees its states,
 * tags, transitions and context marks. Fst2Loader reads the graph count, then each graph's state
 * lines through a Reader with one character of push-back, turning graph-relative targets into
 * absolute state numbers. It builds the per-graph tables from the sections it recorded, reads the
 * tag lines through parse_fst2_tag and checks every transition's tag number. The loader owns the
 * grammar until take() hands it over, so a fatal error frees it. find_context_ends walks the
 * states from a context opening to collect its matching ends, which add_context stores in pairs.
 */
#include "engine/formats/Fst2.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/containers/BitArray.h"
#include "engine/core/Error.h"
#include "engine/core/Owned.h"
#include "engine/formats/Pattern.h"
#include "engine/text/UnicodeString.h"

namespace engine {

namespace {

using Text = std::u16string;

// Matches the end-of-file value u_fgetc returns; kNone in Reader is -2 so it can never be confused
// with it.
constexpr int kEof = -1;
constexpr int kMaxGraphNameLength = 9999;

template <typename T>
T* alloc_array(size_t count, AbstractAllocator* allocator, const char* name) {
    // One extra byte is requested for a zero count, so the allocator is never asked for zero
    // bytes. Only count*sizeof(T) bytes are zeroed, so every pointer slot starts null and every
    // int starts at 0.
    auto* array = static_cast<T*>(allocator_malloc(count * sizeof(T) + (count == 0 ? 1 : 0), allocator));
    if (array == nullptr) die_out_of_memory(name);
    std::memset(static_cast<void*>(array), 0, count * sizeof(T));
    return array;
}

template <typename T>
T* resize_array(T* array, size_t old_count, size_t new_count, AbstractAllocator* allocator,
                const char* name) {
    // The same extra byte as alloc_array keeps a shrink to zero elements from asking for zero
    // bytes. Unlike alloc_array, any new slots are left uninitialised.
    auto* resized = static_cast<T*>(allocator_realloc(
        array, old_count * sizeof(T), new_count * sizeof(T) + (new_count == 0 ? 1 : 0), allocator));
    if (resized == nullptr) die_out_of_memory(name);
    return resized;
}

unichar* dup(const Text& s, AbstractAllocator* allocator) {
    return u_strdup_alloc(s.c_str(), allocator);
}

// Characters of the grammar file, with one character of push-back for the graph count.
class Reader {
public:
    explicit Reader(UnicodeFile* file) : file_(file) {}
    // A character handed back by unget is returned first, and only once. After that, reading goes
    // on from the file.
    int get() {
        if (pending_ != kNone) {
            int c = pending_;
            pending_ = kNone;
            return c;
        }
        return u_fgetc(file_);
    }
    // Holds a single character only: a second unget before a get would overwrite the first.
    void unget(int c) { pending_ = c; }

private:
    static constexpr int kNone = -2;
    UnicodeFile* file_;
    int pending_ = kNone;
};

[[noreturn]] void unexpected_end() {
    die_with_message("Unexpected end of file in fst2\n");
}

// A state-line number (see read_fst2_int). Numbers beyond the int range are clamped: the range checks
// after loading refuse them.
int read_int(Reader& in, int* end_of_line) {
    *end_of_line = 0;
    // The character that ends the digits is read too and dropped. In ": 3 4 \n", the blank after 4
    // goes with the number, and the next call then sees the line break and reports the end of the
    // line.
    int c = in.get();
    while (c == ' ') c = in.get();
    if (c == '\n') {
        *end_of_line = 1;
        return 0;
    }
    bool negative = false;
    if (c == '-') {
        negative = true;
        c = in.get();
        if (c == kEof) unexpected_end();
        if (c < '0' || c > '9') die_with_message("Unexpected character in fst2 (read int 2): %c\n", c);
    }
    if (c == kEof) unexpected_end();
    if (c < '0' || c > '9') die_with_message("Unexpected character in fst2: %c (read int 1)\n", c);
    long long value = 0;
    for (; c >= '0' && c <= '9'; c = in.get()) {
        // Digits are added only while the value is at most INT_MAX. This keeps the long long from
        // overflowing on a very long run of digits, which still get read.
        if (value <= INT_MAX) value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    // A clamped negative number becomes -INT_MAX, never INT_MIN.
    return static_cast<int>(negative ? -value : value);
}

// The graph count: "%d\n" (leading zeros allowed, any blanks and line breaks after it skipped).
int read_graph_count(Reader& in) {
    int c = in.get();
    while (c == ' ' || c == '\t' || c == '\n') c = in.get();
    // Blanks, tabulations and line breaks before the count are skipped. Anything else that is not
    // a digit, including a minus sign or the end of the file, is refused.
    if (c < '0' || c > '9') die_with_message("Invalid number of graphs in fst2\n");
    long long count = 0;
    for (; c >= '0' && c <= '9'; c = in.get()) {
        count = count * 10 + (c - '0');
        // The count is capped at INT_MAX/2, so the n + 1 entries of the per-graph tables always
        // fit in an int.
        if (count > INT_MAX / 2) die_with_message("Invalid number of graphs in fst2\n");
    }
    while (c == ' ' || c == '\t' || c == '\n') c = in.get();
    // The first character after the blanks belongs to the first graph header. It is handed back
    // for read_graph_header_number to read.
    in.unget(c);
    return static_cast<int>(count);
}

// Everything of a grammar being loaded; the grammar is released if a fatal error passes through.
class Fst2Loader {
public:
    Fst2Loader(UnicodeFile* file, int read_names, int graph_filter, AbstractAllocator* allocator)
        : in_(file), read_names_(read_names != 0), filter_(graph_filter), allocator_(allocator) {}
    // Frees whatever grammar has not been taken. After take() the pointer is null, so nothing is
    // freed here.
    ~Fst2Loader() { free_fst2(grammar_, allocator_); }

    // 1 for a grammar without graphs, else 0 with the grammar ready to be taken.
    int load() {
        const int count = read_graph_count(in_);
        // An empty grammar is never allocated, so take() would return null in that case.
        if (count == 0) return 1;
        // The order below matters. build_graph_tables needs every section read, and
        // check_tag_numbers needs both the tag count and the graph count.
        grammar_ = new_Fst2(allocator_);
        grammar_->number_of_graphs = count;
        read_states();
        build_graph_tables();
        read_tags();
        check_tag_numbers();
        return 0;
    }

    Fst2* take() {
        Fst2* g = grammar_;
        grammar_ = nullptr;
        return g;
    }

private:
    // What one graph section of the file gave. The per-graph tables are built from these once every
    // announced section has been read: a damaged graph count then ends in a syntax error instead of
    // tables far larger than the file.
    struct Section {
        int graph;
        int initial;
        // The initial state is still recorded for a skipped graph: it is the state number where
        // the next loaded graph will begin.
        int states;  // -1 for a graph the filter skipped (no count, no name)
        Text name;
    };

    void read_states() {
        // The state array starts with 256 slots and doubles when full. It is shrunk to the exact
        // number of states once every section is read, and capacity_ follows, so free_fst2 sees a
        // fitting array.
        capacity_ = 256;
        grammar_->states = alloc_array<Fst2State*>(capacity_, allocator_, "read_fst2_states");
        for (int section = 0; section < grammar_->number_of_graphs; section++) read_graph();
        grammar_->states = resize_array(grammar_->states, capacity_, grammar_->number_of_states, allocator_,
                                        "read_fst2_states");
        capacity_ = grammar_->number_of_states;
    }

    void read_graph() {
        // The header is read before the number is checked, so the whole header line is consumed
        // even when the number is refused.
        const int graph = read_graph_header_number();
        Text name = read_line();
        // Graph numbers are 1..number_of_graphs. A header that does not start with a minus sign
        // becomes negative in read_graph_header_number, so it is refused here.
        if (graph < 1 || graph > grammar_->number_of_graphs)
            die_with_message("Invalid graph number %d in fst2\n", graph);
        const int initial = grammar_->number_of_states;
        // With a filter only that graph's states are built. Every other section is skipped without
        // adding states.
        if (filter_ != -1 && filter_ != graph) {
            skip_graph();
            sections_.push_back({graph, initial, -1, Text()});
            return;
        }
        // highest_tag_ is reset for each loaded graph. With a filter it ends holding the highest
        // tag of the one graph read, which read_tags uses to stop early.
        highest_tag_ = 0;
        states_in_graph_ = 0;
        // Each state line begins with ':' for a plain state or 't' for a final state. An 'f'
        // closes the graph, and at least one state line is required.
        int marker = in_.get();
        if (marker == kEof) unexpected_end();
        if (marker != ':' && marker != 't')
            die_with_message("Unexpected character in fst2: %c (read state)\n", marker);
        while (marker != 'f') {
            // The first state line of the graph is its initial state: at that moment no state of
            // this graph has been added yet.
            read_state_line(graph, marker == 't', grammar_->number_of_states == initial);
            marker = in_.get();
            if (marker == kEof) unexpected_end();
            if (marker != ':' && marker != 't' && marker != 'f')
                die_with_message("Unexpected character in fst2: %c\n", marker);
        }
        // Skips the two characters that follow the closing 'f'.
        in_.get();
        in_.get();
        resolve_targets(graph, initial);
        if (!read_names_) name.clear();
        // Names are cut to 9999 characters. When names are not wanted, an empty string is kept,
        // and build_graph_tables ignores it anyway.
        if (name.size() > kMaxGraphNameLength) name.resize(kMaxGraphNameLength);
        sections_.push_back({graph, initial, states_in_graph_, std::move(name)});
    }

    // In file order, so a repeated section replaces what an earlier one gave.
    void build_graph_tables() {
        const int n = grammar_->number_of_graphs;
        // Both tables have n + 1 entries because graphs are numbered from 1. Entry 0 stays 0.
        grammar_->initial_states = alloc_array<int>(n + 1, allocator_, "load_fst2_from_file");
        grammar_->number_of_states_per_graphs = alloc_array<int>(n + 1, allocator_, "load_fst2_from_file");
        if (read_names_)
            grammar_->graph_names = alloc_array<unichar*>(n + 1, allocator_, "load_fst2_from_file");
        for (const Section& section : sections_) {
            grammar_->initial_states[section.graph] = section.initial;
            if (section.states < 0) continue;
            grammar_->number_of_states_per_graphs[section.graph] = section.states;
            if (!read_names_) continue;
            // Frees a name left by an earlier section for the same graph number, so a repeated
            // section does not leak the first copy.
            allocator_free(grammar_->graph_names[section.graph], allocator_);
            grammar_->graph_names[section.graph] = dup(section.name, allocator_);
        }
        sections_.clear();
    }

    int read_graph_header_number() {
        int c = in_.get();
        while (c == ' ' || c == '\n') c = in_.get();
        if (c == kEof) unexpected_end();
        // Graph headers carry a minus sign: "-3 name" gives graph 3, while "3 name" gives -3. A
        // number past INT_MAX gives -1. read_graph refuses both of these.
        bool negative = c == '-';
        if (negative) c = in_.get();
        if (c < '0' || c > '9') die_with_message("Unexpected character in fst2 graph header: %c\n", c);
        long long number = 0;
        for (; c >= '0' && c <= '9'; c = in_.get()) {
            if (number <= INT_MAX) number = number * 10 + (c - '0');
        }
        while (c == ' ') c = in_.get();
        in_.unget(c);
        if (number > INT_MAX) return -1;
        return static_cast<int>(negative ? number : -number);
    }

    Text read_line() {
        Text line;
        // The name runs to the line break. The end of the file before that break is fatal.
        for (int c = in_.get(); c != '\n'; c = in_.get()) {
            if (c == kEof) unexpected_end();
            line += static_cast<unichar>(c);
        }
        return line;
    }

    void skip_graph() {
        int c;
        // State lines hold only digits, blanks, ':' and 't', so the first 'f' found is the one
        // that closes the graph.
        while ((c = in_.get()) != 'f') {
            if (c == kEof) unexpected_end();
        }
        in_.get();
        in_.get();
    }

    void read_state_line(int graph, bool final, bool initial) {
        // When the array is full, its capacity doubles, for example from 256 to 512 slots at the
        // 257th state.
        if (grammar_->number_of_states == capacity_) {
            grammar_->states =
                resize_array(grammar_->states, capacity_, capacity_ * 2, allocator_, "read_fst2_states");
            capacity_ *= 2;
        }
        Fst2State* state = new_Fst2State(allocator_);
        grammar_->states[grammar_->number_of_states++] = state;
        const int index_in_graph = states_in_graph_++;
        if (final) state->control |= FST2_FINAL_STATE_BIT_MASK;
        if (initial) state->control |= FST2_INITIAL_STATE_BIT_MASK;
        int end_of_line;
        for (;;) {
            const int tag = read_int(in_, &end_of_line);
            if (end_of_line) return;
            // Only non-negative tags raise highest_tag_. A negative number is a call to graph -tag
            // and never indexes the tag table.
            if (tag > highest_tag_) highest_tag_ = tag;
            const int target = read_int(in_, &end_of_line);
            if (end_of_line)
                die_with_message("Missing state number in transition (graph %d, state %d)\n", graph,
                                 index_in_graph);
            // The target stays relative to the graph until the graph's states are all known.
            state->transitions = new_Transition(tag, target, state->transitions, allocator_);
        }
    }

    // Makes the graph's targets absolute, refusing any that leaves the graph.
    void resolve_targets(int graph, int initial) {
        const int count = states_in_graph_;
        for (int s = initial; s < initial + count; s++) {
            for (Transition* t = grammar_->states[s]->transitions; t != nullptr; t = t->next) {
                // Targets must lie in [0, count) of this graph. With initial 40 and 5 states,
                // target 3 becomes state 43, while target 5 is refused.
                if (t->state_number < 0 || t->state_number >= count) {
                    die_with_message("Invalid target state %d in fst2 (graph %d, state %d)\n",
                                     t->state_number, graph, s - initial);
                }
                t->state_number += initial;
            }
        }
    }

    void read_tags() {
        // The tag array starts at 2 slots, doubles as tags are added, and is shrunk to the exact
        // tag count at the end.
        int tag_capacity = 2;
        grammar_->tags = alloc_array<Fst2Tag*>(tag_capacity, allocator_, "read_fst2_tags");
        int marker = in_.get();
        for (;;) {
            if (marker == kEof) unexpected_end();
            // Each tag line begins with '%', or with '@' when case must be respected. The marker
            // stays in the text given to parse_fst2_tag.
            if (marker != '%' && marker != '@')
                die_with_message("Unexpected character in .fst2 file: %c (read tag)\n", marker);
            Text line(1, static_cast<unichar>(marker));
            line += read_tag_line();
            if (grammar_->number_of_tags == tag_capacity) {
                grammar_->tags = resize_array(grammar_->tags, tag_capacity, tag_capacity * 2, allocator_,
                                              "read_fst2_tags");
                tag_capacity *= 2;
            }
            grammar_->tags[grammar_->number_of_tags] = parse_fst2_tag(grammar_, line.c_str(), allocator_);
            grammar_->number_of_tags++;
            // With a filter, reading stops once tags 0..highest_tag_ are loaded. If the graph uses
            // tags up to 7, eight tags are read and the rest of the file is never read.
            if (filter_ != -1 && grammar_->number_of_tags > highest_tag_) break;
            marker = in_.get();
            // An 'f' where the next tag line would begin closes the tag section. Any other
            // non-marker character is refused on the next pass.
            if (marker == 'f') break;
        }
        grammar_->tags = resize_array(grammar_->tags, tag_capacity, grammar_->number_of_tags, allocator_,
                                      "read_fst2_tags");
    }

    Text read_tag_line() {
        Text line;
        // Stops at the end of the file as well as at a line break. The next marker read then sees
        // the end of the file and fails.
        for (int c = in_.get(); c != '\n' && c != kEof; c = in_.get()) line += static_cast<unichar>(c);
        return line;
    }

    // Every tag number names a tag of the table or calls an existing graph.
    void check_tag_numbers() {
        for (int s = 0; s < grammar_->number_of_states; s++) {
            for (const Transition* t = grammar_->states[s]->transitions; t != nullptr; t = t->next) {
                // Widened to long long so that negating the tag cannot overflow.
                const long long tag = t->tag_number;
                const bool valid =
                    tag >= 0 ? tag < grammar_->number_of_tags : -tag <= grammar_->number_of_graphs;
                if (!valid) die_with_message("Invalid tag number %d in fst2 (state %d)\n", t->tag_number, s);
            }
        }
    }

    Reader in_;
    bool read_names_;
    int filter_;
    AbstractAllocator* allocator_;
    Fst2* grammar_ = nullptr;
    int capacity_ = 0;               // of grammar_->states
    int highest_tag_ = 0;            // in the graph being loaded
    int states_in_graph_ = 0;        // of the graph being loaded
    std::vector<Section> sections_;  // read so far, in file order
};

// The filter text from "<<" (at `start` of the input): through ">>" and a following "_x_" part.
Text take_filter(const Text& input, size_t start) {
    // The search for ">>" starts after "<<". A filter with no closing ">>" takes the rest of the
    // input and gets ">>" added.
    size_t end = input.find(u">>", start + 2);
    if (end == Text::npos) return input.substr(start) + u">>";
    end += 2;
    Text filter = input.substr(start, end - start);
    // For "<A<<ab>>_f_x" with "<<" at 2: ">>" ends at 8 and input[8] is '_'. The next '_' is at
    // 10, so the filter is "<<ab>>_f_". With no second '_', the rest is taken and '_' is added.
    if (end < input.size() && input[end] == '_') {
        size_t close = input.find(u'_', end + 1);
        filter += input.substr(end, close == Text::npos ? Text::npos : close - end);
        filter += u'_';
    }
    return filter;
}

bool starts_with(const Text& s, const char16_t* prefix) {
    return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

void add_context(const Fst2* grammar, opt_contexts** contexts, const Transition* opening,
                 AbstractAllocator* allocator, bool positive) {
    // Only a contexts object made by this call is freed on failure. One the caller passed in is
    // left as it was.
    const bool created = *contexts == nullptr;
    if (created) *contexts = new_opt_contexts(allocator);
    opt_contexts* c = *contexts;
    Transition*** marks = positive ? &c->positive_mark : &c->negative_mark;
    int* size = positive ? &c->size_positive : &c->size_negative;
    const char* name = positive ? "add_positive_context" : "add_negative_context";
    Transition* ends = nullptr;
    // The search starts at the opening transition's target state, so the opening mark itself is
    // not counted as a nesting level.
    find_context_ends(grammar, opening->state_number, &ends, allocator);
    if (ends == nullptr) {
        print_error(positive ? "Positive context with no end\n" : "Negative context with no end\n");
        if (created) {
            free_opt_contexts(c, allocator);
            *contexts = nullptr;
        }
        return;
    }
    *marks = resize_array(*marks, *size, *size + 2, allocator, name);
    (*marks)[*size] = new_Transition_single(opening->tag_number, opening->state_number, allocator);
    (*marks)[*size + 1] = ends;
    *size += 2;
}

}  // namespace

int read_fst2_int(UnicodeFile* file, int* end_of_line) {
    // Builds a fresh Reader for each call, so no pushed-back character carries over from one call
    // to the next.
    Reader in(file);
    return read_int(in, end_of_line);
}

int load_fst2_from_file(UnicodeFile* file, int read_names, Fst2** grammar, int graph_number,
                        AbstractAllocator* allocator) {
    // A null file gives 2, an empty grammar 1, and a loaded grammar 0. UFilePtr closes the file on
    // every way out, including fatal errors.
    if (file == nullptr) return 2;
    UFilePtr closer(file);
    Fst2Loader loader(file, read_names, graph_number, allocator);
    // On 1, *grammar is left untouched.
    if (loader.load() == 1) return 1;
    *grammar = loader.take();
    return 0;
}

Fst2* load_fst2_file(const char* path, int read_names, int graph_number, AbstractAllocator* allocator) {
    // Fst2 files are opened as UTF-16 little-endian.
    UnicodeFile* file = u_fopen_utf16le(path, U_READ);
    if (file == nullptr) {
        print_error("Cannot open the file %s\n", path);
        return nullptr;
    }
    Fst2* grammar = nullptr;
    if (load_fst2_from_file(file, read_names, &grammar, graph_number, allocator) == 1) {
        print_error("Graph %s is empty\n", path);
        return nullptr;
    }
    return grammar;
}

Fst2* load_fst2_all_graphs(const char* path, int read_names, AbstractAllocator* allocator) {
    // -1 turns the graph filter off, so every graph and every tag are loaded.
    return load_fst2_file(path, read_names, -1, allocator);
}

Fst2Tag* parse_fst2_tag(Fst2* grammar, const unichar* line, AbstractAllocator* allocator) {
    // The tag is held by Fst2TagPtr, so it is freed if a later step throws. release() hands it
    // over only at the end.
    Fst2TagPtr tag(new_Fst2Tag(allocator), {allocator});
    if (line[0] == '@') tag->control |= RESPECT_CASE_TAG_BIT_MASK;
    // The marker character is dropped. An empty line is taken as it is, which leaves input empty
    // and turns it into "<TOKEN>".
    const Text text(line[0] != 0 ? line + 1 : line);
    // The first character always belongs to the input, even a slash.
    size_t slash = Text::npos;
    // The search starts at index 1, and a slash after a backslash is skipped. For "a/b" the input
    // is "a" and the output is "b". For "/x/y" the input is "/x" and the output is "y".
    for (size_t i = 1; i < text.size(); i++) {
        if (text[i] == '/' && text[i - 1] != '\\') {
            slash = i;
            break;
        }
    }
    Text input = text.substr(0, slash);
    const Text output = slash == Text::npos ? Text() : text.substr(slash + 1);
    Text filter;
    const size_t filter_start = input.find(u"<<");
    if (filter_start != Text::npos) {
        filter = take_filter(input, filter_start);
        input.resize(filter_start);  // the rest of the input after the filter is dropped
    }
    // An empty input, including one that was only a filter, stands for "<TOKEN>".
    if (input.empty()) input = u"<TOKEN>";
    tag->input = dup(input, allocator);
    // An empty output or filter leaves the field null rather than holding an empty string.
    if (!output.empty()) tag->output = dup(output, allocator);
    if (!filter.empty()) tag->morphological_filter = dup(filter, allocator);

    // The prefix checks come first, so "$![..." and "$[..." are context marks whatever they end
    // with.
    if (starts_with(input, u"$![")) {
        tag->type = NEGATIVE_CONTEXT_MARK_TAG;
    } else if (starts_with(input, u"$[")) {
        tag->type = POSITIVE_CONTEXT_MARK_TAG;
    } else if (input == u"$]") {
        tag->type = CONTEXT_END_MARK_TAG;
    } else if (input == u"$*") {
        tag->type = LEFT_CONTEXT_MARK_TAG;
    } else if (input == u"$<") {
        tag->type = BEGIN_MORPHO_MODE_TAG;
    } else if (input == u"$>") {
        tag->type = END_MORPHO_MODE_TAG;
    } else if (input.size() >= 2 && input[0] == '$' && (input.back() == '(' || input.back() == ')')) {
        const bool start = input.back() == '(';
        const bool output_variable = input[1] == '|';
        const size_t name_start = output_variable ? 2 : 1;
        const Text name =
            input.size() - 1 >= name_start ? input.substr(name_start, input.size() - 1 - name_start) : Text();
        if (output_variable) {
            tag->type = start ? OUTPUT_VARIABLE_START_TAG : OUTPUT_VARIABLE_END_TAG;
            // Each variable name is also recorded in the grammar's list for its kind through
            // sorted_insert.
            grammar->output_variables = sorted_insert(name.c_str(), grammar->output_variables, allocator);
        } else {
            tag->type = start ? INPUT_VARIABLE_START_TAG : INPUT_VARIABLE_END_TAG;
            grammar->input_variables = sorted_insert(name.c_str(), grammar->input_variables, allocator);
        }
        tag->variable_name = dup(name, allocator);
    }
    return tag.release();
}

Fst2* new_Fst2(AbstractAllocator* allocator) {
    return alloc_array<Fst2>(1, allocator, "new_Fst2");
}

Fst2Tag* new_Fst2Tag(AbstractAllocator* allocator) {
    Fst2Tag* tag = alloc_array<Fst2Tag>(1, allocator, "new_Fst2Tag");
    // These four fields start at -1 rather than the 0 the zeroed allocation gives.
    tag->filter_number = -1;
    tag->meta = -1;
    tag->pattern_number = -1;
    tag->compound_pattern = -1;
    tag->type = UNDEFINED_TAG;
    return tag;
}

Fst2State* new_Fst2State(AbstractAllocator* allocator) {
    return alloc_array<Fst2State>(1, allocator, "new_Fst2State");
}

Transition* new_Transition(int tag, int target, Transition* next, AbstractAllocator* allocator) {
    Transition* t = alloc_array<Transition>(1, allocator, "new_Transition");
    t->tag_number = tag;
    t->state_number = target;
    t->next = next;
    return t;
}

Transition* new_Transition_single(int tag, int target, AbstractAllocator* allocator) {
    return new_Transition(tag, target, nullptr, allocator);
}

int is_final_state(const Fst2State* state) {
    if (state == nullptr) die_with_message("NULL error in is_final_state\n");
    return (state->control & FST2_FINAL_STATE_BIT_MASK) != 0;
}

void set_final_state(Fst2State* state, int final) {
    if (state == nullptr) die_with_message("NULL error in set_final_state\n");
    if (final) {
        state->control |= FST2_FINAL_STATE_BIT_MASK;
    } else {
        // The complement of the mask is narrowed to unsigned char before the and, so only the
        // final-state bit is cleared.
        state->control &= static_cast<unsigned char>(~FST2_FINAL_STATE_BIT_MASK);
    }
}

void set_initial_state(Fst2State* state, int initial) {
    if (state == nullptr) die_with_message("NULL error in set_initial_state\n");
    if (initial) {
        state->control |= FST2_INITIAL_STATE_BIT_MASK;
    } else {
        state->control &= static_cast<unsigned char>(~FST2_INITIAL_STATE_BIT_MASK);
    }
}

void free_Transition_list(Transition* list, AbstractAllocator* allocator) {
    while (list != nullptr) {
        Transition* next = list->next;
        allocator_free(list, allocator);
        list = next;
    }
}

void free_Fst2State(Fst2State* state, AbstractAllocator* allocator) {
    if (state == nullptr) return;
    free_Transition_list(state->transitions, allocator);
    allocator_free(state, allocator);
}

void free_Fst2Tag(Fst2Tag* tag, AbstractAllocator* allocator) {
    if (tag == nullptr) return;
    allocator_free(tag->input, allocator);
    allocator_free(tag->morphological_filter, allocator);
    allocator_free(tag->output, allocator);
    allocator_free(tag->variable_name, allocator);
    free_pattern(tag->lexical_pattern, allocator);
    free_list_int(tag->matching_tokens, allocator);
    allocator_free(tag, allocator);
}

void free_fst2(Fst2* grammar, AbstractAllocator* allocator) {
    if (grammar == nullptr) return;
    if (grammar->states != nullptr) {
        for (int i = 0; i < grammar->number_of_states; i++) free_Fst2State(grammar->states[i], allocator);
        // The states are always freed one by one. A release_states hook, when set, then replaces
        // the freeing of the pointer array.
        if (grammar->release_states != nullptr)
            grammar->release_states(grammar);
        else
            allocator_free(grammar->states, allocator);
    }
    if (grammar->tags != nullptr) {
        for (int i = 0; i < grammar->number_of_tags; i++) free_Fst2Tag(grammar->tags[i], allocator);
        allocator_free(grammar->tags, allocator);
    }
    if (grammar->graph_names != nullptr) {
        // Names are freed from 1 to number_of_graphs because slot 0 never holds a name.
        for (int i = 1; i <= grammar->number_of_graphs; i++)
            allocator_free(grammar->graph_names[i], allocator);
        allocator_free(grammar->graph_names, allocator);
    }
    allocator_free(grammar->initial_states, allocator);
    allocator_free(grammar->number_of_states_per_graphs, allocator);
    free_list_ustring(grammar->input_variables, allocator);
    free_list_ustring(grammar->output_variables, allocator);
    allocator_free(grammar, allocator);
}

Fst2State* new_Fst2State_clone(const Fst2State* state, AbstractAllocator* allocator) {
    // Allocated raw rather than zeroed, so both fields are set here before anything can throw.
    auto* copy = static_cast<Fst2State*>(allocator_malloc(sizeof(Fst2State), allocator));
    if (copy == nullptr) die_with_message("Not enough memory in new_Fst2State_clone\n");
    copy->control = state->control;
    copy->transitions = nullptr;
    try {
        // Tags and targets are copied unchanged. If cloning the list throws, the half-made state
        // is freed and the exception goes on.
        copy->transitions = clone_Transition_list(state->transitions, nullptr, nullptr, allocator);
    } catch (...) {
        allocator_free(copy, allocator);
        throw;
    }
    return copy;
}

Fst2Tag* clone_Fst2Tag(const Fst2Tag* tag, AbstractAllocator* allocator) {
    Fst2TagPtr copy(new_Fst2Tag(allocator), {allocator});
    copy->type = tag->type;
    copy->control = tag->control;
    copy->input = u_strdup_alloc(tag->input, allocator);
    copy->output = u_strdup_alloc(tag->output, allocator);
    copy->morphological_filter = u_strdup_alloc(tag->morphological_filter, allocator);
    copy->variable_name = u_strdup_alloc(tag->variable_name, allocator);
    copy->matching_tokens = clone_list_int(tag->matching_tokens, allocator);
    copy->filter_number = tag->filter_number;
    copy->meta = tag->meta;
    copy->pattern_number = tag->pattern_number;
    copy->compound_pattern = tag->compound_pattern;
    // Every owned string, list and pattern is copied with the same allocator, so the copy can be
    // freed independently of the original.
    copy->lexical_pattern = new_pattern_ByCopy(tag->lexical_pattern, allocator);
    return copy.release();
}

Fst2* copy_fst2(const Fst2* grammar, AbstractAllocator* allocator) {
    if (grammar == nullptr) return nullptr;
    Fst2Ptr guard(new_Fst2(allocator), {allocator});
    Fst2* copy = guard.get();
    const int n = grammar->number_of_graphs;
    copy->number_of_graphs = n;
    copy->initial_states = alloc_array<int>(n + 1, allocator, "load_fst2");
    copy->number_of_states_per_graphs = alloc_array<int>(n + 1, allocator, "load_fst2");
    // n + 1 entries are copied, slot 0 included, matching the table sizes the loader makes.
    std::memcpy(copy->initial_states, grammar->initial_states, (n + 1) * sizeof(int));
    std::memcpy(copy->number_of_states_per_graphs, grammar->number_of_states_per_graphs,
                (n + 1) * sizeof(int));
    if (grammar->graph_names != nullptr) {
        copy->graph_names = alloc_array<unichar*>(n + 1, allocator, "load_fst2");
        for (int i = 1; i <= n; i++)
            copy->graph_names[i] = u_strdup_alloc(grammar->graph_names[i], allocator);
    }
    copy->states = alloc_array<Fst2State*>(grammar->number_of_states, allocator, "load_fst2");
    for (int i = 0; i < grammar->number_of_states; i++) {
        copy->states[i] = new_Fst2State_clone(fst2_state(grammar, i), allocator);
        // The counts advance after each clone. If a later clone throws, the guard then frees
        // exactly the states and tags made so far.
        copy->number_of_states = i + 1;
    }
    copy->tags = alloc_array<Fst2Tag*>(grammar->number_of_tags, allocator, "load_fst2");
    for (int i = 0; i < grammar->number_of_tags; i++) {
        copy->tags[i] = clone_Fst2Tag(grammar->tags[i], allocator);
        copy->number_of_tags = i + 1;
    }
    copy->input_variables = clone_list_ustring(grammar->input_variables, allocator);
    copy->output_variables = clone_list_ustring(grammar->output_variables, allocator);
    return guard.release();
}

void add_transition_if_absent(Transition** list, int tag, int target, AbstractAllocator* allocator) {
    for (const Transition* t = *list; t != nullptr; t = t->next) {
        // A transition counts as present only when both tag and target match. A new one is put at
        // the head of the list.
        if (t->tag_number == tag && t->state_number == target) return;
    }
    *list = new_Transition(tag, target, *list, allocator);
}

void add_transitions_if_absent(const Transition* source, Transition** list, AbstractAllocator* allocator) {
    for (; source != nullptr; source = source->next) {
        add_transition_if_absent(list, source->tag_number, source->state_number, allocator);
    }
}

Transition* clone_transition(const Transition* cell, TagRenumbering renumber, AbstractAllocator* allocator) {
    auto* copy = static_cast<Transition*>(allocator_malloc(sizeof(Transition), allocator));
    if (copy == nullptr) die_out_of_memory("clone_transition");
    copy->tag_number = renumber != nullptr ? renumber(cell->tag_number) : cell->tag_number;
    copy->state_number = cell->state_number;
    // next still points into the source list. clone_Transition_list resets it before linking the
    // copy.
    copy->next = cell->next;
    return copy;
}

Transition* clone_Transition_list(const Transition* list, const int* state_renumbering,
                                  TagRenumbering renumber, AbstractAllocator* allocator) {
    Transition* head = nullptr;
    // tail always points at the last next field, so the copies keep the source order.
    Transition** tail = &head;
    try {
        for (; list != nullptr; list = list->next) {
            Transition* copy = clone_transition(list, renumber, allocator);
            copy->next = nullptr;
            // When a renumbering table is given, each target is replaced by its entry in the
            // table. The table must cover every target in the list.
            if (state_renumbering != nullptr) copy->state_number = state_renumbering[copy->state_number];
            *tail = copy;
            tail = &copy->next;
        }
    } catch (...) {
        free_Transition_list(head, allocator);
        throw;
    }
    return head;
}

opt_contexts* new_opt_contexts(AbstractAllocator* allocator) {
    return alloc_array<opt_contexts>(1, allocator, "new_opt_contexts");
}

void free_opt_contexts(opt_contexts* contexts, AbstractAllocator* allocator) {
    if (contexts == nullptr) return;
    // The positive and negative arrays hold pairs from add_context, opening then ends. size counts
    // both slots of every pair.
    for (int i = 0; i < contexts->size_positive; i++)
        free_Transition_list(contexts->positive_mark[i], allocator);
    allocator_free(contexts->positive_mark, allocator);
    for (int i = 0; i < contexts->size_negative; i++)
        free_Transition_list(contexts->negative_mark[i], allocator);
    allocator_free(contexts->negative_mark, allocator);
    free_Transition_list(contexts->end_mark, allocator);
    allocator_free(contexts, allocator);
}

void add_positive_context(const Fst2* grammar, opt_contexts** contexts, const Transition* opening,
                          AbstractAllocator* allocator) {
    add_context(grammar, contexts, opening, allocator, true);
}

void add_negative_context(const Fst2* grammar, opt_contexts** contexts, const Transition* opening,
                          AbstractAllocator* allocator) {
    add_context(grammar, contexts, opening, allocator, false);
}

void find_context_ends(const Fst2* grammar, int state, Transition** result, AbstractAllocator* allocator) {
    // A state outside the grammar leaves *result unchanged.
    if (state < 0 || state >= grammar->number_of_states) return;
    BitArrayPtr visited(new_bit_array(grammar->number_of_states, 1));
    // Depth-first, in the order a recursive walk would take, without the recursion's stack depth.
    struct Frame {
        const Transition* next;
        int depth;
    };
    std::vector<Frame> stack;
    set_value(visited.get(), state, 1);
    stack.push_back({fst2_state(grammar, state)->transitions, 0});
    while (!stack.empty()) {
        // The reference is used only before the push_back below, which may move the stack's
        // storage.
        Frame& frame = stack.back();
        const Transition* t = frame.next;
        if (t == nullptr) {
            stack.pop_back();
            continue;
        }
        // The frame moves past t before any child is pushed, so returning to it continues with the
        // next transition, as a recursive walk would.
        frame.next = t->next;
        int depth = frame.depth;
        // Negative tags are graph calls and have no tag-table entry. They are followed like any
        // other transition.
        if (t->tag_number >= 0) {
            const int type = grammar->tags[t->tag_number]->type;
            if (type == CONTEXT_END_MARK_TAG) {
                // An end at depth 0 closes the starting context: its tag and target are collected
                // and not followed. An end inside a nested context only lowers the depth.
                if (depth == 0) {
                    add_transition_if_absent(result, t->tag_number, t->state_number, allocator);
                    continue;
                }
                depth--;
            } else if (type == POSITIVE_CONTEXT_MARK_TAG || type == NEGATIVE_CONTEXT_MARK_TAG) {
                depth++;
            }
        }
        // Each state is entered once. A state first reached at one nesting depth is not walked
        // again at another.
        if (get_bit_value(visited.get(), t->state_number)) continue;
        set_value(visited.get(), t->state_number, 1);
        stack.push_back({fst2_state(grammar, t->state_number)->transitions, depth});
    }
}

int read_graph_compatibility_mode(int* negation_operator) {
    // The file is looked for under this fixed name in the working directory, read as UTF-8 with or
    // without a byte order mark.
    UnicodeFile* file =
        u_fopen(UTF8, NO_BOM, "engine_graph_compatibilty_mode.txt", U_READ, USE_BOM_MASK | USE_UTF8_NO_BOM);
    // 0 means the file could not be opened. 1 means it was read, even when it sets nothing.
    if (file == nullptr) return 0;
    unichar line[512];
    char text[512];
    while (u_fgets_limit_strip(line, 512, file) != -1) {
        u_to_char(text, sizeof text, line);
        static const char kKey[] = "negation_operator=";
        // Only lines starting with "negation_operator=" count. A later line overrides an earlier
        // one, and any value other than the four known ones leaves *negation_operator unchanged.
        if (std::strncmp(text, kKey, sizeof kKey - 1) != 0) continue;
        const char* value = text + sizeof kKey - 1;
        if (std::strcmp(value, "minus") == 0 || std::strcmp(value, "-") == 0)
            *negation_operator = MINUS_OPERATOR;
        if (std::strcmp(value, "tilde") == 0 || std::strcmp(value, "~") == 0)
            *negation_operator = TILDE_OPERATOR;
    }
    u_fclose(file);
    return 1;
}

}  // namespace engine
