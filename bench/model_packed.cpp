// Packed-table speed: lookups per second in both image forms, and the time from creating a reader
// (background load) to its first answer.
#include "model/packed/QVPackedArray.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWords = 5000;  // about the size of one language's unit-name table

// Multiplying by 7919 modulo 100003 spreads keys away from insertion order. For example, word(2)
// is "unitword15838".
std::string word(int i) {
    return "unitword" + std::to_string(i * 7919 % 100003);
}

const std::vector<uint8_t>& tableImage(bool sorted) {
    // Fields per item are the string key, a uint8 category i % 21 and a uint16 unit equal to i.
    static const auto make = [](bool sortedForm) {
        const uint32_t kinds[] = {PACKED_FIELD_STRING, PACKED_FIELD_UINT8, PACKED_FIELD_UINT16};
        QVMutablePackedArray table;
        table.setFieldMap(kinds, 1, 3);
        for (int i = 0; i < kWords; ++i) {
            std::string key = word(i);
            uint8_t category = static_cast<uint8_t>(i % 21);
            uint16_t unit = static_cast<uint16_t>(i);
            const void* fields[] = {key.c_str(), &category, &unit};
            table.addItem(fields);
        }
        // The builder reports its hash analysis on standard output; keep it out of the results.
        std::fflush(stdout);
        // dup keeps the real stdout descriptor. After the image is built, dup2 puts it back on
        // descriptor 1.
        int saved = dup(1);
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        auto image = sortedForm ? table.sortedData() : table.data();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        (void)null;
        // A failed build yields an empty image.
        return image.value_or(std::vector<uint8_t>{});
    };
    // Both images are built on the first call, whichever form is asked for.
    static const std::vector<uint8_t> hashed = make(false), sortedImage = make(true);
    return sorted ? sortedImage : hashed;
}

void BM_Lookup(benchmark::State& state) {
    QVPackedArray table(tableImage(state.range(0) != 0), true, false);
    std::vector<std::string> keys;
    // Every fourth key (i % 4 == 3) is absent, so three lookups in four hit. The rest pick present
    // words by i * 13 % kWords.
    for (int i = 0; i < 1024; ++i)
        keys.push_back(i % 4 == 3 ? "absent" + std::to_string(i) : word(i * 13 % kWords));
    size_t i = 0;
    for (auto _ : state) {
        // Masking with 1023 cycles through the 1,024 keys.
        QVPackedRange range = table.itemsForKey(keys[i++ & 1023]);
        // Field 2 (the uint16) is read only when the range found is non-empty.
        benchmark::DoNotOptimize(range.length ? table.unsignedInt16AtLocation(range.location, 2) : 0u);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "sorted" : "hashed");
}
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1);

void BM_StartToFirstAnswer(benchmark::State& state) {
    const std::vector<uint8_t>& image = tableImage(state.range(0) != 0);
    for (auto _ : state) {
        // Unlike BM_Lookup, the third constructor argument is true. Each iteration creates a
        // reader and asks one key, so the time spans creation to first answer.
        QVPackedArray table(image, true, true);
        benchmark::DoNotOptimize(table.itemsForKey(word(42)).length);
    }
    state.SetLabel(state.range(0) ? "sorted" : "hashed");
}
BENCHMARK(BM_StartToFirstAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
