// Decoding of server-driven actions: the records tools/gen_speech_xdata.py wraps in the header's
// three layers, well-formed and damaged, and the two lenient layers on their own.
#include "speech/speechXData.h"
#include "support/net/SpeechServiceStub.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class LoggedLines : public serverProtocol {
public:
    void logError(const std::string& text) override { errors.push_back(text); }
    void logURL(const std::string& text) override { urls.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
    std::vector<std::string> errors, urls;
};

struct ActionCase {
    std::string name;
    std::string header;
    int command = 0;
    std::optional<std::string> text;
    std::vector<std::string> params;
    std::optional<std::string> id;
    std::vector<std::string> logs;
};

std::vector<ActionCase> actionCases() {
    std::ifstream in(testsupport::speechXDataDirectory() / "xdata_cases.txt");
    std::vector<ActionCase> cases;
    ActionCase current;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "case") {
            current = ActionCase();
            current.name = value;
        }
        if (key == "header") current.header = value;
        if (key == "command") current.command = std::stoi(value);
        if (key == "text") current.text = value;
        if (key == "param") current.params.push_back(value);
        if (key == "id") current.id = value;
        if (key == "log") current.logs.push_back(value);
        if (key == "end") cases.push_back(current);
    }
    return cases;
}

// Every record decodes to what was put in it; a damaged one keeps what could be read and logs why,
// and nothing reads past the decoded bytes.
TEST(SpeechActions, DecodesTheRecordsUnderTheHeadersLayers) {
    const std::vector<ActionCase> cases = actionCases();
    ASSERT_GE(cases.size(), 14u);
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto servers = std::make_shared<LoggedLines>();
        const speechXData action(c.header, std::nullopt, servers);
        EXPECT_EQ(action.xDataCommand(), c.command);
        EXPECT_EQ(action.xDataString(), c.text);
        EXPECT_EQ(action.xDataParameters(), c.params);
        EXPECT_EQ(action.xDataId(), c.id);
        EXPECT_EQ(servers->errors, c.logs);
        EXPECT_EQ(servers->urls, std::vector<std::string>{"xdata count:" + std::to_string(c.params.size())});
    }
}

TEST(SpeechActions, ReadsTheModeAndNothingWithoutAHeader) {
    auto servers = std::make_shared<LoggedLines>();
    const speechXData none(std::nullopt, std::nullopt, servers);
    EXPECT_EQ(none.xMode(), 2);
    EXPECT_EQ(none.xDataCommand(), 0);
    EXPECT_TRUE(servers->urls.empty());
    EXPECT_EQ(speechXData(std::nullopt, "7", servers).xMode(), 7);
    EXPECT_TRUE(speechXData("QUJD", std::nullopt, servers).dialogNotify(nullptr));
}

TEST(SpeechActions, LenientBase64SkipsWhatIsNotInTheAlphabet) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},       {"QU=JD", "ABC"},    // "=" is skipped, not an end
        {"Q U\nJ\tD!", "ABC"}, {"QUJDRA", "ABCD"},  // a final group of k characters gives k - 1 bytes
        {"QUJDR", "ABC"},                           // a lone last character gives none
        {"QUJD\xc3\xa9", ""},                       // not ASCII: nothing
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = speechXDataBase64(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
}

TEST(SpeechActions, SevenBitLayerGivesEightCharactersPerGroup) {
    // "ABCDEFGH" packed: each character's 7 bits, lowest first, in 7 little-endian bytes.
    std::uint64_t packed = 0;
    const std::string text = "ABCDEFGH";
    for (std::size_t i = 0; i < 8; ++i) packed |= std::uint64_t(text[i]) << (7 * i);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<std::uint8_t>(packed >> (8 * i)));
    EXPECT_EQ(speechXDataUnpack7(bytes), text);
    for (std::size_t size : {0u, 1u, 6u, 7u, 8u, 13u, 14u, 15u}) {
        const std::vector<std::uint8_t> input(size, 0xFF);
        EXPECT_EQ(speechXDataUnpack7(input).size(), (size + 6) / 7 * 8) << size;
    }
    // A short last group still gives 8 characters, the surplus ones code 0.
    const std::string tail = speechXDataUnpack7(std::vector<std::uint8_t>{0x41});
    EXPECT_EQ(tail, std::string("A") + std::string(7, '\0'));
}

}  // namespace
