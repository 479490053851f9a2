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

// Equal patterns share a number; a pattern's codes are read into a sorted list, so the same codes in
// another order are the same pattern. A pattern of a lemma alone gets no number.
TEST(LocateTreesTest, EqualPatternsShareANumber) {
    put_mem("*trees/g.fst2", bytes_utf16(widen(fst2_text(chain(6), {"<N+Hum>", "<N+Hum>", "<Hum+N>",
                                                                    "<king.N>", "<king.N>", "<king>"}))));
    engine::Fst2Ptr grammar(engine::load_fst2_file("*trees/g.fst2", 1, -1));
    ASSERT_TRUE(grammar);
    LocateRun run(engine::LocateOptions{}, nullptr);
    run.set_tokens({u"{S}", u"kings", u" "});
    const int coded[] = {0, 1, 0};
    run.set_text(coded, 3);
    int error = 0;
    engine::DelaEntryPtr entry(engine::tokenize_DELAF_line(u"kings,king.N+Hum:p", 1, 0, &error, 0));
    ASSERT_TRUE(entry);
    run.add_known_codes(entry.get());
    run.compute_token_controls({});
    run.prepare_tags(grammar.get());
    EXPECT_EQ(run.pattern_count(), 2);  // Hum+N, king.N
    engine::delete_mem_file("*trees/g.fst2");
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
