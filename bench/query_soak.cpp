// Hostile queries through the converter's batch mode: QV_SOAK_QUERIES (100,000 by default) generated
// queries of braces and engine markup, control characters, invalid UTF-8, lone surrogates, long digit
// and blank runs, emoji and mixed scripts, mixed into ordinary conversions, are written one per line to
// one `converter --lang en` process. Its lines are read as they come:
//   BM_HostileQuerySoak   counters queries_per_s, slowest_ms (the longest wait for one line), lines
//                         (one per query when all is well), rss_start_mb and rss_end_mb; the resident
//                         size every 10,000 answers is printed on standard error
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// The benchmark's environment, handed unchanged to the spawned converter.
extern char** environ;

namespace {

// Finds the build tree as the grandparent of this executable's resolved path, so
// build/tree/bench/prog gives build/tree; if /proc/self/exe cannot be read, the working directory
// is used instead.
std::filesystem::path buildTree() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path().parent_path();  // build/<tree>
}

// Resident memory of a process in MB, from /proc.
double residentMegabytes(pid_t pid) {
    // Takes the VmRSS line of the Linux status file, whose value is in kB: "VmRSS:   20480 kB"
    // gives 20480 / 1024 = 20 MB, with strtod skipping the blanks and stopping at " kB".
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    // A status file that cannot be opened or has no VmRSS line gives 0.
    return 0;
}

// Every random choice comes from the caller's generator, so one seed always yields the same
// sequence of queries.
std::string hostileQuery(std::mt19937& random) {
    static const std::vector<std::string> ordinary = {
        "10 km in miles", "3 ft 4 in in cm", "=2+3", "5 kg to lb", "100 f in c", "10 USD in EUR", "speed"};
    static const std::vector<std::string> pieces = {"{S}",
                                                    "{",
                                                    "}",
                                                    "{10,km.N+Unit}",
                                                    "<note>",
                                                    "</conversion>",
                                                    "<convert-from value=\"1\"/>",
                                                    "<x/>",
                                                    "\x01",
                                                    "\x1b[2J",
                                                    "\t",
                                                    "\r",
                                                    "\xff",
                                                    "\xc3",
                                                    "\xe2\x82",
                                                    "\xed\xa0\x80",
                                                    "\xed\xbf\xbf",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
                                                    "\xd0\xba\xd0\xbc",
                                                    "\xd9\x83\xd9\x85",
                                                    "\xe5\x85\xac\xe9\x87\x8c",
                                                    "\xe2\x80\xae",
                                                    "/",
                                                    " / ",
                                                    "=",
                                                    "%",
                                                    "^",
                                                    "(",
                                                    ")",
                                                    "km",
                                                    "mi",
                                                    " in ",
                                                    " en ",
                                                    "1e308",
                                                    "-",
                                                    ".",
                                                    ",",
                                                    "\xc2\xa0"};
    // Ten equally likely kinds: 0 and 1 are the long runs, about a tenth of the queries each, and
    // the other eight build a query from parts.
    std::uniform_int_distribution<int> kind(0, 9);
    std::string query;
    switch (kind(random)) {
        case 0:  // a long digit run inside a conversion
            query = std::string(std::uniform_int_distribution<int>(50, 6000)(random), '7') + " km in mi";
            break;
        case 1:  // a long blank run
            query = std::string(std::uniform_int_distribution<int>(100, 50000)(random), ' ') + "3 km";
            break;
        default: {
            // A query has 1 to 12 parts, and each part is an ordinary query with chance 1 in 4,
            // otherwise a piece. Parts are joined with nothing between them, so ordinary queries
            // and pieces run into one another.
            const int count = std::uniform_int_distribution<int>(1, 12)(random);
            for (int i = 0; i < count; ++i) {
                const bool plain = std::uniform_int_distribution<int>(0, 3)(random) == 0;
                query += plain ? ordinary[random() % ordinary.size()] : pieces[random() % pieces.size()];
            }
        }
    }
    // One query per line: a newline would split it.
    std::replace(query.begin(), query.end(), '\n', ' ');
    return query.empty() ? "x" : query;
}

void BM_HostileQuerySoak(benchmark::State& state) {
    const char* configured = std::getenv("QV_SOAK_QUERIES");
    // The query count comes from the environment; atol gives 0 for text that is not a number,
    // which leaves the file empty.
    const long total = configured ? std::atol(configured) : 100000;
    // The process id in the folder name keeps concurrent runs from sharing a query file.
    const auto folder = std::filesystem::temp_directory_path() / ("qv-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto input = folder / "queries.txt";
    {
        // With a fixed seed the query file is the same on every run, so counters from different
        // runs can be compared.
        std::mt19937 random(20261213);
        std::ofstream out(input, std::ios::binary);
        // The whole file is written before the timed loop, so generating the queries is not
        // measured.
        for (long i = 0; i < total; ++i) out << hostileQuery(random) << '\n';
    }
    const std::string converter = (buildTree() / "src/programs/converter").string();
    for (auto _ : state) {
        int output[2];
        if (pipe(output) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads the query file as standard input, writes to the pipe's write end as
        // standard output and discards standard error. Its copy of the read end is closed, so only
        // this process reads the answers.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        char* argv[] = {const_cast<char*>(converter.c_str()), const_cast<char*>("--lang"),
                        const_cast<char*>("en"), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, converter.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The write end is closed here whether or not the spawn worked. If it stayed open, fgetc
        // would never reach EOF after the converter exits.
        close(output[1]);
        if (spawned != 0) {
            close(output[0]);
            state.SkipWithError("converter could not be started");
            break;
        }
        // The stream takes over the read end, and the fclose after the loop closes it.
        FILE* lines = fdopen(output[0], "r");
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        auto first = start;
        double slowest = 0;
        double rssStart = 0, rssEnd = 0;
        long count = 0;
        std::string line;
        // Answers are counted by newline characters alone, so a last line without a newline is not
        // counted.
        for (int c; (c = std::fgetc(lines)) != EOF;) {
            if (c != '\n') continue;
            // The converter reads every line before it answers: times count from its first answer.
            const auto now = std::chrono::steady_clock::now();
            // Only gaps between consecutive answers count toward slowest. The wait before the
            // first answer, which covers the converter reading the file, is left out.
            if (count > 0)
                slowest = std::max(slowest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (++count == 1) {
                first = now;
                rssStart = residentMegabytes(child);
            }
            // rss_end_mb is the sample taken at the last multiple of 10,000 answers, so with fewer
            // than 10,000 answers it stays 0.
            if (count % 10000 == 0) {
                rssEnd = residentMegabytes(child);
                std::fprintf(stderr, "soak: %ld answers, resident %.1f MB\n", count, rssEnd);
            }
        }
        std::fclose(lines);
        int status = 0;
        waitpid(child, &status, 0);
        // The rate uses the count - 1 intervals between the first and the last answer. For
        // example, 100,001 lines over 50 s give 100,000 / 50 = 2,000 per second. With a single
        // line seconds is 0, and the rate is reported as 0.
        const double seconds = std::chrono::duration<double>(last - first).count();
        state.counters["queries_per_s"] = seconds > 0 ? static_cast<double>(count - 1) / seconds : 0;
        state.counters["slowest_ms"] = slowest;
        state.counters["lines"] = static_cast<double>(count);
        state.counters["rss_start_mb"] = rssStart;
        state.counters["rss_end_mb"] = rssEnd;
        // The counters are set even on a mismatch. A line count that differs from total means some
        // query produced no line, or more than one.
        if (count != total) state.SkipWithError("not one line per query");
    }
    // Runs after the loop, also when it was left early, so the query file does not stay in the
    // temporary directory.
    std::filesystem::remove_all(folder);
}
// A single iteration: one converter run over the whole file, reported in seconds.
BENCHMARK(BM_HostileQuerySoak)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
