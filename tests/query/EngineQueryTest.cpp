// One query's engine run, with a stand-in Locate that writes the statistics a case gives: whether the
// grammar matched is read from the match count, and the query's folder goes whatever the run did.
#include "platform/Text.h"
#include "query/EngineQuery.h"
#include "query/JQEngine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::optional<std::string> statistics;  // what the stand-in Locate writes; nullopt: nothing

int locateWritingStatistics(int, char** argv) {
    if (std::string(argv[1]) == "Locate" && statistics) {
        const std::string text = argv[3];  // "-t" text
        JQEVirtualFile::buildMemFileFromData(
            text.substr(0, text.size() - 4) + "_snt/concord.n",
            platform::utf16LittleEndianBytes(*statistics, platform::ByteOrderMark::Present), false);
    }
    return 0;
}

std::size_t filesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& name : JQEVirtualFile::memFileNames()) count += name.rfind(folder + "/", 0) == 0;
    return count;
}

class EngineQueryTest : public ::testing::Test {
protected:
    void SetUp() override { JQEngine::setToolRunnerForTesting(&locateWritingStatistics); }
    void TearDown() override {
        JQEngine::setToolRunnerForTesting(nullptr);
        statistics.reset();
    }
};

}  // namespace

TEST_F(EngineQueryTest, TheMatchCountSaysWhetherTheGrammarMatched) {
    const struct {
        std::optional<std::string> statistics;
        EngineLocateResult result;
    } cases[] = {
        {"0 match\n7 recognized units\n", EngineLocateResult::NoMatch},
        {"1 match\n", EngineLocateResult::Matched},
        {"10 matches\n", EngineLocateResult::Matched},  // a count beginning with 1 is no zero
        {"", EngineLocateResult::Matched},              // no count: Concord tells what there is
        {std::nullopt, EngineLocateResult::NoStatistics},
    };
    for (const auto& c : cases) {
        statistics = c.statistics;
        EngineQuery query(0x51);
        ASSERT_TRUE(query.writeCorpus("5 km"));
        EXPECT_EQ(query.locate("**en_Conversions.fst2", "*Alphabet.txt"), c.result)
            << c.statistics.value_or("(none)");
    }
}

TEST_F(EngineQueryTest, NamesItsFilesInItsOwnFolderAndRemovesThem) {
    statistics = "1 match\n";
    EngineQuery other(0x1a);
    ASSERT_TRUE(other.writeCorpus("other"));
    {
        EngineQuery query(0x1);
        EXPECT_EQ(query.files().folder, "*Corpus_1");
        EXPECT_EQ(query.files().corpus, "*Corpus_1/qax.txt");
        EXPECT_EQ(query.files().statistics, "*Corpus_1/qax_snt/concord.n");
        ASSERT_TRUE(query.writeCorpus("3 ft"));
        EXPECT_EQ(
            platform::utf8FromUtf16LittleEndianBytes(*JQEVirtualFile::dataFromMemFile(query.files().corpus)),
            "{S}3 ft{S}");
        query.locate("**en_Conversions.fst2", "*Alphabet.txt");
        EXPECT_EQ(filesIn("*Corpus_1"), 2u);
    }
    // Gone with its query, and only its own: "*Corpus_1a" shares the first characters.
    EXPECT_EQ(filesIn("*Corpus_1"), 0u);
    EXPECT_EQ(filesIn("*Corpus_1a"), 1u);
}

// The corpus holds the query between sentence marks as the UTF-8 conversion gives it, ASCII (copied
// unit for byte) or not.
TEST_F(EngineQueryTest, TheCorpusIsTheQueryConverted) {
    for (const std::string text :
         {"5 km", "a\tb\x01 ~\x7f", "5 \xe2\x82\xac", "caf\xc3\xa9 \xf0\x9f\x98\x80", ""}) {
        EngineQuery query(0x2);
        ASSERT_TRUE(query.writeCorpus(text));
        const auto bytes = JQEVirtualFile::dataFromMemFile(query.files().corpus);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, platform::utf16LittleEndianBytes(u"{S}" + platform::utf16FromUtf8(text) + u"{S}",
                                                           platform::ByteOrderMark::Present))
            << text;
    }
}
