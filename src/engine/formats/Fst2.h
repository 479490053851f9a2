// Grammars: numbered graphs compiled into one .fst2 text file, their states with transitions, and one
// shared table of tags (the transitions' labels). The loader checks, once a grammar is read, that every
// transition points at a state of its own graph and at a tag or graph that exists, so the matcher never
// reads outside the tables. The packed form of a grammar held in memory is a different reader.
//
// The .fst2 text format (UTF-16 LE by default; BOM-marked encodings accepted; "\r\n" is one line break):
//   0000000003                 number of graphs N
//   -1 main                    graph header: minus, number, blank, name
//   : 1 1 2 2                  a state (":" ordinary, "t" final): pairs "tag target " (targets relative
//   t                          to the graph, the first state line is the graph's initial state)
//   f                          end of the graph ("f", blank, line break)
//   ...
//   %<E>                       tag lines, numbered from 0 ("%", or "@" for a case-respecting tag)
//   %<NB>/<number>             input "/" output (an unprotected slash splits)
//   %<<[0-9]+>>_f_             a morphological filter between "<<" and ">>"
//   f                          end of the file
// A negative tag number -n in a transition calls graph n.
#pragma once

#include "engine/containers/List.h"
#include "engine/core/Owned.h"
#include "engine/core/Unichar.h"
#include "engine/files/Registries.h"
#include "engine/text/UnicodeFile.h"

#include <atomic>

namespace engine {

struct pattern;

// One cell of a state's transition list.
struct Transition {
    int tag_number;    // index into the tag table; -n calls graph n
    int state_number;  // absolute number of the destination state
    Transition* next;
};

// Bits of a state's control byte (the other bits belong to the matcher).
constexpr unsigned char FST2_FINAL_STATE_BIT_MASK = 1;
constexpr unsigned char FST2_INITIAL_STATE_BIT_MASK = 2;

struct Fst2State {
    unsigned char control;
    Transition* transitions;  // in reverse file order
};

// Tag types set by the tag-line parser (the matcher adds its own).
enum Fst2TagType : int {
    UNDEFINED_TAG = 0,
    INPUT_VARIABLE_START_TAG = 5,    // "$name("
    INPUT_VARIABLE_END_TAG = 6,      // "$name)"
    OUTPUT_VARIABLE_START_TAG = 7,   // "$|name("
    OUTPUT_VARIABLE_END_TAG = 8,     // "$|name)"
    POSITIVE_CONTEXT_MARK_TAG = 9,   // "$[..."
    NEGATIVE_CONTEXT_MARK_TAG = 10,  // "$![..."
    CONTEXT_END_MARK_TAG = 11,       // "$]"
    LEFT_CONTEXT_MARK_TAG = 12,      // "$*"
    BEGIN_MORPHO_MODE_TAG = 13,      // "$<"
    END_MORPHO_MODE_TAG = 14,        // "$>"
};

// Bit of a tag's control byte: the tag line began with "@" (the other bits belong to the matcher).
constexpr unsigned char RESPECT_CASE_TAG_BIT_MASK = 4;

struct Fst2Tag {
    int type;  // Fst2TagType
    unsigned char control;
    unichar* input;                 // never null after loading
    unichar* morphological_filter;  // or null
    int filter_number;              // -1; set by the matcher
    unichar* output;                // or null
    int meta;                       // -1; set by the matcher
    pattern* lexical_pattern;       // or null; set by the matcher
    int pattern_number;             // -1; set by the matcher
    unichar* variable_name;         // the four variable tag types only
    list_int* matching_tokens;      // or null; set by the matcher
    int compound_pattern;           // -1; set by the matcher
};

struct Fst2 {
    Fst2State** states;  // number_of_states, indexed by absolute state number
    Fst2Tag** tags;      // number_of_tags
    int number_of_graphs;
    int number_of_states;
    int number_of_tags;
    int* initial_states;               // 1..N: graph g's first state (entry 0 unused)
    unichar** graph_names;             // 1..N, or null when names were not read; a skipped graph has none
    int* number_of_states_per_graphs;  // 1..N
    list_ustring* input_variables;     // sorted, no duplicates
    list_ustring* output_variables;    // sorted, no duplicates
    // A grammar read in place from a packed image builds each state the first time fst2_state asks
    // for it (a query reaches a small part of a large grammar): until then its entry in `states` is
    // null. Both null for any other grammar, whose `states` is complete.
    Fst2State* (*build_state)(const Fst2* grammar, int state);
    const void* state_source;  // what build_state reads the states from
    // Gives `states` back where it did not come from the allocator (none: it did).
    void (*release_states)(Fst2* grammar);
    // The same grammar's states as the matcher prepares them, made when it was packed and read where
    // they lie (see locate/PreparedStates.h): the bytes of that part of the image, or none.
    const void* prepared_states;
    size_t prepared_size;
};

// State `state` of the grammar, built first when the grammar builds its states on use. Any thread
// may ask: a state is published whole, once.
inline Fst2State* fst2_state(const Fst2* grammar, int state) {
    Fst2State* s = std::atomic_ref<Fst2State*>(grammar->states[state]).load(std::memory_order_acquire);
    return s != nullptr || grammar->build_state == nullptr ? s : grammar->build_state(grammar, state);
}

// State contexts attached to a state by the matcher. Entries come in pairs: the transition that opens a
// context, then the list of transitions that close it.
struct opt_contexts {
    Transition** positive_mark;
    int size_positive;
    Transition** negative_mark;
    int size_negative;
    Transition* end_mark;
};

// Reads a grammar from an open text file and closes it: 0 on success (*grammar set), 1 when the grammar
// has no graph, 2 when no file was given. `graph_number` -1 loads every graph. Syntax errors and a
// grammar that points outside its tables are fatal.
int load_fst2_from_file(UnicodeFile* file, int read_names, Fst2** grammar, int graph_number,
                        AbstractAllocator* allocator = nullptr);
// Opens the path and loads it; none (after a message) when the file cannot be opened or has no graph.
Fst2* load_fst2_file(const char* path, int read_names, int graph_number,
                     AbstractAllocator* allocator = nullptr);
Fst2* load_fst2_all_graphs(const char* path, int read_names, AbstractAllocator* allocator = nullptr);
// Reads one optionally negative number of a state line; *end_of_line is set instead at the line break.
int read_fst2_int(UnicodeFile* file, int* end_of_line);
// Parses one tag line (its first character is "%" or "@") into a new tag of `grammar`.
Fst2Tag* parse_fst2_tag(Fst2* grammar, const unichar* line, AbstractAllocator* allocator = nullptr);

Fst2* new_Fst2(AbstractAllocator* allocator = nullptr);
Fst2Tag* new_Fst2Tag(AbstractAllocator* allocator = nullptr);
Fst2State* new_Fst2State(AbstractAllocator* allocator = nullptr);
Transition* new_Transition(int tag, int target, Transition* next, AbstractAllocator* allocator = nullptr);
Transition* new_Transition_single(int tag, int target, AbstractAllocator* allocator = nullptr);

int is_final_state(const Fst2State* state);
void set_final_state(Fst2State* state, int final);
void set_initial_state(Fst2State* state, int initial);

void free_fst2(Fst2* grammar, AbstractAllocator* allocator = nullptr);
void free_Fst2State(Fst2State* state, AbstractAllocator* allocator = nullptr);
void free_Fst2Tag(Fst2Tag* tag, AbstractAllocator* allocator = nullptr);
void free_Transition_list(Transition* list, AbstractAllocator* allocator = nullptr);
using Fst2Ptr = Owned<Fst2, free_fst2>;
using Fst2StatePtr = Owned<Fst2State, free_Fst2State>;
using Fst2TagPtr = Owned<Fst2Tag, free_Fst2Tag>;
using TransitionListPtr = Owned<Transition, free_Transition_list>;

Fst2* copy_fst2(const Fst2* grammar, AbstractAllocator* allocator = nullptr);
Fst2State* new_Fst2State_clone(const Fst2State* state, AbstractAllocator* allocator = nullptr);
Fst2Tag* clone_Fst2Tag(const Fst2Tag* tag, AbstractAllocator* allocator = nullptr);

// Puts a new cell in front unless a cell with the same tag and target exists.
void add_transition_if_absent(Transition** list, int tag, int target, AbstractAllocator* allocator = nullptr);
void add_transitions_if_absent(const Transition* source, Transition** list,
                               AbstractAllocator* allocator = nullptr);
typedef int (*TagRenumbering)(int tag);
Transition* clone_transition(const Transition* cell, TagRenumbering renumber,
                             AbstractAllocator* allocator = nullptr);
// Copies a list in order; targets go through `state_renumbering` (a table indexed by target) when given.
Transition* clone_Transition_list(const Transition* list, const int* state_renumbering,
                                  TagRenumbering renumber, AbstractAllocator* allocator = nullptr);

opt_contexts* new_opt_contexts(AbstractAllocator* allocator = nullptr);
void free_opt_contexts(opt_contexts* contexts, AbstractAllocator* allocator = nullptr);
using OptContextsPtr = Owned<opt_contexts, free_opt_contexts>;
void add_positive_context(const Fst2* grammar, opt_contexts** contexts, const Transition* opening,
                          AbstractAllocator* allocator = nullptr);
void add_negative_context(const Fst2* grammar, opt_contexts** contexts, const Transition* opening,
                          AbstractAllocator* allocator = nullptr);
// The context-end transitions reachable from `state` at depth 0, added to *result unless present.
void find_context_ends(const Fst2* grammar, int state, Transition** result,
                       AbstractAllocator* allocator = nullptr);

// Reads "engine_graph_compatibilty_mode.txt" from the current folder: 1 when it exists. A line
// "negation_operator=minus" (or "-") sets MINUS_OPERATOR, "tilde" (or "~") TILDE_OPERATOR.
int read_graph_compatibility_mode(int* negation_operator);

}  // namespace engine
