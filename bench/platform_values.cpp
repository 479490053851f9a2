// Costs of the settings path: property-list encoding and decoding of a preferences-sized dictionary, the
// refusal of lists far past their budget, user-defaults reads, string-table lookups and a run-loop
// perform round trip.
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

// A valid settings file of 600,000 keys (15 MB): read whole, it cost every start 19 s; it is refused at
// the first value past the settings budget.
void BM_SettingsPastTheBudget(benchmark::State& state) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>";
    for (int i = 0; i < 600000; ++i) xml += "<key>key" + std::to_string(i) + "</key><true/>";
    xml += "</dict></plist>";
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::parsePropertyList(xml, nullptr, platform::UserDefaults::kFileBudget));
}

// A binary list of 565 bytes whose 40 levels each hold the next twice: built until the default budget's
// objects are used up.
void BM_SharedReferencesPastTheDefaultBudget(benchmark::State& state) {
    std::string list = "bplist00";
    std::string table;
    auto bigEndian = [](std::string& out, std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    constexpr int kLevels = 40;
    for (int i = 0; i <= kLevels; ++i) {
        bigEndian(table, list.size(), 4);
        list += i < kLevels ? '\xA2' : '\xA0';
        if (i < kLevels) {
            bigEndian(list, static_cast<std::uint64_t>(i + 1), 4);
            bigEndian(list, static_cast<std::uint64_t>(i + 1), 4);
        }
    }
    const std::uint64_t offsets = list.size();
    list += table + std::string(6, '\0') + "\x04\x04";
    bigEndian(list, kLevels + 1, 8);
    bigEndian(list, 0, 8);
    bigEndian(list, offsets, 8);
    for (auto _ : state) benchmark::DoNotOptimize(platform::parsePropertyList(list));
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
BENCHMARK(BM_SettingsPastTheBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedReferencesPastTheDefaultBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserDefaultsRead);
BENCHMARK(BM_LocalizedString);
BENCHMARK(BM_PerformRoundTrip);
