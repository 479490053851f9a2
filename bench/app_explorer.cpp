// Cost of switching the category explorer to another category on a phone at scale 2: the category's
// current conversion loaded from the settings, its view built, framed and set to the value, the bound
// titles written, and the explorer's first frame drawn. One run per category, all twenty; the goal is
// under 50 ms each.
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/explorer/QVCategoryExplorerView.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "views/QVCategoryViews.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace platform::ui;

namespace {

// The explorer as the main screen places it on a phone, below the strip.
struct ExplorerScene {
    ExplorerScene() {
        bench::useBuildBundle();
        setenv("ALSOFT_DRIVERS", "null", 0);
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
        explorer = QVCategoryExplorerView::create({0, 154, 320, 326});
        explorer->sizeFrameAndLayersToOrientation();
        Transaction::flush();
    }
    ~ExplorerScene() {
        explorer.reset();
        Transaction::flush();
        platform::RunLoop::main().runOnce(platform::RunLoop::kDefaultMode, platform::Clock::now());
        platform::Clock::useRealTime();
    }

    // What the main screen does when a category is chosen, up to the first frame.
    Bitmap switchTo(QVConversionUnitType type) {
        QVConversionDataManager::sharedManager().loadFromPreferencesForType(type);
        explorer->loadExplorerViewWithConversionDataManagerForUnitType(type, false);
        Transaction::flush();
        return render(*explorer->layer(), mediaTime(), 2);
    }

    std::shared_ptr<QVCategoryExplorerView> explorer;
};

void BM_SwitchToFirstFrame(benchmark::State& state, QVConversionUnitType type) {
    ExplorerScene scene;
    // Each run comes from another category, as a person's choice in the menu does.
    const QVConversionUnitType other =
        type == QVConversionUnitTypeLength ? QVConversionUnitTypeMass : QVConversionUnitTypeLength;
    for (auto _ : state) {
        state.PauseTiming();
        scene.switchTo(other);
        state.ResumeTiming();
        Bitmap frame = scene.switchTo(type);
        benchmark::DoNotOptimize(frame);
    }
}

const bool registered = [] {
    for (const QVCategoryViews::Row& row : QVCategoryViews::rows()) {
        benchmark::RegisterBenchmark(("BM_SwitchToFirstFrame/" + std::to_string(row.type)).c_str(),
                                     BM_SwitchToFirstFrame, row.type)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
