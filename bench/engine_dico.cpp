// Dico on a tokenized text of about 100,000 tokens with a 20,000-form dictionary, all in memory
// files: text tokens looked up per second (simple and compound words).
#include "engine/Engine.h"
#include "engine/memfiles/MemFile.h"
#include "engine/tools/ToolDispatcher.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace engine;

namespace {

// The argv array ends with a null pointer; argc counts only the words.
void run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    run_engine_tool(static_cast<int>(words.size()), argv.data());
}

// Writes i's base-23 digits as the letters a to w, least significant first, padding with 'a' to at
// least three letters. For example, 0 gives "aaa", and 24 gives "b", "b", then "a", that is "bba".
std::string stem(int i) {
    std::string s;
    for (int n = i; n > 0 || s.size() < 3; n /= 23) s += static_cast<char>('a' + n % 23);
    return s;
}

int prepare() {
    std::string dictionary;
    for (int i = 0; i < 10000; i++) {
        // Each of the 10,000 stems gives a singular and a plural entry (20,000 forms). Every 20th
        // stem also adds a compound starting with "square", 500 in all.
        dictionary += stem(i) + "metre,.N+Unit:s\n" + stem(i) + "metres," + stem(i) + "metre.N+Unit:p\n";
        if (i % 20 == 0) dictionary += "square " + stem(i) + "metres,square " + stem(i) + "metre.N+Unit:p\n";
    }
    create_mem_file_from_buffer("*bench/d.dic", dictionary.data(), dictionary.size(), false);
    std::string text = "{S}";
    int tokens = 1;
    // The loop stops once the running estimate reaches 100,000; the true count is read back from
    // text.cod below.
    for (int i = 0; tokens < 100000; i++) {
        // known words, capitalised words, compounds, unknown words and numbers
        text += std::to_string(i % 97) + " " + (i % 3 == 0 ? "Square " : "") + stem(i * 7 % 10000) +
                "metres in " + stem(i % 5000) + "xyz, ";
        tokens += i % 3 == 0 ? 13 : 11;
    }
    text += "{S}";
    create_mem_file_from_buffer("*bench/q.txt", text.data(), text.size(), false);
    // Each braced group is one tool run: compress the dictionary to d.bin, normalize q.txt to
    // q.snt, then tokenize q.snt into q_snt.
    run({"RavodoVuve", "{",  "Compress", "-k", "utf8", "*bench/d.dic", "}", "{",
         "Normalize",  "-k", "utf8",     "-q", "utf8", "*bench/q.txt", "}", "{",
         "Tokenize",   "-k", "utf8",     "-q", "utf8", "*bench/q.snt", "}"});
    const void* buffer = nullptr;
    size_t size = 0;
    get_mem_file_buffer("*bench/q_snt/text.cod", &buffer, &size);
    // text.cod holds one 4-byte token number per text token, so its size over 4 is the token
    // count.
    return static_cast<int>(size / 4);
}

void BM_Dico(benchmark::State& state) {
    initialize_engine();
    set_stdout_mem_file(nullptr, true);
    int tokens = prepare();
    for (auto _ : state)
        run({"RavodoVuve", "Dico", "-k", "utf8", "-q", "utf8", "-t", "*bench/q.snt", "*bench/d.bin"});
    set_stdout_mem_file(nullptr, false);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tokens));
    state.counters["text_tokens"] = tokens;
    clear_mem_files();
}
BENCHMARK(BM_Dico)->Unit(benchmark::kMillisecond);

}  // namespace
