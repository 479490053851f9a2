// Locate alone, as a query runs it: a few golden English queries, already normalized, tokenized and
// looked up in the dictionaries, matched again and again against the registered English grammar.
//   BM_QueryLocate/1    the grammar's prepared form shared by the runs (what a query uses)
//   BM_QueryLocate/0    every run preparing its own (the prepared forms switched off)
// Counter: runs per second; the time is per query's Locate run.
#include "engine/runtime/Prepared.h"
#include "query/EngineQuery.h"
#include "query/EngineTextAnalyzer.h"
#include "query/JQEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class Host : public QVTextAnalyzerCallbackProtocol {
public:
    std::string isoLanguageCode() override { return "en"; }
};

const char* const kQueries[] = {"10 km in miles", "3 ft 4 in in cm", "5 kg to lb", "how many cups in a liter",
                                "100 f in c"};

void BM_QueryLocate(benchmark::State& state) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "qv-bench-query-locate";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    Host host;
    EngineTextAnalyzer analyzer(&host);  // registers the English resources
    if (analyzer.resourcesLanguage() != "en") {
        state.SkipWithError("the English resources did not load");
        return;
    }
    std::vector<std::unique_ptr<EngineQuery>> queries;
    std::uint64_t number = 0x7100;
    for (const char* text : kQueries) {
        auto query = std::make_unique<EngineQuery>(number++);
        if (!query->writeCorpus(text)) {
            state.SkipWithError("cannot write a query's text");
            return;
        }
        query->normalize("*Norm.txt");
        query->tokenize("*Alphabet.txt");
        query->applyDictionaries("*Alphabet.txt", {"**Dela/en_conversions.bin", "**Dela/en_currencies.bin"});
        queries.push_back(std::move(query));
    }
    JQEVirtualFile::setStdOutFile(std::nullopt, true);  // as a query's runs: progress lines swallowed
    engine::set_prepared_resources_enabled(state.range(0) != 0);
    size_t i = 0;
    for (auto _ : state) {
        EngineQuery& query = *queries[i++ % queries.size()];
        if (query.locate("**en_Conversions.fst2", "*Alphabet.txt") != EngineLocateResult::Matched)
            state.SkipWithError("a query did not match");
    }
    engine::set_prepared_resources_enabled(true);
    JQEVirtualFile::setStdOutFile(std::nullopt, false);
    state.counters["runs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(home);
}

}  // namespace

BENCHMARK(BM_QueryLocate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
