// Korean decomposition and composition: one 12-syllable token decomposed (without and with the
// cache) and composed back.
#include "engine/korean/Korean.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace engine;

namespace {

// Twelve precomposed Hangul syllables, decoded on every iteration.
const std::u16string kToken = u"\uD55C\uAD6D\uC5B4\uB97C\uACF5\uBD80\uD558\uB294\uD559\uC0DD\uB4E4\uC740";

void BM_KoreanDecompose(benchmark::State& state) {
    Korean korean(nullptr);
    // One zero-filled output buffer of KR_JAMO_OUTPUT_SIZE units is reused by every iteration.
    std::u16string out(KR_JAMO_OUTPUT_SIZE, u'\0');
    for (auto _ : state) benchmark::DoNotOptimize(korean.Hanguls_to_Jamos(kToken.c_str(), out.data(), 0));
}
BENCHMARK(BM_KoreanDecompose);

void BM_KoreanDecomposeCached(benchmark::State& state) {
    Korean korean(nullptr);
    std::u16string out(KR_JAMO_OUTPUT_SIZE, u'\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(hanguls_to_jamos_cached(kToken.c_str(), out.data(), &korean, 0));
}
BENCHMARK(BM_KoreanDecomposeCached);

void BM_KoreanCompose(benchmark::State& state) {
    Korean korean(nullptr);
    std::u16string jamo(KR_JAMO_OUTPUT_SIZE, u'\0');
    // The jamo input is made once, outside the timed loop, so only composition is measured.
    korean.Hanguls_to_Jamos(kToken.c_str(), jamo.data(), 0);
    std::u16string out(KR_JAMO_OUTPUT_SIZE, u'\0');
    for (auto _ : state) benchmark::DoNotOptimize(jamos_to_hanguls(jamo.c_str(), out.data()));
}
BENCHMARK(BM_KoreanCompose);

}  // namespace
