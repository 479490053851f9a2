// The speech session: the shared instance, refusals, the delegate, the bundle's configuration, the
// audio session it sets up, the microphone format, route changes, the loading pop-up's cancel, and
// the compiled-in prompt sounds.
#include "SpeechTesting.h"

#include "audio/AudioSession.h"
#include "platform/Device.h"
#include "support/audio/AudioTestSupport.h"
#include "support/net/LoopbackServer.h"

#include <fstream>
#include <thread>

using namespace speechtest;
using namespace platform::audio;
using platform::Value;
using testsupport::ResponseGate;
using testsupport::SpeechReply;

namespace {

using SpeechSession = SpeechTest;

// Concurrent first calls make one session; a later call gets it and its arguments change nothing:
// the key, the production endpoint and the meta string stay those of the first.
TEST_F(SpeechSession, TheFactoryMakesOneSessionForTheProcess) {
    // The variable points at a second stub, but the checks at the end show that no request reached
    // it and that the one request went to the fixture's stub.
    testsupport::SpeechServiceStub testEndpoint;
    setenv("QV_SPEECH_TEST_URL", testEndpoint.url().c_str(), 1);
    // Four threads race on the first call to the factory, each filling only its own slot, so the
    // vector needs no lock.
    std::vector<std::shared_ptr<SpeechSDK>> made(4);
    {
        std::vector<std::thread> callers;
        for (std::size_t i = 0; i < made.size(); ++i)
            callers.emplace_back([&made, i] {
                made[i] =
                    SpeechSDK::Speech(testsupport::SpeechServiceStub::kApiKey, "org.qax", "tarimo", true);
            });
        // Every thread is joined before `made` is read or leaves scope, because the lambdas hold
        // it by reference.
        for (auto& caller : callers) caller.join();
    }
    // Every argument differs from the first calls: another key, other names, and the last flag
    // false instead of true.
    const std::shared_ptr<SpeechSDK> later = SpeechSDK::Speech("another key", "other", "other", false);
    // Each of the four racing results equals this later one, so all five calls share one instance.
    for (const auto& one : made) EXPECT_EQ(one, later);

    stub->setReply(SpeechReply::errorForm("result=ok"));
    SpeakingLog shared;
    // The delegate is a local, while the session is shared by the whole process.
    later->SpeechSetSpeakingDone(&shared);
    later->SpeechSetUsesDialog(false);
    const bool spoke = later->SpeechSpeak("1 m in ft");
    // If the speak call was refused, `&&` skips the wait so the test does not spin until a
    // timeout.
    const bool finished = spoke && testsupport::runLoopUntil([&] { return shared.finishedCount() == 1; });
    // Clearing comes before the first ASSERT, because a failing ASSERT returns at once and would
    // leave the session holding a pointer to the destroyed local.
    later->SpeechSetSpeakingDone(nullptr);  // the session outlives this test
    ASSERT_TRUE(finished);
    ASSERT_EQ(stub->converts().size(), 1u);
    EXPECT_TRUE(testEndpoint.converts().empty());
    // The message after `<<` is built only when the check fails, and then `problems()` is
    // non-empty, so `front()` has an element to read.
    EXPECT_TRUE(stub->problems().empty()) << stub->problems().front();  // the first key
    // The third argument of the first calls ("tarimo") is sent as meta-app, not the "other" of the
    // later call.
    EXPECT_EQ(stub->converts()[0].meta.at("meta-app"), "tarimo");
}

TEST_F(SpeechSession, RefusesToSpeakWhileBusyOrOffline) {
    auto gate = std::make_shared<ResponseGate>();
    // The gate holds the reply back, so the first request stays in flight until `release()`.
    stub->setReply(SpeechReply::errorForm("result=ok").heldBy(gate));
    startSession();
    ASSERT_TRUE(session->SpeechSpeak("1 m in ft"));
    std::optional<platform::Error> error;
    // While a request is in flight, a second request is refused with code 303 in the error domain,
    // and nothing is sent.
    EXPECT_FALSE(session->SpeechSpeakError("2 m in ft", &error));
    EXPECT_EQ(describe(error), "org.qax.speech.ErrorDomain 303");
    EXPECT_FALSE(session->SpeechSpeak("2 m in ft"));
    // Releasing the gate lets the first request finish, so the busy refusal no longer applies to
    // the offline checks below.
    gate->release();
    ASSERT_TRUE(finishSpeaking());

    // Reachability flags of 0 for the address make the session offline, and a request is then
    // refused with 302.
    reachability->setFlags("0.0.0.0", 0);
    EXPECT_FALSE(session->SpeechSpeakError("2 m in ft", &error));
    EXPECT_EQ(describe(error), "org.qax.speech.ErrorDomain 302");
    EXPECT_FALSE(session->SpeechSpeak("2 m in ft"));
    // The count is still 1, so neither the busy refusals nor the offline refusals reached the
    // server.
    EXPECT_EQ(stub->requestCount(), 1u);

    struct Case {
        std::optional<std::uint32_t> flags;
        bool online;
    };
    // Each row pairs a set of reachability flags with whether `isOnline()` must report true.
    const Case cases[] = {
        {0x2, true},            // reachable
        {0x2 | 0x40000, true},  // over the cellular network
        {0x0, false},
        {0x4, false},                      // a connection is required, and nothing is reachable
        {0x2 | 0x4, false},                // a connection must be brought up by hand
        {0x2 | 0x4 | 0x8, true},           // on traffic
        {0x2 | 0x4 | 0x20, true},          // on demand
        {0x2 | 0x4 | 0x20 | 0x10, false},  // ... but the user must step in
        {std::nullopt, false},             // the flags cannot be read
    };
    for (const Case& c : cases) {
        reachability->setFlags("0.0.0.0", c.flags);
        // When the flags are unreadable, 0xFFFFFFFF is printed in the failure message in place of
        // a value.
        EXPECT_EQ(session->isOnline(), c.online) << (c.flags ? *c.flags : 0xFFFFFFFF);
    }
}

TEST_F(SpeechSession, RefusesADelegateThatLacksAMessage) {
    startSession();
    SpeakingLog lacking;
    // A delegate that does not answer the started message is refused.
    lacking.answersStarted = false;
    // The refusal returns the delegate still in place, the fixture's, which stays set, and one
    // error line is logged.
    EXPECT_EQ(session->SpeechSetSpeakingDone(&lacking), &delegate);
    EXPECT_EQ(logLines("speech-error:setSpeakingDone bad delegate ignored").size(), 1u);
    // Setting the fixture's own delegate again is accepted, and that call returns null.
    EXPECT_EQ(session->SpeechSetSpeakingDone(&delegate), nullptr);
}

TEST_F(SpeechSession, SetsSpeedVoiceAndTheRecognitionSettings) {
    startSession();
    // Speeds are clamped to −10…10: 25 becomes 10, −25 becomes −10, and values within the range
    // such as 3 are kept.
    for (auto [given, kept] : {std::pair{25, 10}, {-25, -10}, {-10, -10}, {3, 3}}) {
        session->SpeechSetSpeed(given);
        EXPECT_EQ(session->SpeechSpeed(), kept);
    }
    // A new session has no voice set, a recognize status of −1, and both the dialog and prompts
    // on.
    EXPECT_FALSE(session->SpeechVoice());
    session->SpeechSetVoice("usenglishfemale");
    EXPECT_EQ(session->SpeechVoice(), "usenglishfemale");
    EXPECT_EQ(session->SpeechGetRecognizeStatus(), -1);
    EXPECT_TRUE(session->SpeechUsesDialog());
    EXPECT_TRUE(session->SpeechUsePrompts());
}

// The bundle's "speech" entry: logging categories by name (any case; the scan ends at the first
// element that is not a string), the server name, and a codec that overrides the encoder probe.
TEST_F(SpeechSession, ReadsTheBundleConfiguration) {
    // With the system's own AAC encoder present, the probe picks AAC, so any change to linear PCM
    // in the table below can come only from a codec override.
    AudioSession::shared().setEncodersForTesting(
        kAudioFormatMPEG4AAC, {{kAudioEncoderComponentType, kAudioFormatMPEG4AAC, fourCharCode("appl")}});
    struct Case {
        const char* name;
        Value speech;
        std::uint32_t logging;
        std::uint32_t format;
        std::vector<std::string> lines;  // that must be logged
    };
    // In the first row the scan stops at the number 5, so "Error" is never read and only the bit
    // for "url" is set. "mp3" is not a codec the override accepts, so it is logged and AAC stays.
    // "WAV" in capitals selects linear PCM.
    const Case cases[] = {
        {"url, a number, Error",
         Value(Value::Dictionary{{"logging", Value(Value::Array{"url", 5, "Error"})}}),
         0x02,
         kAudioFormatMPEG4AAC,
         {}},
        {"URL",
         Value(Value::Dictionary{{"logging", Value(Value::Array{"URL"})}}),
         0x02,
         kAudioFormatMPEG4AAC,
         {}},
        {"unknown names skipped",
         Value(Value::Dictionary{{"logging", Value(Value::Array{"Verbose", "detect"})}}),
         0x80,
         kAudioFormatMPEG4AAC,
         {}},
        {"codec mp3",
         Value(Value::Dictionary{{"logging", Value(Value::Array{"Error"})}, {"codec", "mp3"}}),
         0x01,
         kAudioFormatMPEG4AAC,
         {"speech-error:unrecognized codec override:mp3"}},
        {"codec wav",
         Value(Value::Dictionary{{"logging", Value(Value::Array{"Initialization"})}, {"codec", "WAV"}}),
         0x08,
         kAudioFormatLinearPCM,
         {"speech-init:codec override:WAV", "speech initialization: logging:Initialization "}},
        {"server", Value(Value::Dictionary{{"server", "speech.example.test"}}), 0, kAudioFormatMPEG4AAC, {}},
        {"not a dictionary", Value("logging"), 0, kAudioFormatMPEG4AAC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSpeechInfo(c.speech);
        // The session is started again for each row, so every row reads its own bundle entry
        // rather than the last one's.
        startSession();
        EXPECT_EQ(session->speechLogging(), c.logging);
        EXPECT_EQ(fourCharString(session->micEncodingFormat()), fourCharString(c.format));
        // Each required line must appear exactly once, not merely at least once.
        for (const std::string& line : c.lines) EXPECT_EQ(logLines(line).size(), 1u) << line;
    }
    // The last row had no "server" key, so the name falls back to the test endpoint's host.
    EXPECT_EQ(session->speechServer(), "127.0.0.1");  // the test endpoint's host without a "server"
    setSpeechInfo(Value(Value::Dictionary{{"server", "speech.example.test"}}));
    startSession();
    EXPECT_EQ(session->speechServer(), "speech.example.test");
}

// The audio session as the session leaves it: with a microphone, play and record through the speaker
// (but on a device called iPod); without, media playback; failures are logged and start-up goes on.
TEST_F(SpeechSession, SetsUpTheAudioSession) {
    using Op = AudioSession::Operation;
    // The failure status is made from the four characters "fail", so logged errors end in
    // "error:fail".
    const OSStatus failed = static_cast<OSStatus>(fourCharCode("fail"));
    struct Case {
        const char* name;
        bool input;
        std::string model;
        std::optional<Op> failing;
        std::uint32_t category;
        bool bluetooth, speaker;
        std::string errorLine;  // logged, when given
    };
    // When the input query fails, the session is treated as having no microphone. When one
    // override fails, the other is still set and start-up goes on.
    const Case cases[] = {
        {"microphone", true, "PC", std::nullopt, kAudioSessionCategory_PlayAndRecord, true, true, ""},
        {"iPod", true, "iPod touch", std::nullopt, kAudioSessionCategory_PlayAndRecord, true, false, ""},
        {"no microphone", false, "PC", std::nullopt, kAudioSessionCategory_MediaPlayback, false, false, ""},
        {"input query fails", true, "PC", Op::InputAvailable, kAudioSessionCategory_MediaPlayback, false,
         false, ""},
        {"speaker fails", true, "PC", Op::SetDefaultToSpeakerOverride, kAudioSessionCategory_PlayAndRecord,
         true, false, "speech-error:set kAudioSessionProperty_OverrideCategoryDefaultToSpeaker error:fail"},
        {"bluetooth fails", true, "PC", Op::SetBluetoothInputOverride, kAudioSessionCategory_PlayAndRecord,
         false, true,
         "speech-error:set kAudioSessionProperty_OverrideCategoryEnableBluetoothInput error:fail"},
        {"activation fails", false, "PC", Op::SetActive, kAudioSessionCategory_MediaPlayback, false, false,
         "speech-error:setActive error:fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSession& audio = AudioSession::shared();
        // The audio session is shared by the process, so each row clears overrides, failures and
        // the category left by the row before.
        audio.resetForTesting();
        audio.setInputAvailableForTesting(c.input);
        if (c.failing) audio.setFailureForTesting(*c.failing, failed);
        // The "iPod touch" model keeps play and record with Bluetooth input but skips the speaker
        // override.
        platform::Device::setOverrideForTesting(platform::Device::Field::Model, c.model);
        startSession();
        EXPECT_EQ(fourCharString(audio.category()), fourCharString(c.category));
        EXPECT_EQ(audio.override(kAudioSessionProperty_OverrideCategoryEnableBluetoothInput), c.bluetooth);
        EXPECT_EQ(audio.override(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker), c.speaker);
        // When `failing` is empty (`nullopt`), the optional compares unequal to `SetActive`, so
        // activation is expected in every row except the one that makes it fail.
        EXPECT_EQ(audio.isActive(), c.failing != Op::SetActive);
        if (!c.errorLine.empty()) {
            EXPECT_EQ(logLines(c.errorLine).size(), 1u);
        }
    }
    // At least one start-up above logged the speaker route under the error tag.
    EXPECT_FALSE(logLines("speech-error:audioRoute: Speaker").empty());

    // Without the audio set-up nothing of the audio session changes.
    AudioSession::shared().resetForTesting();
    // Passing false skips the audio set-up, so the session stays inactive after the reset.
    startSession(false);
    EXPECT_FALSE(AudioSession::shared().isActive());
}

// The microphone format: AAC when the system's own AAC encoder is there, else linear PCM, also when
// the encoders cannot be listed.
TEST_F(SpeechSession, ChoosesTheMicrophoneFormatFromTheEncoders) {
    using Op = AudioSession::Operation;
    // Both encoders are AAC; only the maker code, "appl" versus "xmpl", decides whether AAC is
    // used.
    const AudioClassDescription systemAAC{kAudioEncoderComponentType, kAudioFormatMPEG4AAC,
                                          fourCharCode("appl")};
    const AudioClassDescription otherAAC{kAudioEncoderComponentType, kAudioFormatMPEG4AAC,
                                         fourCharCode("xmpl")};
    struct Case {
        const char* name;
        std::vector<AudioClassDescription> encoders;
        std::optional<Op> failing;
        std::string mimeType;
        std::string logged;
    };
    // An AAC encoder from another maker is logged but still leads to WAV. When either encoder
    // query fails, the status −50 is logged and WAV is chosen.
    const Case cases[] = {
        {"system encoder",
         {otherAAC, systemAAC},
         std::nullopt,
         "x-aac",
         "speech-audio:codec:aac  by:appl type:aenc"},
        {"another maker's", {otherAAC}, std::nullopt, "x-wav", "speech-audio:codec:aac  by:xmpl type:aenc"},
        {"none", {}, std::nullopt, "x-wav", ""},
        {"size query fails",
         {systemAAC},
         Op::EncoderListSize,
         "x-wav",
         "speech-audio:AudioFormatGetPropertyInfo kAudioFormatProperty_Encoderserror"},
        {"list query fails",
         {systemAAC},
         Op::EncoderList,
         "x-wav",
         "speech-audio:AudioFormatGetProperty kAudioFormatProperty_Encoders error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSession::shared().resetForTesting();
        AudioSession::shared().setEncodersForTesting(kAudioFormatMPEG4AAC, c.encoders);
        if (c.failing) AudioSession::shared().setFailureForTesting(*c.failing, -50);
        startSession();
        EXPECT_EQ(session->getMimeType(), c.mimeType);
        // `usingAAC` and `usingWAV` follow the MIME type: exactly one is true for x-aac and x-wav.
        EXPECT_EQ(session->usingAAC(), c.mimeType == "x-aac");
        EXPECT_EQ(session->usingWAV(), c.mimeType == "x-wav");
        if (!c.logged.empty()) {
            EXPECT_FALSE(logLines(c.logged).empty());
        }
    }
    // A format that is neither AAC nor linear PCM maps to the generic "x-audio".
    session->setMicEncodingFormat(fourCharCode("ulaw"));
    EXPECT_EQ(session->getMimeType(), "x-audio");
}

// Route changes keep a category the new route can serve.
TEST_F(SpeechSession, RouteChangesKeepACategoryTheRouteServes) {
    struct Case {
        const char* name;
        std::uint32_t before;
        std::uint32_t reason;
        bool inputAfter;
        std::uint32_t after;
        bool speaker;
    };
    // The speaker override comes back only when a route change switches to play and record, as in
    // the new-device row. In the category-change row the category is kept even though no input
    // remains.
    const Case cases[] = {
        {"7 no suitable route", kAudioSessionCategory_PlayAndRecord, 7, true,
         kAudioSessionCategory_MediaPlayback, false},
        {"1 new device", kAudioSessionCategory_MediaPlayback, 1, true, kAudioSessionCategory_PlayAndRecord,
         true},
        {"2 microphone gone", kAudioSessionCategory_PlayAndRecord, 2, false,
         kAudioSessionCategory_MediaPlayback, false},
        {"2 microphone still there", kAudioSessionCategory_PlayAndRecord, 2, true,
         kAudioSessionCategory_PlayAndRecord, false},
        {"3 category change", kAudioSessionCategory_PlayAndRecord, 3, false,
         kAudioSessionCategory_PlayAndRecord, false},
    };
    startSession();
    AudioSession& audio = AudioSession::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from its own category with the speaker override off, so only the route
        // handler can turn the override on.
        ASSERT_EQ(audio.setCategory(c.before), noErr);
        audio.setOverride(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, false);
        // The simulated change moves to a "Headphone" route for the given reason and sets whether
        // input is available afterwards.
        audio.changeRouteForTesting("Headphone", c.reason, c.inputAfter);
        EXPECT_EQ(fourCharString(audio.category()), fourCharString(c.after));
        EXPECT_EQ(audio.override(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker), c.speaker);
    }
}

// A cancel from the loading pop-up reports 300 and then the request's own end: when stopping ends the
// request at once (nothing plays yet) that end comes first; while audio plays, it comes last.
TEST_F(SpeechSession, ACancelFromTheLoadingPopupReportsTwice) {
    // The gated reply keeps the request waiting, so the cancel below comes before any audio plays.
    auto gate = std::make_shared<ResponseGate>();
    stub->setReply(SpeechReply::audio("cbr_2500ms").heldBy(gate));
    startSession();
    ASSERT_TRUE(session->SpeechSpeak("1 ft in cm"));
    // Waiting until the stub has the request makes sure the pop-up exists before its button is
    // pressed.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return stub->requestCount() == 1; }));
    std::shared_ptr<SPLoadingPopup> popup = session->loadingPopup();
    ASSERT_TRUE(popup);
    popup->pressButton(&popup->button());
    // Both reports arrive inside the button press itself, with the request's own end first.
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"finished", "finished org.qax.speech.ErrorDomain 300"}));
    EXPECT_FALSE(session->loadingPopup());
    // The gate is released only after the checks, so the held reply cannot end the request before
    // the cancel.
    gate->release();

    // Clearing the delegate's events lets the second run be compared on its own.
    delegate = {};
    stub->setReply(SpeechReply::audio("content_6s"));
    ASSERT_TRUE(session->SpeechSpeak("6 ft in cm"));
    ASSERT_TRUE(download());
    // Time is advanced in steps of 1 until the player is actually playing, so the cancel hits
    // during playback.
    ASSERT_TRUE(advanceUntil([&] { return session->tts()->player()->isPlaying(); }, 1));
    popup = session->loadingPopup();
    popup->pressButton(&popup->button());
    // While audio plays, the cancel reports 300 at once, but the plain finish waits until the
    // player has been torn down.
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"started", "finished org.qax.speech.ErrorDomain 300"}));
    ASSERT_TRUE(advanceUntil([&] { return !session->tts(); }));
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"started", "finished org.qax.speech.ErrorDomain 300", "finished"}));
    // The pop-up stays visible briefly after the cancel and is hidden once another second has
    // passed.
    advance(1);
    EXPECT_FALSE(popup->isShowing());
}

// The prompt sounds are WAV files compiled in: 22,050 Hz in 26,540 bytes, 16,000 Hz in 39,212.
TEST_F(SpeechSession, CarriesTheTwoPromptSounds) {
    startSession(false);
    struct Case {
        std::span<const std::uint8_t> data;
        std::size_t bytes;
        int rate;
    };
    const Case cases[] = {{session->serverGetPromptStartData(), 26540, 22050},
                          {session->serverGetPromptStopData(), 39212, 16000}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.data.size(), c.bytes);
        // The bytes are written to a file under the test's home so the sample reader can parse
        // them as WAV.
        const auto file = home.path() / "prompt.wav";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
        int rate = 0, channels = 0;
        const std::vector<float> samples = testsupport::readSamples(file, &rate, &channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, 1);
        // Each file has a 44-byte header and 2 bytes per mono sample: (26,540 − 44) / 2 = 13,248
        // samples and (39,212 − 44) / 2 = 19,584 samples.
        EXPECT_EQ(samples.size(), (c.bytes - 44) / 2);
        // A peak above 0.1 shows that the sound is not silence.
        EXPECT_GT(testsupport::peak(samples), 0.1f);
    }
    // Two calls return the same address, so the prompt bytes are not copied again on each call.
    EXPECT_EQ(session->serverGetPromptStartData().data(), session->serverGetPromptStartData().data());
}

}  // namespace
