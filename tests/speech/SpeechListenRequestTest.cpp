#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioInputQueue.h"
#include "speech/SpeechSDK.h"
#include "speech/audioInputStream.h"
#include "speech/requestRecognition.h"
#include "speech/serverProtocol.h"
#include "speech/voiceRecognition.h"
#include "support/SpeechServiceStub.h"

#include "SpeechAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;
using testsupport::SpeechReply;
using testsupport::SpeechServiceStub;

namespace {

struct Session : serverProtocol {
    std::string base;
    std::vector<std::string> errors;
    std::string serverRecognize(const std::optional<std::string>& commands) override {
        return base + "/api/rest/?apikey=" + SpeechServiceStub::kApiKey + "&action=recognize&output=xml" +
               commands.value_or("");
    }
    std::string getMimeType() override { return "x-wav"; }
    void logError(const std::string& text) override { errors.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
};

struct Requestor : recognitionRequestor {
    int told = 0;
    std::optional<platform::Error> status;
    void recognitionComplete(requestRecognition&, const std::optional<platform::Error>& s) override {
        ++told;
        status = s;
    }
};

struct Done : audioInputStreamDelegate {
    void audioInputDidFinishRecording(audioInputStream&, bool) override {}
};

void drain() {
    while (platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
}

class SpeechListenRequest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kAudioInputWavSetting, fixture.c_str(), 1);
        session.base = stub.url();
    }
    void TearDown() override { unsetenv(kAudioInputWavSetting); }

    // Records a second of the fixture while the request sends it, then waits for the outcome.
    std::unique_ptr<requestRecognition> recognizeOneSecond(const std::optional<std::string>& aliases = {}) {
        EXPECT_EQ(stream.setupInput(false, true, true, &done), noErr);
        EXPECT_EQ(stream.startRecording(), noErr);
        auto request = requestRecognition::recognizeAudio(stream, session, "x-wav", &requestor, aliases);
        platform::Clock::advance(1s);
        drain();
        EXPECT_TRUE(stream.stopRecording());
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return requestor.told > 0; }));
        return request;
    }

    platform::VirtualTimeScope time;
    std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    SpeechServiceStub stub;
    Session session;
    Requestor requestor;
    Done done;
    audioInputStream stream{session};
};

TEST_F(SpeechListenRequest, TheFramedCaptureGoesOutWhileRecordingAndTheReplyIsRead) {
    stub.setRecognitionReply(SpeechReply::recognition("ten km in miles", 0.75));
    auto request = recognizeOneSecond("&units=km%7Cmiles&alias=units");

    EXPECT_EQ(requestor.told, 1);
    EXPECT_FALSE(requestor.status);
    EXPECT_EQ(request->result(), "ten km in miles");
    EXPECT_FLOAT_EQ(request->confidence(), 0.75f);
    ASSERT_EQ(stub.recognitions().size(), 1u);
    const testsupport::SpeechRecognizeRequest sent = stub.recognitions()[0];
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().at(0);
    EXPECT_TRUE(sent.ended);
    EXPECT_EQ(sent.frameSizes, std::vector<std::size_t>(5, 3200));
    EXPECT_EQ(sent.pcm, speechtest::capturePcm(fixture, 5 * 3200)) << "exactly the fixture's samples";
    EXPECT_EQ(sent.value("units"), "km|miles");
}

TEST_F(SpeechListenRequest, ErrorRepliesAndBrokenConnectionsAreErrorsOfTheSpeechDomain) {
    struct Case {
        SpeechReply reply;
        long code;
        std::string description;
    };
    SpeechReply reset;
    reset.reset = true;
    SpeechReply unavailable = SpeechReply::recognition("yes", 0.5);
    unavailable.status = 503;
    const std::vector<Case> cases = {
        {SpeechReply::recognitionError(403, "bad key", 500), 403, "bad key"},
        {unavailable, 503, ""},  // text in the XML does not make a 503 a recognition
        {reset, 0, ""},          // the connection fails: code of the network layer
    };
    for (const Case& c : cases) {
        Requestor fresh;
        requestor = fresh;
        audioInputStream capture(session);
        stub.setRecognitionReply(c.reply);
        ASSERT_EQ(capture.setupInput(false, true, true, &done), noErr);
        ASSERT_EQ(capture.startRecording(), noErr);
        auto request = requestRecognition::recognizeAudio(capture, session, "x-wav", &requestor, {});
        platform::Clock::advance(400ms);
        drain();
        capture.stopRecording();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return requestor.told > 0; })) << c.code;
        EXPECT_EQ(requestor.told, 1);
        ASSERT_TRUE(requestor.status) << c.code;
        EXPECT_EQ(requestor.status->domain(), SpeechErrorDomain);
        if (c.reply.reset) {
            EXPECT_TRUE(requestor.status->localizedDescription().ends_with(
                " Your API key could also not be valid. Double check that as well."));
        } else {
            EXPECT_EQ(requestor.status->code(), c.code);
            if (!c.description.empty()) {
                EXPECT_EQ(requestor.status->localizedDescription(), c.description);
            }
        }
    }
}

struct Listener : voiceRecognitionDelegate {
    std::vector<bool> finished;
    std::string result;
    float confidence = 0;
    void voiceRecognitionDidFinish(voiceRecognition& recognition, bool successfully) override {
        finished.push_back(successfully);
        result = recognition.result();
        confidence = recognition.confidence();
    }
};

TEST_F(SpeechListenRequest, TimedListeningStopsOnTheSilenceAfterSpeechAndHandsOnTheServicesText) {
    stub.setRecognitionReply(SpeechReply::recognition("three feet in cm", 0.9));
    Listener listener;
    voiceRecognition recognition(&listener, session);
    recognition.commands().addCommands({"three feet in cm", "ten km in miles"});
    recognition.detectSilence(2, 1);
    recognition.listenFor(5);
    ASSERT_TRUE(recognition.recordingTimer());
    EXPECT_TRUE(recognition.audioInput().isRecording());
    int ticks = 0;
    while (recognition.audioInput().isRecording() && ticks < 80) {
        platform::Clock::advance(100ms);
        drain();
        ++ticks;
    }
    EXPECT_FALSE(recognition.audioInput().isRecording());
    // 0.5 s of silence, 1.5 s of speech: the silence after it ends the recording a second later,
    // well before the 5 s limit.
    EXPECT_GE(ticks, 30);
    EXPECT_LT(ticks, 45);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !listener.finished.empty(); }));
    drain();
    EXPECT_EQ(listener.finished, std::vector<bool>{true}) << "told exactly once";
    EXPECT_EQ(listener.result, "three feet in cm");
    EXPECT_FLOAT_EQ(listener.confidence, 0.9f);
    EXPECT_FALSE(recognition.recordingTimer());

    ASSERT_EQ(stub.recognitions().size(), 1u);
    const testsupport::SpeechRecognizeRequest sent = stub.recognitions()[0];
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().at(0);
    EXPECT_EQ(sent.value("command1"), "three feet in cm|ten km in miles");
    EXPECT_EQ(sent.value("alias"), "command1");
    EXPECT_EQ(sent.frameSizes, std::vector<std::size_t>(sent.pcm.size() / 3200, 3200));
    EXPECT_EQ(sent.pcm, speechtest::capturePcm(fixture, sent.pcm.size()))
        << "the fixture's samples up to the stop";
    EXPECT_GE(sent.pcm.size(), std::size_t(ticks - 1) * 1600) << "everything recorded up to the stop tick";
}

}  // namespace
