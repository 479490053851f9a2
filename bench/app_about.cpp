// Cost of one frame of the about screen on a phone at scale 2 while its credit rows scroll: the clock
// moved a sixtieth of a second (a step ending on the way starts the next) and the whole screen drawn
// (the goal is a median under 4 ms); and the drawing alone.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/settings/QVAboutApplicationViewController.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace platform::ui;

namespace {

// The about screen, loaded (its rows running) and a second into its first step.
struct AboutScene {
    AboutScene() {
        bench::useBuildBundle();
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        about = std::make_shared<QVAboutApplicationViewController>();
        about->view().setFrame({0, 0, 320, 436});
        Transaction::flush();
        step(1);
    }
    ~AboutScene() {
        about.reset();
        platform::Clock::useRealTime();
    }

    static void step(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
        Transaction::flush();
    }

    std::shared_ptr<QVAboutApplicationViewController> about;
};

void BM_ScrollFrame(benchmark::State& state) {
    AboutScene scene;
    for (auto _ : state) {
        AboutScene::step(1.0 / 60);
        Bitmap frame = render(*scene.about->view().layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

void BM_FrameOnly(benchmark::State& state) {
    AboutScene scene;
    for (auto _ : state) {
        Bitmap frame = render(*scene.about->view().layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond);

}  // namespace
