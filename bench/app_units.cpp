// Cost of opening the units table on the currencies (175 units) on a phone at scale 2, as the main
// screen opens it from the strip: the list handed over in the model's order, sorted by label, both
// tables reloaded with the current units selected and scrolled, laid out, and the first frame drawn
// (the goal is under 20 ms); and the sort with the reload alone, without layout or drawing.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/units/QVUnitsTableView.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/units/QVConversionManager.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace platform::ui;

namespace {

constexpr int kCurrency = 3;

// The current conversion is the currencies' default one; the table stands where the phone puts it.
struct UnitsScene {
    UnitsScene() {
        bench::useBuildBundle();
        platform::Clock::useVirtualTime();
        platform::RunLoop::makeCurrentMain();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        QVConversionDataManager::sharedManager().loadFromPreferencesForType(kCurrency);
        currencies =
            QVConversionManager::sharedManager().unitsForType(kCurrency).value_or(std::vector<int>{});
        units = QVUnitsTableView::create({0, 0, 320, 326});
        // Fonts, pictures and the collation data load once, at the first opening: not measured.
        open();
        draw();
    }
    ~UnitsScene() { platform::Clock::useRealTime(); }

    void open() {
        units->setUnitsArray(currencies);
        units->reloadData();
    }

    Bitmap draw() {
        units->layoutIfNeeded();
        Transaction::flush();
        return render(*units->layer(), mediaTime(), 2);
    }

    std::vector<int> currencies;  // in the model's order
    std::shared_ptr<QVUnitsTableView> units;
};

void BM_OpenCurrencyTable(benchmark::State& state) {
    UnitsScene scene;
    for (auto _ : state) {
        scene.open();
        Bitmap frame = scene.draw();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["units"] = static_cast<double>(scene.currencies.size());
}
BENCHMARK(BM_OpenCurrencyTable)->Unit(benchmark::kMillisecond);

void BM_SortAndReloadOnly(benchmark::State& state) {
    UnitsScene scene;
    for (auto _ : state) {
        scene.open();
        benchmark::DoNotOptimize(scene.units->unitsArray().data());
    }
}
BENCHMARK(BM_SortAndReloadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
