/*
 * Runs requestRecognition end to end against SpeechServiceStub. A capture stream records the
 * fixture under the virtual clock while recognizeAudio sends it to the stub, and the requestor is
 * told once of the outcome. The fixture points the session's base URL at the stub and the audio
 * input at the WAV file. Each test sets the stub's reply, records, stops and runs the loop until
 * the requestor hears. It then checks the result, confidence or error, and what the stub received:
 * framed PCM, the end frame and the decoded query values.
 */
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/SpeechSDK.h"
#include "speech/audioInputStream.h"
#include "speech/requestRecognition.h"
#include "speech/serverProtocol.h"
#include "support/net/SpeechServiceStub.h"

#include "SpeechAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;
using testsupport::SpeechReply;
using testsupport::SpeechServiceStub;

namespace {

using Session = speechtest::ListeningServers;

// Counts completion reports and keeps the last status; nullopt means a recognition rather than an
// error.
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

// Runs every source that is due at the current virtual time, without advancing the clock.
void drain() {
    while (platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
}

class SpeechListenRequest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kAudioInputWavSetting, fixture.c_str(), 1);
        // Requests go to the stub's URL.
        session.base = stub.url();
    }
    void TearDown() override { unsetenv(kAudioInputWavSetting); }

    // Records a second of the fixture while the request sends it, then waits for the outcome.
    std::unique_ptr<requestRecognition> recognizeOneSecond(const std::optional<std::string>& aliases = {}) {
        EXPECT_EQ(stream.setupInput(false, true, true, &done), noErr);
        EXPECT_EQ(stream.startRecording(), noErr);
        auto request = requestRecognition::recognizeAudio(stream, session, "x-wav", &requestor, aliases);
        // One virtual second yields 16000 bytes, which is five frames of 3200.
        platform::Clock::advance(1s);
        drain();
        EXPECT_TRUE(stream.stopRecording());
        // Returns true once the requestor has been told.
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return requestor.told > 0; }));
        return request;
    }

    platform::VirtualTimeScope time;
    std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    SpeechServiceStub stub;
    Session session;
    Requestor requestor;
    Done done;
    // Declared after session, so it is constructed after the session and destroyed before it.
    audioInputStream stream{session};
};

TEST_F(SpeechListenRequest, TheFramedCaptureGoesOutWhileRecordingAndTheReplyIsRead) {
    stub.setRecognitionReply(SpeechReply::recognition("ten km in miles", 0.75));
    // The alias string goes into the request's query; the stub decodes %7C back into |.
    auto request = recognizeOneSecond("&units=km%7Cmiles&alias=units");

    EXPECT_EQ(requestor.told, 1);
    EXPECT_FALSE(requestor.status);
    EXPECT_EQ(request->result(), "ten km in miles");
    EXPECT_FLOAT_EQ(request->confidence(), 0.75f);
    ASSERT_EQ(stub.recognitions().size(), 1u);
    const testsupport::SpeechRecognizeRequest sent = stub.recognitions()[0];
    // problems lists what the stub found wrong in the request; the .at(0) message is only built
    // when the expectation fails.
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().at(0);
    EXPECT_TRUE(sent.ended);
    // Five 3200-byte frames, with ended showing the closing zero frame arrived.
    EXPECT_EQ(sent.frameSizes, std::vector<std::size_t>(5, 3200));
    EXPECT_EQ(sent.pcm, speechtest::capturePcm(fixture, 5 * 3200)) << "exactly the fixture's samples";
    EXPECT_EQ(sent.value("units"), "km|miles");
}

// What each reply makes of the outcome. Every request comes on a connection of its own.
TEST_F(SpeechListenRequest, RepliesGiveTextAndConfidenceOrAnErrorOfTheSpeechDomain) {
    struct Case {
        const char* name;
        SpeechReply reply;
        // A missing code means the case expects a recognition rather than an error.
        std::optional<long> code;  // nothing: a recognition
        std::string description;   // of the error; the text of a recognition
        float confidence = -1.0f;
    };
    SpeechReply reset;
    // reset makes the stub drop the connection instead of answering.
    reset.reset = true;
    SpeechReply unavailable = SpeechReply::recognition("yes", 0.5);
    // A recognition body sent with status 503.
    unavailable.status = 503;
    SpeechReply empty;
    // Every element is present but empty.
    empty.body =
        "<?xml version=\"1.0\"?><response><result><text></text><confidence/><code/>"
        "<message></message></result></response>";
    empty.header("Content-Type", "text/xml");
    const std::vector<Case> cases = {
        {"text and confidence", SpeechReply::recognition("3 ft in cm", 0.625), {}, "3 ft in cm", 0.625f},
        {"empty elements change nothing", empty, {}, "", -1.0f},
        {"code and message", SpeechReply::recognitionError(403, "bad key"), 403, "bad key"},
        {"a 500 with XML", SpeechReply::recognitionError(17, "busy", 500), 17, "busy"},
        {"text does not make a 503 a recognition", unavailable, 503, ""},
        {"the connection fails", reset, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned rather than replaced, because the fixture's requestor is the object each
        // request reports to.
        Requestor fresh;
        requestor = fresh;
        // A new capture per case, so no recording state carries over.
        audioInputStream capture(session);
        stub.setRecognitionReply(c.reply);
        ASSERT_EQ(capture.setupInput(false, true, true, &done), noErr);
        ASSERT_EQ(capture.startRecording(), noErr);
        auto request = requestRecognition::recognizeAudio(capture, session, "x-wav", &requestor, {});
        // 400 ms gives two 3200-byte frames.
        platform::Clock::advance(400ms);
        drain();
        capture.stopRecording();
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return requestor.told > 0; }));
        // Runs anything still queued, so a second report would show up in told.
        drain();
        EXPECT_EQ(requestor.told, 1);
        if (!c.code) {
            EXPECT_FALSE(requestor.status);
            EXPECT_EQ(request->result(), c.description);
            EXPECT_FLOAT_EQ(request->confidence(), c.confidence);
            continue;
        }
        ASSERT_TRUE(requestor.status);
        EXPECT_EQ(requestor.status->domain(), SpeechErrorDomain);
        // A dropped connection has no server code, so its description is checked for the API key
        // hint instead.
        if (c.reply.reset) {
            EXPECT_TRUE(requestor.status->localizedDescription().ends_with(
                " Your API key could also not be valid. Double check that as well."))
                << requestor.status->localizedDescription();
        } else {
            EXPECT_EQ(requestor.status->code(), *c.code);
            // An empty description, as for 503 and reset, skips the text check.
            if (!c.description.empty()) {
                EXPECT_EQ(requestor.status->localizedDescription(), c.description);
            }
        }
    }
    EXPECT_TRUE(stub.problems().empty()) << stub.problems().at(0);
    std::set<int> connections;
    // Each stub request carries its connection id; as many distinct ids as requests means no
    // connection was reused.
    for (const auto& request : stub.server().requests()) connections.insert(request.connection);
    EXPECT_EQ(connections.size(), stub.server().requests().size()) << "a connection is never reused";
    // One request per case.
    EXPECT_EQ(stub.server().requests().size(), cases.size());
}

}  // namespace
