// Streamed playback of a spoken reply, on a 44.1 kHz loopback device under virtual time (no audio
// hardware, nothing heard, no waiting): parse, decode and render a minute of MP3 as fast as it goes
// (goal: at least 50 times real time), and the audio queued before the queue first starts (goal:
// at most half a second of packets plus 2, so the first sound comes early). And the memory of
// qvspeechplay writing a long reply into a file: it writes as it plays (goal: under 64 MB, however long
// the reply).
#include "BenchSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/playAudioStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechStream.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kReplySeconds = 60;

// The build tree's minute of MP3 (tools/gen_speech_audio.py), two folders above this program.
const std::vector<std::uint8_t>& reply() {
    static const std::vector<std::uint8_t> bytes = [] {
        const auto exe = std::filesystem::read_symlink("/proc/self/exe");
        std::ifstream in(exe.parent_path().parent_path() / "speech_audio" / "speech_60s.mp3",
                         std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Counts the packets queued until the queue first starts; keeps no lines.
class CountingServers : public serverProtocol {
public:
    void logError(const std::string&) override {}
    void logAudio(const std::string& text) override {
        if (text == "starting audioQueue") started = true;
    }
    void logStream(const std::string& text) override {
        if (started || text.rfind("queued buffer:", 0) != 0) return;
        queuedBeforeStart += static_cast<std::uint32_t>(std::stoul(text.substr(text.rfind("count:") + 6)));
    }
    bool started = false;
    std::uint32_t queuedBeforeStart = 0;
};

class Done : public playStreamDelegate {
public:
    void playStreamContentDone(playAudioStream*) override {}
    void playStreamDone(playAudioStream*) override { done = true; }
    bool done = false;
};

struct Playback {
    Playback() {
        player->setContentDuration(kReplySeconds);
        player->setStreamDuration(kReplySeconds);
        player->setNotifyDelegate(&delegate);
        stream->streamOpenInput(platform::audio::kAudioFileMP3Type);
    }
    std::shared_ptr<CountingServers> servers = std::make_shared<CountingServers>();
    std::shared_ptr<playAudioStream> player = playAudioStream::make(servers);
    std::shared_ptr<speechStream> stream = speechStream::make(servers, player);
    Done delegate;
};

void BM_DecodeAndRenderAMinute(benchmark::State& state) {
    if (reply().empty()) state.SkipWithError("no speech_audio/speech_60s.mp3 in the build tree");
    platform::VirtualTimeScope virtualTime;
    platform::audio::useLoopbackDevice(44100);
    platform::RunLoop& loop = platform::RunLoop::main();
    for (auto _ : state) {
        Playback playback;
        playback.stream->streamData(reply());
        playback.stream->streamEnd(std::nullopt);
        while (!playback.delegate.done)
            loop.runUntil(platform::Clock::now() + std::chrono::milliseconds(100));
    }
    platform::audio::useDefaultDevice();
    // Seconds of audio per second of work: times real time.
    state.counters["x_real_time"] =
        benchmark::Counter(kReplySeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndRenderAMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

// Up to the first start of the queue, with the reply arriving whole (argument 0) or in pieces.
void BM_QueuedBeforeStart(benchmark::State& state) {
    platform::VirtualTimeScope virtualTime;
    platform::audio::useLoopbackDevice(44100);
    const std::size_t piece = state.range(0) > 0 ? static_cast<std::size_t>(state.range(0)) : reply().size();
    std::uint32_t packets = 0, goal = 0;
    for (auto _ : state) {
        Playback playback;
        for (std::size_t at = 0; at < reply().size() && !playback.servers->started; at += piece)
            playback.stream->streamData({reply().data() + at, std::min(piece, reply().size() - at)});
        packets = playback.servers->queuedBeforeStart;
        goal = playback.player->packetsHalfSec() + 2;
    }
    platform::audio::useDefaultDevice();
    state.counters["packets_before_start"] = packets;
    state.counters["goal_at_most"] = goal;
    state.counters["seconds_before_start"] = packets * 1152.0 / 44100;
}
BENCHMARK(BM_QueuedBeforeStart)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Half an hour of 8 kbit/s frames (1.5 MB), played into a file: held whole, the decoded audio would be
// 600 MB of samples.
void BM_QvspeechplayLongReplyIntoFile(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / "qv-bench-low-rate.mp3";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string frame = std::string("\xFF\xE3\x18\xC4", 4) + std::string(68, '\0');
        for (int i = 0; i < 25000; ++i) out << frame;
    }
    for (auto _ : state) {
        const auto peak = bench::programPeakMegabytes("qvspeechplay", {file.string(), "-o", "/dev/null"});
        if (!peak) {
            state.SkipWithError("qvspeechplay failed");
            break;
        }
        state.counters["child_peak_rss_mb"] = *peak;
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_QvspeechplayLongReplyIntoFile)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
