// Fst2Txt on a memory text of about 110,000 characters (10,000 short sentences) with a grammar of
// word tags, a number tag and a called graph, in replace mode.
#include "engine/Engine.h"
#include "engine/files/AbstractFile.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"
#include "engine/tools/Tools.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// Writes the FF FE mark, then each UTF-16 code unit low byte first, with "\r" before each "\n".
std::string utf16_bytes(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        if (c == u'\n') bytes += std::string("\r\0", 2);
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void BM_Fst2TxtReplace(benchmark::State& state) {
    initialize_engine();
    set_stdout_mem_file("*bench-fst2txt-out", true);
    // The main graph calls graph 2 or takes tag 2 ("<NB>/N"). Graph 2 takes tag 1, 3 or 4 (the
    // words with output "/A"). Tag 0 is "<E>".
    const std::string grammar = utf16_bytes(
        u"0000000002\n-1 main\n: -2 1 2 1 \nt \nf \n-2 animal\n: 1 1 3 1 4 1 \nt \nf \n"
        u"%<E>\n%chat/A\n%<NB>/N\n%chien/A\n%souris/A\nf\n");
    create_mem_file_from_buffer("*bench-fst2txt/g.fst2", grammar.data(), grammar.size(), false);
    std::u16string text;
    // The line is 25 code units, so the text is 10,000 × 25 = 250,000 code units.
    for (int i = 0; i < 10000; i++) text += u"Le chat mange 12 souris.\n";
    const std::string bytes = utf16_bytes(text);
    std::vector<std::string> words = {"Fst2Txt", "-R", "-t", "*bench-fst2txt/t.snt", "*bench-fst2txt/g.fst2"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    for (auto _ : state) {
        // The input file is recreated outside the timing before every run, so each run reads the
        // original text whatever the previous run left in that memory file.
        state.PauseTiming();
        create_mem_file_from_buffer("*bench-fst2txt/t.snt", bytes.data(), bytes.size(), false);
        state.ResumeTiming();
        // Unlike the dispatcher runs, argv starts at the tool name and has no null terminator.
        benchmark::DoNotOptimize(run_tool_main(main_Fst2Txt, static_cast<int>(words.size()), argv.data()));
    }
    // Items are the text's UTF-16 code units per run.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    set_stdout_mem_file(nullptr, false);
    remove_mem_file("*bench-fst2txt*");
}
BENCHMARK(BM_Fst2TxtReplace)->Unit(benchmark::kMillisecond);

}  // namespace
