// The speak program against the speech service stub: it reads each text to its end and says by its
// exit status whether every one was read (on OpenAL's null device, in real time).
#include "support/ChildProcess.h"
#include "support/SpeechServiceStub.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string speakProgram() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/src/programs/speak";
}

TEST(SpeechProgram, SpeakReadsEachTextAndTellsWhetherAllWereRead) {
    testsupport::TempHome home;
    testsupport::SpeechServiceStub stub;
    stub.setReply(testsupport::SpeechReply::audio("mpeg2_22k"));
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QV_SPEECH_API_KEY", testsupport::SpeechServiceStub::kApiKey}, {"ALSOFT_DRIVERS", "null"}};
    EXPECT_EQ(testsupport::runProgram(
                  speakProgram(),
                  {"--server", stub.url(), "--voice", "usenglishfemale", "--speed", "-3", "3 ft = 91.44 cm"},
                  environment),
              0);
    ASSERT_EQ(stub.converts().size(), 1u);
    EXPECT_EQ(stub.converts()[0].text, "3 ft = 91.44 cm");
    EXPECT_EQ(stub.converts()[0].voice, "usenglishfemale");
    EXPECT_EQ(stub.converts()[0].speed, -3);
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().front();

    testsupport::SpeechReply refused =
        testsupport::SpeechReply::errorForm("result=error&code=101&message=Bad+key");
    stub.setReply(refused);
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {"--server", stub.url(), "1 m", "2 m"}, environment),
              1);
    EXPECT_EQ(stub.converts().size(), 3u);
    EXPECT_EQ(testsupport::runProgram(speakProgram(), {}, environment), 2);
}

}  // namespace
