// The feedback screens' costs. A voice note: ten seconds of captured voice recorded to an AAC file
// (capture from the input queue under virtual time, encoding and writing), as the recorder does it
// when the note reaches its limit. Target: under 200 ms.
#include "audio/AudioInputQueue.h"
#include "audio/AudioRecorder.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace platform::audio;
namespace fs = std::filesystem;

namespace {

void BM_RecordTenSecondsOfVoice(benchmark::State& state) {
    platform::VirtualTimeScope time;
    setenv(kAudioInputWavSetting, (fs::path(QV_CAPTURE_DIR) / "capture_noise.wav").c_str(), 1);
    const fs::path path =
        fs::temp_directory_path() / ("qv-bench-note-" + std::to_string(::getpid()) + ".aac");
    platform::Error error;
    auto recorder = AudioRecorder::initWithURL(path, {}, &error);
    if (!recorder || !recorder->prepareToRecord()) {
        state.SkipWithError("no recorder");
        return;
    }
    for (auto _ : state) {
        recorder->recordForDuration(10);
        platform::Clock::advance(std::chrono::seconds(10));
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        if (recorder->isRecording()) {
            state.SkipWithError("the recording did not end");
            break;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    recorder.reset();
    fs::remove(path);
    unsetenv(kAudioInputWavSetting);
}
// The work runs on the input queue's thread: wall time is what counts.
BENCHMARK(BM_RecordTenSecondsOfVoice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
