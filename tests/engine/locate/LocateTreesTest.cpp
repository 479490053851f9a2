// The run's indexes of lexical patterns and compound words.
#include <gtest/gtest.h>

#include <algorithm>

#include "LocateTestUtil.h"
#include "engine/formats/DelaEntry.h"
#include "engine/formats/Fst2.h"
#include "engine/locate/LocateRun.h"

using namespace locate_test;
using namespace engine::locate_detail;

namespace {

// A grammar of one path through `tags` and a run on the text " kings " (known codes: N, Hum) that has
// classified its tags.
struct ClassifiedRun {
    engine::Fst2Ptr grammar;
    std::unique_ptr<LocateRun> run;
};

ClassifiedRun classified_run(const std::vector<std::string>& tags) {
    put_mem("*trees/g.fst2", bytes_utf16(widen(fst2_text(chain(tags.size()), tags))));
    ClassifiedRun c;
    c.grammar.reset(engine::load_fst2_file("*trees/g.fst2", 1, -1));
    engine::delete_mem_file("*trees/g.fst2");
    if (!c.grammar) return c;
    c.run = std::make_unique<LocateRun>(engine::LocateOptions{}, nullptr);
    c.run->set_tokens({u"{S}", u"kings", u" "});
    static const int coded[] = {2, 1, 2};
    c.run->set_text(coded, 3);
    int error = 0;
    engine::DelaEntryPtr entry(engine::tokenize_DELAF_line(u"kings,king.N+Hum:p", 1, 0, &error, 0));
    if (!entry) return {};
    c.run->add_known_codes(entry.get());
    c.run->compute_token_controls({});
    c.run->prepare_tags(c.grammar.get());
    return c;
}

// Equal patterns share a number; a pattern's codes are read into a sorted list, so the same codes in
// another order are the same pattern. A pattern of a lemma alone gets no number.
TEST(LocateTreesTest, EqualPatternsShareANumber) {
    const ClassifiedRun c =
        classified_run({"<N+Hum>", "<N+Hum>", "<Hum+N>", "<king.N>", "<king.N>", "<king>"});
    ASSERT_TRUE(c.run);
    EXPECT_EQ(c.run->pattern_count(), 2);  // Hum+N, king.N
}

// Each tag is classified from its input (a mark, a word, a known code or a lemma in brackets) and its
// output (copied as it stands unless it holds a "$"), as the states see it.
TEST(LocateTreesTest, TagsAreClassifiedByInputAndOutput) {
    struct Case {
        const char* tag;
        int kind, meta;
        bool negated, plain;
        int output_length;
    };
    const Case cases[] = {
        {"kings", TAG_TOKENS, -1, false, false, 0},  // a word: the tokens it names
        {"kings/abc", TAG_TOKENS, -1, false, true, 3},
        {"kings/a$x$b", TAG_TOKENS, -1, false, false, 5},
        {"kings/$", TAG_TOKENS, -1, false, false, 1},
        {"#", TAG_META, META_NO_SPACE, false, false, 0},
        {"<E>", TAG_META, META_EPSILON, false, false, 0},
        {"<E>/x$", TAG_META, META_EPSILON, false, false, 2},
        {" ", TAG_META, META_SPACE, false, false, 0},
        {"<MOT>", TAG_META, META_MOT, false, false, 0},
        {"<!MOT>", TAG_META, META_MOT, true, false, 0},
        {"<N>", TAG_PATTERN, -1, false, false, 0},  // a known code: read through the pattern bits
        {"<!N>", TAG_PATTERN, -1, true, false, 0},
        {"<king>", TAG_TOKENS, -1, false, false, 0},  // a lemma
        {"<Hum>", TAG_PATTERN, -1, false, false, 0},
    };
    std::vector<std::string> tags;
    for (const Case& c : cases) tags.push_back(c.tag);
    const ClassifiedRun run = classified_run(tags);
    ASSERT_TRUE(run.run);
    const std::vector<TagInfo> seen = run.run->state_tags();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].kind, c.kind) << c.tag;
        EXPECT_EQ(seen[i].meta, c.meta) << c.tag;
        EXPECT_EQ(seen[i].negated, c.negated) << c.tag;
        EXPECT_EQ(seen[i].output != nullptr, c.output_length > 0) << c.tag;
        if (c.output_length > 0) {
            EXPECT_EQ(seen[i].output_plain, c.plain) << c.tag;
            EXPECT_EQ(seen[i].output_length, c.output_length) << c.tag;
        }
    }
    EXPECT_EQ(run.run->pattern_count(), 2);  // N and Hum; the negated N shares the first's number
}

// The literal forms are found by form (every tag of a form, ascending) and by length (in tag order),
// with lengths that skip, forms that repeat and none at all; the listed units are told from their
// neighbours at the ends of the range and of a 64-unit word.
TEST(LocateTreesTest, LiteralFormsAreIndexedByFormAndLength) {
    using Literals = TagTable::Literals;
    const std::vector<Literals::Form> forms = {{u"km", 2}, {u"m", 3},  {u"miles", 5}, {u"km", 7},
                                               {u"m", 8},  {u"in", 9}, {u"km", 12}};
    struct Case {
        std::vector<Literals::Form> forms;
        std::u16string form;
        std::vector<int> of_form;
        size_t length;
        std::vector<int> of_length;
    };
    const Case cases[] = {
        {forms, u"km", {2, 7, 12}, 2, {2, 7, 9, 12}},
        {forms, u"m", {3, 8}, 1, {3, 8}},
        {forms, u"miles", {5}, 5, {5}},
        {forms, u"mile", {}, 4, {}},  // a length between two others
        {forms, u"kilometres", {}, 10, {}},
        {forms, u"", {}, 0, {}},
        {{}, u"km", {}, 2, {}},
        {{{u"", 4}, {u"", 6}}, u"", {4, 6}, 0, {4, 6}},
    };
    for (const Case& c : cases) {
        Literals literals;
        for (const Literals::Form& f : c.forms) literals.add_form(f.form, f.tag);
        literals.index_forms();
        std::vector<int> found;
        literals.for_each_tag_of(c.form, [&](int tag) { found.push_back(tag); });
        EXPECT_EQ(found, c.of_form) << narrow(c.form);
        const std::span<const int> sized = literals.of_length(c.length);
        EXPECT_EQ(std::vector<int>(sized.begin(), sized.end()), c.of_length) << c.length;
    }
    Literals literals;
    for (const char16_t unit : {u'\0', u'\x3F', u'\x40', u'A', u'\xFFFF'})
        literals.listed[unit >> 6] |= uint64_t{1} << (unit & 63);
    for (const char16_t unit : {u'\0', u'\x3F', u'\x40', u'A', u'\xFFFF'}) EXPECT_TRUE(literals.lists(unit));
    for (const char16_t unit : {u'\x01', u'\x3E', u'\x7F', u'B', u'a', u'\xFFFE', u'\xFFBF'})
        EXPECT_FALSE(literals.lists(unit)) << static_cast<int>(unit);
}

// After optimising, a node holds one (token, destination) pair per token of each slot, sorted: the
// slots (3) and (3, 7) give 3, 3, 7.
TEST(LocateTreesTest, OptimizedTransitionsListEveryTokenOfEverySlot) {
    CompoundTree tree;
    tree.add({{3}, {5}}, 1);
    tree.add({{3, 7}, {5}}, 2);
    tree.add({{3}, {5}}, 1);  // already there: the pattern is not repeated
    tree.optimize();
    const CompoundTree::Node* root = tree.root();
    EXPECT_EQ(root->tokens, (std::vector<int>{3, 3, 7}));
    ASSERT_EQ(root->destinations.size(), 3u);
    // Token 3 leads to both slots' nodes, token 7 to the second slot's only.
    std::vector<std::vector<int>> patterns;
    for (const auto* node : root->destinations) {
        ASSERT_EQ(node->tokens, std::vector<int>{5});
        patterns.push_back(node->destinations[0]->patterns);
    }
    EXPECT_EQ(patterns[2], std::vector<int>{2});  // token 7 begins the second word only
    std::sort(patterns.begin(), patterns.begin() + 2);
    EXPECT_EQ(patterns[0], std::vector<int>{1});
    EXPECT_EQ(patterns[1], std::vector<int>{2});
}

// The set of known codes answers the same when it holds a few codes (listed as they come) and many
// (hashed), each added twice, and holds nothing once emptied for the next run.
TEST(LocateTreesTest, KnownCodesAreFoundFewOrMany) {
    CodeSet codes;
    for (int round = 0; round < 2; round++) {
        for (const int count : {3, 200}) {
            codes.clear();
            std::vector<std::u16string> added;
            for (int i = 0; i < count; i++)
                added.push_back(u"N" + std::u16string(static_cast<size_t>(i % 5), u'+') +
                                std::u16string(1, static_cast<char16_t>(u'a' + i / 5)));
            for (const auto& code : added) codes.insert(code);
            for (const auto& code : added) codes.insert(code);  // each again
            for (const auto& code : added) EXPECT_TRUE(codes.contains(code)) << count << " " << narrow(code);
            for (const char16_t* absent : {u"", u"N", u"Nz+", u"V"})
                EXPECT_FALSE(codes.contains(absent)) << count;
            // Many codes are kept once each, whatever a long text repeats.
            if (count > 64) {
                EXPECT_EQ(codes.size(), added.size());
            }
        }
    }
    codes.clear();
    EXPECT_FALSE(codes.contains(u"Na"));
    EXPECT_EQ(codes.size(), 0u);
}

}  // namespace
