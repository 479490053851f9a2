// Match throughput of the regular-expression layer: through its cache (compiled once, subject kept)
// against compiling the pattern afresh for every call (the cache emptied before each match).
#include <benchmark/benchmark.h>

#include "query/regex/RegexLayer.h"

#include <string>

namespace {

const std::u16string kQuery = u"10 m / s in km / h";
const std::u16string kPattern = u"\\s*/\\s*";

void BM_ReplaceCached(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RegexLayer::stringByReplacingOccurrencesOfRegex(kQuery, kPattern, u"/"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceCached);

void BM_ReplaceUncached(benchmark::State& state) {
    for (auto _ : state) {
        RegexLayer::clearStringCache();
        benchmark::DoNotOptimize(RegexLayer::stringByReplacingOccurrencesOfRegex(kQuery, kPattern, u"/"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceUncached);

void BM_MatchCached(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RegexLayer::rangeOfRegex(kQuery, u"(\\d+)\\s*(\\w+)", 2L));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchCached);

void BM_MatchUncached(benchmark::State& state) {
    for (auto _ : state) {
        RegexLayer::clearStringCache();
        benchmark::DoNotOptimize(RegexLayer::rangeOfRegex(kQuery, u"(\\d+)\\s*(\\w+)", 2L));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchUncached);

}  // namespace
