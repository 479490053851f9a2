// Concord over memory files: one short query as the analyzer runs it (uima, one match), and a
// corpus of 200,000 tokens with 20,000 matches in the uima form and in the text form with contexts.
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"
#include "engine/tools/ToolDispatcher.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// Writes the values as raw 4-byte integers with no header; an empty vector gives an empty file,
// which is how enter.pos is made.
void write_raw(const char* name, const std::vector<int32_t>& values) {
    AbstractFile* f = af_fopen(name, "wb");
    af_fwrite(values.data(), 4, values.size(), f);
    af_fclose(f);
}

// Tokens 0 "{S}", 1 " ", then words; a sentence mark every 20 tokens, a match every 10.
void prepare(const char* folder, int length, int words) {
    std::string dir = folder;
    UnicodeFile* tokens = u_fopen(UTF16_LE, BOM, (dir + "tokens.txt").c_str(), U_WRITE, 0);
    // The first line is the token count padded to ten digits: the words plus "{S}" and the space.
    // "{S}" is token 0, the space is token 1, and wordN is token N + 2.
    u_fprintf(tokens, "%010d\n{S}\n \n", words + 2);
    for (int i = 0; i < words; i++) u_fprintf(tokens, "word%d\n", i);
    u_fclose(tokens);
    std::vector<int32_t> cod;
    // Positions divisible by 20 get the sentence mark. Other even positions get the space. Odd
    // positions get a word: for example, i = 3 with 10 words gives 2 + 3 = 5, which is word3.
    for (int i = 0; i < length; i++) cod.push_back(i % 20 == 0 ? 0 : i % 2 == 0 ? 1 : 2 + i % words);
    write_raw((dir + "text.cod").c_str(), cod);
    write_raw((dir + "enter.pos").c_str(), {});
    UnicodeFile* index = u_fopen(UTF16_LE, BOM, (dir + "concord.ind").c_str(), U_WRITE, 0);
    u_fprintf(index, "#R\n");
    // Each index line spans tokens i to i + 2 (word, space, word), starting at 1 and stepping by
    // 10 while i + 2 < length. With length 13 only i = 1 qualifies, since 11 + 2 is not below 13.
    for (int i = 1; i + 2 < length; i += 10) u_fprintf(index, "%d.0.0 %d.4.0 <u n=\"%d\"/>\n", i, i + 2, i);
    u_fclose(index);
}

// Here argv has no null terminator and argc is its size; the tool's status is returned so the loop
// can flag a failed run.
int run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return run_engine_tool(static_cast<int>(argv.size()), argv.data());
}

void concord(benchmark::State& state, const char* folder, int length, std::vector<std::string> options) {
    initialize_engine();
    set_stdout_mem_file("*bench-out", true);
    prepare(folder, length, 10);
    std::vector<std::string> words = {"RavodoVuve", "Concord"};
    words.insert(words.end(), options.begin(), options.end());
    // The index file written by prepare goes last, after the tool name and options.
    words.push_back(std::string(folder) + "concord.ind");
    for (auto _ : state) {
        if (run(words) != 0) state.SkipWithError("Concord failed");
    }
    // For length 200,000 this is 199,997 / 10 + 1 = 20,000, the number of index lines prepare
    // wrote.
    state.SetItemsProcessed(state.iterations() * ((length - 3) / 10 + 1));
    // The folder with a trailing "*" is what is passed to remove_mem_file after the runs.
    std::string prefix = std::string(folder) + "*";
    remove_mem_file(prefix.c_str());
    set_stdout_mem_file(nullptr, false);
}

void BM_ConcordShortQueryUima(benchmark::State& state) {
    // Length 13 gives a single match line, so this times the per-call cost on a tiny text.
    concord(state, "*bench_q/qax_snt/", 13, {"-l", "0", "-r", "0", "--uima"});
}
void BM_ConcordCorpusUima(benchmark::State& state) {
    concord(state, "*bench_c/qax_snt/", 200000, {"--uima"});
}
void BM_ConcordCorpusTextWithContexts(benchmark::State& state) {
    concord(state, "*bench_t/qax_snt/", 200000, {"-t", "-l", "40", "-r", "55"});
}

}  // namespace

BENCHMARK(BM_ConcordShortQueryUima);
BENCHMARK(BM_ConcordCorpusUima)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcordCorpusTextWithContexts)->Unit(benchmark::kMillisecond);
