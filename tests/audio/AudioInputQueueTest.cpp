/*
 * Tests the input queue when its samples come from a WAV fixture named by the
 * kAudioInputWavSetting environment variable, with the clock on virtual time. open() sets the
 * variable, creates the queue with Recorder::callback, and allocates and enqueues its buffers.
 * Recorder logs each returned buffer's size, start sample time and 16-bit samples under its mutex,
 * and re-enqueues the buffer while refill is set. Tests move platform::Clock forward and read what
 * the callback saw. TearDown disposes the queue, clears the variable and restores real time, so
 * every test starts with no fixture set.
 */
#include "audio/AudioDevice.h"
#include "audio/AudioInputQueue.h"

#include "audio/AudioFile.h"
#include "audio/AudioInputQueueInternal.h"
#include "audio/AudioSession.h"
#include "platform/Clock.h"
#include "support/TempHome.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// For example, "speech" names capture_speech.wav in QV_CAPTURE_DIR.
fs::path capture(const char* name) {
    return fs::path(QV_CAPTURE_DIR) / (std::string("capture_") + name + ".wav");
}

// What the queue handed back, buffer by buffer; re-enqueues while `refill` holds.
struct Recorder {
    // Guards the vectors and refill, which the callback writes and the test reads through sizes()
    // or directly.
    std::mutex mutex;
    std::vector<std::uint32_t> sizes;
    std::vector<double> sampleTimes;
    std::vector<std::int16_t> samples;
    bool refill = true;

    // The packet count and packet descriptions are ignored, since only linear PCM is recorded.
    static void callback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer,
                         const AudioTimeStamp* start, std::uint32_t, const AudioStreamPacketDescription*) {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->sizes.push_back(buffer->mAudioDataByteSize);
        self->sampleTimes.push_back(start->mSampleTime);
        const auto* data = static_cast<const std::int16_t*>(buffer->mAudioData);
        // Each 16-bit sample takes 2 bytes, so a 3200-byte buffer adds 1600 samples.
        self->samples.insert(self->samples.end(), data, data + buffer->mAudioDataByteSize / 2);
        if (self->refill) {
            // Handing the buffer back keeps capture going. Once refill is cleared, the buffer
            // stays out of the queue, which the stop test relies on.
            EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), noErr);
        }
    }
};

class AudioInputQueueTest : public ::testing::Test {
protected:
    // Under virtual time, capture advances only when a test calls Clock::advance.
    void SetUp() override { platform::Clock::useVirtualTime(); }
    void TearDown() override {
        // true disposes at once, without waiting for queued buffers.
        if (queue) AudioQueueDispose(queue, true);
        unsetenv(kAudioInputWavSetting);
        platform::Clock::useRealTime();
    }

    // Four buffers by default; the stop test's expected sizes depend on that count.
    void open(const fs::path& fixture, const AudioStreamBasicDescription& format, std::uint32_t bufferBytes,
              int buffers = 4) {
        // The variable is set before the queue is created, which is the order in which the tests
        // expect the fixture to be picked up.
        setenv(kAudioInputWavSetting, fixture.c_str(), 1);
        ASSERT_EQ(AudioQueueNewInput(&format, &Recorder::callback, &recorder, nullptr, "", 0, &queue), noErr);
        for (int i = 0; i < buffers; ++i) {
            AudioQueueBufferRef buffer = nullptr;
            ASSERT_EQ(AudioQueueAllocateBuffer(queue, bufferBytes, &buffer), noErr);
            ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), noErr);
        }
    }

    // The vector is copied under the lock so the test never reads it while the callback appends.
    std::vector<std::uint32_t> sizes() {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        return recorder.sizes;
    }

    // Reading fails until EnableLevelMetering is set, so this helper is called only after that.
    AudioQueueLevelMeterState meter() {
        AudioQueueLevelMeterState level{};
        std::uint32_t size = sizeof level;
        EXPECT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size),
                  noErr);
        return level;
    }

    Recorder recorder;
    AudioQueueRef queue = nullptr;
};

// The fixture's samples as 16-bit values.
std::vector<std::int16_t> fixtureSamples(const fs::path& path) {
    int rate = 0, channels = 0;
    std::vector<std::int16_t> out;
    for (float v : testsupport::readSamples(path, &rate, &channels))
        out.push_back(static_cast<std::int16_t>(std::lround(v * 32768)));
    return out;
}

TEST_F(AudioInputQueueTest, OnlyLinearPcmFromAFixtureIsRecorded) {
    // An AAC description is refused because only linear PCM is captured.
    AudioStreamBasicDescription aac{8000, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 1, 0, 0};
    AudioStreamBasicDescription floats = linearPCM16Format(8000);
    // Float samples are refused as well, even though they are linear PCM.
    floats.mFormatFlags = kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsPacked;
    floats.mBitsPerChannel = 32;
    const AudioStreamBasicDescription linear = linearPCM16Format(8000);
    setenv(kAudioInputWavSetting, capture("silence").c_str(), 1);
    EXPECT_EQ(AudioQueueNewInput(&aac, &Recorder::callback, &recorder, nullptr, "", 0, &queue),
              kAudioQueueErr_UnsupportedFormat);
    EXPECT_EQ(AudioQueueNewInput(&floats, &Recorder::callback, &recorder, nullptr, "", 0, &queue),
              kAudioQueueErr_UnsupportedFormat);
    // On refusal the queue reference stays null, so TearDown has nothing to dispose.
    EXPECT_EQ(queue, nullptr);
    bool input = false;
    EXPECT_EQ(AudioSession::shared().inputAvailable(&input), noErr);
    // A readable fixture makes the session report input available.
    EXPECT_TRUE(input) << "a fixture is a microphone";

    unsetenv(kAudioInputWavSetting);
    setDeviceOpeningFailsForTesting(true);  // and no microphone either
    EXPECT_EQ(AudioQueueNewInput(&linear, &Recorder::callback, &recorder, nullptr, "", 0, &queue),
              kAudioQueueErr_NoDevice);
    setDeviceOpeningFailsForTesting(false);
    EXPECT_EQ(queue, nullptr);

    // A fixture path that cannot be opened counts as no device, not as a format error.
    setenv(kAudioInputWavSetting, "/nonexistent/capture.wav", 1);  // a fixture that cannot be read
    EXPECT_EQ(AudioQueueNewInput(&linear, &Recorder::callback, &recorder, nullptr, "", 0, &queue),
              kAudioQueueErr_NoDevice);
    EXPECT_EQ(queue, nullptr);
}

TEST_F(AudioInputQueueTest, FilesNoMicrophoneGivesAreRefusedBeforeTheyAreResampled) {
    testsupport::TempHome home;
    const fs::path slow = home.path() / "slow.wav", tooLong = home.path() / "long.wav";
    // 4000 frames at 4000 Hz: the rate itself is refused.
    testsupport::writeToneFile(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4000, 4000);
    // 8000 × 601 frames at 8 kHz last 601 s, one second more than the limit the error names.
    testsupport::writeToneFile(tooLong, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000 * 601, 8000);
    const std::pair<fs::path, const char*> cases[] = {
        // 8-bit mono at 1 Hz: resampled to 8 kHz its 190,000 samples would take 3 GB.
        {testsupport::fixturesDir() / "fuzz" / "wav" / "rate-1-hz.wav", "1 Hz"},
        {slow, "4000 Hz"},
        {tooLong, "600 seconds"},
    };
    const AudioStreamBasicDescription linear = linearPCM16Format(8000);
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        setenv(kAudioInputWavSetting, path.c_str(), 1);
        EXPECT_EQ(AudioQueueNewInput(&linear, &Recorder::callback, &recorder, nullptr, "", 0, &queue),
                  kAudioQueueErr_NoDevice);
        EXPECT_EQ(queue, nullptr);
        platform::Error error;
        auto file = AudioFile::openForReading(path, &error);
        ASSERT_TRUE(file);
        // recordedSamples refuses the same files directly, and its description names the reason
        // expected.
        EXPECT_FALSE(detail::recordedSamples(*file, linear, &error));
        EXPECT_NE(error.description().find(reason), std::string::npos) << error.description();
    }
}

TEST_F(AudioInputQueueTest, BuffersComeBackAsTheClockPassesTheirEndAndAStopHandsBackTheRest) {
    // A 3200-byte buffer of 16-bit mono at 8 kHz is 1600 frames, or 0.2 s.
    open(capture("speech"), linearPCM16Format(8000), 3200);
    AudioStreamBasicDescription format{};
    std::uint32_t size = sizeof format;
    ASSERT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_StreamDescription, &format, &size), noErr);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    // Each frame is one 2-byte sample.
    EXPECT_EQ(format.mBytesPerFrame, 2u);
    std::uint32_t packet = 0;
    size = sizeof packet;
    ASSERT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize, &packet, &size),
              noErr);
    EXPECT_EQ(packet, 2u);

    platform::Clock::advance(1s);
    EXPECT_TRUE(sizes().empty()) << "nothing is captured before the start";
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    // At 199 ms the first 0.2 s buffer is not yet full.
    platform::Clock::advance(199ms);
    EXPECT_TRUE(sizes().empty());
    platform::Clock::advance(1ms);
    EXPECT_EQ(sizes(), std::vector<std::uint32_t>{3200});
    // 1.1 s at 8 kHz is 8800 frames, which fills five 1600-frame buffers and half of a sixth.
    platform::Clock::advance(900ms);  // 1.1 s: five whole buffers, a half one pending
    EXPECT_EQ(sizes().size(), 5u);

    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Refill is turned off before the stop so the returned buffers are not queued again.
        recorder.refill = false;
    }
    ASSERT_EQ(AudioQueueStop(queue, true), noErr);
    // The stop hands back the half-filled buffer (1600 bytes) and the three other enqueued buffers
    // empty, which is all four.
    EXPECT_EQ(sizes(), (std::vector<std::uint32_t>{3200, 3200, 3200, 3200, 3200, 1600, 0, 0, 0}));
    // The second buffer starts where the first 1600 samples end.
    EXPECT_EQ(recorder.sampleTimes[1], 1600);
    const std::vector<std::int16_t> expected = fixtureSamples(capture("speech"));
    // 5 × 1600 + 800 = 8800 samples.
    ASSERT_EQ(recorder.samples.size(), 8800u);
    EXPECT_TRUE(std::equal(recorder.samples.begin(), recorder.samples.end(), expected.begin()))
        << "exactly the fixture's first 1.1 s";
    platform::Clock::advance(1s);
    EXPECT_EQ(sizes().size(), 9u) << "a stopped queue captures nothing";
}

TEST_F(AudioInputQueueTest, OtherRatesAreResampledAndTheFixtureEndsInSilence) {
    testsupport::TempHome home;
    const fs::path tone = home.path() / "tone.wav";
    // Resampled from 22050 Hz, the 2205 frames become 800 samples at 8 kHz.
    testsupport::writeToneFile(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2205, 22050);  // 0.1 s of 440 Hz
    open(tone, linearPCM16Format(8000), 3200);
    ASSERT_EQ(AudioQueueStart(queue), noErr);
    // 200 ms at 8 kHz fills exactly one 3200-byte buffer of 1600 samples.
    platform::Clock::advance(200ms);
    ASSERT_EQ(recorder.samples.size(), 1600u);
    // 0.1 s at 8 kHz: a 440 Hz tone at half scale, then digital silence.
    for (int i = 0; i < 800; i += 37)
        EXPECT_NEAR(recorder.samples[i], 16384 * std::sin(2 * M_PI * 440 * i / 8000.0), 400) << i;
    // After the fixture's 800 samples, the queue supplies exact zeros.
    for (std::size_t i = 800; i < 1600; ++i) ASSERT_EQ(recorder.samples[i], 0) << i;
}

TEST_F(AudioInputQueueTest, TheMeterReadsTheHundredMillisecondsBeforeTheClock) {
    open(capture("speech"), linearPCM16Format(8000), 3200);
    AudioQueueLevelMeterState level{};
    std::uint32_t size = sizeof level;
    // Reading the level fails while metering is off.
    EXPECT_NE(AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size), noErr)
        << "metering is off until enabled";
    const std::uint32_t on = 1;
    ASSERT_EQ(AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on), noErr);
    ASSERT_EQ(AudioQueueStart(queue), noErr);

    platform::Clock::advance(50ms);  // half the window is before the start, which counts as silence
    const AudioQueueLevelMeterState early = meter();
    platform::Clock::advance(250ms);  // the fixture's quiet room
    const AudioQueueLevelMeterState room = meter();
    EXPECT_LT(room.mAveragePower, -50);
    // The early window is 50 ms of room and 50 ms of silence, which is half the energy, or about
    // −3 dB.
    EXPECT_NEAR(early.mAveragePower, room.mAveragePower - 3, 1) << "half the energy: 3 dB less";
    platform::Clock::advance(900ms);  // inside the tone
    const AudioQueueLevelMeterState loud = meter();
    EXPECT_GT(loud.mAveragePower, -20);
    // On the tone, the average stays below the peak, and the peak never exceeds full scale (0 dB).
    EXPECT_LT(loud.mAveragePower, loud.mPeakPower);
    EXPECT_LE(loud.mPeakPower, 0);
    platform::Clock::advance(4s);  // 5.2 s: past the fixture's end, digital silence
    // Digital silence reads −160 dB, the floor, for both average and peak.
    EXPECT_EQ(meter().mAveragePower, -160);
    EXPECT_EQ(meter().mPeakPower, -160);
}

}  // namespace
