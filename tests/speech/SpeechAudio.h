// Shared by the speech playback tests: the MP3 replies made at build time with their sidecars, a
// parser run that collects what it delivers, a session that records the log lines, and a fixture
// that plays on a 44.1 kHz loopback device under virtual time, recording the queue to a WAV file.
#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioFileStream.h"
#include "audio/AudioQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/playAudioStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechStream.h"
#include "support/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace speechtest {

// What tools/gen_speech_audio.py says of a reply.
struct Sidecar {
    int contentMs = 0;
    int totalMs = 0;
    int rate = 0;
    int frames = 0;        // audio frames (no Xing/Info frame)
    int frameSamples = 0;  // per frame
    int largestFrame = 0;  // bytes
};

std::filesystem::path replyPath(const std::string& name);  // speech_<name>.mp3 of the build tree
Sidecar sidecar(const std::string& name);
std::vector<std::uint8_t> replyBytes(const std::string& name);
// The first `bytes` bytes of a capture fixture's samples as the microphone records them: 16-bit
// little-endian linear PCM.
std::vector<std::uint8_t> capturePcm(const std::filesystem::path& path, std::size_t bytes);

// A session for listening against the speech service stub at `base`, serving the compiled-in prompt
// sounds and keeping its log lines.
struct ListeningServers : serverProtocol {
    std::string base;
    std::vector<std::string> lines;  // every log line but the stream's, in order

    std::string serverRecognize(const std::optional<std::string>& commands) override;
    std::string getMimeType() override { return "x-wav"; }
    std::span<const std::uint8_t> serverGetPromptStartData() override;
    std::span<const std::uint8_t> serverGetPromptStopData() override;
    void logError(const std::string& text) override { lines.push_back(text); }
    void logAudio(const std::string& text) override { lines.push_back(text); }
    void logURL(const std::string& text) override { lines.push_back(text); }
    void logDetect(const std::string& text) override { lines.push_back(text); }
    void logStream(const std::string&) override {}

    // The first line starting with prefix, without it.
    std::optional<std::string> line(const std::string& prefix) const;
};

// Everything one parser run delivered.
struct Parsed {
    std::vector<std::string> events;    // properties heard ("dfmt", "redy") and "packets", in order
    std::vector<std::uint8_t> bytes;    // the packets back to back
    std::vector<std::uint32_t> sizes;   // of each packet
    std::vector<std::uint32_t> groups;  // packets per delivery
    platform::audio::AudioStreamBasicDescription format{};
    std::uint32_t upperBound = 0;   // 'pkub' when ready
    bool descriptionsValid = true;  // every description lay within its delivery, back to back
};

// Feeds bytes to a new parser in pieces of `chunk` bytes, then (with end) says the data ended.
Parsed parse(const std::vector<std::uint8_t>& bytes, std::size_t chunk, bool end = true);

// A session that keeps every log line.
class RecordingServers : public serverProtocol {
public:
    void logError(const std::string& text) override { keep(errors, text); }
    void logAudio(const std::string& text) override { keep(audio, text); }
    void logStream(const std::string& text) override { keep(stream, text); }

    // Lines of `lines` that start with prefix.
    static std::vector<std::string> starting(const std::vector<std::string>& lines,
                                             const std::string& prefix);
    // The packet counts of the "queued buffer" lines, in order.
    std::vector<std::uint32_t> queuedCounts() const;
    // The packets queued before the queue was first started.
    std::uint32_t queuedBeforeStart() const;

    std::vector<std::string> errors, audio, stream;
    std::vector<std::string> all;  // every line, in order

private:
    void keep(std::vector<std::string>& log, const std::string& text) {
        log.push_back(text);
        all.push_back(text);
    }
};

// Counts the completions and checks they come on the main thread.
class RecordingDelegate : public playStreamDelegate {
public:
    void playStreamContentDone(playAudioStream* player) override;
    void playStreamDone(playAudioStream* player) override;

    int contentDone = 0;
    int done = 0;
    bool onMainThread = true;
    std::uint32_t playedAtContentDone = 0;
    std::function<void(playAudioStream*)> afterContentDone;  // e.g. resume, as the request does
};

class SpeechPlayback : public ::testing::Test {
public:
    static constexpr int kRate = 44100;  // of the loopback device and most replies

protected:
    void SetUp() override;
    void TearDown() override;

    // A player and its parser side for a reply of these durations, opened for MP3.
    void open(double contentSeconds, double streamSeconds, bool hasAd = false);
    // Feeds the reply in pieces of `chunk` bytes, letting `step` seconds of virtual time pass after
    // each; `beforeLast` runs before the last piece.
    void feed(const std::vector<std::uint8_t>& bytes, std::size_t chunk, double step,
              const std::function<void()>& beforeLast = {});
    // Lets virtual time pass in 10 ms steps, handling what the main thread is handed.
    void advance(double seconds);
    // Advances until condition holds or `limit` seconds passed; answers condition().
    bool advanceUntil(const std::function<bool()>& condition, double limit = 10);
    // Ends the download; answers whether nothing more plays.
    bool end();
    // Plays until the player reports it is done.
    void playToEnd();
    // The queue's recording.
    std::vector<float> recorded() const;

    platform::VirtualTimeScope virtualTime;
    std::filesystem::path wavPath;
    std::shared_ptr<RecordingServers> servers;
    std::shared_ptr<playAudioStream> player;
    std::shared_ptr<speechStream> stream;
    RecordingDelegate delegate;
};

// Runs the main loop under virtual time, moving the clock in 10 ms steps, until condition holds or
// limit seconds passed; answers condition().
bool advanceMainLoopUntil(const std::function<bool()>& condition, double limit);

// Root mean square of samples[from, to) (seconds).
double rms(const std::vector<float>& samples, double from, double to, int rate = SpeechPlayback::kRate);
// The main frequency of samples[from, to) (seconds), from its zero crossings.
double frequency(const std::vector<float>& samples, double from, double to, int rate = SpeechPlayback::kRate);

}  // namespace speechtest
