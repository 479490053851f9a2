/*
 * Tests the audio device layer through OpenAL. A loopback device renders exactly the samples a
 * playing source holds, a stereo loopback gives two values per frame, and the default device opens
 * unless opening is made to fail. OpenContext ties the device and its current context to a scope,
 * so both are released before a test calls useDefaultDevice. The loopback choice and the failure
 * switch persist between calls, so each test sets them back at its end and the next test starts on
 * the default device.
 */
#include "audio/AudioDevice.h"

#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <AL/al.h>

using namespace platform::audio;

namespace {

// Opens a device as an OpenAL user does, with a current context on it.
struct OpenContext {
    // Declared before context on purpose: members initialise in declaration order, and context's
    // initialiser reads device.
    ALCdevice* device = openDevice();
    ALCcontext* context = device ? alcCreateContext(device, contextAttributes(device)) : nullptr;
    OpenContext() {
        if (context) alcMakeContextCurrent(context);
    }
    ~OpenContext() {
        // The context is made non-current before it is destroyed, and the device is closed only
        // after that.
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        closeDevice(device);
    }
};

TEST(AudioDevice, LoopbackDeviceRendersExactlyWhatIsPlayed) {
    useLoopbackDevice(22050);
    {
        OpenContext open;
        ASSERT_TRUE(open.context);
        EXPECT_TRUE(isLoopbackDevice(open.device));
        EXPECT_EQ(loopbackRate(), 22050);
        EXPECT_EQ(loopbackChannels(), 1);

        const std::vector<short> tone = testsupport::toneSamples(500, 1);
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        // 1000 bytes is 500 mono 16-bit samples, the length the checks below expect from the tone.
        alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), 1000, 22050);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        EXPECT_EQ(renderFrames(100), std::vector<float>(100, 0.0f));  // nothing plays yet

        alSourcePlay(source);
        const std::vector<float> rendered = renderFrames(800);
        ASSERT_EQ(rendered.size(), 800u);
        // Dividing by 32768 maps each 16-bit sample to the float range the loopback renders in.
        for (std::size_t i = 0; i < 500; ++i) ASSERT_NEAR(rendered[i], tone[i] / 32768.0f, 1e-4) << i;
        EXPECT_EQ(testsupport::peak(rendered, 500), 0.0f);

        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    EXPECT_TRUE(renderFrames(10).empty());  // no loopback device open any more
    useDefaultDevice();
}

TEST(AudioDevice, StereoLoopbackInterleavesItsChannels) {
    useLoopbackDevice(44100, 2);
    {
        OpenContext open;
        ASSERT_TRUE(open.context);
        // 64 frames at two channels gives 128 interleaved values.
        EXPECT_EQ(renderFrames(64).size(), 128u);
    }
    useDefaultDevice();
}

TEST(AudioDevice, DefaultDeviceOpensUnlessMadeToFail) {
    {
        OpenContext open;  // the null output under test
        ASSERT_TRUE(open.device);
        EXPECT_FALSE(isLoopbackDevice(open.device));
        EXPECT_EQ(contextAttributes(open.device), nullptr);
    }
    setDeviceOpeningFailsForTesting(true);
    EXPECT_EQ(openDevice(), nullptr);
    useLoopbackDevice(22050);
    EXPECT_EQ(openDevice(), nullptr);
    setDeviceOpeningFailsForTesting(false);
    useDefaultDevice();
}

}  // namespace
