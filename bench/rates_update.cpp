// One rate-file update against a rate server on 127.0.0.1:
//   BM_RateFileUpdate   QVCurrencyConversionFileManager::performSynchroneousUpdateAtStartUp: the
//                       summary, the zip archive of the shipped rate file, unpacking, the check, the
//                       install and the configuration write, in a temporary home, on a thread of its
//                       own (wall time; goal: under 50 ms)
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "rates/QVCurrencyConversionFileManager.h"
#include "support/TempHome.h"
#include "support/ZipTestSupport.h"
#include "support/net/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace {

void BM_RateFileUpdate(benchmark::State& state) {
    platform::VirtualTimeScope virtualTime;
    testsupport::TempHome home;
    const auto shipped =
        platform::Bundle::mainBundle().mappedResource("CurrencyConversionCollectionDefault", "cpi");
    if (!shipped) {
        state.SkipWithError("no shipped rate file (QV_BUNDLE_DIR)");
        return;
    }
    const auto zipPath = home.path() / "rates.zip";
    modeltest::writeZip(
        zipPath,
        {{"rates.cpi", std::string(reinterpret_cast<const char*>(shipped->bytes()), shipped->size())}});
    testsupport::LoopbackHttpServer::Options options;
    options.limits.maxConnections = 1 << 20;
    testsupport::LoopbackHttpServer server(options);
    server.on("GET", "/currency/currency_summary_ondemand.txt", [](const testsupport::RecordedRequest&) {
        return testsupport::HttpResponse::text(200, "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 rates 86400 END");
    });
    const std::string archive = modeltest::readText(zipPath);
    server.on("GET", "/currency/rates.zip", [&](const testsupport::RecordedRequest&) {
        return testsupport::HttpResponse::text(200, archive, "application/zip");
    });
    setenv("QV_RATE_FILE_SERVER", server.url("").c_str(), 1);
    QVCurrencyConversionFileManager manager;
    for (auto _ : state) {
        // Downloads never run on the main thread.
        bool installed = false;
        std::thread([&] { installed = manager.performSynchroneousUpdateAtStartUp(false); }).join();
        if (!installed) {
            state.SkipWithError("the update failed");
            break;
        }
        state.PauseTiming();
        platform::Clock::advance(std::chrono::seconds(5));  // updates start 5 seconds apart
        state.ResumeTiming();
    }
    unsetenv("QV_RATE_FILE_SERVER");
}
BENCHMARK(BM_RateFileUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
