// Speed of the decimal arithmetic that every conversion runs through.
#include "platform/Decimal.h"

#include <benchmark/benchmark.h>

using platform::Decimal;

namespace {

const Decimal kKelvin = Decimal::fromString("310.927777777777777777777777777777777777");
const Decimal kOffset = Decimal::fromString("273.15");
const Decimal kFactor = Decimal::fromString("1.8");
const Decimal kPi = Decimal::fromString("3.14159265358979323846264338327950288");

void DecimalAdd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin + kOffset);
}
BENCHMARK(DecimalAdd);

void DecimalAddFarExponents(benchmark::State& state) {
    const Decimal tiny = Decimal::fromString("1E-60");
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin + tiny);
}
BENCHMARK(DecimalAddFarExponents);

void DecimalMultiply(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin * kPi);
}
BENCHMARK(DecimalMultiply);

void DecimalDivide(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin / kFactor);
}
BENCHMARK(DecimalDivide);

void DecimalDivideLongDivisor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin / kPi);
}
BENCHMARK(DecimalDivideLongDivisor);

void DecimalParse(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Decimal::fromString("3.14159265358979323846264338327950288"));
}
BENCHMARK(DecimalParse);

void DecimalPrint(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kKelvin.toString());
}
BENCHMARK(DecimalPrint);

void DecimalFromDouble(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Decimal::fromDouble(0.30000000000000004));
}
BENCHMARK(DecimalFromDouble);

}  // namespace
