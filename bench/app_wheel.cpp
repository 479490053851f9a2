// Cost of the category menu on a phone at scale 2: one step of a pan (the icon wheel's ten slices
// turned by a few degrees, the name wheel following the other way, the menu drawn again), split into
// the turn alone and the drawing alone; and one layout of the menu with both wheels reloaded and the
// icon wheel put back on its category (under 5 ms). A step draws the turned slices afresh, each picture
// filtered through its new angle, and nothing else; the goal, measured: a median under 10 ms (7-10 ms
// on an 8-core machine shared with other work, where drawing each slice alone first and laying it over
// took 12-13 ms). The window shows at most 60 such frames a second however fast the pointer moves.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/menu/QVMenuView.h"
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

// The menu, settled on the length category.
struct MenuScene {
    MenuScene() {
        bench::useBuildBundle();
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        menu = QVMenuView::create({0, 0, 320, 480});
        menu->setWheelFlagPositionOnUnitType(11);
        menu->setNeedsLayout();
        menu->layoutIfNeeded();
        Transaction::flush();
        step(3);
    }
    ~MenuScene() { platform::Clock::useRealTime(); }

    static void step(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }

    std::shared_ptr<QVMenuView> menu;
};

void BM_PanStepAndFrame(benchmark::State& state) {
    MenuScene scene;
    double angle = 3;
    for (auto _ : state) {
        scene.menu->iconWheelView()->rotateWheelWithAngle(angle, 0);
        angle = -angle;
        Transaction::flush();
        MenuScene::step(1.0 / 60);
        Bitmap frame = render(*scene.menu->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_PanStepAndFrame)->Unit(benchmark::kMillisecond);

void BM_FrameOnly(benchmark::State& state) {
    MenuScene scene;
    for (auto _ : state) {
        Bitmap frame = render(*scene.menu->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond);

void BM_TurnOnly(benchmark::State& state) {
    MenuScene scene;
    double angle = 3;
    for (auto _ : state) {
        scene.menu->iconWheelView()->rotateWheelWithAngle(angle, 0);
        angle = -angle;
        Transaction::flush();
        MenuScene::step(1.0 / 60);
    }
}
BENCHMARK(BM_TurnOnly)->Unit(benchmark::kMillisecond);

void BM_MenuLayout(benchmark::State& state) {
    MenuScene scene;
    for (auto _ : state) {
        scene.menu->setNeedsLayout();
        scene.menu->layoutIfNeeded();
        Transaction::flush();
        benchmark::DoNotOptimize(scene.menu->selectedType());
    }
}
BENCHMARK(BM_MenuLayout)->Unit(benchmark::kMillisecond);

}  // namespace
