/*
 * Helpers for the speech playback tests. They find the build-time MP3 replies and their sidecar
 * text under QV_BUILD_DIR (or the current directory), run a stream parser over bytes in chunks and
 * collect its callbacks into a Parsed, and sum up the log lines a RecordingServers kept. The
 * SpeechPlayback fixture sets up a loopback device and a per-test WAV recording before any player
 * exists. open then builds the player and the stream around it, feed and advance drive virtual
 * time through advanceMainLoopUntil, and TearDown drops the objects before it restores the device.
 * rms, frequency and capturePcm read samples back.
 */
#include "SpeechAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sndfile.h>

#include "speech/SpeechPrompts.inc"
#include "support/net/SpeechServiceStub.h"

using namespace platform::audio;

namespace speechtest {
namespace {

std::filesystem::path buildDir() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return dir ? dir : ".";
}

}  // namespace

std::filesystem::path replyPath(const std::string& name) {
    return buildDir() / "speech_audio" / ("speech_" + name + ".mp3");
}

// Reads whitespace-separated key and integer pairs. Unknown keys are skipped and missing ones stay
// 0, and reading stops at the first pair whose value is not an integer. Throws if the file cannot
// be opened.
Sidecar sidecar(const std::string& name) {
    std::ifstream in(buildDir() / "speech_audio" / ("speech_" + name + ".txt"));
    if (!in) throw std::runtime_error("no sidecar for " + name);
    Sidecar s;
    std::string key;
    int value = 0;
    while (in >> key >> value) {
        if (key == "content_ms") s.contentMs = value;
        if (key == "total_ms") s.totalMs = value;
        if (key == "rate") s.rate = value;
        if (key == "frames") s.frames = value;
        if (key == "frame_samples") s.frameSamples = value;
        if (key == "largest_frame") s.largestFrame = value;
    }
    return s;
}

// Returns the whole file as bytes, and throws with the path if it cannot be opened.
std::vector<std::uint8_t> replyBytes(const std::string& name) {
    std::ifstream in(replyPath(name), std::ios::binary);
    if (!in) throw std::runtime_error("no reply " + replyPath(name).string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Passed as the client pointer, so both callbacks reach the same Parsed; stream is filled in by
// AudioFileStreamOpen.
struct ParseRun {
    Parsed parsed;
    AudioFileStreamID stream = nullptr;
};

// Records every property's four-character name. It reads the format when the data format is
// announced and the packet size upper bound once ready; size is set to each destination's size
// before the read.
void onProperty(void* client, AudioFileStreamID stream, AudioFileStreamPropertyID property, std::uint32_t*) {
    Parsed& parsed = static_cast<ParseRun*>(client)->parsed;
    parsed.events.push_back(fourCharString(property));
    std::uint32_t size = sizeof parsed.format;
    if (property == kAudioFileStreamProperty_DataFormat) {
        EXPECT_EQ(AudioFileStreamGetProperty(stream, property, &size, &parsed.format), noErr);
    }
    size = sizeof parsed.upperBound;
    if (property == kAudioFileStreamProperty_ReadyToProducePackets) {
        EXPECT_EQ(AudioFileStreamGetProperty(stream, kAudioFileStreamProperty_PacketSizeUpperBound, &size,
                                             &parsed.upperBound),
                  noErr);
    }
}

// Descriptions must run back to back from offset 0 and end within byteCount. For example, sizes
// 417 and 418 must start at 0 and 417 and end by 835; any other layout clears descriptionsValid.
void onPackets(void* client, std::uint32_t byteCount, std::uint32_t packetCount, const void* data,
               AudioStreamPacketDescription* descriptions) {
    Parsed& parsed = static_cast<ParseRun*>(client)->parsed;
    parsed.events.push_back("packets");
    parsed.groups.push_back(packetCount);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::int64_t expectedStart = 0;
    for (std::uint32_t i = 0; i < packetCount; ++i) {
        const AudioStreamPacketDescription& d = descriptions[i];
        if (d.mStartOffset != expectedStart || d.mStartOffset + d.mDataByteSize > byteCount)
            parsed.descriptionsValid = false;
        expectedStart = d.mStartOffset + d.mDataByteSize;
        parsed.sizes.push_back(d.mDataByteSize);
    }
    parsed.bytes.insert(parsed.bytes.end(), bytes, bytes + byteCount);
}

}  // namespace

// Feeds bytes in pieces of at most chunk, so 1000 bytes with chunk 300 go in as 300, 300, 300 and
// 100. The end-of-data call carries no bytes. chunk must be nonzero for the loop to advance.
Parsed parse(const std::vector<std::uint8_t>& bytes, std::size_t chunk, bool end) {
    ParseRun run;
    EXPECT_EQ(AudioFileStreamOpen(&run, onProperty, onPackets, kAudioFileMP3Type, &run.stream), noErr);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        EXPECT_EQ(AudioFileStreamParseBytes(run.stream, static_cast<std::uint32_t>(n), bytes.data() + at, 0),
                  noErr);
    }
    if (end) {
        EXPECT_EQ(AudioFileStreamParseBytes(run.stream, 0, nullptr, kAudioFileStreamParseFlag_EndOfData),
                  noErr);
    }
    AudioFileStreamClose(run.stream);
    return run.parsed;
}

// rfind with position 0 only matches at the start, so this is a starts-with test that keeps the
// original order.
std::vector<std::string> RecordingServers::starting(const std::vector<std::string>& lines,
                                                    const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

namespace {

// Parses the number after the last "count:" in the line.
std::uint32_t countOf(const std::string& queuedLine) {
    return static_cast<std::uint32_t>(std::stoul(queuedLine.substr(queuedLine.rfind("count:") + 6)));
}

}  // namespace

std::vector<std::uint32_t> RecordingServers::queuedCounts() const {
    std::vector<std::uint32_t> counts;
    for (const std::string& line : starting(stream, "queued buffer:")) counts.push_back(countOf(line));
    return counts;
}

// Sums the counts of the queued-buffer lines in all, in order, up to the first "starting
// audioQueue"; if the queue never started, it sums them all.
std::uint32_t RecordingServers::queuedBeforeStart() const {
    std::uint32_t packets = 0;
    for (const std::string& line : all) {
        if (line == "starting audioQueue") break;
        if (line.rfind("queued buffer:", 0) == 0) packets += countOf(line);
    }
    return packets;
}

// onMainThread stays false once any completion comes elsewhere. The played count is taken before
// afterContentDone runs, so the hook cannot change it.
void RecordingDelegate::playStreamContentDone(playAudioStream* player) {
    ++contentDone;
    onMainThread = onMainThread && platform::RunLoop::isMainThread();
    playedAtContentDone = player->playedCount();
    if (afterContentDone) afterContentDone(player);
}

void RecordingDelegate::playStreamDone(playAudioStream*) {
    ++done;
    onMainThread = onMainThread && platform::RunLoop::isMainThread();
}

// Each test writes to suite.test.wav, and the old file is removed first so recorded() never reads
// an earlier run.
void SpeechPlayback::SetUp() {
    useLoopbackDevice(kRate, 1);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = buildDir() / "test_output" / "speech";
    std::filesystem::create_directories(folder);
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
    wavPath = folder / (name + ".wav");
    std::filesystem::remove(wavPath);
    recordLoopbackQueuesTo(wavPath);
    servers = std::make_shared<RecordingServers>();
}

// The stream is released before the player. The loop then runs to the current time so completions
// already posted by the gone player run while the delegate still exists, and only after that are
// the recording, device and failure switch reset.
void SpeechPlayback::TearDown() {
    stream.reset();
    player.reset();
    platform::RunLoop::main().runUntil(platform::Clock::now());  // pending completions of a gone player
    recordLoopbackQueuesTo({});
    useDefaultDevice();
    setDeviceOpeningFailsForTesting(false);
}

// The player is configured before the stream is made around it. The ASSERT only returns from this
// helper.
void SpeechPlayback::open(double contentSeconds, double streamSeconds, bool hasAd) {
    player = playAudioStream::make(servers);
    player->setContentDuration(contentSeconds);
    player->setStreamDuration(streamSeconds);
    player->setHasAd(hasAd);
    player->setNotifyDelegate(&delegate);
    stream = speechStream::make(servers, player);
    ASSERT_TRUE(stream->streamOpenInput(kAudioFileMP3Type));
}

// Each piece, the last one included, is followed by step seconds. With 1000 bytes and chunk 400,
// beforeLast runs just before the 200-byte piece.
void SpeechPlayback::feed(const std::vector<std::uint8_t>& bytes, std::size_t chunk, double step,
                          const std::function<void()>& beforeLast) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        if (at + n == bytes.size() && beforeLast) beforeLast();
        stream->streamData({bytes.data() + at, n});
        advance(step);
    }
}

// The condition never holds, so the full time always passes.
void SpeechPlayback::advance(double seconds) {
    advanceUntil([] { return false; }, seconds);
}

bool SpeechPlayback::advanceUntil(const std::function<bool()>& condition, double limit) {
    return advanceMainLoopUntil(condition, limit);
}

// The condition is checked before each step, and each step runs the loop to no more than 10 ms
// ahead or the deadline. The result is the condition's value at the end, whether or not the
// deadline was hit.
bool advanceMainLoopUntil(const std::function<bool()>& condition, double limit) {
    using namespace std::chrono;
    const auto deadline =
        platform::Clock::now() + duration_cast<platform::Clock::duration>(duration<double>(limit));
    platform::RunLoop& loop = platform::RunLoop::main();
    while (!condition() && platform::Clock::now() < deadline)
        loop.runUntil(std::min(deadline, platform::Clock::now() + milliseconds(10)));
    return condition();
}

bool SpeechPlayback::end() {
    return stream->streamEnd(std::nullopt);
}

// Allows up to 60 s of virtual time for the done callback, then half a second more for any late
// output.
void SpeechPlayback::playToEnd() {
    ASSERT_TRUE(advanceUntil([&] { return delegate.done > 0; }, 60));
    advance(0.5);  // nothing more comes
}

std::vector<float> SpeechPlayback::recorded() const {
    int rate = 0;
    std::vector<float> samples = testsupport::readSamples(wavPath, &rate, nullptr);
    EXPECT_EQ(rate, kRate);
    return samples;
}

// Seconds become sample indices by truncation, so 0.5 to 1.0 s at 44100 covers indices 22050 to
// 44099. The end is clamped to the sample count, and an empty window gives 0.
double rms(const std::vector<float>& samples, double from, double to, int rate) {
    const auto first = static_cast<std::size_t>(from * rate);
    const auto last = std::min(samples.size(), static_cast<std::size_t>(to * rate));
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    return last > first ? std::sqrt(sum / double(last - first)) : 0;
}

// Counts sign changes, two per cycle, with zero counted as non-negative. A 441 Hz tone over 0.1 s
// gives about 88 crossings, and 88 / 2 / 0.1 = 440 Hz.
double frequency(const std::vector<float>& samples, double from, double to, int rate) {
    const auto first = static_cast<std::size_t>(from * rate);
    const auto last = std::min(samples.size(), static_cast<std::size_t>(to * rate));
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    return last > first ? crossings / 2.0 / (double(last - first) / rate) : 0;
}

// The commands are appended to the query unchanged; none adds nothing.
std::string ListeningServers::serverRecognize(const std::optional<std::string>& commands) {
    return base + "/api/rest/?apikey=" + testsupport::SpeechServiceStub::kApiKey +
           "&action=recognize&output=xml" + commands.value_or("");
}

std::span<const std::uint8_t> ListeningServers::serverGetPromptStartData() {
    return {speechPromptStart_wav, speechPromptStart_wav_len};
}

std::span<const std::uint8_t> ListeningServers::serverGetPromptStopData() {
    return {speechPromptStop_wav, speechPromptStop_wav_len};
}

std::optional<std::string> ListeningServers::line(const std::string& prefix) const {
    for (const std::string& l : lines)
        if (l.starts_with(prefix)) return l.substr(prefix.size());
    return std::nullopt;
}

// Reads up to bytes / 2 samples; any that cannot be read stay zero, so an unopenable file gives
// all zeros. Each sample is written low byte first, so -2 becomes FE FF, and an odd bytes count
// loses its last byte.
std::vector<std::uint8_t> capturePcm(const std::filesystem::path& path, std::size_t bytes) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<short> samples(bytes / 2);
    if (file) sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    std::vector<std::uint8_t> out;
    for (short s : samples) {
        out.push_back(std::uint8_t(s & 0xff));
        out.push_back(std::uint8_t((s >> 8) & 0xff));
    }
    return out;
}

}  // namespace speechtest
