// Query understanding end to end. The queries of the golden set go through the text manager as the
// application sends them (the engine analyzer, then the calculator for what the engine leaves), and
// each answer is awaited on the main run loop:
//   BM_TextManagerQuery    one query per iteration in a warm process; counters median_ms and p99_ms
//                          over every query answered, and peak_rss_mb of this process
//   BM_ConverterProcess    one whole `converter` process answering one query; counter
//                          child_peak_rss_mb, the largest resident size of those processes
#include "BenchSupport.h"
#include "model/services/QVAppPreferences.h"
#include "platform/RunLoop.h"
#include "query/QueryRunner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::vector<std::string> kQueries = {
    "3 ft 4 in in cm",
    "10 km in miles",
    "5 kg to lb",
    "1/2 cup in ml",
    "100 f in c",
    "mph",
    "speed",
    "10 dollars in euros",
    "=2+3",
    "= 2^10",
    "combien de livres dans 5 kg",
    "3 m en pieds",
    "vitesse",
    "1 h 20 min 5 s in s",
    "5 ft 3",
    "how many feet in 3 m",
    "1.5e3 m in km",
    "€5 en USD",
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void BM_TextManagerQuery(benchmark::State& state) {
    bench::useBuildBundle();
    QVAppPreferences::registerPreferences();
    platform::RunLoop::makeCurrentMain();
    QueryRunner runner(QVTextManager::sharedManager());
    for (const auto& query : kQueries) runner.ask(query);  // warm up
    std::vector<double> times;
    size_t i = 0;
    for (auto _ : state) times.push_back(runner.ask(kQueries[i++ % kQueries.size()]).milliseconds);
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TextManagerQuery)->Unit(benchmark::kMicrosecond);

void BM_ConverterProcess(benchmark::State& state) {
    const std::string converter = (bench::buildTree() / "src/programs/converter").string();
    const std::string query = kQueries[0];
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>(query.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        if (posix_spawn(&child, converter.c_str(), &actions, nullptr, argv, environ) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("converter could not be started");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(child, &status, 0);
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["child_peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ConverterProcess)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
