// Costs of the settings path: property-list encoding and decoding of a preferences-sized dictionary,
// user-defaults reads, string-table lookups and a run-loop perform round trip.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

using platform::PlistFormat;
using platform::Value;

namespace {

// About the size of the application's registered defaults: 80 keys, a third of them long texts.
Value::Dictionary preferences() {
    Value::Dictionary dict;
    for (int i = 0; i < 20; ++i) {
        dict["qax.ConversionIndex:" + std::to_string(i)] = i + 1;
        dict["qax.ConversionFor:category" + std::to_string(i)] =
            "17|1|131072~1802~100~|131072~1800~37.777777777777777777777777777777777777~|310.9277|100|37.77|("
            "null)|-459.67|1340.33|-273.15|726.85";
        dict["category" + std::to_string(i)] = true;
        dict["qax.Setting" + std::to_string(i)] = 2.5 * i;
    }
    return dict;
}

void encode(benchmark::State& state, PlistFormat format) {
    Value value(preferences());
    for (auto _ : state) benchmark::DoNotOptimize(platform::serializePropertyList(value, format));
}

void decode(benchmark::State& state, PlistFormat format) {
    std::string bytes = *platform::serializePropertyList(Value(preferences()), format);
    for (auto _ : state) benchmark::DoNotOptimize(platform::parsePropertyList(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_EncodeXml(benchmark::State& state) {
    encode(state, PlistFormat::Xml);
}
void BM_EncodeBinary(benchmark::State& state) {
    encode(state, PlistFormat::Binary);
}
void BM_DecodeXml(benchmark::State& state) {
    decode(state, PlistFormat::Xml);
}
void BM_DecodeBinary(benchmark::State& state) {
    decode(state, PlistFormat::Binary);
}

void BM_UserDefaultsRead(benchmark::State& state) {
    platform::UserDefaults defaults(std::filesystem::temp_directory_path() / "qv-bench-unused.plist");
    defaults.registerDefaults(preferences());
    defaults.setInteger(3, "qax.NumberOfDigits");
    for (auto _ : state) {
        benchmark::DoNotOptimize(defaults.integerForKey("qax.NumberOfDigits"));
        benchmark::DoNotOptimize(defaults.stringForKey("qax.ConversionFor:category7"));
    }
}

void BM_LocalizedString(benchmark::State& state) {
    auto root = std::filesystem::temp_directory_path() / "qv-bench-bundle";
    std::filesystem::create_directories(root / "en.lproj");
    {
        std::ofstream table(root / "en.lproj/Localizable.strings");
        for (int i = 0; i < 500; ++i) table << "\"KEY_" << i << "\" = \"Text number " << i << "\";\n";
    }
    platform::Bundle bundle(root);
    bundle.setLocalizationForTesting("en");
    for (auto _ : state) benchmark::DoNotOptimize(bundle.localizedString("KEY_250"));
    std::filesystem::remove_all(root);
}

void BM_PerformRoundTrip(benchmark::State& state) {
    auto& loop = platform::RunLoop::current();
    for (auto _ : state) {
        bool done = false;
        loop.perform([&] { done = true; });
        loop.runUntil([&] { return done; });
    }
}

}  // namespace

BENCHMARK(BM_EncodeXml);
BENCHMARK(BM_EncodeBinary);
BENCHMARK(BM_DecodeXml);
BENCHMARK(BM_DecodeBinary);
BENCHMARK(BM_UserDefaultsRead);
BENCHMARK(BM_LocalizedString);
BENCHMARK(BM_PerformRoundTrip);
