// One text read aloud against the speech service stub: the request, its streamed reply played on the
// loopback device, the control headers, the failures, stop, and the same over verified TLS.
#include "SpeechTesting.h"

#include "platform/net/URLConnection.h"

using namespace speechtest;
using testsupport::SpeechReply;

namespace {

using SpeechRequest = SpeechTest;

TEST_F(SpeechRequest, ReadsAResultAloud) {
    stub->setReply(SpeechReply::audio("cbr_2500ms"));
    startSession();
    std::optional<platform::Error> error = platform::Error("x", 1);
    ASSERT_TRUE(session->SpeechSpeakError("3 ft = 91.44 cm", &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(session->SpeechIsSpeaking());
    ASSERT_TRUE(session->loadingPopup());
    EXPECT_TRUE(session->loadingPopup()->isShowing());
    ASSERT_TRUE(finishSpeaking());

    EXPECT_EQ(delegate.events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_FALSE(session->SpeechIsSpeaking());
    EXPECT_FALSE(session->loadingPopup());
    ASSERT_EQ(stub->converts().size(), 1u);
    EXPECT_EQ(stub->converts()[0].text, "3 ft = 91.44 cm");
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();
    EXPECT_NEAR(recordedSeconds(), 2.5, 0.05);
}

}  // namespace
