// The cost of asking for an interface sound: playing the current sound again (a source restart, no
// file access; goal under 50 µs), against a first play of a sound (decode the file, upload a buffer).
// Sounds play on a loopback device, so no audio hardware is needed and nothing is heard. And the memory
// of the longest run qvsound renders into a file (an hour of loops, or a sound at its lowest pitch): it
// writes as it renders (goal: under 64 MB, whatever the length).
#include "BenchSupport.h"
#include "audio/AudioDevice.h"
#include "model/services/QVAppPreferences.h"
#include "platform/UserDefaults.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/sounds/QVEngineSoundManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The bundle of the build tree, a settings file of the benchmark's own and the loopback device.
void setUp() {
    static const bool done = [] {
        bench::useBuildBundle();
        const auto config = std::filesystem::temp_directory_path() / "qv-bench-sound";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        QVAppPreferences::registerPreferences();
        platform::audio::useLoopbackDevice(22050);
        return true;
    }();
    (void)done;
}

void BM_RepeatedPlay(benchmark::State& state) {
    setUp();
    QVAppAudio::playTickSound();
    const Sound* tick = QVEngineSoundManager::sharedManager().player();
    if (!tick) state.SkipWithError("no sound");
    for (auto _ : state) QVAppAudio::playTickSound();
    if (QVEngineSoundManager::sharedManager().player() != tick)
        state.SkipWithError("the sound was loaded again");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatedPlay);

void BM_RepeatedPitchedPlay(benchmark::State& state) {
    setUp();
    float pitch = 0.5f;
    for (auto _ : state) {
        QVAppAudio::playPowerSoundWithPitch(pitch, true);  // as a drag does
        pitch = pitch > 2 ? 0.5f : pitch + 0.01f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatedPitchedPlay);

// Alternating two sounds makes every play a first one.
void BM_FirstPlay(benchmark::State& state) {
    setUp();
    bool tick = false;
    for (auto _ : state) {
        tick = !tick;
        if (tick)
            QVAppAudio::playTickSound();
        else
            QVAppAudio::playCurrencySound();
    }
    if (!QVEngineSoundManager::sharedManager().player()) state.SkipWithError("no sound");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstPlay);

// qvsound with its longest render: a file of an hour, written to nowhere.
void BM_QvsoundLongestRender(benchmark::State& state, std::vector<std::string> arguments) {
    for (auto _ : state) {
        const auto peak = bench::programPeakMegabytes("qvsound", arguments);
        if (!peak) {
            state.SkipWithError("qvsound failed");
            break;
        }
        state.counters["child_peak_rss_mb"] = *peak;
    }
}
BENCHMARK_CAPTURE(BM_QvsoundLongestRender, six_loops,
                  std::vector<std::string>{"power", "speed", "volume", "density", "datarate",
                                           "volumetricflow", "--loop", "599", "-o", "/dev/null"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_QvsoundLongestRender, lowest_pitch,
                  std::vector<std::string>{"speed", "speed", "--pitch", "0.01", "-o", "/dev/null"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
