// The readers behind the in-memory registries: .inp and text .inf code tables, the packed grammar
// form (against the same grammar read from its text), and the grammar registry's keys.
#include "EngineFormatsTestUtil.h"
#include "ToolRun.h"

#include "engine/dico/PackedGrammar.h"
#include "engine/dico/VirtualRegistry.h"
#include "engine/formats/Fst2.h"
#include "engine/memfiles/MemFile.h"
#include "engine/runtime/Allocator.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace engine;
using namespace enginetest;

std::vector<std::vector<std::u16string>> table_of(const inf_codes* codes) {
    std::vector<std::vector<std::u16string>> out;
    for (int i = 0; i < codes->N; i++) {
        out.emplace_back();
        for_each_inf_code(codes, i, [&](const unichar* c) { out.back().push_back(c); });
    }
    return out;
}

std::string le16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
    return out;
}

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// Two lines: {".N", ".V"} and {"1.A"}, strings in list order.
std::string inp_image(bool swapped, uint32_t version = 2) {
    std::string strings = le16(u".N") + std::string(2, '\0') + le16(u".V") + std::string(2, '\0') +
                          le16(u"1.A") + std::string(2, '\0');
    if (swapped) {
        for (size_t i = 0; i + 1 < strings.size(); i += 2) std::swap(strings[i], strings[i + 1]);
    }
    std::string header = "INPF" + std::string(swapped ? "\x01\x69" : "\x69\x01", 2) + std::string(2, '\0') +
                         le32(2) + le32(3) + le32(version) +
                         le32(32 + static_cast<uint32_t>(strings.size())) + le32(32) +
                         le32(32 + static_cast<uint32_t>(strings.size()));
    return header + strings + std::string(1, '\x06');  // strings 1 and 2 end their lines
}

// An .inp image of the given lines (little-endian strings).
std::string inp_of(const std::vector<std::vector<std::u16string>>& lines) {
    std::string strings, bitmap;
    uint32_t count = 0;
    for (const auto& line : lines) {
        for (size_t k = 0; k < line.size(); k++, count++) {
            strings += le16(line[k]) + std::string(2, '\0');
            if (bitmap.size() <= count / 8) bitmap += '\0';
            if (k + 1 == line.size())
                bitmap[count / 8] = static_cast<char>(bitmap[count / 8] | (1 << (count % 8)));
        }
    }
    const auto end = 32 + static_cast<uint32_t>(strings.size());
    return "INPF\x69\x01" + std::string(2, '\0') + le32(static_cast<uint32_t>(lines.size())) + le32(count) +
           le32(2) + le32(end) + le32(32) + le32(end) + strings + bitmap;
}

TEST(CodeTableTest, InpAndTextInfReaders) {
    std::string le = inp_image(false);
    std::string be = inp_image(true);
    InfCodesPtr a(parse_inp(le.data(), le.size()));
    InfCodesPtr b(parse_inp(be.data(), be.size()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<std::vector<std::u16string>> expected{{u".N", u".V"}, {u"1.A"}};
    EXPECT_EQ(table_of(a.get()), expected);
    EXPECT_EQ(table_of(b.get()), expected);
    std::string old = inp_image(false, 1);
    EXPECT_EQ(parse_inp(old.data(), old.size()), nullptr);
    std::string cut = le.substr(0, 40);  // strings and bitmap past the end
    EXPECT_EQ(parse_inp(cut.data(), cut.size()), nullptr);

    // The text form lists a line's codes last first, like the file reader.
    std::string text = utf16le("0000000002\r\n.V,.N\r\n1.A\r\n");
    InfCodesPtr c(parse_inf_text(text.data(), text.size()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(table_of(c.get()), expected);
    std::string no_mark = text.substr(2);
    EXPECT_EQ(parse_inf_text(no_mark.data(), no_mark.size()), nullptr);
    std::string unfinished =
        "\xEF\xBB\xBF"
        "1\n.N,.V";
    InfCodesPtr d(parse_inf_text(unfinished.data(), unfinished.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(table_of(d.get()), (std::vector<std::vector<std::u16string>>{{u".N"}}));
    std::string beyond_bmp =
        "\xEF\xBB\xBF"
        "1\n.N+\xF0\x9F\x98\x80\n";
    InfCodesPtr e(parse_inf_text(beyond_bmp.data(), beyond_bmp.size()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(table_of(e.get()), (std::vector<std::vector<std::u16string>>{{u".N+\U0001F600"}}));
}

TEST(CodeTableTest, InpStringsOfEveryLengthAroundTheScanWidth) {
    // The end of each string is looked for several units at a time: strings that end on, before and
    // after such a block's edge, empty ones, and lines of several.
    std::vector<std::vector<std::u16string>> lines;
    for (size_t length = 0; length <= 19; length++) {
        std::u16string code;
        for (size_t i = 0; i < length; i++) code += static_cast<char16_t>(u'A' + i);
        lines.push_back({code});
        lines.push_back({code + u"+z", u"", code});
    }
    const std::string image = inp_of(lines);
    InfCodesPtr codes(parse_inp(image.data(), image.size()));
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(table_of(codes.get()), lines);

    // String data that ends inside the last string (its NUL, or more, cut off) is damage.
    const uint32_t data_end = static_cast<uint32_t>(image.size()) - 10;  // the bitmap (80 bits) follows
    for (uint32_t cut = 1; cut <= 9; cut++) {
        std::string damaged = image;
        damaged.replace(28, 4, le32(data_end - 2 * cut));
        EXPECT_EQ(parse_inp(damaged.data(), damaged.size()), nullptr) << cut;
    }
}

// The same image with the index of its strings that the build writes after the bitmap.
std::string with_index(const std::string& image, const std::vector<uint32_t>& starts) {
    std::string indexed = image + std::string((4 - image.size() % 4) % 4, '\0') + "INPX" +
                          le32(static_cast<uint32_t>(starts.size()));
    for (uint32_t start : starts) indexed += le32(start);
    return indexed;
}

TEST(CodeTableTest, InpIndexGivesTheScannedTableAndStringsStayInPlace) {
    const std::vector<std::vector<std::u16string>> lines{{u".N", u"", u".V"}, {u"1.A"}};
    const std::string plain = inp_of(lines);
    // In place, the strings must lie at an even address: the image is copied into aligned memory.
    const std::string indexed = with_index(plain, {0, 3, 4, 7});
    std::vector<char16_t> aligned((indexed.size() + 1) / 2);
    std::memcpy(aligned.data(), indexed.data(), indexed.size());
    for (bool in_place : {false, true}) {
        InfCodesPtr codes(parse_inp(aligned.data(), indexed.size(), in_place));
        ASSERT_NE(codes, nullptr) << in_place;
        EXPECT_EQ(table_of(codes.get()), lines) << in_place;
        const auto* string = reinterpret_cast<const char*>(codes->codes[1]->string);
        const auto* image = reinterpret_cast<const char*>(aligned.data());
        EXPECT_EQ(string >= image && string < image + indexed.size(), in_place);
    }
    // An index that does not agree with the strings' ends is damage, not a reason to read further.
    for (const std::vector<uint32_t>& wrong :
         {std::vector<uint32_t>{0, 2, 4, 7}, {0, 3, 4, 8}, {1, 3, 4, 7}, {0, 4, 3, 7}}) {
        const std::string damaged = with_index(plain, wrong);
        EXPECT_EQ(parse_inp(damaged.data(), damaged.size()), nullptr) << wrong[1] << wrong[3];
    }
    // An index of another number of strings is not this image's: the strings are scanned.
    const std::string other = with_index(plain, {0, 3, 4});
    InfCodesPtr scanned(parse_inp(other.data(), other.size()));
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(table_of(scanned.get()), lines);
}

// The same image with the line index the build writes after the string index.
std::string with_lines(const std::string& indexed, const std::vector<uint32_t>& firsts) {
    std::string out = indexed + "INPL" + le32(static_cast<uint32_t>(firsts.size() - 1));
    for (uint32_t first : firsts) out += le32(first);
    return out;
}

TEST(CodeTableTest, InpLineIndexReadsLinesInPlaceWhenAsked) {
    const std::vector<std::vector<std::u16string>> lines{{u".N", u"", u".V"}, {u"1.A"}, {}};
    const std::string indexed = with_index(inp_of(lines), {0, 3, 4, 7});
    auto aligned_copy = [](const std::string& image) {
        std::vector<char16_t> aligned((image.size() + 1) / 2);
        std::memcpy(aligned.data(), image.data(), image.size());
        return aligned;
    };
    const std::string good = with_lines(indexed, {0, 3, 4, 4});
    const auto aligned = aligned_copy(good);
    InfCodesPtr codes(parse_inp(aligned.data(), good.size(), true));
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->codes, nullptr);  // nothing read yet
    EXPECT_EQ(table_of(codes.get()), lines);
    // Copied, the same image is read whole, as without the index.
    InfCodesPtr copied(parse_inp(aligned.data(), good.size(), false));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(table_of(copied.get()), lines);

    // A line index of another table is not used: the strings are read at once.
    for (const std::vector<uint32_t>& other : {std::vector<uint32_t>{0, 3, 4}, {0, 3, 4, 5}}) {
        const std::string image = with_lines(indexed, other);
        const auto bytes = aligned_copy(image);
        InfCodesPtr read(parse_inp(bytes.data(), image.size(), true));
        ASSERT_NE(read, nullptr);
        EXPECT_NE(read->codes, nullptr);
        EXPECT_EQ(table_of(read.get()), lines);
    }
    // Damage found as a line is read is fatal there, never read out of range: a line past the
    // strings, lines out of order, a string index past the data or out of order.
    struct Case {
        std::vector<uint32_t> firsts, starts;
        int line;
        const char* message;
    };
    for (const Case& c :
         {Case{{0, 3, 9, 4}, {0, 3, 4, 7}, 1, "Damaged dictionary: INF line 1 out of range\n"},
          Case{{0, 3, 2, 4}, {0, 3, 4, 7}, 1, "Damaged dictionary: INF line 1 out of range\n"},
          Case{{0, 3, 4, 4}, {0, 3, 4, 90}, 1, "Damaged dictionary: INF string 3 out of range\n"},
          Case{{0, 3, 4, 4}, {0, 4, 3, 7}, 0, "Damaged dictionary: INF string 1 out of range\n"},
          Case{{0, 3, 4, 4}, {0, 3, 4, 7}, 3, "Invalid code number 3 in .inf file\n"}}) {
        const std::string image = with_lines(with_index(inp_of(lines), c.starts), c.firsts);
        const auto bytes = aligned_copy(image);
        InfCodesPtr damaged(parse_inp(bytes.data(), image.size(), true));
        ASSERT_NE(damaged, nullptr) << c.message;
        engine_test::expect_fatal([&] { for_each_inf_code(damaged.get(), c.line, [](const unichar*) {}); },
                                  c.message);
    }
}

TEST(CodeTableTest, AnInfMemoryFileWithAnInpHeaderIsReadAsInp) {
    clear_mem_files();
    put_mem_file("*x/d.bin", std::string("\x00\x00\x00\x06\x80\x00", 6));
    put_mem_file("*x/d.inf", inp_image(false));
    ASSERT_TRUE(load_virtual_dictionary("*x/d.bin", "**x.bin", false));
    auto entry = find_virtual_dictionary("**x.inf");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->codes->N, 2);
    EXPECT_TRUE(unload_virtual_dictionary("**x.inf"));
    EXPECT_FALSE(unload_virtual_dictionary("**x.bin"));
    clear_mem_files();
}

TEST(PackedGrammarTest, PackedIntegers) {
    struct Case {
        std::string bytes;
        int ok;
        int64_t value;
    };
    const Case cases[] = {
        {"\x10", 1, 1}, {"\x18", 1, -1}, {std::string("\x01\x10", 2), 1, 256}, {"\x01", 0, 0}};
    for (const Case& c : cases) {
        int64_t value = 0;
        size_t used = 0;
        EXPECT_EQ(
            read_packed_int(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &value, &used),
            c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

std::string packed_fixture() {
    testsupport::TempHome home;
    std::string source = (testsupport::fixturesDir() / "engine/grammar/plain.fst2").string();
    std::string out = (home.path() / "plain.pk").string();
    auto tools = testsupport::fixturesDir() / ".." / ".." / "tools";
    std::string command = "python3 '" + (tools / "fst2pack.py").string() + "' '" + source + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return disk_file(out);
}

void expect_same_grammar(const Fst2* pack, const Fst2* text) {
    ASSERT_EQ(pack->number_of_graphs, text->number_of_graphs);
    ASSERT_EQ(pack->number_of_states, text->number_of_states);
    ASSERT_EQ(pack->number_of_tags, text->number_of_tags);
    for (int s = 0; s < text->number_of_states; s++) {
        EXPECT_EQ(pack->states[s]->control & 3, text->states[s]->control & 3) << s;
        const Transition* a = pack->states[s]->transitions;
        const Transition* b = text->states[s]->transitions;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
            EXPECT_EQ(a->tag_number, b->tag_number);
            EXPECT_EQ(a->state_number, b->state_number);
        }
        EXPECT_TRUE(a == nullptr && b == nullptr) << s;
    }
    for (int t = 0; t < text->number_of_tags; t++) {
        EXPECT_EQ(std::u16string(pack->tags[t]->input), std::u16string(text->tags[t]->input)) << t;
        EXPECT_EQ(pack->tags[t]->output == nullptr, text->tags[t]->output == nullptr) << t;
        if (text->tags[t]->output != nullptr && pack->tags[t]->output != nullptr) {
            EXPECT_EQ(std::u16string(pack->tags[t]->output), std::u16string(text->tags[t]->output));
        }
        EXPECT_EQ(pack->tags[t]->control & RESPECT_CASE_TAG_BIT_MASK,
                  text->tags[t]->control & RESPECT_CASE_TAG_BIT_MASK);
    }
    for (int g = 1; g <= text->number_of_graphs; g++) {
        EXPECT_EQ(pack->initial_states[g], text->initial_states[g]);
        EXPECT_EQ(std::u16string(pack->graph_names[g]), std::u16string(text->graph_names[g]));
    }
}

// A pool frees everything at once, so the reader lays states and transitions out in runs there.
AllocatorPtr new_pool() {
    return AllocatorPtr(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "test grammar",
                                                       AllocatorFreesAllOnClose, 0));
}

TEST(PackedGrammarTest, GivesTheGrammarOfTheTextForm) {
    std::string packed = packed_fixture();
    Fst2Ptr text(load_fst2_all_graphs((testsupport::fixturesDir() / "engine/grammar/plain.fst2").c_str(), 1));
    ASSERT_NE(text, nullptr);
    AllocatorPtr pool = new_pool();
    for (AbstractAllocator* allocator : {static_cast<AbstractAllocator*>(nullptr), pool.get()}) {
        SCOPED_TRACE(allocator == nullptr ? "heap" : "pool");
        Fst2* pack = read_fst2_pack(packed.data(), packed.size(), allocator);
        ASSERT_NE(pack, nullptr);
        expect_same_grammar(pack, text.get());
        free_fst2(pack, allocator);
    }
}

TEST(PackedGrammarTest, AGrammarLoadedFromAPackedMemoryFileKeepsItsAnswers) {
    clear_mem_files();
    put_mem_file("*p.fst2", packed_fixture());
    ASSERT_TRUE(load_virtual_fst2("*p.fst2", "**p.fst2", 1));
    Fst2Ptr text(load_fst2_all_graphs((testsupport::fixturesDir() / "engine/grammar/plain.fst2").c_str(), 1));
    auto entry = find_virtual_fst2("**p.fst2", 1);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(text, nullptr);
    expect_same_grammar(entry->grammar, text.get());
    // A copy handed to a caller is its own: it outlives the entry and is freed on the heap.
    Fst2Ptr copy(load_fst2_through_space("**p.fst2", 1, nullptr));
    ASSERT_NE(copy, nullptr);
    entry.reset();
    EXPECT_TRUE(unload_virtual_fst2("**p.fst2", 1));
    expect_same_grammar(copy.get(), text.get());
    clear_mem_files();
}

TEST(PackedGrammarTest, DamagedImagesAreRefused) {
    std::string packed = packed_fixture();
    ASSERT_NE(Fst2Ptr(read_fst2_pack(packed.data(), packed.size())), nullptr);
    std::string bad_magic = packed;
    bad_magic[6] = 'x';
    EXPECT_EQ(read_fst2_pack(bad_magic.data(), bad_magic.size()), nullptr);
    std::string too_short = packed.substr(0, packed.size() - 1);  // header sizes exceed the image
    EXPECT_EQ(read_fst2_pack(too_short.data(), too_short.size()), nullptr);
    std::string empty_ints = packed;
    for (int i = 8; i < 12; i++) empty_ints[i] = 0;
    EXPECT_EQ(read_fst2_pack(empty_ints.data(), empty_ints.size()), nullptr);
    // Every truncation of the integer stream before its unused trailer (the last byte here) fails
    // as a whole, and no partial grammar leaks.
    uint32_t n = static_cast<unsigned char>(packed[8]);
    for (uint32_t keep = 1; keep + 1 < n; keep++) {
        std::string cut = packed.substr(0, 32 + keep) + packed.substr(32 + n);
        cut[8] = static_cast<char>(keep);
        EXPECT_EQ(Fst2Ptr(read_fst2_pack(cut.data(), cut.size())), nullptr) << keep;
        AllocatorPtr pool = new_pool();
        EXPECT_EQ(read_fst2_pack(cut.data(), cut.size(), pool.get()), nullptr) << keep;
    }
    std::string no_trailer = packed.substr(0, 32 + n - 1) + packed.substr(32 + n);
    no_trailer[8] = static_cast<char>(n - 1);
    EXPECT_NE(Fst2Ptr(read_fst2_pack(no_trailer.data(), no_trailer.size())), nullptr);
}

TEST(GrammarRegistryTest, KeysAreNameAndGraphNamesFlag) {
    clear_mem_files();
    std::string packed = packed_fixture();
    put_mem_file("*g.fst2", packed);
    ASSERT_TRUE(load_virtual_fst2("*g.fst2", "**g.fst2", 1));
    EXPECT_NE(find_virtual_fst2("**g.fst2", 0), nullptr);  // a grammar with names serves a request without
    EXPECT_EQ(find_virtual_fst2("**h.fst2", 0), nullptr);
    ASSERT_TRUE(
        load_virtual_fst2((testsupport::fixturesDir() / "engine/grammar/plain.fst2").c_str(), "**h.fst2", 0));
    EXPECT_EQ(find_virtual_fst2("**h.fst2", 1), nullptr);
    ASSERT_TRUE(load_virtual_fst2("*g.fst2", "**h.fst2", 1));
    EXPECT_NE(find_virtual_fst2("**h.fst2", 0), nullptr);
    EXPECT_NE(find_virtual_fst2("**h.fst2", 1), nullptr);

    // A tool that loaded the grammar keeps it through an unload.
    LoadRelease release{};
    Fst2* held = load_fst2_through_space("**h.fst2", 1, &release);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(unload_virtual_fst2("**h.fst2", 1));
    EXPECT_TRUE(unload_virtual_fst2("**h.fst2", 0));
    EXPECT_EQ(held->number_of_graphs, 2);
    free_fst2_through_space(held, &release);
    EXPECT_TRUE(unload_virtual_fst2("**g.fst2", 1));
    EXPECT_FALSE(load_virtual_fst2("*missing.fst2", "**m.fst2", 1));
    clear_mem_files();
}

}  // namespace
