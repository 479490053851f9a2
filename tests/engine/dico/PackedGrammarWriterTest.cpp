// The packed form written from a loaded grammar reads back as that grammar: packing what was read
// gives the same bytes again, for the shipped grammars (variables, outputs, several graphs) and a
// small fixture.
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/PackedGrammarWriter.h"
#include "engine/formats/Fst2.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace engine
