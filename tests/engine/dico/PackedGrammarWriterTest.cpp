// The packed form written from a loaded grammar reads back as that grammar: packing what was read
// gives the same bytes again, for the shipped grammars (variables, outputs, several graphs) and a
// small fixture, whether the states are read from the streams or from the table after them, at once
// or on first use.
#include "engine/core/Error.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/PackedGrammarWriter.h"
#include "engine/formats/Fst2.h"
#include "engine/runtime/Allocator.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(PackedGrammarWriterTest, WhatIsWrittenReadsBackAsTheSameGrammar) {
    for (const auto& path :
         {testsupport::bundleDir() / "en_Conversions.fst2", testsupport::bundleDir() / "fr_Conversions.fst2",
          testsupport::fixturesDir() / "engine/grammar/plain.fst2"}) {
        const Fst2Ptr text(load_fst2_all_graphs(path.c_str(), 1));
        ASSERT_NE(text, nullptr) << path;
        const auto image = write_fst2_pack(text.get());
        ASSERT_TRUE(is_packed_fst2(image.data(), image.size()));
        const Fst2Ptr read(read_fst2_pack(image.data(), image.size()));
        ASSERT_NE(read, nullptr) << path;
        EXPECT_EQ(write_fst2_pack(read.get()), image) << path;
        ASSERT_EQ(read->number_of_tags, text->number_of_tags);
        for (int t = 0; t < text->number_of_tags; t++) {
            EXPECT_EQ(read->tags[t]->type, text->tags[t]->type) << t;
            EXPECT_EQ(std::u16string(read->tags[t]->input), std::u16string(text->tags[t]->input)) << t;
        }
        const auto variables = [](const list_ustring* l) {
            std::u16string all;
            for (; l != nullptr; l = l->next) all += std::u16string(l->string) + u";";
            return all;
        };
        EXPECT_EQ(variables(read->input_variables), variables(text->input_variables));
        EXPECT_EQ(variables(read->output_variables), variables(text->output_variables));
    }
}

TEST(PackedGrammarWriterTest, CharactersOutsideTheBasicPlaneSurviveTheRoundTrip) {
    const Fst2Ptr text(
        load_fst2_all_graphs((testsupport::fixturesDir() / "engine/grammar/plain.fst2").c_str(), 1));
    ASSERT_NE(text, nullptr);
    ASSERT_GT(text->number_of_tags, 1);
    const char16_t word[] = u"caf\u00e9 \U0001F600 \u20ac";
    free(text->tags[1]->output);
    text->tags[1]->output = static_cast<unichar*>(malloc(sizeof word));
    std::copy(std::begin(word), std::end(word), text->tags[1]->output);
    const auto image = write_fst2_pack(text.get());
    const Fst2Ptr read(read_fst2_pack(image.data(), image.size()));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->tags[1]->output, nullptr);
    EXPECT_EQ(std::u16string(read->tags[1]->output), std::u16string(word));
}

uint32_t le32_at(const std::vector<uint8_t>& image, size_t at) {
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

void put_le32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    std::memcpy(image.data() + at, &v, 4);
}

// Into a pool the states come from the fixed-width table after the streams, all at once or (as the
// registry reads a grammar) each when first asked for; the grammar must be the one the streams hold,
// and a table that does not agree with them must be refused, not read out of range: at once, or (a
// transition of a state read in place) as a fatal error when the state is built, every time it is asked.
TEST(PackedGrammarWriterTest, TheStateTableGivesTheStatesOfTheStreams) {
    using Reader = Fst2* (*)(const void*, size_t, AbstractAllocator*);
    for (const Reader reader : {Reader{read_fst2_pack}, Reader{read_fst2_pack_in_place}}) {
        const auto pool_read = [reader](const std::vector<uint8_t>& image) {
            AllocatorPtr pool(create_allocator_from_provider(&pool_allocator_provider(), nullptr,
                                                             "test grammar", AllocatorFreesAllOnClose, 0));
            Fst2* grammar = reader(image.data(), image.size(), pool.get());
            if (grammar == nullptr) return std::vector<uint8_t>();
            for (int attempt = 0; attempt < 2; attempt++) {
                try {
                    return write_fst2_pack(grammar);
                } catch (const FatalError&) {
                }
            }
            return std::vector<uint8_t>();
        };
        for (const auto& path : {testsupport::bundleDir() / "en_Conversions.fst2",
                                 testsupport::fixturesDir() / "engine/grammar/plain.fst2"}) {
            const Fst2Ptr text(load_fst2_all_graphs(path.c_str(), 1));
            ASSERT_NE(text, nullptr) << path;
            const auto image = write_fst2_pack(text.get());
            EXPECT_EQ(pool_read(image), image) << path;
            const size_t streams_end = 32 + le32_at(image, 8) + le32_at(image, 12);
            // Streams alone, as an image without the table records no size, read as the same grammar;
            // cut there with the size still recorded, it is refused.
            std::vector<uint8_t> streams_only(image.begin(), image.begin() + static_cast<long>(streams_end));
            EXPECT_TRUE(pool_read(streams_only).empty()) << path;
            put_le32(streams_only, 16, 0);
            EXPECT_EQ(pool_read(streams_only), image) << path;

            const size_t table = (streams_end + 3) / 4 * 4;
            ASSERT_EQ(std::string(image.begin() + static_cast<long>(table),
                                  image.begin() + static_cast<long>(table) + 6),
                      "FST2st");
            const uint32_t states = le32_at(image, table + 16), transitions = le32_at(image, table + 20);
            const size_t first_pair = table + 24 + 4 * size_t{states};
            const size_t last_pair = first_pair + 8 * (size_t{transitions} - 1);
            std::vector<uint8_t> bad_target = image, bad_last_target = image, bad_tag = image,
                                 bad_graph = image, bad_count = image, bad_resume = image;
            put_le32(bad_target, first_pair + 4, states);
            put_le32(bad_last_target, last_pair + 4, static_cast<uint32_t>(-1));
            put_le32(bad_tag, last_pair, static_cast<uint32_t>(text->number_of_tags));
            put_le32(bad_graph, first_pair, static_cast<uint32_t>(-text->number_of_graphs - 1));
            put_le32(bad_count, table + 24, le32_at(image, table + 24) + (1u << 8));
            put_le32(bad_resume, table + 8, le32_at(image, 8) + 1);
            for (const auto& damaged :
                 {bad_target, bad_last_target, bad_tag, bad_graph, bad_count, bad_resume})
                EXPECT_TRUE(pool_read(damaged).empty()) << path;

            // The index of first transitions after the pairs, which only the reader in place uses: one
            // that does not start at 0, end at the last pair, rise, or step by each state's count is
            // refused by it as the states are built; the other reader reads the grammar.
            ASSERT_EQ(image[table + 7], 1) << path;
            const size_t index = last_pair + 8;
            std::vector<uint8_t> bad_start = image, bad_end = image, falling = image, bad_step = image;
            put_le32(bad_start, index, 1);
            put_le32(bad_end, index + 4 * size_t{states}, transitions - 1);
            put_le32(falling, index + 4, transitions + 1);
            put_le32(bad_step, index + 4, le32_at(image, index + 4) + 1);
            for (const auto& damaged : {bad_start, bad_end, falling, bad_step})
                EXPECT_EQ(pool_read(damaged), reader == read_fst2_pack ? image : std::vector<uint8_t>())
                    << path;
        }
    }
}

// An index whose steps agree with the counts of the states built may still give two of them one run
// when the states between are never built: the second built is refused, whichever it is.
TEST(PackedGrammarWriterTest, StatesBuiltInPlaceNeverShareTransitions) {
    const Fst2Ptr text(load_fst2_all_graphs((testsupport::bundleDir() / "en_Conversions.fst2").c_str(), 1));
    ASSERT_NE(text, nullptr);
    auto image = write_fst2_pack(text.get());
    const size_t table = (32 + le32_at(image, 8) + le32_at(image, 12) + 3) / 4 * 4;
    const uint32_t states = le32_at(image, table + 16), transitions = le32_at(image, table + 20);
    const size_t index = table + 24 + 4 * size_t{states} + 8 * size_t{transitions};
    const auto count = [&](uint32_t s) { return le32_at(image, table + 24 + 4 * size_t{s}) >> 8; };
    uint32_t a = 0;
    while (count(a) == 0) a++;
    uint32_t b = a + 2;
    while (count(b) == 0 || count(b) > count(a)) b++;
    ASSERT_LT(b + 1, states);
    put_le32(image, index + 4 * size_t{b}, le32_at(image, index + 4 * size_t{a}));
    put_le32(image, index + 4 * size_t{b + 1}, le32_at(image, index + 4 * size_t{a}) + count(b));
    for (const bool a_first : {true, false}) {
        AllocatorPtr pool(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "test grammar",
                                                         AllocatorFreesAllOnClose, 0));
        Fst2* grammar = read_fst2_pack_in_place(image.data(), image.size(), pool.get());
        ASSERT_NE(grammar, nullptr);
        const int first = static_cast<int>(a_first ? a : b), second = static_cast<int>(a_first ? b : a);
        ASSERT_NE(fst2_state(grammar, first), nullptr);
        EXPECT_THROW(fst2_state(grammar, second), FatalError) << a_first;
        EXPECT_THROW(fst2_state(grammar, second), FatalError) << a_first;
    }
}

// A grammar read in place takes its strings where the image holds them as UTF-16; a part that is
// damaged, of another version or not made for the image's string stream is left unused, and the
// strings are decoded from the stream into the same grammar.
TEST(PackedGrammarWriterTest, StringsReadInPlaceAreTheStreamsOwnOrLeftUnused) {
    for (const auto& path : {testsupport::bundleDir() / "en_Conversions.fst2",
                             testsupport::fixturesDir() / "engine/grammar/plain.fst2"}) {
        const Fst2Ptr text(load_fst2_all_graphs(path.c_str(), 1));
        ASSERT_NE(text, nullptr) << path;
        const auto image = write_fst2_pack(text.get());
        const size_t part = le32_at(image, 24);
        ASSERT_NE(part, 0u) << path;
        ASSERT_EQ(
            std::string(image.begin() + static_cast<long>(part), image.begin() + static_cast<long>(part) + 6),
            "FST2tx");
        const size_t units = part + packed_strings_header, part_end = part + le32_at(image, part + 8);
        const auto resum = [&](std::vector<uint8_t>& damaged) {
            const uint64_t sum = packed_strings_checksum(damaged.data() + units, part_end - units);
            put_le32(damaged, part + 24, static_cast<uint32_t>(sum));
            put_le32(damaged, part + 28, static_cast<uint32_t>(sum >> 32));
        };
        std::vector<uint8_t> unit_changed = image, walk_past = image, bad_end = image, other_version = image,
                             other_stream = image;
        unit_changed[units + 2] ^= 1;
        put_le32(walk_past, units, 0xFFFF);  // the first string's length, and its first unit
        resum(walk_past);
        put_le32(bad_end, part + 20, le32_at(image, part + 20) - 1);
        other_version[part + 7]++;
        put_le32(other_stream, part + 16, le32_at(image, 12) + 1);
        const struct {
            const char* name;
            const std::vector<uint8_t>& bytes;
            bool in_place;
        } cases[] = {{"as written", image, true},
                     {"a unit changed", unit_changed, false},
                     {"a length past the units", walk_past, false},
                     {"fewer units than the strings take", bad_end, false},
                     {"another version", other_version, false},
                     {"made for another stream", other_stream, false}};
        for (const auto& c : cases) {
            AllocatorPtr pool(create_allocator_from_provider(&pool_allocator_provider(), nullptr,
                                                             "test grammar", AllocatorFreesAllOnClose, 0));
            Fst2* grammar = read_fst2_pack_in_place(c.bytes.data(), c.bytes.size(), pool.get());
            ASSERT_NE(grammar, nullptr) << path << ": " << c.name;
            EXPECT_EQ(write_fst2_pack(grammar), image) << path << ": " << c.name;
            const auto* input = reinterpret_cast<const uint8_t*>(grammar->tags[0]->input);
            EXPECT_EQ(input >= c.bytes.data() + units && input < c.bytes.data() + part_end, c.in_place)
                << path << ": " << c.name;
        }
    }
}

// Queries on several threads reach the states of a grammar read in place together: each state is
// built once, and every thread sees it whole.
TEST(PackedGrammarWriterTest, StatesBuiltOnFirstUseAreTheSameOnEveryThread) {
    const Fst2Ptr text(load_fst2_all_graphs((testsupport::bundleDir() / "en_Conversions.fst2").c_str(), 1));
    ASSERT_NE(text, nullptr);
    const auto image = write_fst2_pack(text.get());
    AllocatorPtr pool(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "test grammar",
                                                     AllocatorFreesAllOnClose, 0));
    Fst2* grammar = read_fst2_pack_in_place(image.data(), image.size(), pool.get());
    ASSERT_NE(grammar, nullptr);
    ASSERT_NE(grammar->build_state, nullptr);
    std::vector<std::vector<uint8_t>> written(4);
    std::vector<std::thread> threads;
    for (auto& w : written) threads.emplace_back([&w, grammar] { w = write_fst2_pack(grammar); });
    for (auto& t : threads) t.join();
    for (const auto& w : written) EXPECT_EQ(w, image);
}

}  // namespace
}  // namespace engine
