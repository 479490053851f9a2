// Conversions per second over every row of the factor table: each unit's value to its reference
// value and back, with the constants read from their text as every conversion does.
#include <benchmark/benchmark.h>

#include "model/units/QVConversionFactorTable.h"
#include "model/units/QVConversionManager.h"

namespace {

void BM_ConvertEveryRowToReferenceAndBack(benchmark::State& state) {
    const QVConversionManager& manager = QVConversionManager::sharedManager();
    const platform::Decimal value = platform::Decimal::fromString("1234.5678");
    const auto rows = QVConversionFactorTable();
    for (auto _ : state) {
        for (const QVConversionFactorEntry& row : rows) {
            const int unit = static_cast<int>(row.unit);
            std::optional<platform::Decimal> back =
                manager.SIValueToUnit(unit, *manager.SIValueFromUnit(unit, value));
            benchmark::DoNotOptimize(back);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_ConvertEveryRowToReferenceAndBack);

void BM_ConvertValueBetweenUnits(benchmark::State& state) {
    const QVConversionManager& manager = QVConversionManager::sharedManager();
    const platform::Decimal value = platform::Decimal::fromString("100");
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.convertValue(value, QVUnit::FAHRENHEIT, QVUnit::CELSIUS));
        benchmark::DoNotOptimize(manager.convertValue(value, QVUnit::MILE, QVUnit::KILOMETER));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ConvertValueBetweenUnits);

}  // namespace
