/*
 * Tests AudioPlayer rendering into a loopback device at 22050 Hz, which SetUp installs;
 * renderFrames pulls the rendered float frames. Each player is built from in-memory WAV bytes made
 * by waveBytes, and expectPlayed compares the rendered frames with the 16-bit source scaled by
 * 1/32768 and a gain. Finish notifications arrive on the main run loop, so tests drain it with
 * runMainLoop after rendering and count them with FinishRecorder. Tests cover one-shot play,
 * volume clamping, looping, stop and resume, stereo, malformed bytes, device failure and empty
 * sounds.
 */
#include "audio/AudioPlayer.h"

#include "audio/AudioDevice.h"
#include "audio/AudioFile.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace platform::audio;
using platform::Clock;
using platform::RunLoop;

namespace {

// Little-endian, low byte first: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}
// The low 16 bits go first, keeping the whole value little-endian.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// A 16-bit PCM WAV file of samples; its data chunk announces announcedBytes when given.
std::vector<std::uint8_t> waveBytes(const std::vector<short>& samples, int rate, int channels,
                                    std::uint32_t announcedBytes = 0) {
    // Each 16-bit sample takes 2 bytes.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size excludes its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36, plus the data.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // A 16-byte fmt chunk with format tag 1 (integer PCM).
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<unsigned>(channels));
    put32(out, static_cast<std::uint32_t>(rate));
    // Byte rate is rate × channels × 2; for mono at 22050 Hz that is 44100.
    put32(out, static_cast<std::uint32_t>(rate * channels * 2));
    // Block align is the bytes in one frame.
    put16(out, static_cast<unsigned>(channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    // Zero means the true size. Any other value lets the header claim more data than follows.
    put32(out, announcedBytes ? announcedBytes : dataBytes);
    for (short s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

struct FinishRecorder : AudioPlayerDelegate {
    int finished = 0;
    bool successfully = false;
    // Runs after the finish is counted, so a test can act from inside the delegate call.
    std::function<void()> then;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override {
        ++finished;
        successfully = ok;
        if (then) then();
    }
};

// Handles what the main run loop has to do now; the clock does not move.
void runMainLoop() {
    // runOnce is given the current time and is repeated until it reports nothing done, so every
    // due item runs.
    while (RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now())) {
    }
}

// Checks that rendered[from, from + count) is sound[soundFrom, …) as played at full scale.
void expectPlayed(const std::vector<float>& rendered, std::size_t from, const std::vector<short>& sound,
                  std::size_t soundFrom, std::size_t count, float gain = 1.0f) {
    // Stops the check if the rendered range would run past the end of the buffer.
    ASSERT_LE(from + count, rendered.size());
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_NEAR(rendered[from + i], gain * sound[soundFrom + i] / 32768.0f, 2e-4) << "frame " << from + i;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    // The device runs at the sounds' 22050 Hz, so rendered frames match source frames one for one.
    void SetUp() override { useLoopbackDevice(22050); }
    void TearDown() override {
        // The device is reset after each test, so a test that made opening fail or switched to
        // stereo does not affect the next.
        setDeviceOpeningFailsForTesting(false);
        useDefaultDevice();
    }

    std::unique_ptr<AudioPlayer> player(const std::vector<short>& sound, int rate = 22050, int channels = 1) {
        platform::Error error;
        auto made = AudioPlayer::initWithData(waveBytes(sound, rate, channels), &error);
        EXPECT_TRUE(made) << error.debugDescription();
        return made;
    }

    // One thousand frames of mono tone, shared by most tests.
    const std::vector<short> tone_ = testsupport::toneSamples(1000, 1);
};

TEST_F(AudioPlayerTest, PlaysTheSoundOnceThenTellsTheDelegateOnTheMainLoop) {
    std::unique_ptr<AudioPlayer> p = player(tone_);
    ASSERT_TRUE(p);
    FinishRecorder delegate;
    delegate.then = [&] { p.reset(); };  // a delegate may drop the player it is told about
    p->setDelegate(&delegate);
    EXPECT_DOUBLE_EQ(p->duration(), 1000.0 / 22050);
    EXPECT_FALSE(p->isPlaying());

    ASSERT_TRUE(p->play());
    EXPECT_TRUE(p->isPlaying());
    // Renders 990 of the sound's 1000 frames.
    const std::vector<float> first = renderFrames(990);
    expectPlayed(first, 0, tone_, 0, 990);
    runMainLoop();
    EXPECT_EQ(delegate.finished, 0);  // ten frames still to play
    EXPECT_TRUE(p->isPlaying());

    const std::vector<float> rest = renderFrames(100);
    expectPlayed(rest, 0, tone_, 990, 10);
    // After the last 10 frames, the output is silence.
    EXPECT_EQ(testsupport::peak(rest, 10), 0.0f);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(delegate.finished, 0);  // told on the run loop, not from inside the render
    runMainLoop();
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(delegate.successfully);
    // The delegate reset p during the notification, so the pointer is now empty.
    EXPECT_FALSE(p);
    runMainLoop();
    // A finish is reported only once.
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(AudioPlayerTest, VolumeScalesTheLevel) {
    const struct {
        float set, expected;
    } cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.25f}, {0.0f, 0.0f}, {1.7f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.set));
        std::unique_ptr<AudioPlayer> p = player(tone_);
        ASSERT_TRUE(p);
        p->setVolume(c.set);
        EXPECT_FLOAT_EQ(p->volume(), c.expected);
        ASSERT_TRUE(p->play());
        expectPlayed(renderFrames(1000), 0, tone_, 0, 1000, c.expected);
    }
}

TEST_F(AudioPlayerTest, LoopsPlayTheSoundAgainBackToBack) {
    const std::vector<short> blip = testsupport::toneSamples(100, 1);
    // 300 passes are more than the source holds at once: the rest are queued as the first ones play.
    const struct {
        int loops;
        std::size_t passes;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}, {299, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE("loops " + std::to_string(c.loops));
        std::unique_ptr<AudioPlayer> p = player(blip);
        ASSERT_TRUE(p);
        FinishRecorder delegate;
        p->setDelegate(&delegate);
        p->setNumberOfLoops(c.loops);
        ASSERT_TRUE(p->play());
        std::vector<float> rendered;
        // Renders past the last pass by 500 frames so the silence after it can be checked.
        while (rendered.size() < c.passes * 100 + 500) {
            const std::vector<float> part = renderFrames(2000);
            rendered.insert(rendered.end(), part.begin(), part.end());
        }
        for (std::size_t pass = 0; pass < c.passes; ++pass) expectPlayed(rendered, pass * 100, blip, 0, 100);
        EXPECT_EQ(testsupport::peak(rendered, c.passes * 100), 0.0f);
        runMainLoop();
        // All the passes together end in a single finish.
        EXPECT_EQ(delegate.finished, 1);
    }
}

TEST_F(AudioPlayerTest, NegativeLoopsPlayUntilStopAndStopResumesWhereItWas) {
    std::unique_ptr<AudioPlayer> p = player(tone_);
    ASSERT_TRUE(p);
    FinishRecorder delegate;
    p->setDelegate(&delegate);
    p->setNumberOfLoops(-1);
    ASSERT_TRUE(p->play());
    // 10,300 frames: ten whole passes and 300 frames into the eleventh.
    const std::vector<float> looped = renderFrames(10 * 1000 + 300);
    for (std::size_t pass = 0; pass < 10; ++pass) expectPlayed(looped, pass * 1000, tone_, 0, 1000);
    EXPECT_TRUE(p->isPlaying());

    p->stop();  // 300 frames into the eleventh pass
    EXPECT_FALSE(p->isPlaying());
    // A stopped player renders only silence.
    EXPECT_EQ(testsupport::peak(renderFrames(500)), 0.0f);
    runMainLoop();
    EXPECT_EQ(delegate.finished, 0);  // a stop is no finish

    p->setNumberOfLoops(0);  // not for the pass under way, which goes on looping
    ASSERT_TRUE(p->play());
    const std::vector<float> resumed = renderFrames(1700);
    // Play resumes at frame 300 of the pass, with 700 frames left, then starts over because the
    // old loop setting still holds.
    expectPlayed(resumed, 0, tone_, 300, 700);
    expectPlayed(resumed, 700, tone_, 0, 1000);
    EXPECT_TRUE(p->isPlaying());
    p->stop();

    // Played to its end, it starts again from the beginning, as often as numberOfLoops now says.
    std::unique_ptr<AudioPlayer> once = player(tone_);
    ASSERT_TRUE(once);
    once->setDelegate(&delegate);
    ASSERT_TRUE(once->play());
    // 1200 frames run past the sound's 1000-frame end.
    renderFrames(1200);
    runMainLoop();
    EXPECT_EQ(delegate.finished, 1);
    once->setNumberOfLoops(1);
    ASSERT_TRUE(once->play());
    const std::vector<float> again = renderFrames(2200);
    expectPlayed(again, 0, tone_, 0, 1000);
    expectPlayed(again, 1000, tone_, 0, 1000);
    // Two passes and no more, since numberOfLoops is now 1.
    EXPECT_EQ(testsupport::peak(again, 2000), 0.0f);
    runMainLoop();
    EXPECT_EQ(delegate.finished, 2);
}

TEST_F(AudioPlayerTest, StereoSoundsKeepTheirChannels) {
    // A stereo loopback, so both channels reach the render.
    useLoopbackDevice(22050, 2);
    std::vector<short> stereo;
    // The left channel carries the tone and the right stays silent.
    for (short s : tone_) stereo.insert(stereo.end(), {s, 0});
    std::unique_ptr<AudioPlayer> p = player(stereo, 22050, 2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->numberOfChannels(), 2);
    EXPECT_DOUBLE_EQ(p->duration(), 1000.0 / 22050);
    ASSERT_TRUE(p->play());
    const std::vector<float> rendered = renderFrames(1000);
    // 2000 interleaved values are 1000 stereo frames.
    expectPlayed(rendered, 0, stereo, 0, 2000);
}

TEST_F(AudioPlayerTest, BadBytesGiveAClearErrorAndNoPlayer) {
    const std::string text = "this is not a sound at all, only text that goes on for a while";
    // 300 samples over 3 channels make 100 frames.
    std::vector<short> threeChannels(300, 1000);
    const std::vector<std::uint8_t> whole = waveBytes(tone_, 22050, 1);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        long code;
    } cases[] = {
        {"no bytes", {}, AudioFileErrorOpen},
        {"text", std::vector<std::uint8_t>(text.begin(), text.end()), AudioFileErrorOpen},
        {"header cut short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30),
         AudioFileErrorOpen},
        {"data cut short", waveBytes(tone_, 22050, 1, 20000), AudioFileErrorDataSize},
        {"three channels", waveBytes(threeChannels, 22050, 3), AudioFileErrorFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(AudioPlayer::initWithData(c.bytes, &error));
        EXPECT_TRUE(error.is(kAudioFileErrorDomain, c.code)) << error.debugDescription();
        // Every refusal comes with a description.
        EXPECT_FALSE(error.description().empty());
    }
}

TEST_F(AudioPlayerTest, WithoutADeviceItDoesNotPlay) {
    std::unique_ptr<AudioPlayer> p = player(tone_);
    ASSERT_TRUE(p);
    setDeviceOpeningFailsForTesting(true);
    // Preparing needs the device, so it fails while opening is made to fail.
    EXPECT_FALSE(p->prepareToPlay());
    EXPECT_FALSE(p->play());
    EXPECT_FALSE(p->isPlaying());
    setDeviceOpeningFailsForTesting(false);
    ASSERT_TRUE(p->play());  // a device that opens later will do
    expectPlayed(renderFrames(1000), 0, tone_, 0, 1000);
}

TEST_F(AudioPlayerTest, AnEmptySoundFinishesAtOnce) {
    // With no samples, the data chunk announces zero bytes.
    std::unique_ptr<AudioPlayer> p = player({});
    ASSERT_TRUE(p);
    FinishRecorder delegate;
    p->setDelegate(&delegate);
    EXPECT_EQ(p->duration(), 0.0);
    ASSERT_TRUE(p->play());
    // The finish is reported without any frames being rendered.
    runMainLoop();
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_FALSE(p->isPlaying());
}

}  // namespace
