/*
 * Tests loading compiled grammars (.fst2): whole files from disk or from a registered file space,
 * a single graph, and malformed files that must fail with exact fatal messages. Also covers
 * tag-line parsing, transition-list helpers, context-mark searches and the file that sets the
 * negation operator. A loaded Fst2 numbers graphs from 1 and states globally across graphs, with
 * initial_states giving each graph's first state. Fixtures come from QV_FIXTURES_DIR, or from
 * tests/fixtures when it is unset.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "TestFileSpace.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/Pattern.h"

using namespace engine;
using namespace engine_test;

namespace {

// The environment variable overrides the relative default, which only resolves when tests run from
// the repository root.
std::string fixture(const std::string& name) {
    const char* dir = std::getenv("QV_FIXTURES_DIR");
    return std::string(dir != nullptr ? dir : "tests/fixtures") + "/engine/" + name;
}

// (tag, target) pairs of a state, in list order.
std::vector<std::pair<int, int>> transitions(const Fst2* g, int state) {
    std::vector<std::pair<int, int>> v;
    for (const Transition* t = g->states[state]->transitions; t != nullptr; t = t->next) {
        v.emplace_back(t->tag_number, t->state_number);
    }
    return v;
}

// Absent strings become "-", so expectations can spell a missing field as text.
std::u16string opt(const unichar* s) {
    return s == nullptr ? u"-" : S(s);
}

// Graph 1 starts at state 0, graph 2 at 3 and graph 3 at 5. That gives them 3, 2 and 4 of the 9
// states (graph 3 holds 5 to 8).
void expect_three_graphs(const Fst2* g) {
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->number_of_graphs, 3);
    EXPECT_EQ(g->number_of_states, 9);
    EXPECT_EQ(g->number_of_tags, 7);
    EXPECT_EQ(g->initial_states[1], 0);
    EXPECT_EQ(g->initial_states[2], 3);
    EXPECT_EQ(g->initial_states[3], 5);
    EXPECT_EQ(g->number_of_states_per_graphs[3], 4);
    EXPECT_EQ(S(g->graph_names[2]), u"number");
    // Transitions are held in reverse file order, targets made absolute.
    EXPECT_EQ(transitions(g, 0), (std::vector<std::pair<int, int>>{{-2, 2}, {1, 1}}));
    EXPECT_EQ(transitions(g, 4), (std::vector<std::pair<int, int>>{{3, 4}}));
    // The control fields hold exactly one bit each: state 0 only the initial bit and state 4, the
    // last of graph 2, only the final bit.
    EXPECT_EQ(g->states[0]->control, FST2_INITIAL_STATE_BIT_MASK);
    EXPECT_EQ(g->states[4]->control, FST2_FINAL_STATE_BIT_MASK);
    EXPECT_TRUE(is_final_state(g->states[8]));
    EXPECT_EQ(S(g->tags[1]->input), u"<NB>");
    EXPECT_EQ(S(g->tags[1]->output), u"<number>");
    EXPECT_EQ(g->tags[2]->control, RESPECT_CASE_TAG_BIT_MASK);
    EXPECT_EQ(S(g->tags[3]->input), u"<TOKEN>");
    // The filter keeps its "_f_" suffix and the input becomes <TOKEN>.
    EXPECT_EQ(S(g->tags[3]->morphological_filter), u"<<[0-9]+>>_f_");
    EXPECT_EQ(g->tags[4]->type, POSITIVE_CONTEXT_MARK_TAG);
    EXPECT_EQ(g->tags[6]->type, CONTEXT_END_MARK_TAG);
}

TEST(Fst2Load, ThreeGraphFixtureFromDisk) {
    Fst2Ptr g(load_fst2_all_graphs(fixture("three_graphs.fst2").c_str(), 1));
    expect_three_graphs(g.get());
    Fst2Ptr copy(copy_fst2(g.get()));
    expect_three_graphs(copy.get());
    // The copy is deep: its tag strings live at other addresses than the original's.
    EXPECT_NE(copy->tags[1]->input, g->tags[1]->input);
}

TEST(Fst2Load, ThreeGraphFixtureFromAFileSpace) {
    enginetest::TestFileSpace space;
    space.files["mem:grammar.fst2"] = read_bytes_file(fixture("three_graphs.fst2"));
    // The "mem:" name is served from the bytes stored in the TestFileSpace.
    Fst2Ptr g(load_fst2_all_graphs("mem:grammar.fst2", 1));
    expect_three_graphs(g.get());
    EXPECT_EQ(space.open_handles, 0);  // the loader closed the file
    LoadRelease release{};
    // With 0 as the second argument this load has no graph_names table, and must_free at 1 makes
    // the free call release it.
    Fst2* through = load_fst2_through_space("mem:grammar.fst2", 0, &release);
    ASSERT_NE(through, nullptr);
    EXPECT_EQ(through->graph_names, nullptr);
    EXPECT_EQ(release.must_free, 1);
    free_fst2_through_space(through, &release);
}

TEST(Fst2Load, OneGraphOnly) {
    // Loads only graph 2: its states 3 and 4 are renumbered 0 and 1, and the other graphs get zero
    // states and no names.
    Fst2Ptr g(load_fst2_file(fixture("three_graphs.fst2").c_str(), 1, 2));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->number_of_states, 2);
    EXPECT_EQ(g->number_of_states_per_graphs[1], 0);
    EXPECT_EQ(g->number_of_states_per_graphs[3], 0);
    EXPECT_EQ(g->graph_names[1], nullptr);
    EXPECT_EQ(g->graph_names[3], nullptr);
    EXPECT_EQ(g->initial_states[2], 0);
    // Graph 2 uses tags up to 3, so the table holds tags 0 to 3.
    EXPECT_EQ(g->number_of_tags, 4);  // up to the highest tag graph 2 uses
    // State 4's {3, 4} from the full load appears as {3, 1}, both the state and its target shifted
    // down by graph 2's start of 3.
    EXPECT_EQ(transitions(g.get(), 1), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST(Fst2Load, DamagedAndInvalidGrammars) {
    TempDir dir;
    const std::u16string tags = u"%<E>\n%a\nf\n";
    struct Case {
        std::u16string text;
        const char* message;
    };
    // Each text has a graph count line, then "-1 g" opening graph 1 and state lines led by ":" or
    // "t" listing tag/target pairs. An "f" line closes the graph, and "%" tag lines follow, again
    // closed by "f". One fault per case is injected at a different point.
    const Case cases[] = {
        {u"1\n-1 g\n: 1 1\n: 0 0 \nt \nf \n" + tags, "Unexpected character in fst2: : (read int 1)\n"},
        {u"1\n-1 g\n: 1 \nt \nf \n" + tags, "Missing state number in transition (graph 1, state 0)\n"},
        {u"1\n-1 g\nx 1 1 \nf \n" + tags, "Unexpected character in fst2: x (read state)\n"},
        {u"1\n-1 g\n: 1 1 \nx \nf \n" + tags, "Unexpected character in fst2: x\n"},
        {u"1\n-1 g\n: -x 1 \nt \nf \n" + tags, "Unexpected character in fst2 (read int 2): x\n"},
        {u"1\n-1 g\n: 1 1 \nt \nf \n#a\nf\n", "Unexpected character in .fst2 file: # (read tag)\n"},
        {u"1\n-1 g\n: 1 1 \nt \nf \n%<E>\n#a\nf\n", "Unexpected character in .fst2 file: # (read tag)\n"},
        {u"1\n-1 g\n: 1 2 \nt \nf \n" + tags, "Invalid target state 2 in fst2 (graph 1, state 0)\n"},
        {u"1\n-1 g\n: 1 -1 \nt \nf \n" + tags, "Invalid target state -1 in fst2 (graph 1, state 0)\n"},
        {u"1\n-1 g\n: 1 99999999999 \nt \nf \n" + tags, "Invalid target state"},
        {u"1\n-1 g\n: 2 1 \nt \nf \n" + tags, "Invalid tag number 2 in fst2 (state 0)\n"},
        {u"1\n-1 g\n: -2 1 \nt \nf \n" + tags, "Invalid tag number -2 in fst2 (state 0)\n"},
        {u"1\n-2 g\n: 1 1 \nt \nf \n" + tags, "Invalid graph number 2 in fst2\n"},
        {u"2\n-1 g\n: 1 1 \nt \nf \n" + tags, "Unexpected character in fst2 graph header: %"},
        // A damaged count: refused at the first missing section, without tables sized by the count.
        {u"1000000000\n-1 g\n: 1 1 \nt \nf \n" + tags, "Unexpected character in fst2 graph header: %"},
        {u"1\n-1 g\n: 1 1 \nt", "Unexpected end of file in fst2\n"},
        {u"1\n-1 g\n: 1 1 \nt \nf \n%<E>\n", "Unexpected end of file in fst2\n"},
        {u"x\n", "Invalid number of graphs in fst2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The same file path is rewritten for each case.
        write_utf16_file(dir.file("g.fst2"), c.text);
        expect_fatal([&] { load_fst2_all_graphs(dir.file("g.fst2").c_str(), 1); }, c.message);
    }
    // A zero graph count yields nullptr, as does a missing file; neither is fatal.
    write_utf16_file(dir.file("empty.fst2"), u"0000\n");
    EXPECT_EQ(load_fst2_all_graphs(dir.file("empty.fst2").c_str(), 1), nullptr);
    EXPECT_EQ(load_fst2_all_graphs(dir.file("missing.fst2").c_str(), 1), nullptr);
    // A null file handle returns 2 without aborting.
    EXPECT_EQ(load_fst2_from_file(nullptr, 1, nullptr, -1), 2);
}

TEST(Fst2Tags, LineSyntax) {
    struct Case {
        const char16_t* line;
        const char16_t *input, *output, *filter, *variable;
        int type;
    };
    // The leading "%" is dropped and an unescaped "/" splits input from output. "<<...>>" becomes
    // the morphological filter, with input <TOKEN> when nothing precedes it. An unclosed filter is
    // closed, and "_f" is completed to "_f_". "$" forms set the variable or context type.
    const Case cases[] = {
        {u"%/", u"/", u"-", u"-", u"-", UNDEFINED_TAG},
        {u"%a\\/b/c/d", u"a\\/b", u"c/d", u"-", u"-", UNDEFINED_TAG},
        {u"%<<ab>>", u"<TOKEN>", u"-", u"<<ab>>", u"-", UNDEFINED_TAG},
        {u"%<<ab", u"<TOKEN>", u"-", u"<<ab>>", u"-", UNDEFINED_TAG},
        {u"%x<<ab>>_f_rest", u"x", u"-", u"<<ab>>_f_", u"-", UNDEFINED_TAG},
        {u"%<<ab>>_fg", u"<TOKEN>", u"-", u"<<ab>>_fg_", u"-", UNDEFINED_TAG},
        {u"%$|out(", u"$|out(", u"-", u"-", u"out", OUTPUT_VARIABLE_START_TAG},
        {u"%$|out)", u"$|out)", u"-", u"-", u"out", OUTPUT_VARIABLE_END_TAG},
        {u"%$in(", u"$in(", u"-", u"-", u"in", INPUT_VARIABLE_START_TAG},
        {u"%$in)", u"$in)", u"-", u"-", u"in", INPUT_VARIABLE_END_TAG},
        {u"%$![", u"$![", u"-", u"-", u"-", NEGATIVE_CONTEXT_MARK_TAG},
        {u"%$[", u"$[", u"-", u"-", u"-", POSITIVE_CONTEXT_MARK_TAG},
        {u"%$]", u"$]", u"-", u"-", u"-", CONTEXT_END_MARK_TAG},
        {u"%$*", u"$*", u"-", u"-", u"-", LEFT_CONTEXT_MARK_TAG},
        {u"%$<", u"$<", u"-", u"-", u"-", BEGIN_MORPHO_MODE_TAG},
        {u"%$>/x", u"$>", u"x", u"-", u"-", END_MORPHO_MODE_TAG},
    };
    // parse_fst2_tag records variable names in the Fst2, so the test needs one even though each
    // tag is freed.
    Fst2Ptr g(new_Fst2());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        Fst2Tag* tag = parse_fst2_tag(g.get(), U(c.line));
        EXPECT_EQ(opt(tag->input), c.input);
        EXPECT_EQ(opt(tag->output), c.output);
        EXPECT_EQ(opt(tag->morphological_filter), c.filter);
        EXPECT_EQ(opt(tag->variable_name), c.variable);
        EXPECT_EQ(tag->type, c.type);
        // Every freshly parsed tag has meta -1.
        EXPECT_EQ(tag->meta, -1);
        free_Fst2Tag(tag);
    }
    ASSERT_NE(g->output_variables, nullptr);
    EXPECT_EQ(S(g->output_variables->string), u"out");
    EXPECT_EQ(g->output_variables->next, nullptr);  // start and end add the name once
    EXPECT_EQ(S(g->input_variables->string), u"in");
}

TEST(Fst2Transitions, ListHelpers) {
    Transition* list = nullptr;
    // Insertions prepend, and the repeated (1, 2) is skipped, leaving (3, 4), (1, 2).
    add_transition_if_absent(&list, 1, 2);
    add_transition_if_absent(&list, 3, 4);
    add_transition_if_absent(&list, 1, 2);
    Transition* other = new_Transition(5, 0, new_Transition_single(3, 4));
    // Only (5, 0) is new, giving (5, 0), (3, 4), (1, 2).
    add_transitions_if_absent(other, &list);
    const int renumbering[] = {10, 11, 12, 13, 14};
    // Targets go through the renumbering table and tags through the lambda: (5, 0) becomes (500,
    // 10), (3, 4) becomes (300, 14) and (1, 2) becomes (100, 12).
    Transition* copy = clone_Transition_list(list, renumbering, [](int tag) { return tag * 100; });
    std::vector<std::pair<int, int>> v;
    for (const Transition* t = copy; t != nullptr; t = t->next)
        v.emplace_back(t->tag_number, t->state_number);
    EXPECT_EQ(v, (std::vector<std::pair<int, int>>{{500, 10}, {300, 14}, {100, 12}}));
    free_Transition_list(copy);
    free_Transition_list(other);
    free_Transition_list(list);
    // A null state aborts with a fatal message instead of returning.
    expect_fatal([] { is_final_state(nullptr); }, "NULL error in is_final_state\n");
    expect_fatal([] { set_initial_state(nullptr, 1); }, "NULL error in set_initial_state\n");
}

TEST(Fst2Contexts, EndsAndPairs) {
    Fst2Ptr g(load_fst2_all_graphs(fixture("three_graphs.fst2").c_str(), 0));
    ASSERT_TRUE(g);
    // Graph 3: 5 -$[-> 6 -a-> 7 -$]-> 8. From 6 the context end is found at depth 0.
    Transition* ends = nullptr;
    // From state 6 the $] transition (tag 6) to state 8 is found as the context end.
    find_context_ends(g.get(), 6, &ends);
    ASSERT_NE(ends, nullptr);
    EXPECT_EQ(ends->tag_number, 6);
    EXPECT_EQ(ends->state_number, 8);
    free_Transition_list(ends);
    // From 5 the opening mark raises the depth, so the end closes that inner context instead.
    ends = nullptr;
    find_context_ends(g.get(), 5, &ends);
    EXPECT_EQ(ends, nullptr);

    opt_contexts* contexts = nullptr;
    const Transition* opening = g->states[5]->transitions;
    // The opening $[ transition (tag 4) and the end leading to state 8 form the two positive
    // marks.
    add_positive_context(g.get(), &contexts, opening);
    ASSERT_NE(contexts, nullptr);
    EXPECT_EQ(contexts->size_positive, 2);
    EXPECT_EQ(contexts->positive_mark[0]->tag_number, 4);
    EXPECT_EQ(contexts->positive_mark[1]->state_number, 8);
    free_opt_contexts(contexts);

    // A context with no end leaves things as they were.
    contexts = nullptr;
    const Transition* dead_end = g->states[7]->transitions;  // $] to the final state: no end beyond it
    // The search from state 7 finds no end, so the contexts list stays null.
    add_negative_context(g.get(), &contexts, dead_end);
    EXPECT_EQ(contexts, nullptr);
}

TEST(Fst2Compatibility, NegationOperatorFile) {
    TempDir dir;
    char previous[4096];
    // The file is read from the working directory, so the test moves to a temporary one and
    // restores the old one at the end.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.file("").c_str()), 0);
    int op = 7;
    // Without the file the call returns 0 and leaves the operator as it was.
    EXPECT_EQ(read_graph_compatibility_mode(&op), 0);
    EXPECT_EQ(op, 7);
    // Unknown keys and the invalid value "bad" are skipped, so the valid tilde line decides.
    write_bytes_file("engine_graph_compatibilty_mode.txt",
                     "other=1\nnegation_operator=tilde\nnegation_operator=bad\n");
    EXPECT_EQ(read_graph_compatibility_mode(&op), 1);
    EXPECT_EQ(op, TILDE_OPERATOR);
    write_bytes_file("engine_graph_compatibilty_mode.txt",
                     "\xEF\xBB\xBFnegation_operator=~\r\nnegation_operator=-\r\n");
    EXPECT_EQ(read_graph_compatibility_mode(&op), 1);
    EXPECT_EQ(op, MINUS_OPERATOR);
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
