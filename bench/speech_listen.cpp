// Listening's steady cost: one level tick of speech detection (the meter of the last 100 ms of an
// 8 kHz input queue, then the detection's arithmetic) plus one captured chunk pushed into the
// request body and read out of it. Target: under 20 µs.
#include "audio/AudioInputQueue.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "speech/audioInputStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechDetection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace platform::audio;

namespace {

// Discards every log line it is handed, so the timed loop does no log output.
struct QuietSession : serverProtocol {
    void logError(const std::string&) override {}
    void logAudio(const std::string&) override {}
    void logStream(const std::string&) override {}
};

// The input callback does nothing: the benchmark reads only the queue's level meter, never its
// buffers.
void ignore(void*, AudioQueueRef, AudioQueueBufferRef, const AudioTimeStamp*, std::uint32_t,
            const AudioStreamPacketDescription*) {}

void BM_LevelTickAndChunkPush(benchmark::State& state) {
    platform::VirtualTimeScope time;
    const auto fixture = std::filesystem::path(QV_CAPTURE_DIR) / "capture_noise.wav";
    // Set before the queue is created, and unset after it is disposed.
    setenv(kAudioInputWavSetting, fixture.c_str(), 1);
    const AudioStreamBasicDescription format = linearPCM16Format(8000);
    AudioQueueRef queue = nullptr;
    if (AudioQueueNewInput(&format, ignore, nullptr, nullptr, "", 0, &queue) != noErr) {
        state.SkipWithError("no input queue");
        return;
    }
    const std::uint32_t on = 1;
    // Level metering must be on for the CurrentLevelMeterDB reads in meter to succeed.
    AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on);
    AudioQueueStart(queue);
    // One virtual second of captured input, so the meter has audio to measure from the first tick.
    platform::Clock::advance(std::chrono::seconds(1));

    QuietSession session;
    speechDetection detection;
    detection.detectSilence(2, 1);
    detection.listen();
    detection.startRecording();
    // Reads the queue's current level as (average, peak) power in dB, or nullopt if the read
    // fails.
    auto meter = [&]() -> std::optional<std::pair<double, double>> {
        AudioQueueLevelMeterState level{};
        std::uint32_t size = sizeof level;
        if (AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size) != noErr)
            return std::nullopt;
        return std::make_pair(double(level.mAveragePower), double(level.mPeakPower));
    };

    audioInputStream stream(session);
    const std::vector<std::uint8_t> chunk(3204, 0x55);
    stream.pushData(chunk, false);
    stream.startPacketStream();
    auto body = stream.getNetworkStream();
    body->open();
    std::vector<std::uint8_t> buffer(8192);
    auto& loop = platform::RunLoop::current();
    // Runs the current loop until nothing is due at the current virtual time, then reads the body
    // until it is empty, so no backlog carries into the next iteration.
    auto drain = [&] {
        while (loop.runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now())) {
        }
        while (body->read(buffer) > 0) {
        }
    };
    // Draining once before timing keeps the set-up's work and the first chunk out of the measured
    // iterations.
    drain();

    for (auto _ : state) {
        benchmark::DoNotOptimize(detection.tick(meter, session));
        stream.pushData(chunk, false);
        drain();
    }
    // Disposed and unset here so later benchmarks do not use this queue or the fixture.
    AudioQueueDispose(queue, true);
    unsetenv(kAudioInputWavSetting);
}
BENCHMARK(BM_LevelTickAndChunkPush);

}  // namespace
