// What start-up reads, on the shipped English resources: the packed grammar built on the heap and in a
// pool of its own (as the registry builds it), the dictionary's code table (copied, or read where it
// lies as from a mapped file), and the check of the unit-name table. The bundle is QV_BUNDLE_DIR, else
// the build tree's (beside bench/).
#include "engine/Engine.h"
#include "engine/dico/PackedGrammar.h"
#include "engine/dico/VirtualDictionary.h"
#include "engine/formats/Fst2.h"
#include "engine/runtime/Allocator.h"
#include "model/packed/PackedArray.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<char> bundleFile(const std::string& name) {
    std::filesystem::path dir;
    if (const char* env = std::getenv("QV_BUNDLE_DIR"); env && *env)
        dir = env;
    else
        dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bundle";
    std::ifstream in(dir / name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_PackedGrammar(benchmark::State& state) {
    initialize_engine();
    const std::vector<char> image = bundleFile("en_Conversions.fst2pk");
    const bool pooled = state.range(0) != 0;
    for (auto _ : state) {
        AllocatorPtr pool;
        if (pooled) {
            const PoolCreationParam first_atom{8 * image.size()};
            pool.reset(create_allocator_from_provider(&pool_allocator_provider(), nullptr, "bench",
                                                      AllocatorFreesAllOnClose, 0, &first_atom));
        }
        Fst2* grammar = read_fst2_pack(image.data(), image.size(), pool.get());
        if (grammar == nullptr) {
            state.SkipWithError("no packed grammar in the bundle");
            break;
        }
        if (!pooled) free_fst2(grammar);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
    state.SetLabel(pooled ? "pool" : "heap");
}
BENCHMARK(BM_PackedGrammar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CodeTable(benchmark::State& state) {
    const std::vector<char> image = bundleFile("en_conversions.inp");
    const bool in_place = state.range(0) != 0;
    for (auto _ : state) {
        InfCodesPtr codes(parse_inp(image.data(), image.size(), in_place));
        if (codes == nullptr) {
            state.SkipWithError("no code table in the bundle");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
    state.SetLabel(in_place ? "in place" : "copied");
}
BENCHMARK(BM_CodeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NameTableCheck(benchmark::State& state) {
    const std::vector<char> image = bundleFile("en_conversions.paf");
    for (auto _ : state) {
        IMMUTABLE_PACKEDARRAY_HANDLE table = openImmutablePackedArray(image.data(), image.size(), 1);
        if (table == nullptr) {
            state.SkipWithError("no unit-name table in the bundle");
            break;
        }
        closeImmutablePackedArray(table);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_NameTableCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
