// Cost of a full frame of the main screen under the help overlay on a phone at scale 2: the first
// launch of a fresh home shows the overlay, whose flashes pulse over the strip and the menu; each run
// lets a sixtieth of a second pass and draws the whole window. The goal is a median under 8 ms. Beside
// it, the drawing alone, and the drawing of the same screen without the overlay.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/AppDelegate.h"
#include "app/QVMainViewController.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/present/Application.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// A home of its own, so that the launch is a first one and no person's settings are touched.
class FreshHome {
public:
    FreshHome()
        : path_(std::filesystem::temp_directory_path() / ("qax-overlays-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, path_.c_str(), 1);
    }
    ~FreshHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

void step(double seconds) {
    platform::RunLoop::main().runUntil(
        platform::Clock::now() +
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
}

// The main screen of a first launch on a phone at scale 2, its overlay faded in and flashing.
struct OverlayScene {
    OverlayScene() {
        bench::useBuildBundle();
        setenv("ALSOFT_DRIVERS", "null", 0);
        static FreshHome home;
        // Every launch counts as the first, which shows the overlay.
        platform::UserDefaults::standardUserDefaults().setInteger(0, "qax.UsageCount");
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        application = std::make_unique<platform::ui::Application>(std::make_unique<AppDelegate>());
        application->launch();
        platform::ui::Transaction::flush();
        step(0.8);
    }
    ~OverlayScene() {
        application->terminate();
        application.reset();
        platform::Clock::useRealTime();
    }
    bool showsOverlay() const { return AppDelegate::shared()->mainView()->helpView() != nullptr; }

    std::unique_ptr<platform::ui::Application> application;
};

// A sixtieth of a second passes and the whole window is drawn.
void BM_FrameWithHelpOverlay(benchmark::State& state) {
    OverlayScene scene;
    if (!scene.showsOverlay()) state.SkipWithError("no help overlay on launch");
    for (auto _ : state) {
        step(1.0 / 60);
        platform::ui::Bitmap frame = scene.application->keyWindow().snapshot();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FrameWithHelpOverlay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The drawing alone, at a fixed time.
void BM_DrawingOnly(benchmark::State& state) {
    OverlayScene scene;
    if (!scene.showsOverlay()) state.SkipWithError("no help overlay on launch");
    for (auto _ : state) {
        platform::ui::Bitmap frame = scene.application->keyWindow().snapshot();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_DrawingOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same screen once the overlay is gone, for the ratio of the overlay's share on a shared machine.
void BM_DrawingWithoutOverlay(benchmark::State& state) {
    OverlayScene scene;
    if (const auto& help = AppDelegate::shared()->mainView()->helpView()) help->removeFromSuperview();
    for (auto _ : state) {
        platform::ui::Bitmap frame = scene.application->keyWindow().snapshot();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_DrawingWithoutOverlay)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
