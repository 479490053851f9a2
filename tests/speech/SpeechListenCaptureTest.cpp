/*
 * Checks audioInputStream against the capture fixture, with the audio input pointed at a WAV file
 * through an environment setting and a virtual clock. It covers four cases: AAC setup falling back
 * to 8000 Hz linear PCM, one second of recording framed into length-prefixed chunks and closed by
 * a zero frame, chunks pushed by hand reaching the network body in order, and setup failing when
 * there is no input at all. Session keeps the stream's log lines and counts its start and stop
 * callbacks. Done counts finishing reports. The body is read as a connection would read it,
 * running the loop between reads.
 */
#include "audio/AudioDevice.h"
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/audioInputStream.h"
#include "speech/serverProtocol.h"

#include "SpeechAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform::audio;
using namespace std::chrono_literals;

namespace {

// Stands in for the server session: keeps error lines, tracks the encoding the stream asks for,
// and counts recording starts and stops.
struct Session : serverProtocol {
    std::vector<std::string> lines;
    // Starts as AAC so the test can see the stream switch it to linear PCM when AAC setup fails.
    std::uint32_t micFormat = kAudioFormatMPEG4AAC;
    int started = 0, stopped = 0;
    void logError(const std::string& text) override { lines.push_back(text); }
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
    void setMicEncodingFormat(std::uint32_t format) override { micFormat = format; }
    // The MIME type follows whatever format the stream last set, so it shows which format is
    // really being recorded.
    std::string getMimeType() override { return micFormat == kAudioFormatLinearPCM ? "x-wav" : "x-aac"; }
    void serverRecordingStarted() override { ++started; }
    void serverRecordingStopped() override { ++stopped; }
    // True if any logged error line equals the text exactly.
    bool logged(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Tallies finish reports from the stream.
struct Done : audioInputStreamDelegate {
    int finished = 0;
    // A failure adds 100, so the expected total of 1 can only come from exactly one successful
    // finish and no failed one.
    void audioInputDidFinishRecording(audioInputStream&, bool ok) override { finished += ok ? 1 : 100; }
};

// Runs every run-loop source due at the current virtual time, without moving the clock.
void drain() {
    while (platform::RunLoop::current().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
    }
}

// Reads the body as a connection would, letting the loop run between reads, until its end.
std::vector<std::uint8_t> readBody(platform::net::InputStream& body, int passes = 1000) {
    std::vector<std::uint8_t> out;
    body.open();
    std::uint8_t buffer[1000];
    for (int i = 0; i < passes; ++i) {
        drain();
        // A negative count is neither data nor the end, so the loop drains and tries again.
        const long n = body.read(buffer);
        // A read of 0 is the end of the body.
        if (n == 0) return out;
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    // Reached only if the body never ends within the allowed passes.
    ADD_FAILURE() << "the body did not end";
    return out;
}

class SpeechListenCapture : public ::testing::Test {
protected:
    // Points the audio input at the fixture WAV for every test; TearDown removes the setting so it
    // does not leak into other tests.
    void SetUp() override { setenv(kAudioInputWavSetting, fixture.c_str(), 1); }
    void TearDown() override { unsetenv(kAudioInputWavSetting); }

    // Puts the clock under test control, so advancing it below replaces real waiting.
    platform::VirtualTimeScope time;
    std::filesystem::path fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_speech.wav";
    Session session;
    Done done;
};

TEST_F(SpeechListenCapture, AacFallsBackToLinearPcmWhoseBuffersAreFramedAndEndWithAZeroFrame) {
    audioInputStream stream(session);
    // Setup succeeds even though AAC fails, because it falls back to WAV.
    ASSERT_EQ(stream.setupInput(true, true, true, &done), noErr);
    EXPECT_EQ(session.getMimeType(), "x-wav") << "the session reports the format that is recorded";
    EXPECT_TRUE(session.logged("audioQueue failed for:aac"));
    EXPECT_TRUE(session.logged("audioQueue setup for:wav"));
    // The fallback records at 8000 samples per second.
    EXPECT_EQ(stream.format().mSampleRate, 8000);
    // Nothing has been recorded yet, so the content length is 0.
    EXPECT_EQ(stream.getContentLength(), 0u);

    ASSERT_EQ(stream.startRecording(), noErr);
    EXPECT_EQ(session.started, 1);
    // One virtual second of capture, delivered when the loop is drained.
    platform::Clock::advance(1s);
    drain();
    float levels[2] = {};
    // Element 0 is the average level in dB; the fixture is in speech 1 s in.
    ASSERT_TRUE(stream.readMeter(levels));
    EXPECT_GT(levels[0], -30) << "1 s in is speech";
    EXPECT_TRUE(stream.stopRecording());
    // A second stop returns false and only logs a line; the stopped count stays 1.
    EXPECT_FALSE(stream.stopRecording());
    EXPECT_TRUE(session.logged("recording already stopped"));
    EXPECT_EQ(session.stopped, 1);

    // Reading the whole body also lets the stream finish, which is why done.finished is checked
    // after it.
    const std::vector<std::uint8_t> body = readBody(*stream.getNetworkStream());
    EXPECT_EQ(done.finished, 1);
    // One second at 8000 samples of 2 bytes is 16000 bytes. It goes out as 5 frames, each a 4-byte
    // header plus 3200 bytes, then a 4-byte zero frame: 5 × 3204 + 4 = 16024.
    ASSERT_EQ(body.size(), 5 * 3204u + 4);
    // The first 16000 PCM bytes of the fixture, for comparing payloads.
    const std::vector<std::uint8_t> pcm = speechtest::capturePcm(fixture, 5 * 3200);
    for (int frame = 0; frame < 5; ++frame) {
        const std::uint8_t* at = body.data() + frame * 3204;
        // The header 00 00 0c 80 is 3200, the payload length, as a big-endian 4-byte count.
        EXPECT_EQ(std::vector<std::uint8_t>(at, at + 4), (std::vector<std::uint8_t>{0, 0, 0x0c, 0x80}))
            << frame;
        EXPECT_TRUE(std::equal(at + 4, at + 3204, pcm.begin() + frame * 3200)) << frame;
    }
    // The closing frame is a zero length with no payload.
    EXPECT_EQ(std::vector<std::uint8_t>(body.end() - 4, body.end()), std::vector<std::uint8_t>(4, 0));
    // fromMicCount counts raw PCM bytes in, while toNetCount counts the framed bytes out, headers
    // and end frame included.
    EXPECT_EQ(stream.fromMicCount(), 16000u);
    EXPECT_EQ(stream.toNetCount(), 5 * 3204u + 4);
}

// Checks that chunks queued before the body is read keep their order and that nothing follows the
// final chunk.
TEST_F(SpeechListenCapture, ChunksPushedBeforeTheBodyIsReadGoOutInOrderAndNothingAfterTheEnd) {
    audioInputStream stream(session);  // plain mode: nothing is written until the packet stream starts
    stream.pushData({1, 2, 3}, false);
    // An empty chunk is refused and logged rather than queued.
    stream.pushData({}, false);
    EXPECT_TRUE(session.logged("push buffer with 0 length ignored"));
    drain();  // the write end reports space; nothing may be written yet
    stream.pushData({4, 5}, false);
    stream.startPacketStream();
    // True marks this chunk as the last. Its four zero bytes go out as data, and any later push is
    // dropped.
    stream.pushData({0, 0, 0, 0}, true);
    stream.pushData({9}, false);  // after the end: dropped
    const std::vector<std::uint8_t> body = readBody(*stream.getNetworkStream());
    // The bytes arrive in push order across the drain and the packet stream's start, ending with
    // the final chunk.
    EXPECT_EQ(body, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 0}));
}

// With no WAV setting and no openable device, setupInput has no input to use.
TEST_F(SpeechListenCapture, WithoutAMicrophoneNothingIsSetUp) {
    unsetenv(kAudioInputWavSetting);
    platform::audio::setDeviceOpeningFailsForTesting(true);  // nor a real one
    audioInputStream stream(session);
    EXPECT_NE(stream.setupInput(false, true, true, &done), noErr);
    // Reset straight after setupInput, so the failing-device switch does not outlast this call.
    platform::audio::setDeviceOpeningFailsForTesting(false);
    EXPECT_TRUE(session.logged("setupInput failed"));
    EXPECT_FALSE(stream.isRecording());
    // With nothing set up, startRecording fails and never reports a start to the session.
    EXPECT_NE(stream.startRecording(), noErr);
    EXPECT_EQ(session.started, 0);
}

}  // namespace
