// Throughput of the number services run on every typed query and every displayed amount: the number
// normaliser, the display text of a decimal and reading that text back.
#include "model/services/QVAppServices.h"
#include "platform/Locale.h"

#include <benchmark/benchmark.h>

namespace {

void BM_NormalizeNumbers(benchmark::State& state) {
    const std::u16string query =
        u"combien de livres dans 1 234,5 kg et 3,25 t, ou \u0661\u0662\u066B\u0663 m";
    for (auto _ : state) {
        auto records = QVAppServices::normalizeNumbersFromString(query, u'\u00A0', u',');
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeNumbers);

void BM_FormattedStringForNumber(benchmark::State& state) {
    platform::Locale::setCurrentIdentifier("fr_FR");
    const platform::Decimal values[] = {platform::Decimal::fromString("1234.5678"),
                                        platform::Decimal::fromString("0.0042"),
                                        platform::Decimal::fromString("1.5E10")};
    std::size_t i = 0;
    for (auto _ : state) {
        std::string text = QVAppServices::formattedStringForNumber(values[i++ % 3]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    platform::Locale::setCurrentIdentifier("");
}
BENCHMARK(BM_FormattedStringForNumber);

void BM_DecimalNumberForFormattedString(benchmark::State& state) {
    platform::Locale::setCurrentIdentifier("fr_FR");
    const std::string text =
        QVAppServices::formattedStringForNumber(platform::Decimal::fromString("1234567.25"));
    for (auto _ : state) {
        platform::Decimal value = QVAppServices::decimalNumberForFormattedString(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    platform::Locale::setCurrentIdentifier("");
}
BENCHMARK(BM_DecimalNumberForFormattedString);

}  // namespace
