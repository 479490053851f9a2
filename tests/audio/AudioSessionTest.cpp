// The process's audio session: categories and overrides, failures a test asks for, and the route
// listeners' news of a changed route.
#include "audio/AudioSession.h"

#include <gtest/gtest.h>

using namespace platform::audio;

namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    // Every test shares the process-wide session, so the fixture resets it on both sides: each
    // test starts from defaults and leaves no categories, overrides, failures, encoders or
    // listeners behind.
    AudioSessionTest() { session.resetForTesting(); }
    ~AudioSessionTest() override { session.resetForTesting(); }
    AudioSession& session = AudioSession::shared();
};

TEST_F(AudioSessionTest, KeepsCategoryOverridesAndActivation) {
    // SoloAmbientSound is the category after a reset.
    EXPECT_EQ(session.category(), kAudioSessionCategory_SoloAmbientSound);
    EXPECT_EQ(session.setCategory(kAudioSessionCategory_AmbientSound), noErr);
    EXPECT_EQ(session.category(), kAudioSessionCategory_AmbientSound);
    // A code that names no category is refused and leaves the category unchanged.
    EXPECT_EQ(session.setCategory(fourCharCode("what")), kAudioSessionUnsupportedPropertyError);
    EXPECT_EQ(session.category(), kAudioSessionCategory_AmbientSound);
    EXPECT_EQ(session.setOverride(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, true), noErr);
    EXPECT_TRUE(session.override(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker));
    EXPECT_FALSE(session.override(kAudioSessionProperty_OverrideCategoryEnableBluetoothInput));
    // The route property is no override, so setOverride refuses it.
    EXPECT_EQ(session.setOverride(kAudioSessionProperty_AudioRoute, true),
              kAudioSessionUnsupportedPropertyError);
    EXPECT_EQ(session.setActive(true), noErr);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.hardwareSampleRate(), 44100);

    // The route name and input channel count follow input availability: SpeakerAndMicrophone with
    // 1 channel, or Speaker with 0.
    session.setInputAvailableForTesting(true);
    bool input = false;
    EXPECT_EQ(session.inputAvailable(&input), noErr);
    EXPECT_TRUE(input);
    EXPECT_EQ(session.hardwareInputChannels(), 1u);
    EXPECT_EQ(session.route(), "SpeakerAndMicrophone");
    session.setInputAvailableForTesting(false);
    EXPECT_EQ(session.hardwareInputChannels(), 0u);
    EXPECT_EQ(session.route(), "Speaker");
}

TEST_F(AudioSessionTest, FailsWhereATestSaysAndListsEncoders) {
    const OSStatus failed = -12;
    // An injected failure makes setCategory return that status and keep the category; injecting
    // noErr lifts it.
    session.setFailureForTesting(AudioSession::Operation::SetCategory, failed);
    EXPECT_EQ(session.setCategory(kAudioSessionCategory_PlayAndRecord), failed);
    EXPECT_EQ(session.category(), kAudioSessionCategory_SoloAmbientSound);
    session.setFailureForTesting(AudioSession::Operation::SetCategory, noErr);
    EXPECT_EQ(session.setCategory(kAudioSessionCategory_PlayAndRecord), noErr);

    const AudioClassDescription aac{kAudioEncoderComponentType, kAudioFormatMPEG4AAC, fourCharCode("xmpl")};
    session.setEncodersForTesting(kAudioFormatMPEG4AAC, {aac, aac});
    std::uint32_t bytes = 0;
    std::vector<AudioClassDescription> list;
    EXPECT_EQ(session.encoderListSize(kAudioFormatMPEG4AAC, &bytes), noErr);
    // The size is in bytes: two descriptions of 12 bytes each make 24.
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(session.encoders(kAudioFormatMPEG4AAC, &list), noErr);
    EXPECT_EQ(list.size(), 2u);
    // A format with no registered encoders succeeds and empties the list.
    EXPECT_EQ(session.encoders(kAudioFormatLinearPCM, &list), noErr);
    EXPECT_TRUE(list.empty());
    session.setFailureForTesting(AudioSession::Operation::EncoderList, failed);
    EXPECT_EQ(session.encoders(kAudioFormatMPEG4AAC, &list), failed);
}

TEST_F(AudioSessionTest, TellsRouteListenersOfTheReasonAndTheOldRoute) {
    // This fixes the old route at Speaker for the first change.
    session.setInputAvailableForTesting(false);
    std::vector<std::pair<std::int64_t, std::string>> heard;
    // Only route-change listeners are accepted: a nonzero id means registered, 0 means refused.
    const int id = session.addPropertyListener(
        kAudioSessionProperty_AudioRouteChange,
        [&](AudioSessionPropertyID property, const platform::Value& change) {
            EXPECT_EQ(property, kAudioSessionProperty_AudioRouteChange);
            // The change value carries the reason as an integer and the old route as a string.
            heard.emplace_back(change.find(kAudioSession_AudioRouteChangeKey_Reason)->integer(),
                               change.find(kAudioSession_AudioRouteChangeKey_OldRoute)->string());
        });
    EXPECT_NE(id, 0);
    EXPECT_EQ(session.addPropertyListener(kAudioSessionProperty_AudioCategory, [](auto, const auto&) {}), 0);
    // The last argument makes input available along with the new route.
    session.changeRouteForTesting("Headphone", kAudioSessionRouteChangeReason_NewDeviceAvailable, true);
    bool input = false;
    session.inputAvailable(&input);
    EXPECT_TRUE(input);
    EXPECT_EQ(session.route(), "Headphone");
    session.removePropertyListener(id);
    // Removed before this change, the listener hears only the first one, with reason 1 and old
    // route Speaker.
    session.changeRouteForTesting("Speaker", kAudioSessionRouteChangeReason_OldDeviceUnavailable);
    EXPECT_EQ(heard, (std::vector<std::pair<std::int64_t, std::string>>{{1, "Speaker"}}));
}

}  // namespace
