// Cost of the settings screen's first frame on a phone at scale 2: the screen made in its navigation
// controller, its view loaded (the table with its sections, switches, digits badge and the framed
// picture), laid out and drawn once (the goal is under 10 ms); and a frame of it once shown, for
// comparison. Also the wall time of the whole-application tour (tests/fixtures/app/tour.scn) played
// headless from a fresh home, on a phone in portrait and a tablet in landscape at scale 1 as qax plays
// it, its pictures and dumps written (reported, no goal).
#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/AppDelegate.h"
#include "app/settings/QVPreferencesViewController.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppPreferences.h"
#include "platform/Clock.h"
#include "platform/Languages.h"
#include "platform/UserDefaults.h"
#include "ui/DeviceProfile.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/Scenario.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace platform::ui;

namespace {

struct SettingsScene {
    SettingsScene() {
        bench::useBuildBundle();
        // Settings of the benchmark's own, in a temporary home.
        home = std::filesystem::temp_directory_path() / ("qv-bench-settings-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        platform::Clock::useVirtualTime();
        bench::usePhoneAtScale2();
        QVAppPreferences::registerPreferences();
    }
    ~SettingsScene() {
        platform::Clock::useRealTime();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    // The settings screen in its navigation controller, 320 x 480, laid out.
    static std::shared_ptr<NavigationController> make() {
        auto controller = std::make_shared<QVPreferencesViewController>();
        auto navigation = NavigationController::create(controller);
        navigation->setDelegate(controller.get());
        navigation->view().setFrame({0, 0, 320, 480});
        navigation->view().layoutIfNeeded();
        Transaction::flush();
        return navigation;
    }

    std::filesystem::path home;
};

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_SettingsFirstFrame(benchmark::State& state) {
    SettingsScene scene;
    // Pages the process faults in afresh: on a virtual machine each costs tens of microseconds, so a
    // frame that takes new memory rather than reusing freed memory pays more for it than for drawing.
    const long faults = minorFaults();
    for (auto _ : state) {
        auto navigation = SettingsScene::make();
        Bitmap frame = render(*navigation->view().layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SettingsFirstFrame)->Unit(benchmark::kMillisecond);

void BM_SettingsFrame(benchmark::State& state) {
    SettingsScene scene;
    auto navigation = SettingsScene::make();
    for (auto _ : state) {
        Bitmap frame = render(*navigation->view().layer(), mediaTime(), 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMillisecond);

void BM_TourHeadless(benchmark::State& state) {
    SettingsScene scene;
    const char* device = state.range(0) == 0 ? "phone@1x,portrait" : "tablet@1x,landscape";
    state.SetLabel(device);
    DeviceProfile::current() = *DeviceProfile::parse(device);
    platform::setPreferredLanguages({"en"});
    platform::Error error;
    const auto scenario = Scenario::load(QV_TOUR_SCRIPT, &error);
    if (!scenario) {
        state.SkipWithError(error.description().c_str());
        return;
    }
    for (auto _ : state) {
        // Each walk starts in a fresh home: what the last one saved is forgotten.
        state.PauseTiming();
        std::filesystem::remove(platform::UserDefaults::defaultFilePath());
        platform::UserDefaults::standardUserDefaults().resetForTesting();
        QVConversionDataManager::sharedManager().setCommandConversion(nullptr);
        state.ResumeTiming();
        Application application(std::make_unique<AppDelegate>());
        ScenarioRunner runner(application,
                              {.outputDir = scene.home / "tour", .goldenDir = {}, .onScreen = false});
        if (auto failure = runner.run(*scenario)) {
            state.SkipWithError(failure->description().c_str());
            break;
        }
        application.terminate();
    }
    platform::setPreferredLanguages({});
}
BENCHMARK(BM_TourHeadless)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
