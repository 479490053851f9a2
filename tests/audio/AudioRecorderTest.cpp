// The recorder against the capture fixtures under virtual time: what it writes decodes back to the
// sound captured and to the length asked, a file or link at the path is replaced, the delegate hears
// of each end on the main run loop, and settings it cannot record are refused.
#include "audio/AacCodec.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace platform::audio;
using platform::Error;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// For example, "speech" names capture_speech.wav in QV_CAPTURE_DIR.
fs::path captureFixture(const char* name) {
    return fs::path(QV_CAPTURE_DIR) / (std::string("capture_") + name + ".wav");
}

std::vector<std::uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a path that cannot be opened gives no bytes.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Root mean square of the mono samples between two times, full scale 1.
double rms(const DecodedAudio& audio, double from, double to) {
    // Times in seconds become sample indices at the decoded rate; at 44100 Hz, 0.1 s is index
    // 4410.
    const auto begin = static_cast<std::size_t>(from * audio.rate);
    // The end is clamped to the samples present, so ranges past the recording count only what
    // exists.
    const auto end = std::min(audio.samples.size(), static_cast<std::size_t>(to * audio.rate));
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double(audio.samples[i]) * audio.samples[i];
    // Dividing by 32768 puts full scale at 1; an empty range gives 0.
    return end > begin ? std::sqrt(sum / double(end - begin)) / 32768 : 0;
}

// The test class is its own delegate and records each finish's success flag in finishes, in order.
class AudioRecorderTest : public ::testing::Test, public AudioRecorderDelegate {
protected:
    void SetUp() override {
        platform::Clock::useVirtualTime();
        // The speech fixture is the recorder's input for every test unless a test sets the
        // variable otherwise.
        setenv(kAudioInputWavSetting, captureFixture("speech").c_str(), 1);
    }
    void TearDown() override {
        // The recorder is released before the loop is run and the variable is cleared.
        recorder.reset();
        spin();
        unsetenv(kAudioInputWavSetting);
        platform::Clock::useRealTime();
    }

    void audioRecorderDidFinishRecording(AudioRecorder&, bool successfully) override {
        finishes.push_back(successfully);
    }

    // The default settings record mono AAC at 44100 Hz, as the first test checks.
    std::unique_ptr<AudioRecorder> make(AudioRecorderSettings settings = {}) {
        Error error;
        auto made = AudioRecorder::initWithURL(path, settings, &error);
        EXPECT_TRUE(made) << error.debugDescription();
        if (made) made->setDelegate(this);
        return made;
    }
    // Moves the clock in steps of 0.1 s, running the main loop after each.
    static void advance(double seconds) {
        // The 1e-9 slack keeps rounding from adding a step: advance(1.0) takes exactly 10 steps of
        // 100 ms.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            platform::Clock::advance(100ms);
            spin();
        }
    }
    static void spin() {
        // Runs the main loop three times at the current clock, so work that one pass posts can run
        // in the next.
        for (int i = 0; i < 3; ++i)
            platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
    }
    DecodedAudio decoded() {
        Error error;
        auto audio = decodeAac(bytesOf(path), &error);
        EXPECT_TRUE(audio) << error.debugDescription();
        // A failed decode yields an empty DecodedAudio, which makes the length checks fail instead
        // of crashing.
        return audio.value_or(DecodedAudio{});
    }

    testsupport::TempHome home;
    // The Documents folder does not exist before the test; the remove-and-recreate test creates it
    // first.
    fs::path path = home.path() / "Documents" / "note.aac";
    std::unique_ptr<AudioRecorder> recorder;
    std::vector<bool> finishes;
};

TEST_F(AudioRecorderTest, ARecordingForADurationEndsByItselfAndDecodesToWhatWasCaptured) {
    recorder = make();
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->recordForDuration(2.0));
    EXPECT_TRUE(recorder->isRecording());
    advance(1.0);
    // currentTime follows the virtual clock exactly.
    EXPECT_NEAR(recorder->currentTime(), 1.0, 1e-6);
    recorder->updateMeters();
    // By 1 s the fixture's tone has begun.
    EXPECT_GT(recorder->averagePowerForChannel(0), -40) << "the tone is on at 1 s";
    EXPECT_GE(recorder->peakPowerForChannel(0), recorder->averagePowerForChannel(0));
    EXPECT_TRUE(finishes.empty());
    // 2.5 s in total runs past the 2 s limit.
    advance(1.5);
    EXPECT_FALSE(recorder->isRecording());
    // A finished recorder reports 0 again.
    EXPECT_EQ(recorder->currentTime(), 0);
    EXPECT_EQ(finishes, std::vector<bool>{true});

    const auto bytes = bytesOf(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF) << "an ADTS frame starts the file";
    // The mask 0xF6 keeps the sync nibble and the two layer bits, ignoring the version and
    // protection bits.
    EXPECT_EQ(bytes[1] & 0xF6, 0xF0);
    const DecodedAudio audio = decoded();
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(audio.rate, 44100);
    const double seconds = double(audio.samples.size()) / audio.rate;
    EXPECT_GE(seconds, 2.0);
    // At most three 1024-sample frames of priming, 3 × 1024 / 44100 ≈ 0.07 s, beyond the 2 s asked
    // for.
    EXPECT_LE(seconds, 2.0 + 3 * 1024.0 / 44100) << "two seconds and the codec's priming at most";
    // The fixture's quiet room for 0.5 s, then the tone.
    EXPECT_GT(rms(audio, 0.7, 1.9), 10 * rms(audio, 0.1, 0.45));
    EXPECT_GT(rms(audio, 0.7, 1.9), 0.05);

    Error error;
    auto player = AudioPlayer::initWithData(bytes, &error);
    ASSERT_TRUE(player) << error.debugDescription();
    // The player reads the same length from the file that the decoder does.
    EXPECT_NEAR(player->duration(), seconds, 1e-9);
    EXPECT_EQ(player->numberOfChannels(), 1);
}

TEST_F(AudioRecorderTest, StopEndsARecordingAndANewOneReplacesTheFile) {
    recorder = make();
    ASSERT_TRUE(recorder->record());
    // A second record() call while recording is refused.
    EXPECT_FALSE(recorder->record()) << "one recording at a time";
    advance(3.0);
    recorder->stop();
    // A second stop() call adds no further finish.
    recorder->stop();  // nothing more to end
    spin();
    EXPECT_EQ(finishes, std::vector<bool>{true});
    // 0.07 s of slack, about three AAC frames, as in the first test.
    EXPECT_NEAR(double(decoded().samples.size()) / 44100, 3.0, 0.07);

    // A new recording replaces the file the first one left.
    ASSERT_TRUE(recorder->recordForDuration(0.5));
    advance(1.0);
    EXPECT_EQ(finishes, (std::vector<bool>{true, true}));
    EXPECT_NEAR(double(decoded().samples.size()) / 44100, 0.5, 0.07);
    EXPECT_TRUE(recorder->deleteRecording());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(AudioRecorderTest, StoppingAtOnceLeavesAnEmptyFileThatDoesNotPlay) {
    recorder = make();
    ASSERT_TRUE(recorder->recordForDuration(10));
    recorder->stop();
    spin();
    EXPECT_EQ(finishes, std::vector<bool>{true});
    ASSERT_TRUE(fs::is_regular_file(path));
    // Stopping before any time passes leaves a zero-length regular file.
    EXPECT_EQ(fs::file_size(path), 0u);
    Error error;
    EXPECT_FALSE(AudioPlayer::initWithData(bytesOf(path), &error));
    EXPECT_FALSE(decodeAac(bytesOf(path), &error));
}

TEST_F(AudioRecorderTest, WhatStandsAtThePathIsReplacedNeverWrittenThrough) {
    const fs::path target = home.path() / "precious.txt";
    std::ofstream(target) << "keep me";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each case puts something different at the recording path before recording starts.
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(target, path); }},
        {"empty folder", [&] { fs::create_directory(path); }},
        {"old recording", [&] { std::ofstream(path) << "old"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(path.parent_path());
        std::error_code ignored;
        // Clears what the previous case left at the path.
        fs::remove(path, ignored);
        c.make();
        recorder = make();
        ASSERT_TRUE(recorder->recordForDuration(0.5));
        advance(0.6);
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_NEAR(double(decoded().samples.size()) / 44100, 0.5, 0.07);
        // The link's target still holds its original seven bytes.
        EXPECT_EQ(bytesOf(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST_F(AudioRecorderTest, SettingsItCannotRecordAreRefusedAndNoInputMeansNoRecording) {
    struct Case {
        const char* name;
        AudioRecorderSettings settings;
    };
    const Case cases[] = {
        {"linear PCM", {kAudioFormatLinearPCM, 44100, 1}},
        {"three channels", {kAudioFormatMPEG4AAC, 44100, 3}},
        {"a rate ADTS cannot name", {kAudioFormatMPEG4AAC, 12345, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(AudioRecorder::initWithURL(path, c.settings, &error));
        EXPECT_EQ(error.domain(), kAudioRecorderErrorDomain);
    }

    // A fixture that cannot be read means no input.
    setenv(kAudioInputWavSetting, "/nonexistent/capture.wav", 1);
    recorder = make();
    EXPECT_FALSE(recorder->prepareToRecord());
    EXPECT_FALSE(recorder->recordForDuration(1));
    // Nothing is written: the folder is either absent or empty.
    EXPECT_FALSE(fs::exists(path.parent_path()) && !fs::is_empty(path.parent_path()));
}

TEST_F(AudioRecorderTest, StereoAtAnotherRateRoundTrips) {
    // Stereo AAC at 16 kHz.
    recorder = make({kAudioFormatMPEG4AAC, 16000, 2});
    ASSERT_TRUE(recorder->recordForDuration(1.0));
    advance(1.1);
    const DecodedAudio audio = decoded();
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.rate, 16000);
    // Samples are interleaved, so the sample count is halved before dividing by the rate; 0.15 s
    // of slack.
    EXPECT_NEAR(double(audio.samples.size()) / 2 / 16000, 1.0, 0.15);
}

TEST(AacDecode, BytesThatAreNotAacAreRefused) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
        {0xFF, 0xF1, 0x50, 0x80, 0x01, 0xFF, 0xFC},  // a header promising more than there is
        std::vector<std::uint8_t>(5000, 0xFF),
    };
    for (const auto& bytes : cases) {
        Error error;
        EXPECT_FALSE(decodeAac(bytes, &error)) << bytes.size();
        // Every refusal sets an error domain.
        EXPECT_FALSE(error.domain().empty());
    }
}

}  // namespace
