// The two prompt sounds the speech client compiles in: mono 16-bit WAV files of the announced sizes and
// rates that an audio player plays to their end, loud enough to be heard.
#include "audio/AudioDevice.h"
#include "audio/AudioPlayer.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "speech/SpeechPrompts.inc"

using namespace platform::audio;
using platform::Clock;
using platform::RunLoop;

namespace {

// Counts finish callbacks and ignores the success flag; the test expects 0 while the last frames
// are still unrendered, then exactly 1.
struct FinishRecorder : AudioPlayerDelegate {
    int finished = 0;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { ++finished; }
};

// Handles what the main run loop has to do now; the clock does not move.
void runMainLoop() {
    // Calls runOnce at the current clock time for as long as it returns true, so only work that is
    // already due gets handled.
    while (RunLoop::main().runOnce(RunLoop::kDefaultMode, Clock::now())) {
    }
}

// Builds a little-endian 32-bit value. The top byte is cast first so the shift by 24 is done
// unsigned rather than in int. For example, bytes A4 67 00 00 read as 26532, the start prompt's
// 26540 - 8.
std::uint32_t read32(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

class PromptSoundTest : public ::testing::Test {
protected:
    // Puts back the default device so that the loopback device chosen in the test does not carry
    // over into later tests.
    void TearDown() override { useDefaultDevice(); }
};

}  // namespace

TEST_F(PromptSoundTest, ThePromptSoundsAreMonoWaveFilesThatPlayToTheirEnd) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        unsigned int length;
        std::uint32_t rate, size;
    } prompts[] = {
        {"start",
         {speechPromptStart_wav, speechPromptStart_wav + speechPromptStart_wav_len},
         speechPromptStart_wav_len,
         22050,
         26540},
        {"stop",
         {speechPromptStop_wav, speechPromptStop_wav + speechPromptStop_wav_len},
         speechPromptStop_wav_len,
         16000,
         39212},
    };
    constexpr int kDeviceRate = 44100;
    // The device rate differs from both prompt rates (22050 and 16000), so the frame counts below
    // are taken at 44100.
    useLoopbackDevice(kDeviceRate);
    for (const auto& prompt : prompts) {
        SCOPED_TRACE(prompt.name);
        const unsigned char* b = prompt.bytes.data();
        // ASSERT ends the whole test on a size mismatch, before any of the fixed offsets up to 44
        // are read.
        ASSERT_EQ(prompt.length, prompt.size);
        ASSERT_EQ(prompt.bytes.size(), prompt.size);
        EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
        EXPECT_EQ(read32(b + 4), prompt.size - 8);
        EXPECT_EQ(std::memcmp(b + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(b[20] | b[21] << 8, 1);  // linear PCM
        EXPECT_EQ(b[22] | b[23] << 8, 1);  // mono
        EXPECT_EQ(read32(b + 24), prompt.rate);
        EXPECT_EQ(b[34] | b[35] << 8, 16);
        EXPECT_EQ(std::memcmp(b + 36, "data", 4), 0);
        // A data size of total minus 44 means the file holds only the canonical header and its
        // samples, with no other chunks.
        EXPECT_EQ(read32(b + 40), prompt.size - 44);

        platform::Error error;
        std::unique_ptr<AudioPlayer> p = AudioPlayer::initWithData(prompt.bytes, &error);
        ASSERT_TRUE(p) << error.debugDescription();
        // Data bytes / 2 bytes per mono sample / rate. For start, 26496 / 2 / 22050 ≈ 0.601 s; for
        // stop, 39168 / 2 / 16000 = 1.224 s.
        EXPECT_DOUBLE_EQ(p->duration(), (prompt.size - 44) / 2.0 / prompt.rate);
        FinishRecorder delegate;
        p->setDelegate(&delegate);
        ASSERT_TRUE(p->play());
        // Stop gives lround(1.224 * 44100) = 53978 frames; rendering 8 fewer must leave playback
        // unfinished.
        const auto frames = static_cast<std::size_t>(std::lround(p->duration() * kDeviceRate));
        const std::vector<float> played = renderFrames(frames - 8);
        EXPECT_GT(testsupport::peak(played), 0.3f);  // a chime one hears
        runMainLoop();
        EXPECT_EQ(delegate.finished, 0);
        // Sixteen more frames pass the end even after lround's rounding, so the finish gets
        // reported.
        renderFrames(16);
        runMainLoop();
        EXPECT_EQ(delegate.finished, 1);
    }
}
