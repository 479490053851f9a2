// Web-quote lookups of pairs whose stored quote is fresh (no request is made):
//   BM_FreshQuoteLookup   QVCurrencyYahooCoreDataProvider::conversionFactorFrom over a store of 160
//                         pairs in a temporary folder (items: answers per second)
//   BM_StoreFirstLookup   the store a `converter` process converting a currency opens: a store made
//                         earlier opened, one pair looked up (none stored) and the store closed
#include "platform/Clock.h"
#include "rates/QVApplicationStore.h"
#include "rates/QVCurrencyYahooCoreDataProvider.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_FreshQuoteLookup(benchmark::State& state) {
    unsetenv("QV_WEB_QUOTE_SERVER");
    const auto folder =
        std::filesystem::temp_directory_path() / ("qv-quotes-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        auto store = QVApplicationStore::open(folder / "Tarimo.sqlite");
        QVCurrencyYahooCoreDataProvider provider(store.get());
        const char* codes[] = {"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD",
                               "SEK", "NOK", "DKK", "PLN", "CZK", "HUF", "MXN", "BRL"};
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const char* from : codes)
            for (const char* to : codes)
                if (std::string(from) != to && pairs.size() < 160) {
                    pairs.emplace_back(from, to);
                    provider.updateCurrencyConversion(nullptr, platform::Decimal::fromString("1.25"),
                                                      platform::Clock::currentDate(), std::string(from) + to);
                }
        std::size_t i = 0;
        for (auto _ : state) {
            const auto& [from, to] = pairs[i++ % pairs.size()];
            benchmark::DoNotOptimize(provider.conversionFactorFrom(from, to));
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FreshQuoteLookup);

void BM_StoreFirstLookup(benchmark::State& state) {
    unsetenv("QV_WEB_QUOTE_SERVER");
    const auto folder =
        std::filesystem::temp_directory_path() / ("qv-store-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "Tarimo.sqlite";
    if (!QVApplicationStore::open(path)) return state.SkipWithError("no store");
    for (auto _ : state) {
        auto store = QVApplicationStore::open(path);
        QVCurrencyYahooCoreDataProvider provider(store.get());
        benchmark::DoNotOptimize(provider.conversionFactorFrom("EUR", "USD"));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StoreFirstLookup);

}  // namespace
