// Locate over memory files: text positions per second on a generated corpus of about 1 MB of text
// (some 330,000 tokens), with and without the match cache.
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/tools/ToolDispatcher.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace engine;

namespace {

// The twenty entries are picked pseudo-randomly. "zorg", "The", the numbers and the punctuation
// are absent from the dictionaries written below.
const char* const kVocabulary[] = {"the", "a",   "cat", "cats", "dog", "sat", "sees", "on",   "ice", "cream",
                                   "mat", "The", "3",   "45",   ",",   ".",   "zorg", "blue", "big", "runs"};

// Writes tokens.txt, text.cod and the dictionaries of a text of `bytes` characters; returns the
// number of tokens.
int prepare(const std::string& dir, size_t bytes) {
    // Tokens 0 and 1 are fixed as "{S}" and the space. The text starts with "{S}", counted as 3
    // characters.
    std::vector<std::string> tokens = {"{S}", " "};
    std::unordered_map<std::string, int> numbers = {{"{S}", 0}, {" ", 1}};
    std::vector<int32_t> cod = {0};
    size_t size = 3;
    unsigned x = 11;
    while (size < bytes) {
        // This is a linear congruential step wrapping modulo 2^32. The fixed seed 11 makes every
        // run build the same corpus.
        x = x * 1103515245u + 12345u;
        std::string w = kVocabulary[(x >> 16) % (sizeof kVocabulary / sizeof kVocabulary[0])];
        auto it = numbers.find(w);
        if (it == numbers.end()) {
            // Words not yet seen get the next token number, in order of first appearance.
            it = numbers.emplace(w, static_cast<int>(tokens.size())).first;
            tokens.push_back(w);
        }
        cod.push_back(it->second);
        // After each word comes a sentence mark when bits 8 and up are divisible by 29 (about one
        // word in 29), else a space.
        cod.push_back((x >> 8) % 29 == 0 ? 0 : 1);
        // The separator is counted as one character even when it is "{S}", so the text ends up
        // somewhat longer than bytes.
        size += w.size() + 1;
    }
    // A closing sentence mark ends the text.
    cod.push_back(0);
    UnicodeFile* list = u_fopen(UTF16_LE, BOM, (dir + "tokens.txt").c_str(), U_WRITE, 0);
    u_fprintf(list, "%010d\n", static_cast<int>(tokens.size()));
    for (const auto& t : tokens) u_fprintf(list, "%s\n", t.c_str());
    u_fclose(list);
    // text.cod is the raw 4-byte token numbers, one per token, separators included.
    AbstractFile* f = af_fopen((dir + "text.cod").c_str(), "wb");
    af_fwrite(cod.data(), 4, cod.size(), f);
    af_fclose(f);
    UnicodeFile* dlf = u_fopen(UTF16_LE, BOM, (dir + "dlf").c_str(), U_WRITE, 0);
    u_fprintf(dlf,
              "the,.DET\na,.DET\ncat,.N:s\ncats,cat.N:p\ndog,.N:s\nsat,sit.V:K\nsees,see.V:P3s\n"
              "runs,run.V:P3s\non,.PREP\nice,.N:s\ncream,.N:s\nmat,.N:s\nblue,.A\nbig,.A\n");
    u_fclose(dlf);
    UnicodeFile* dlc = u_fopen(UTF16_LE, BOM, (dir + "dlc").c_str(), U_WRITE, 0);
    u_fprintf(dlc, "ice cream,.N:s\n");
    u_fclose(dlc);
    // A noun phrase (determiner, adjectives, noun or number) followed by a verb, in replace mode.
    UnicodeFile* g = u_fopen(UTF16_LE, BOM, (dir + "g.fst2").c_str(), U_WRITE, 0);
    // "%%" prints a single "%". State 0 takes "<DET>" to 1 or "<NB>" to 2. State 1 loops on "<A>"
    // or takes "<N>" to 2. State 2 takes "<V>" to final state 3.
    u_fprintf(g,
              "0000000001\n-1 main\n: 0 1 3 2 \n: 1 1 2 2 \n: 4 3 \nt \nf \n"
              "%%<DET>/[\n%%<A>\n%%<N>/N]\n%%<NB>/NB]\n%%<V>/<V>\nf\n");
    u_fclose(g);
    // The count includes the separators, since each one is a token of its own.
    return static_cast<int>(cod.size());
}

int run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return run_engine_tool(static_cast<int>(argv.size()), argv.data());
}

void locate(benchmark::State& state, bool cache) {
    initialize_engine();
    set_stdout_mem_file("*bench-locate-out", true);
    std::string dir = "*bench_locate/text_snt/";
    // The target is 1 << 20 = 1,048,576 characters of text.
    int n = prepare(dir, 1 << 20);
    std::vector<std::string> words = {"RavodoVuve", "Locate", "-t", "*bench_locate/text.snt", "-L", "-R"};
    // The cached and uncached runs differ only by this "-e" option.
    if (!cache) words.push_back("-e");
    words.push_back(dir + "g.fst2");
    for (auto _ : state) {
        if (run(words) != 0) state.SkipWithError("Locate failed");
    }
    // Items are text tokens per Locate run, separators included.
    state.SetItemsProcessed(state.iterations() * n);
    remove_mem_file("*bench_locate/*");
    set_stdout_mem_file(nullptr, false);
}

void BM_LocatePositionsWithCache(benchmark::State& state) {
    locate(state, true);
}
void BM_LocatePositionsWithoutCache(benchmark::State& state) {
    locate(state, false);
}

}  // namespace

BENCHMARK(BM_LocatePositionsWithCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocatePositionsWithoutCache)->Unit(benchmark::kMillisecond);
