// Compress on a generated 100,000-line dictionary held in memory files: lines compiled per second
// (reading, code computation, minimisation, writing the .bin and .inf).
#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr int kLines = 100000;

// Inflected forms of invented stems: plural and feminine endings, some compounds, a few codes.
const std::string& dictionary() {
    static const std::string text = [] {
        static const char* endings[] = {"", "s", "e", "es"};
        static const char* codes[] = {".N+Unit:ms", ".N+Unit:mp", ".N+Unit:fs", ".N+Unit:fp"};
        std::string out;
        for (int i = 0; static_cast<int>(out.size()) >= 0; i++) {
            std::string stem;
            for (int n = i; n > 0 || stem.size() < 3; n /= 23) stem += static_cast<char>('a' + n % 23);
            stem += "metre";
            for (int k = 0; k < 4; k++) {
                out += stem + endings[k] + "," + stem + codes[k] + "\n";
                if (k == 1 && i % 10 == 0)
                    out += "square " + stem + endings[k] + ",square " + stem + codes[k] + "\n";
            }
            if (i * 4 >= kLines - 4) break;
        }
        return out;
    }();
    return text;
}

void run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    run_engine_tool(static_cast<int>(words.size()), argv.data());
}

void BM_Compress(benchmark::State& state) {
    initialize_engine();
    const std::string& text = dictionary();
    create_mem_file_from_buffer("*bench/d.dic", text.data(), text.size(), false);
    set_stdout_mem_file(nullptr, true);  // progress lines are not measured
    for (auto _ : state) run({"RavodoVuve", "Compress", "-k", "utf8", "*bench/d.dic"});
    set_stdout_mem_file(nullptr, false);
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["bin_bytes"] = [] {
        const void* buffer = nullptr;
        size_t size = 0;
        get_mem_file_buffer("*bench/d.bin", &buffer, &size);
        return static_cast<double>(size);
    }();
    clear_mem_files();
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

}  // namespace
