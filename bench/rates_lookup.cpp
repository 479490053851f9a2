// Currency rate lookups over the shipped rate file, every ordered pair of its currencies in turn:
//   BM_ReaderFactor          rate_file_factor on the mapped bytes (items: factors per second)
//   BM_ProviderFactor        QVCurrencyFileManagerProvider::conversionFactorFrom, with its lock,
//                            decimal and date (items: answers per second)
//   BM_ProviderFirstAnswer   a new provider (configuration read, file mapped) and its first answer:
//                            what the rates add to a `converter` process
//   BM_ConverterCurrency     one whole `converter` process answering "10 USD in EUR" (wall time)
#include "BenchSupport.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "platform/MappedData.h"
#include "rates/QVCurrencyFileManagerProvider.h"
#include "rates/RateFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::shared_ptr<platform::MappedData> shippedFile() {
    bench::useBuildBundle();
    return platform::MappedData::map(std::filesystem::path(std::getenv("QV_BUNDLE_DIR")) /
                                     "CurrencyConversionCollectionDefault.cpi");
}

// Every ordered pair of the currencies that the file rates.
std::vector<std::pair<std::string, std::string>> pairsOf(const platform::MappedData& file) {
    std::vector<std::string> codes;
    for (int unit = 3001; unit <= 3176; ++unit) {
        auto code = QVCurrencyConversionManager::isoCodeFor(unit);
        if (code && rate_file_code_index(file.bytes(), file.size(), *code, nullptr)) codes.push_back(*code);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& s : codes)
        for (const auto& t : codes) pairs.emplace_back(s, t);
    return pairs;
}

void BM_ReaderFactor(benchmark::State& state) {
    const auto file = shippedFile();
    if (!file) return state.SkipWithError("no shipped rate file");
    const auto pairs = pairsOf(*file);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[i++ % pairs.size()];
        float factor = 0;
        benchmark::DoNotOptimize(rate_file_factor(file->bytes(), file->size(), from, to, &factor, 1));
        benchmark::DoNotOptimize(factor);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_ReaderFactor);

void BM_ProviderFactor(benchmark::State& state) {
    const auto file = shippedFile();
    if (!file) return state.SkipWithError("no shipped rate file");
    const auto pairs = pairsOf(*file);
    QVCurrencyFileManagerProvider provider;  // the configured rate file, else the shipped one
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(provider.conversionFactorFrom(from, to));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProviderFactor);

void BM_ProviderFirstAnswer(benchmark::State& state) {
    if (!shippedFile()) return state.SkipWithError("no shipped rate file");
    for (auto _ : state) {
        QVCurrencyFileManagerProvider provider;
        benchmark::DoNotOptimize(provider.conversionFactorFrom("USD", "EUR"));
    }
}
BENCHMARK(BM_ProviderFirstAnswer)->Unit(benchmark::kMicrosecond);

void BM_ConverterCurrency(benchmark::State& state) {
    const std::string converter = (bench::buildTree() / "src/programs/converter").string();
    const std::string query = "10 USD in EUR";
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(query.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int started = posix_spawn(&child, converter.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (started != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return state.SkipWithError("converter did not answer");
    }
}
BENCHMARK(BM_ConverterCurrency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
