/*
 * Tests the engine's registries of dictionary loader spaces, file observers, cancel callbacks and
 * allocator providers, and concurrent text I/O through a shared standard-stream redirection. Each
 * test registers a callback table with a user pointer, drives the engine, and counts calls in that
 * user object. It then unregisters with the same table and user pair. Loading a .bin goes through
 * a space that claims the name, or else from disk. The LoadRelease filled by that load must be
 * handed back to the matching free call.
 */
#include "engine/files/AbstractFile.h"
#include "engine/files/Registries.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {

// Counters plus a callback table whose lambdas cast the void* user back to DictionarySpace, so
// this object must be the user registered with the table.
struct DictionarySpace {
    int loads = 0, frees = 0, installs = 0, uninstalls = 0;
    // Copied into every LoadRelease by the load callback; at 0 the later free_bin_through_space
    // does not reach the free callback.
    int must_free = 0;
    std::string image = "BIN-IMAGE";
    // The first entry claims a name only when it begins with "**" (rfind at position 0 is a prefix
    // test). Install adds its argument, uninstall counts calls, load lends the image buffer and
    // free only counts.
    DictionaryLoaderSpace table{
        [](const char* name, void*) { return static_cast<int>(std::string(name).rfind("**", 0) == 0); },
        [](void* u, int one) { static_cast<DictionarySpace*>(u)->installs += one; },
        [](void* u) { ++static_cast<DictionarySpace*>(u)->uninstalls; },
        nullptr,
        nullptr,
        [](const char*, LoadRelease* release, void* u) -> const void* {
            auto* self = static_cast<DictionarySpace*>(u);
            ++self->loads;
            // The space, not the caller, decides whether the release will call back to free.
            release->must_free = self->must_free;
            return self->image.data();
        },
        [](void*, LoadRelease*, void* u) { ++static_cast<DictionarySpace*>(u)->frees; }};
};

TEST(LoaderSpaces, BinThroughASpaceHonoursMustFree) {
    DictionarySpace space;
    // Registration returns 1 and calls install once with 1, so installs goes from 0 to 1.
    ASSERT_EQ(add_inf_loader_space(&space.table, &space), 1);
    EXPECT_EQ(space.installs, 1);
    EXPECT_EQ(find_dictionary_space("**dico.bin")->user, &space);
    // No "**" prefix, so no registered space claims the name.
    EXPECT_EQ(find_dictionary_space("plain.bin"), nullptr);

    LoadRelease release{};
    const void* image = load_bin_through_space("**dico.bin", &release);
    EXPECT_EQ(image, space.image.data());
    // The release records which space's user served the load, so the free can be routed back to
    // it.
    EXPECT_EQ(release.space_user, &space);
    free_bin_through_space(image, &release);  // the space left must-free at 0: nothing is freed
    EXPECT_EQ(space.frees, 0);

    // With must_free at 1 the same load/free pair now reaches the free callback once.
    space.must_free = 1;
    image = load_bin_through_space("**dico.bin", &release);
    free_bin_through_space(image, &release);
    EXPECT_EQ(space.frees, 1);
    // Removal matches the same table and user pair; after it, uninstall has run and the prefix is
    // unclaimed again.
    EXPECT_EQ(remove_inf_loader_space(&space.table, &space), 1);
    EXPECT_EQ(space.uninstalls, 1);
    EXPECT_EQ(find_dictionary_space("**dico.bin"), nullptr);
}

TEST(LoaderSpaces, BinFromDiskIsMappedAndReleased) {
    // The process id in the name keeps parallel test runs from sharing the file.
    auto path =
        std::filesystem::temp_directory_path() / ("engine_bin_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary) << "\x01\x02\x03\x04";
    struct Opens {
        int opens = 0, closes = 0;
    } counts;
    FileObserver observer{};
    // The size field carries the struct's own size, as the cancel and allocator tables below also
    // do.
    observer.size = sizeof observer;
    // Only "rb" opens are counted, so the check below shows the disk load opened the file exactly
    // once for binary reading.
    observer.after_open = [](const char*, const char* mode, AbstractFile*, void* u) {
        if (std::string(mode) == "rb") ++static_cast<Opens*>(u)->opens;
    };
    add_file_observer(&observer, &counts);
    LoadRelease release{};
    auto* image = static_cast<const unsigned char*>(load_bin_through_space(path.c_str(), &release));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image[3], 4);
    EXPECT_EQ(counts.opens, 1);
    // A disk load asks to be freed and names free_mapped_bin as the callback, unlike the space
    // load above.
    EXPECT_EQ(release.must_free, 1);
    EXPECT_EQ(release.free_callback, free_mapped_bin);
    free_bin_through_space(image, &release);  // unmaps and closes (the sanitizer sees any leak)
    // A missing file gives nullptr instead of a fatal error.
    EXPECT_EQ(load_bin_through_space("/no/such/file.bin", &release), nullptr);
    remove_file_observer(&observer, &counts);
    std::filesystem::remove(path);
}

TEST(CancelAndAllocatorRegistries, RegistrationRules) {
    CancelCallbacks without_poll{sizeof(CancelCallbacks), nullptr, nullptr, nullptr};
    // A table without a poll function is refused with 0.
    EXPECT_EQ(add_cancel_callback(&without_poll, nullptr), 0);

    int polls = 0;
    CancelCallbacks callbacks{sizeof(CancelCallbacks),
                              [](void* u) { return ++*static_cast<int*>(u) > 1 ? 1 : 0; }, nullptr, nullptr};
    // Other registrations may already exist, so sizes are checked relative to this count.
    const size_t before = registered_cancel_callbacks()->size();
    ASSERT_EQ(add_cancel_callback(&callbacks, &polls), 1);
    ASSERT_EQ(add_cancel_callback(&callbacks, &polls), 1);  // the same table twice needs two removals
    auto snapshot = registered_cancel_callbacks();
    ASSERT_EQ(snapshot->size(), before + 2);
    // back() is the latest registration; polling it once raises polls to 1 and returns 0.
    EXPECT_EQ(snapshot->back()->table.poll(snapshot->back()->user), 0);
    int other = 0;
    // Removal matches on the user too, so the same table with another user removes nothing.
    EXPECT_EQ(remove_cancel_callback(&callbacks, &other), 0);
    EXPECT_EQ(remove_cancel_callback(&callbacks, &polls), 1);
    EXPECT_EQ(remove_cancel_callback(&callbacks, &polls), 1);
    // Only two registrations existed, so a third removal fails.
    EXPECT_EQ(remove_cancel_callback(&callbacks, &polls), 0);
    EXPECT_EQ(registered_cancel_callbacks()->size(), before);
    EXPECT_EQ(snapshot->size(), before + 2);  // a snapshot taken earlier is unaffected

    int installed = 0;
    AllocatorProvider provider{sizeof(AllocatorProvider),
                               [](void* u, int one) { *static_cast<int*>(u) += one; },
                               [](void* u) { *static_cast<int*>(u) += 10; },
                               nullptr,
                               nullptr,
                               nullptr};
    // Install adds 1 and uninstall adds 10, so after both the counter reads 11.
    ASSERT_EQ(add_allocator_provider(&provider, &installed), 1);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(remove_allocator_provider(&provider, &installed), 1);
    EXPECT_EQ(installed, 11);

    // Runs malloc, a realloc from 16 to 32 bytes, then free on the same pointer after the provider
    // is gone.
    void* p = allocator_malloc(16, nullptr);
    p = allocator_realloc(p, 16, 32, nullptr);
    allocator_free(p, nullptr);
}

// Tools on several threads write their own files and print at the same time.
TEST(Concurrency, ThreadsWriteTheirOwnTextFilesAndShareTheStandardStreams) {
    // Sums bytes sent to the redirected stream; atomic because all four threads call writer at
    // once.
    struct Count {
        std::atomic<size_t> bytes{0};
        static size_t writer(const void*, size_t n, void* u) {
            static_cast<Count*>(u)->bytes += n;
            return n;
        }
    } count;
    // Standard stream 0 is routed through Count::writer until the reset below.
    af_set_std_redirection(0, STD_PASS, Count::writer, &count);
    auto dir = std::filesystem::temp_directory_path() / ("engine_threads_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<int> lines(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string name = (dir / ("f" + std::to_string(t))).string();
            // Odd threads write UTF-8 and even threads UTF-16 LE, so both encoders run
            // concurrently.
            UnicodeFile* out = u_fopen(t % 2 ? UTF8 : UTF16_LE, DEFAULT_BOM, name.c_str(), U_WRITE, 0);
            for (int i = 0; i < 200; ++i) {
                u_fprintf(out, "%d\t%S\n", i, u"ligne");
                u_printf("%d\n", i % 10);
            }
            u_fclose(out);
            UnicodeFile* in = u_fopen(t % 2 ? UTF8 : UTF16_LE, DEFAULT_BOM, name.c_str(), U_READ, 0);
            // 32 units hold the longest line, "199\tligne".
            unichar buffer[32];
            while (u_fgets_limit_strip(buffer, 32, in) != -1) ++lines[static_cast<size_t>(t)];
            u_fclose(in);
        });
    }
    for (auto& thread : threads) thread.join();
    // The redirection is cleared before the checks so later output no longer reaches count.
    af_set_std_redirection(0, STD_PASS, nullptr, nullptr);
    EXPECT_EQ(lines, (std::vector<int>{200, 200, 200, 200}));
    // 4 threads × 200 calls × 3 bytes: each call prints one digit and a line break, which the
    // writer sees as three bytes in all.
    EXPECT_EQ(count.bytes.load(), 4u * 200u * 3u);
    std::filesystem::remove_all(dir);
}

}  // namespace
