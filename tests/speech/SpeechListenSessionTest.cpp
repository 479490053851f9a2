// Listening sessions end to end on the virtual clock: the capture fixture is recorded and streamed to
// the speech service stub while the level timer watches it, the recording stops on silence, on the
// time limit or after a failure, the prompts play through the loopback device, and the delegate hears
// the outcome exactly once.
#include "audio/AudioDevice.h"
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/SpeechSDK.h"
#include "speech/serverProtocol.h"
#include "speech/voiceRecognition.h"
#include "support/net/LoopbackServer.h"
#include "support/net/SpeechServiceStub.h"

#include "SpeechAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;
using testsupport::SpeechReply;
using testsupport::SpeechServiceStub;

namespace {

using Session = speechtest::ListeningServers;

struct Listener : voiceRecognitionDelegate {
    std::vector<bool> finished;
    std::string result;
    float confidence = 0;
    std::optional<platform::Error> failure;
    void voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) override {
        finished.push_back(successfully);
        result = recognition.result();
        confidence = recognition.confidence();
        failure = recognition.failure();
    }
};

void drainRunLoop() {
    while (platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
}

constexpr int kDeviceRate = 22050;
constexpr std::size_t kBytesPerTick = 1600;  // 100 ms of 8 kHz 16-bit mono

class SpeechListenSession : public ::testing::Test {
protected:
    void SetUp() override {
        useLoopbackDevice(kDeviceRate);
        session.base = stub.url();
    }
    void TearDown() override {
        unsetenv(kAudioInputWavSetting);
        useDefaultDevice();
    }

    std::filesystem::path capture(const std::string& name) {
        const auto path = std::filesystem::path(QV_CAPTURE_DIR) / ("capture_" + name + ".wav");
        setenv(kAudioInputWavSetting, path.c_str(), 1);
        return path;
    }

    // Renders the device until the prompt now playing (1 start, 2 stop) has ended; the RMS of what
    // it played.
    static double playPrompt(voiceRecognition& recognition, unsigned promptId) {
        EXPECT_EQ(recognition.promptId(), promptId);
        double squares = 0;
        std::size_t count = 0;
        for (int pass = 0; pass < 100 && recognition.promptId() == promptId; ++pass) {
            for (float v : renderFrames(1024)) squares += double(v) * v;
            count += 1024;
            drainRunLoop();
        }
        EXPECT_NE(recognition.promptId(), promptId) << "the prompt plays to its end";
        return count ? std::sqrt(squares / double(count)) : 0;
    }

    // Moves the clock tick by tick until the recording has ended (its timer gone); the ticks.
    static int tickUntilStopped(voiceRecognition& recognition, int limit = 80) {
        int ticks = 0;
        while (recognition.recordingTimer() && ticks < limit) {
            platform::Clock::advance(100ms);
            drainRunLoop();
            ++ticks;
        }
        EXPECT_FALSE(recognition.recordingTimer());
        EXPECT_FALSE(recognition.audioInput().isRecording());
        return ticks;
    }

    platform::VirtualTimeScope time;
    SpeechServiceStub stub;
    Session session;
    Listener listener;
};

// The body is the capture up to the stop tick, in 0.2 s frames (the last one what was left).
void expectSentUpTo(const testsupport::SpeechRecognizeRequest& sent, const std::filesystem::path& fixture,
                    int ticks) {
    const std::size_t bytes = std::size_t(ticks) * kBytesPerTick;
    std::vector<std::size_t> frames(bytes / 3200, 3200);
    if (bytes % 3200) frames.push_back(bytes % 3200);
    EXPECT_TRUE(sent.ended);
    EXPECT_EQ(sent.frameSizes, frames);
    EXPECT_EQ(sent.pcm.size(), bytes);
    EXPECT_EQ(sent.pcm, speechtest::capturePcm(fixture, bytes)) << "exactly the fixture's samples";
}

TEST_F(SpeechListenSession, TimedListeningStopsOnTheSilenceAfterSpeechAndHandsOnTheServicesText) {
    for (bool prompts : {false, true}) {
        SCOPED_TRACE(prompts ? "prompts on" : "prompts off");
        const auto fixture = capture("speech");
        stub.setRecognitionReply(SpeechReply::recognition("three feet in cm", 0.9));
        Listener heard;
        session.lines.clear();
        voiceRecognition recognition(&heard, session);
        recognition.setUsePrompts(prompts);
        recognition.commands().addCommands({"three feet in cm", "ten km in miles"});
        recognition.detectSilence(2, 1);
        recognition.listenFor(5);
        if (prompts) {
            EXPECT_FALSE(recognition.recordingTimer()) << "recording waits for the start prompt";
            EXPECT_GT(playPrompt(recognition, 1), 0.01) << "the start prompt is heard";
        } else {
            EXPECT_EQ(session.line("failed listenFor start prompt"), "");
        }
        ASSERT_TRUE(recognition.recordingTimer());

        const int ticks = tickUntilStopped(recognition);
        // 0.5 s of room, 1.5 s of speech, then the room: the silence that began after the speech
        // stops the recording 10 ticks later, two ticks after the first measured one.
        const auto silenceAt = session.line("silence detected starting at:");
        ASSERT_TRUE(silenceAt);
        EXPECT_GE(std::stoi(*silenceAt), 18);
        EXPECT_EQ(ticks, std::stoi(*silenceAt) + 10 + 2 + 1);
        if (prompts) {
            EXPECT_GT(playPrompt(recognition, 2), 0.01) << "the stop prompt is heard";
        }
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !heard.finished.empty(); }));
        drainRunLoop();
        EXPECT_EQ(heard.finished, std::vector<bool>{true}) << "told exactly once";
        EXPECT_EQ(heard.result, "three feet in cm");
        EXPECT_FLOAT_EQ(heard.confidence, 0.9f);

        ASSERT_FALSE(stub.recognitions().empty());
        const testsupport::SpeechRecognizeRequest sent = stub.recognitions().back();
        EXPECT_TRUE(stub.problems().empty()) << stub.problems().at(0);
        EXPECT_EQ(sent.value("command1"), "three feet in cm|ten km in miles");
        EXPECT_EQ(sent.value("alias"), "command1");
        expectSentUpTo(sent, fixture, ticks);
    }
}

TEST_F(SpeechListenSession, AFiveSecondLimitStopsAtTheFiftySecondTickAndNoListsSendNoAliases) {
    const auto fixture = capture("silence");
    Listener heard;
    voiceRecognition recognition(&heard, session);
    recognition.listenFor(5);
    EXPECT_EQ(tickUntilStopped(recognition), 52) << "T = 51 is the 52nd tick";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !heard.finished.empty(); }));
    drainRunLoop();
    EXPECT_EQ(heard.finished, std::vector<bool>{true}) << "an empty recognition is a success";
    EXPECT_EQ(heard.result, "");
    ASSERT_EQ(stub.recognitions().size(), 1u);
    EXPECT_FALSE(stub.recognitions()[0].value("alias"));
    EXPECT_EQ(stub.recognitions()[0].target.find("&alias"), std::string::npos);
    expectSentUpTo(stub.recognitions()[0], fixture, 52);
}

// A service that cannot be reached fails the request while the recording runs: the connection lets
// go of the body, which ends the recording, and the failure reaches the delegate once, after the stop
// prompt, or when the capture has ended when no stop prompt plays.
TEST_F(SpeechListenSession, AFailureDuringTheRecordingEndsItAndIsToldOnceAfterTheStopPrompt) {
    {
        SpeechServiceStub gone;
        session.base = gone.url();
    }
    for (bool prompts : {false, true}) {
        SCOPED_TRACE(prompts ? "prompts on" : "prompts off");
        capture("noise");
        Listener heard;
        session.lines.clear();
        voiceRecognition recognition(&heard, session);
        recognition.setUsePrompts(prompts);
        recognition.listen();
        if (prompts) playPrompt(recognition, 1);
        ASSERT_TRUE(testsupport::runLoopUntil(
            [&] { return !heard.finished.empty() || recognition.promptId() == 2; }));
        EXPECT_FALSE(recognition.recordingTimer());
        EXPECT_FALSE(recognition.audioInput().isRecording());
        EXPECT_TRUE(session.line("recognitionComplete before recording stopped error:"));
        if (prompts) {
            EXPECT_TRUE(heard.finished.empty()) << "not before the stop prompt has played";
            playPrompt(recognition, 2);
        }
        drainRunLoop();
        EXPECT_EQ(heard.finished, std::vector<bool>{false});
        ASSERT_TRUE(heard.failure);
        EXPECT_EQ(heard.failure->domain(), SpeechErrorDomain);
        EXPECT_TRUE(heard.failure->localizedDescription().ends_with(
            " Your API key could also not be valid. Double check that as well."));
        EXPECT_TRUE(session.line("promptIdStop serverError:"));
    }
}

}  // namespace
