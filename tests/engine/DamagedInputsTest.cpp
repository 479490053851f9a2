// Damaged grammars and dictionaries that once aborted the engine, overran its buffers, leaked or
// exhausted the stack: each is now refused with a failure the caller can handle.
#include "ToolRun.h"

#include "engine/chars/Alphabet.h"
#include "engine/core/Error.h"
#include "engine/dico/BinDictionary.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Allocator.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using namespace engine;
using namespace enginetest;

std::string fixture(const std::string& name) {
    return disk_file((testsupport::fixturesDir() / "damaged" / name).string());
}

// The dictionary fixture: two bytes, a .bin image (its size in its first four bytes), then the
// UTF-16 .inf whose code lines are cut.
void registerCutDictionary(const std::string& bytes) {
    const std::string image = bytes.substr(2);
    const auto* p = reinterpret_cast<const unsigned char*>(image.data());
    const size_t declared = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    ASSERT_LT(declared, image.size());
    put_mem_file("*cut/d.bin", image.substr(0, declared));
    put_mem_file("*cut/d.inf", image.substr(declared));
    ASSERT_TRUE(load_virtual_dictionary("*cut/d.bin", "**cut.bin", false));
}

// Dico over every form of the cut dictionary: the damaged codes fail the run, nothing leaks
// (the sanitizer's leak check runs at exit) and nothing escapes.
void dicoOverCutCodes(const std::string& bytes) {
    registerCutDictionary(bytes);
    auto entry = find_virtual_dictionary("**cut.bin");
    ASSERT_NE(entry, nullptr);
    std::vector<std::pair<std::u16string, uint32_t>> forms;
    ASSERT_TRUE(list_bin_forms(BinImage(entry->image, entry->size), &forms));
    ASSERT_FALSE(forms.empty());
    std::string text = "{S}";
    for (const auto& [form, line] : forms) {
        for (char16_t c : form) text += c < 0x80 ? static_cast<char>(c) : ' ';
        text += ' ';
    }
    text += "{S}";
    put_mem_file("*cut/q.txt", text);
    put_mem_file("*cut/alph.txt",
                 "\xEF\xBB\xBF"
                 "Aa\nBb\nCc\nDd\nEe\nFf\nGg\nHh\nIi\nKk\nLl\nMm\nNn\nOo\nPp\nRr\nSs\nTt\nUu\nVv\n");
    const int status = run_tools({"{",          "Normalize",  "-k", "utf8",          "-q",         "utf8",
                                  "*cut/q.txt", "}",          "{",  "Tokenize",      "-k",         "utf8",
                                  "-q",         "utf8",       "-a", "*cut/alph.txt", "*cut/q.snt", "}",
                                  "{",          "Dico",       "-k", "utf8",          "-q",         "utf8",
                                  "-t",         "*cut/q.snt", "-a", "*cut/alph.txt", "**cut.bin",  "}"});
    EXPECT_NE(status, 0);
    EXPECT_NE(mem_file("*test-stderr").find("Internal error in rebuild_token"), std::string::npos);
    unload_virtual_dictionary("**cut.bin");
}

}  // namespace

TEST(DamagedInputs, AreRefusedWithoutHarm) {
    struct Case {
        const char* file;
        std::function<void(const std::string&)> check;
    };
    const Case cases[] = {
        // A packed grammar without graphs: Locate would start from a state that does not exist.
        {"fst2pack-zero-graphs.pk",
         [](const std::string& bytes) {
             EXPECT_EQ(read_fst2_pack(bytes.data(), bytes.size()), nullptr);
             put_mem_file("*damaged/zero.fst2", bytes);
             EXPECT_FALSE(load_virtual_fst2("*damaged/zero.fst2", "**zero.fst2", 1));
             EXPECT_EQ(find_virtual_fst2("**zero.fst2", 1), nullptr);
         }},
        // A cut .fst2 text: the loader's fatal error stays inside the registry, which answers failure
        // and keeps what it had under that name.
        {"fst2-truncated.fst2",
         [](const std::string& bytes) {
             put_mem_file("*damaged/good.fst2", utf16le("0000000001\n-1 main\nt \nf \n%<E>\nf\n"));
             ASSERT_TRUE(load_virtual_fst2("*damaged/good.fst2", "**kept.fst2", 1));
             put_mem_file("*damaged/cut.fst2", bytes);
             bool loaded = true;
             EXPECT_NO_THROW(loaded = load_virtual_fst2("*damaged/cut.fst2", "**kept.fst2", 1));
             EXPECT_FALSE(loaded);
             EXPECT_NE(find_virtual_fst2("**kept.fst2", 1), nullptr);
             unload_virtual_fst2("**kept.fst2", 1);
         }},
        // A packed grammar whose count of integers runs past its 100 bytes: the reader once sized its
        // block of transitions by it and asked for 2 GB. Whatever it makes of the image, its memory
        // stays of the image's order.
        {"fst2pack-count-past-image.pk",
         [](const std::string& bytes) {
             for (const bool in_place : {false, true}) {
                 AllocatorPtr pool(create_allocator_from_provider(&pool_allocator_provider(), nullptr,
                                                                  "grammar", AllocatorFreesAllOnClose, 0));
                 std::vector<uint8_t> image(bytes.begin(), bytes.end());  // at a multiple of 4, as mapped
                 Fst2* grammar = in_place ? read_fst2_pack_in_place(image.data(), image.size(), pool.get())
                                          : read_fst2_pack(image.data(), image.size(), pool.get());
                 EXPECT_EQ(grammar, nullptr);
                 int64_t used = 0;
                 ASSERT_TRUE(get_allocator_statistic(pool.get(), 0, &used));
                 EXPECT_LT(used, 64 * 1024) << (in_place ? "in place" : "copied");
             }
         }},
        {"dico-bad-inf-cut.bin", dicoOverCutCodes},
        // Shared tails that spell more forms than memory holds: the listing stops with an error.
        {"bin-list-forms-oom.bin",
         [](const std::string& bytes) {
             std::vector<std::pair<std::u16string, uint32_t>> forms;
             EXPECT_FALSE(list_bin_forms(BinImage(bytes.data(), bytes.size()), &forms));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        c.check(bytes);
    }
    clear_mem_files();
}

// A looping automaton (a state whose transition leads back to it) and one letter-deep chain longer
// than any call stack could follow.
TEST(DamagedInputs, ListingFormsWalksWithoutRecursion) {
    // Root at 4: not final, one transition 'a' to itself.
    std::string loop = {0, 0, 0, 11, static_cast<char>(0x80), 1, 0, 'a', 0, 0, 4};
    std::vector<std::pair<std::u16string, uint32_t>> forms;
    EXPECT_FALSE(list_bin_forms(BinImage(loop.data(), loop.size()), &forms));

    // 200,000 states in a row, each one transition to the next; the last is final.
    const size_t states = 200000;
    std::string chain(4 + states * 7 + 5, '\0');
    size_t at = 4;
    for (size_t s = 0; s < states; s++, at += 7) {
        const size_t next = at + 7;
        chain[at] = static_cast<char>(0x80);
        chain[at + 1] = 1;
        chain[at + 2] = 0;
        chain[at + 3] = 'a';
        chain[at + 4] = static_cast<char>(next >> 16);
        chain[at + 5] = static_cast<char>(next >> 8);
        chain[at + 6] = static_cast<char>(next);
    }
    // final, no transitions, INF line 0
    chain.resize(at + 5);
    const size_t size = chain.size();
    chain[0] = static_cast<char>(size >> 24);
    chain[1] = static_cast<char>(size >> 16);
    chain[2] = static_cast<char>(size >> 8);
    chain[3] = static_cast<char>(size);
    forms.clear();
    ASSERT_TRUE(list_bin_forms(BinImage(chain.data(), chain.size()), &forms));
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].first.size(), states);
}

// An alphabet repeating one pair grew that letter's list a character at a time: quadratic in the
// file's length (a damaged 100 kB file took minutes). Repeats are now ignored, and a letter with
// hundreds of forms is damage.
TEST(DamagedInputs, AlphabetsWithRepeatedOrEndlessForms) {
    std::string repeated = "\xEF\xBB\xBF";
    for (int i = 0; i < 60000; i++) repeated += "Aa\n";
    put_mem_file("*damaged/repeated.txt", repeated);
    AlphabetPtr alphabet(load_alphabet_file("*damaged/repeated.txt"));
    ASSERT_NE(alphabet, nullptr);
    EXPECT_TRUE(is_same_or_upper_of(u'a', u'A', alphabet.get()));
    EXPECT_FALSE(is_same_or_upper_of(u'a', u'B', alphabet.get()));

    std::string endless = "\xEF\xBB\xBF";
    for (char16_t upper = 0x4E00; upper < 0x4E00 + 300; upper++) {
        endless += static_cast<char>(0xE0 | (upper >> 12));
        endless += static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
        endless += static_cast<char>(0x80 | (upper & 0x3F));
        endless += "a\n";
    }
    put_mem_file("*damaged/endless.txt", endless);
    EXPECT_THROW(load_alphabet_file("*damaged/endless.txt"), FatalError);
    clear_mem_files();
}
