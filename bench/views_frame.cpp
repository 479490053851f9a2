// Cost of one frame of a category view: the pressure gauge in its host on a phone at scale 2, laid
// out again (as on a turn or a restart) and drawn with its needle turning (the goal is under 8 ms a
// frame); and the drawing alone. The currency view: laid out, its piles sent to new heights and one
// frame drawn (the goal is under 8 ms).
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Render.h"
#include "platform/ui/Transaction.h"
#include "views/QVCategoryViewHost.h"
#include "views/QVCurrencyView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace platform::ui;

namespace {

// Virtual time, a phone at scale 2 and the preferences' defaults.
void usePhoneAtScale2() {
    platform::Clock::useVirtualTime();
    DeviceProfile phone;
    phone.setScreenScale(2);
    DeviceProfile::current() = phone;
    QVAppPreferences::registerPreferences();
}

struct PressureScene {
    PressureScene() {
        usePhoneAtScale2();
        auto& manager = QVConversionDataManager::sharedManager();
        manager.populateFromString(*QVAppPreferences::defaultConversionForType(QVConversionUnitTypePressure));
        host = QVCategoryViewHost::create({0, 0, 256, 256});
        host->loadExplorerViewWithConversionDataManagerForUnitType(QVConversionUnitTypePressure, false);
        Transaction::flush();
        // The needle on its way to 70 %: a frame in the middle of its turn.
        manager.changeSourceValue(*manager.sourceMaxBound() * platform::Decimal::fromString("0.7"), true);
        host->updateExplorerViewWithConversionDataManagerWithAnimation(true);
        Transaction::flush();
        platform::Clock::advance(std::chrono::milliseconds(200));
    }
    ~PressureScene() { platform::Clock::useRealTime(); }

    std::shared_ptr<QVCategoryViewHost> host;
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

// The currency view on a phone at scale 2 showing 100 dollars for 50 euros at 80 %.
struct CurrencyScene {
    CurrencyScene() {
        usePhoneAtScale2();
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
