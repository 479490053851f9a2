// Hash-table and string-hash inserts and lookups.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/containers/HashTable.h"
#include "engine/containers/StringHash.h"

using namespace engine;

namespace {

// Multiplies the key by 2654435761, wrapping modulo 2^32, so consecutive integers land far apart
// in the hash bits.
unsigned int int_hash(any key) {
    return key._unsigned * 2654435761u;
}
// Keys are equal when their int views match; the benchmarks only use keys 0 to n − 1.
int int_equal(any a, any b) {
    return a._int == b._int;
}
// Values are plain ints, so the table has nothing to release.
void no_free(any) {}

// Each word is "w" followed by the base-26 digits of i × 2654435761 (mod 2^32), least significant
// first. i = 0 gives just "w". The multiplier is odd, so distinct i give distinct products, and
// the loop stops at the last nonzero digit, so all n words differ.
std::vector<std::u16string> words(int n) {
    std::vector<std::u16string> v;
    v.reserve(n);
    for (int i = 0; i < n; i++) {
        std::u16string w = u"w";
        for (unsigned x = static_cast<unsigned>(i) * 2654435761u; x != 0; x /= 26)
            w += static_cast<char16_t>(u'a' + x % 26);
        v.push_back(w);
    }
    return v;
}

// A fresh table is built and freed inside each timed iteration, so the time includes every growth
// from the default size.
void BM_HashTableInsert(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        hash_table* t = new_hash_table_default(int_hash, int_equal, no_free, nullptr, nullptr);
        int found;
        for (int i = 0; i < n; i++) {
            any key;
            key._long = i;
            // With HT_INSERT_IF_NEEDED, get_value yields the value slot for the key, adding the
            // key when absent; the slot is then set to i.
            get_value(t, key, HT_INSERT_IF_NEEDED, &found)->_int = i;
        }
        free_hash_table(t);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashTableInsert)->Arg(1000)->Arg(100000);

void BM_HashTableLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The table is filled once, outside the timed loop, so only lookups are measured.
    hash_table* t = new_hash_table_default(int_hash, int_equal, no_free, nullptr, nullptr);
    int found;
    for (int i = 0; i < n; i++) {
        any key;
        key._long = i;
        get_value(t, key, HT_INSERT_IF_NEEDED, &found)->_int = i;
    }
    for (auto _ : state) {
        long long sum = 0;
        for (int i = 0; i < n; i++) {
            any key;
            key._long = i;
            // Every key 0 to n − 1 was inserted above, so each HT_DONT_INSERT lookup finds its
            // slot.
            sum += get_value(t, key, HT_DONT_INSERT, &found)->_int;
        }
        // Summing the values and passing the sum to DoNotOptimize keeps the lookups from being
        // dropped.
        benchmark::DoNotOptimize(sum);
    }
    free_hash_table(t);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashTableLookup)->Arg(1000)->Arg(100000);

void BM_StringHashInsert(benchmark::State& state) {
    const auto keys = words(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        string_hash* h = new_string_hash_default();
        // Called for each distinct key in a fresh string hash, so every call adds an entry.
        for (const auto& k : keys) get_value_index_of(k.c_str(), h);
        free_string_hash(h);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_StringHashInsert)->Arg(1000)->Arg(100000);

void BM_StringHashLookup(benchmark::State& state) {
    const auto keys = words(static_cast<int>(state.range(0)));
    string_hash* h = new_string_hash_default();
    for (const auto& k : keys) get_value_index_of(k.c_str(), h);
    for (auto _ : state) {
        long long sum = 0;
        // SH_DONT_INSERT looks up only; all keys were added before the loop, and their indices are
        // summed so the work stays.
        for (const auto& k : keys) sum += get_value_index_insert(k.c_str(), h, SH_DONT_INSERT);
        benchmark::DoNotOptimize(sum);
    }
    free_string_hash(h);
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_StringHashLookup)->Arg(1000)->Arg(100000);

}  // namespace
