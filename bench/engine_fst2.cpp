// Loading a generated grammar of 10,000 states (100 graphs of 100 states, 3 transitions a state).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/Engine.h"
#include "engine/formats/Fst2.h"

using namespace engine;

namespace {

// The header pads the graph count to ten digits. In each graph, state s goes to s + 1 with tag s×7
// mod 50 and to (s + 2) mod 100 with tag s×13 mod 50. Graphs 1 to 99 also call the next graph from
// every non-final state. For example, state 3 has tag 21 to 4, tag 39 to 5, and a call to 4. State
// 98 goes back to 0. The last state is final and has no transitions, giving 100 × 100 = 10,000
// states.
std::string generate_grammar() {
    const int graphs = 100, states = 100, tags = 50;
    std::string text = "0000000100\n";
    for (int g = 1; g <= graphs; g++) {
        text += "-" + std::to_string(g) + " graph" + std::to_string(g) + "\n";
        for (int s = 0; s < states; s++) {
            text += s == states - 1 ? "t " : ": ";
            if (s < states - 1) {
                text += std::to_string((s * 7) % tags) + " " + std::to_string(s + 1) + " ";
                text += std::to_string((s * 13) % tags) + " " + std::to_string((s + 2) % states) + " ";
                if (g < graphs) text += "-" + std::to_string(g + 1) + " " + std::to_string(s + 1) + " ";
            }
            text += "\n";
        }
        text += "f \n";
    }
    for (int t = 0; t < tags; t++)
        text += t == 0 ? "%<E>\n" : "%word" + std::to_string(t) + "/out" + std::to_string(t) + "\n";
    text += "f\n";
    // UTF-16 LE with a byte-order mark and CR LF line breaks.
    std::string bytes = "\xFF\xFE";
    // Each character becomes itself followed by a zero byte, and each newline gets "\r\0" before
    // it. This holds only because the generated text is plain ASCII.
    for (char c : text) {
        if (c == '\n') bytes += std::string("\r\0", 2);
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

void BM_LoadFst2TenThousandStates(benchmark::State& state) {
    initialize_engine();
    char path[] = "/tmp/engine_fst2_benchXXXXXX";
    // mkstemp replaces the XXXXXX with a unique name, creates the file and opens it; path then
    // holds the real name.
    int fd = mkstemp(path);
    const std::string bytes = generate_grammar();
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("cannot write the grammar");
        return;
    }
    close(fd);
    for (auto _ : state) {
        Fst2* g = load_fst2_all_graphs(path, 1);
        // The state count is checked against 100 graphs × 100 states to catch a partial load.
        if (g == nullptr || g->number_of_states != 10000) state.SkipWithError("load failed");
        free_fst2(g);
    }
    // Bytes counted per load are the size of the whole UTF-16 file, BOM and CR included.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    unlink(path);
}
BENCHMARK(BM_LoadFst2TenThousandStates)->Unit(benchmark::kMillisecond);

}  // namespace
