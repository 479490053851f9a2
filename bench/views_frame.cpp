// Cost of one frame of a category view: the pressure gauge in its host on a phone at scale 2, laid
// out again (as on a turn or a restart) and drawn with its needle turning (the goal is under 8 ms a
// frame); and the drawing alone. The thermometer with its smoke: one update of the effect (a sixtieth
// of a second of the particle loop) and one drawn frame, also under 8 ms. The currency view: laid out,
// its piles sent to new heights and one frame drawn (under 8 ms).
#include "UiBenchSupport.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "views/QVCategoryViewHost.h"
#include "views/QVCurrencyView.h"
#include "views/QVTemperatureView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace platform::ui;

namespace {

// A category's view in its host on a phone at scale 2, its value set to a share of the bounds.
struct Scene {
    Scene(QVConversionUnitType type, const char* share, bool animated) {
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        auto& manager = QVConversionDataManager::sharedManager();
        manager.populateFromString(*QVAppPreferences::defaultConversionForType(type));
        host = QVCategoryViewHost::create({0, 0, 256, 256});
        host->loadExplorerViewWithConversionDataManagerForUnitType(type, false);
        Transaction::flush();
        manager.changeSourceValue(*manager.sourceMaxBound() * platform::Decimal::fromString(share), true);
        host->updateExplorerViewWithConversionDataManagerWithAnimation(animated);
        Transaction::flush();
    }
    ~Scene() { platform::Clock::useRealTime(); }

    static void step(double seconds) {
        platform::RunLoop::main().runUntil(
            platform::Clock::now() +
            std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds)));
    }

    std::shared_ptr<QVCategoryViewHost> host;
};

// The needle on its way to 70 %: a frame in the middle of its turn.
struct PressureScene : Scene {
    PressureScene() : Scene(QVConversionUnitTypePressure, "0.7", true) {
        platform::Clock::advance(std::chrono::milliseconds(200));
    }
};

void BM_PressureLayoutAndFrame(benchmark::State& state) {
    PressureScene scene;
    for (auto _ : state) {
        scene.host->setNeedsLayout();
        scene.host->layoutIfNeeded();
        Transaction::flush();
        Bitmap frame = render(*scene.host->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_PressureLayoutAndFrame)->Unit(benchmark::kMillisecond);

void BM_PressureFrame(benchmark::State& state) {
    PressureScene scene;
    for (auto _ : state) {
        Bitmap frame = render(*scene.host->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_PressureFrame)->Unit(benchmark::kMillisecond);

// Hot: the smoke runs; three seconds of it fill the plume.
struct SmokeScene : Scene {
    SmokeScene() : Scene(QVConversionUnitTypeTemperature, "0.95", false) { step(3); }
};

void BM_TemperatureSmokeUpdateAndFrame(benchmark::State& state) {
    SmokeScene scene;
    const auto* view = dynamic_cast<QVTemperatureView*>(scene.host->categoryView().get());
    if (view == nullptr || !view->smokeParticleLayer()) {
        state.SkipWithError("no smoke");
        return;
    }
    for (auto _ : state) {
        SmokeScene::step(1.0 / 60);
        Transaction::flush();
        Bitmap frame = render(*scene.host->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_TemperatureSmokeUpdateAndFrame)->Unit(benchmark::kMillisecond);

// The currency view showing 100 dollars for 50 euros at 80 %.
struct CurrencyScene {
    CurrencyScene() {
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        QVConversionDataManager::sharedManager().populateFromString(
            "3|1|8~3141~100~|8~3041~50~|50|100|50|2011-03-25T09:00:00Z|0|125|0|62.5");
        host = QVCategoryViewHost::create({0, 0, 256, 256});
        host->loadExplorerViewWithConversionDataManagerForUnitType(QVConversionUnitTypeCurrency, false);
        Transaction::flush();
    }
    ~CurrencyScene() { platform::Clock::useRealTime(); }

    std::shared_ptr<QVCategoryViewHost> host;
};

void BM_CurrencyLayoutPilesAndFrame(benchmark::State& state) {
    CurrencyScene scene;
    auto& view = dynamic_cast<QVCurrencyView&>(*scene.host->categoryView());
    for (auto _ : state) {
        scene.host->setNeedsLayout();
        scene.host->layoutIfNeeded();
        view.animateBankNotes();
        Transaction::flush();
        Bitmap frame = render(*scene.host->layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CurrencyLayoutPilesAndFrame)->Unit(benchmark::kMillisecond);

}  // namespace
