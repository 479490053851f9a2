// Throughput of the number services run on every typed query: the number normaliser.
#include "model/QVAppServices.h"

#include <benchmark/benchmark.h>

namespace {

void BM_NormalizeNumbers(benchmark::State& state) {
    const std::u16string query = u"combien de livres dans 1 234,5 kg et 3,25 t, ou \u0661\u0662\u066B\u0663 m";
    for (auto _ : state) {
        auto records = QVAppServices::normalizeNumbersFromString(query, u'\u00A0', u',');
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeNumbers);

}  // namespace
