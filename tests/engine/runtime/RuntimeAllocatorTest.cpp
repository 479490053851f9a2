/*
 * Exercises the engine's allocator layer through its C-style calls. Pools from the pool provider
 * hand out blocks rounded to 16 bytes from growing atoms, and recyclers from the recycler provider
 * hand out fixed-size blocks and reuse freed ones. create_abstract_allocator picks among the
 * registered providers by score. Each allocator is held in an AllocatorPtr for the test's length,
 * and a null allocator stands for the plain heap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "EngineFormatsTestUtil.h"
#include "engine/runtime/Allocator.h"

using namespace engine;

namespace {

// The size hint sets the first atom: 0 gives 65,536 bytes, 1 gives 32 and 2 gives 64, as the tests
// below rely on.
AllocatorPtr make_pool(size_t size_hint) {
    return AllocatorPtr(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "test_pool",
                                                       AllocatorFreesAllOnClose, size_hint));
}

// The size hint is the fixed block size, and every request must fit in it.
AllocatorPtr make_recycler(size_t block_size) {
    return AllocatorPtr(create_allocator_from_provider(
        &recycler_allocator_provider(), nullptr, "test_recycler", AllocatorFixedSizeBlocks, block_size));
}

size_t pool_used(AbstractAllocator* a) {
    int64_t used = 0;
    // Statistic 0 is the byte count handed out so far, rounding included, and the call must report
    // success with 1.
    EXPECT_EQ(get_allocator_statistic(a, 0, &used), 1);
    return static_cast<size_t>(used);
}

TEST(PoolAllocator, RoundsToSixteenAndBumps) {
    AllocatorPtr pool = make_pool(0);  // first atom 65,536 bytes
    // Worked: 1 rounds to 16, so b lies 16 bytes after a; 17 rounds to 32, so c lies 32 after b;
    // used is 16 + 32 + 16 = 64.
    auto* a = static_cast<char*>(allocator_malloc(1, pool.get()));
    auto* b = static_cast<char*>(allocator_malloc(17, pool.get()));
    auto* c = static_cast<char*>(allocator_malloc(16, pool.get()));
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(pool_used(pool.get()), 64u);
    EXPECT_EQ(get_allocator_flags(pool.get()), 0x11);
    int64_t dummy;
    // The pool offers no statistic 1, so the call returns 0.
    EXPECT_EQ(get_allocator_statistic(pool.get(), 1, &dummy), 0);
    // A size that cannot be rounded up is out of memory, not a tiny block.
    engine_test::expect_fatal([&] { allocator_malloc(SIZE_MAX - 3, pool.get()); }, "Not enough memory", 2);
    // Growing a block to SIZE_MAX meets the same rounding overflow as a fresh request.
    engine_test::expect_fatal([&] { allocator_realloc(a, 1, SIZE_MAX, pool.get()); }, "Not enough memory", 2);
}

TEST(PoolAllocator, NewAtomNeverSplitsARequest) {
    AllocatorPtr pool = make_pool(2);  // first atom of 64 bytes
    // 48 bytes leave 16 of the 64-byte first atom free.
    auto* a = static_cast<char*>(allocator_malloc(48, pool.get()));
    // 16 bytes are left in the first atom; 32 do not fit, so a second atom (16 x 64 bytes) opens.
    auto* b = static_cast<char*>(allocator_malloc(32, pool.get()));
    std::memset(b, 1, 32);
    EXPECT_FALSE(b >= a && b < a + 64);
    // The tail of the first atom is not used again.
    auto* c = static_cast<char*>(allocator_malloc(16, pool.get()));
    EXPECT_EQ(c - b, 32);
    // 48 from the first atom plus 32 + 16 from the second; the 16-byte tail left behind is not
    // counted.
    EXPECT_EQ(pool_used(pool.get()), 48u + 48u);
    // A request larger than a growth unit gets an atom of its own multiple of 65,536.
    auto* big = static_cast<char*>(allocator_malloc(70000, pool.get()));
    std::memset(big, 2, 70000);
    // 70,000 is already a multiple of 16, so used grows by exactly that.
    EXPECT_EQ(pool_used(pool.get()), 96u + 70000u);
}

TEST(PoolAllocator, ReallocKeepsSmallerAndCopiesLarger) {
    AllocatorPtr pool = make_pool(0);
    auto* a = static_cast<char*>(allocator_malloc(32, pool.get()));
    std::strcpy(a, "hello");
    EXPECT_EQ(allocator_realloc(a, 32, 20, pool.get()), a);
    // Growing takes a new block and copies the old bytes, so the string survives.
    auto* b = static_cast<char*>(allocator_realloc(a, 32, 64, pool.get()));
    EXPECT_NE(b, a);
    EXPECT_STREQ(b, "hello");
}

TEST(PoolAllocator, CleanKeepsOnlyTheOldestAtomEmpty) {
    AllocatorPtr pool = make_pool(1);  // 32-byte first atom
    void* first = allocator_malloc(32, pool.get());
    // None of these 1000-byte requests fits the 32-byte first atom, so they open further atoms.
    for (int i = 0; i < 100; i++) allocator_malloc(1000, pool.get());
    EXPECT_EQ(clean_allocator(pool.get()), 1);
    EXPECT_EQ(pool_used(pool.get()), 0u);
    // The next block starts the first atom again: clean kept that atom and reset it.
    EXPECT_EQ(allocator_malloc(16, pool.get()), first);
}

TEST(RecyclerAllocator, ReusesFreedBlocksAndRefusesLargerRequests) {
    AllocatorPtr recycler = make_recycler(24);
    EXPECT_EQ(get_allocator_flags(recycler.get()), 0x08);
    // 25 exceeds the 24-byte block size, so the recycler returns null rather than failing fatally.
    EXPECT_EQ(allocator_malloc(25, recycler.get()), nullptr);
    void* a = allocator_malloc(24, recycler.get());
    void* b = allocator_malloc(8, recycler.get());
    ASSERT_NE(a, nullptr);
    // Blocks are 16-byte aligned although 24 is not a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    allocator_free(a, recycler.get());
    // The freed block is handed out again for the next request of any fitting size.
    EXPECT_EQ(allocator_malloc(10, recycler.get()), a);
    // Realloc within the block size keeps the block; past it the result is null.
    EXPECT_EQ(allocator_realloc(b, 8, 24, recycler.get()), b);
    EXPECT_EQ(allocator_realloc(b, 8, 25, recycler.get()), nullptr);
    EXPECT_EQ(clean_allocator(recycler.get()), 0);
    allocator_free(nullptr, recycler.get());
    allocator_free(a, recycler.get());
    allocator_free(b, recycler.get());
    // A block size near SIZE_MAX makes building the recycler itself fatal.
    engine_test::expect_fatal([] { make_recycler(SIZE_MAX - 8); }, "Not enough memory", 2);
}

TEST(AllocatorChoice, FlagsChooseTheProvider) {
    register_builtin_allocator_providers();
    // Flag value 5 gets an allocator reporting the pool's flags, and 12 one reporting the
    // recycler's.
    AllocatorPtr pooled(create_abstract_allocator("new_hash_table", 5, 16));
    AllocatorPtr recycled(create_abstract_allocator("locate_pattern_recycle", 12, 40));
    ASSERT_TRUE(pooled && recycled);
    EXPECT_EQ(get_allocator_flags(pooled.get()), 0x11);
    EXPECT_EQ(get_allocator_flags(recycled.get()), 0x08);
    EXPECT_STREQ(pooled->name, "new_hash_table");
    EXPECT_EQ(recycled->size_hint, 40u);
}

// Counts build calls; the capture-free lambdas below can reach it only as a global.
int g_custom_built = 0;

TEST(AllocatorChoice, HighestScoreWinsUntilRemoved) {
    register_builtin_allocator_providers();
    AllocatorProvider custom{};
    custom.size = sizeof(AllocatorProvider);
    // Scores 5 for "mine" and 0 for any other name, so the custom provider wins only that name.
    custom.score = [](const char* name, int, size_t, const void*, void*) {
        return std::strcmp(name, "mine") ? 0 : 5;
    };
    custom.build = [](AbstractAllocator* ops, const char*, int, size_t, const void*, void* user) {
        EXPECT_EQ(ops->alloc, nullptr);  // handed over zeroed
        g_custom_built++;
        return *static_cast<int*>(user);  // the test decides whether the build succeeds
    };
    int succeed = 1;
    ASSERT_EQ(add_allocator_provider(&custom, &succeed), 1);
    AllocatorPtr mine(create_abstract_allocator("mine", 5, 16));
    EXPECT_EQ(g_custom_built, 1);
    EXPECT_EQ(get_allocator_flags(mine.get()), 0);  // the custom build filled no operation
    succeed = 0;
    // The failed build still ran, so the count is now 2.
    EXPECT_EQ(create_abstract_allocator("mine", 5, 16), nullptr);  // a failed build gives none
    AllocatorPtr other(create_abstract_allocator("other", 5, 16));
    // For "other" the built-in pool wins and the custom build is not called.
    EXPECT_EQ(get_allocator_flags(other.get()), 0x11);
    ASSERT_EQ(remove_allocator_provider(&custom, &succeed), 1);
    AllocatorPtr pooled(create_abstract_allocator("mine", 5, 16));
    EXPECT_EQ(get_allocator_flags(pooled.get()), 0x11);
    // No build ran after the failed one: "mine" now goes to the pool.
    EXPECT_EQ(g_custom_built, 2);
}

TEST(AllocatorChoice, NullAllocatorIsTheHeap) {
    // A null allocator routes malloc, realloc and free to the heap, and reports no flags, nothing
    // to clean and no free-all-on-close.
    void* p = allocator_malloc(10, nullptr);
    p = allocator_realloc(p, 10, 100, nullptr);
    allocator_free(p, nullptr);
    EXPECT_EQ(get_allocator_flags(nullptr), 0);
    EXPECT_EQ(clean_allocator(nullptr), 0);
    EXPECT_FALSE(frees_all_on_close(nullptr));
}

}  // namespace
