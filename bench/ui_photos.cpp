// The photo picker over thirty photos of a camera's size (4000 × 3000 JPEGs of a few MB, made at start)
// on a phone at scale 2: its first frame, before any thumbnail (the goal: well under a second; it reads
// no photo), and every thumbnail decoded. The second reports how much the process's resident memory
// grew, at its peak, from before the first picker opened (peak_MB, the goal: under 200 MB), and what it
// kept once each picker was gone (kept_MB).
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "platform/RunLoop.h"
#include "support/TempHome.h"
#include "support/ui/CameraPhoto.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/services/Pickers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace platform::ui;

namespace {

// Kilobytes of the process's resident set: now (VmRSS) or at its peak (VmHWM).
long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// The thirty photos, in a home of their own for the program's run; the resident set once they are
// made, from which the peak is counted.
struct CameraRoll {
    CameraRoll() {
        bench::useBuildBundle();
        bench::usePhoneAtScale2();
        std::filesystem::create_directories(photosFolder());
        const auto photo = uitest::cameraPhotoJpeg();
        for (int i = 0; i < 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            std::ofstream(photosFolder() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(photo.data()),
                       static_cast<std::streamsize>(photo.size()));
        }
        std::ofstream("/proc/self/clear_refs") << "5";  // the kernel counts the peak from now on
        before = residentKilobytes("VmRSS:");
    }
    testsupport::TempHome home;
    long before = 0;
};

CameraRoll& roll() {
    static CameraRoll made;
    return made;
}

void waitForThumbnails(const ImagePickerController& picker) {
    while (picker.isLoading()) platform::RunLoop::main().runOnce();
}

void BM_PhotoPickerFirstFrame(benchmark::State& state) {
    roll();
    for (auto _ : state) {
        ImagePickerController picker;
        auto view = picker.view();
        Transaction::flush();
        Bitmap frame = render(*view->layer(), 0, 2);
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        waitForThumbnails(picker);  // so that the next picker's decoding does not share the processor
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhotoPickerFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PhotoPickerAllThumbnails(benchmark::State& state) {
    const long before = roll().before;
    double kept = 0;
    for (auto _ : state) {
        {
            ImagePickerController picker;
            auto view = picker.view();
            waitForThumbnails(picker);
            Transaction::flush();
            Bitmap frame = render(*view->layer(), 0, 2);
            benchmark::DoNotOptimize(frame);
        }
        kept = std::max(kept, (residentKilobytes("VmRSS:") - before) / 1024.0);
    }
    state.counters["peak_MB"] = (residentKilobytes("VmHWM:") - before) / 1024.0;
    state.counters["kept_MB"] = kept;
}
BENCHMARK(BM_PhotoPickerAllThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace
