// The application's start: from a new application object to the first frame of its main screen drawn
// headless (the delegate's launch, the main view controller's start-up and first appearance, one
// render of the window), with the settings and the quote store of a fresh home. The goal is under
// 250 ms a launch, the query engine left to load when a query comes, and a peak memory under 120 MB
// (the counter peak_MB, the process's high-water mark after the runs). The first launch of the
// process, which also loads the fonts, the bundle's tables and the speech session, is measured apart.
#include "BenchSupport.h"
#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/Window.h"
#include "ui/present/Application.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A home of its own for the runs, so that no person's settings or store are touched.
void useFreshHome() {
    static const std::filesystem::path home = [] {
        auto path = std::filesystem::temp_directory_path() / ("qax-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, path.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(std::getenv("HOME")), ignored);
        });
        return path;
    }();
    (void)home;
}

double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void launchAndDraw() {
    platform::ui::Application application(std::make_unique<AppDelegate>());
    application.launch();
    platform::ui::Transaction::flush();
    benchmark::DoNotOptimize(application.keyWindow().snapshot());
    application.terminate();
}

void BM_FirstLaunchToFirstFrame(benchmark::State& state) {
    bench::useBuildBundle();
    useFreshHome();
    for (auto _ : state) launchAndDraw();
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_FirstLaunchToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LaunchToFirstFrame(benchmark::State& state) {
    bench::useBuildBundle();
    useFreshHome();
    for (auto _ : state) launchAndDraw();
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
