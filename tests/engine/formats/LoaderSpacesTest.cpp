#include <gtest/gtest.h>

#include <cstring>

#include "EngineFormatsTestUtil.h"
#include "engine/formats/Fst2.h"
#include "engine/formats/InflectionCode.h"

using namespace engine;
using namespace engine_test;

namespace {

// A grammar space that serves names beginning with "**" from a grammar it owns.
struct GrammarSpace {
    Fst2* grammar = nullptr;
    int loads = 0;
    int frees = 0;
    bool ask_free = false;  // the load asks for its free callback to run
};

Fst2LoaderSpace grammar_space_table() {
    Fst2LoaderSpace table{};
    table.is_mine = [](const char* name, void*) {
        return static_cast<int>(std::strncmp(name, "**", 2) == 0);
    };
    table.load = [](const char*, int, LoadRelease* release, void* user) {
        auto* space = static_cast<GrammarSpace*>(user);
        space->loads++;
        if (space->ask_free && release != nullptr) release->must_free = 1;
        return space->grammar;
    };
    table.free = [](void*, LoadRelease*, void* user) { static_cast<GrammarSpace*>(user)->frees++; };
    return table;
}

TEST(LoaderSpaces, ClaimedGrammarsAreFreedOnlyWhenTheSpaceAsks) {
    GrammarSpace space;
    space.grammar = new_Fst2();
    Fst2LoaderSpace table = grammar_space_table();
    ASSERT_EQ(add_fst2_loader_space(&table, &space), 1);
    LoadRelease release{};
    EXPECT_EQ(load_fst2_through_space("**query", 1, &release), space.grammar);
    EXPECT_EQ(release.space_user, &space);
    free_fst2_through_space(space.grammar, &release);
    EXPECT_EQ(space.frees, 0);  // must-free left at 0: the space keeps its grammar
    space.ask_free = true;
    load_fst2_through_space("**query", 1, &release);
    free_fst2_through_space(space.grammar, &release);
    EXPECT_EQ(space.frees, 1);
    EXPECT_EQ(space.loads, 2);
    // Other names go to the file reader.
    EXPECT_EQ(load_fst2_through_space("/nonexistent.fst2", 1, &release), nullptr);
    EXPECT_EQ(release.must_free, 1);
    ASSERT_EQ(remove_fst2_loader_space(&table, &space), 1);
    free_fst2(space.grammar);
}

TEST(LoaderSpaces, InfCodesFromTheFileLayer) {
    TempDir dir;
    write_utf16_file(dir.file("d.inf"), u"1\n.N\n");
    LoadRelease release{};
    inf_codes* codes = load_inf_through_space(dir.file("d.inf").c_str(), &release);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->N, 1);
    EXPECT_EQ(release.must_free, 1);
    free_inf_through_space(codes, &release);  // freed by the default path: LeakSanitizer would tell
}

}  // namespace
