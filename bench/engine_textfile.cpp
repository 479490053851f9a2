// Reading a dictionary-sized text (about 10 MB) line by line through the engine's text files, in
// UTF-16 LE and UTF-8, and writing as much through u_fprintf. The text is generated here: DELAF-like lines
// with accented and non-Latin letters, so both encodings meet multi-byte characters.
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

using namespace engine;

namespace {

// The target is ten million bytes for each generated and each written file.
constexpr size_t kTargetBytes = 10 * 1000 * 1000;

std::string file_name(Encoding encoding) {
    // The process id and encoding go into the name, so each encoding has its own file and
    // concurrent runs do not share one.
    return (std::filesystem::temp_directory_path() /
            ("engine_bench_" + std::to_string(::getpid()) + (encoding == UTF8 ? "_utf8.dic" : "_utf16.dic")))
        .string();
}

// Writes the text once per encoding; returns the file's size in bytes.
int64_t prepare(Encoding encoding) {
    // Each size is cached per encoding, so each file is written once per process. Zero means not
    // yet written; a written file is never empty, as the loop runs until 10,000,000 bytes.
    static int64_t sizes[4] = {0, 0, 0, 0};
    if (sizes[encoding] != 0) return sizes[encoding];
    // Eight stems, some with characters above U+007F, so UTF-8 stores them as multi-byte
    // sequences.
    static const char16_t* stems[] = {
        u"m\xE8tre", u"kilogramme",           u"pouce",  u"\x3BC\x3AD\x3C4\x3C1\x3BF", u"livre",
        u"gallon",   u"\x43C\x435\x442\x440", u"seconde"};
    UnicodeFile* out = u_fopen(encoding, DEFAULT_BOM, file_name(encoding).c_str(), U_WRITE, 0);
    int64_t written = 0;
    // The loop stops after the line that takes u_ftell to the target, so the file exceeds
    // 10,000,000 bytes by less than one line.
    for (unsigned i = 0; written < static_cast<int64_t>(kTargetBytes); ++i) {
        std::u16string line = stems[i % 8];
        line += u"s";
        line += u",";
        line += stems[i % 8];
        // The digit after "z" cycles 1, 2, 3 with i.
        line += u".N+Unit+z" + std::u16string(1, static_cast<char16_t>(u'1' + i % 3)) + u":mp:fp";
        line += u"\n";
        u_fputs_n(line.data(), line.size(), out);
        written = u_ftell(out);
    }
    u_fclose(out);
    sizes[encoding] = written;
    return written;
}

void read_lines_bounded(benchmark::State& state, Encoding encoding) {
    const int64_t size = prepare(encoding);
    // The 4,096-unit buffer holds each generated line whole, as they are far shorter.
    unichar line[4096];
    for (auto _ : state) {
        UnicodeFile* in = u_fopen(encoding, DEFAULT_BOM, file_name(encoding).c_str(), U_READ, 0);
        int64_t lines = 0;
        while (u_fgets_limit_strip(line, 4096, in) != -1) ++lines;
        u_fclose(in);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void read_lines_growable(benchmark::State& state, Encoding encoding) {
    const int64_t size = prepare(encoding);
    // One growable string is reused across iterations and lines, so its allocation is mostly paid
    // once.
    Ustring* line = new_Ustring_empty();
    for (auto _ : state) {
        UnicodeFile* in = u_fopen(encoding, DEFAULT_BOM, file_name(encoding).c_str(), U_READ, 0);
        int64_t lines = 0;
        while (u_fgets_nolimit(line, in) != -1) ++lines;
        u_fclose(in);
        benchmark::DoNotOptimize(lines);
    }
    free_Ustring(line);
    state.SetBytesProcessed(state.iterations() * size);
}

void read_characters(benchmark::State& state, Encoding encoding) {
    const int64_t size = prepare(encoding);
    for (auto _ : state) {
        UnicodeFile* in = u_fopen(encoding, DEFAULT_BOM, file_name(encoding).c_str(), U_READ, 0);
        int64_t sum = 0;
        // Summing the code points keeps the character reads from being optimised away.
        for (int c; (c = u_fgetc(in)) != -1;) sum += c;
        u_fclose(in);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Writing the same amount of text as formatted lines (what the tools do for their outputs).
void write_formatted_lines(benchmark::State& state, Encoding encoding) {
    const std::string name = file_name(encoding) + ".out";
    int64_t size = 0;
    for (auto _ : state) {
        UnicodeFile* out = u_fopen(encoding, DEFAULT_BOM, name.c_str(), U_WRITE, 0);
        // Position is checked once per 64 lines, so the output can pass the target by up to 64
        // lines. The size recorded is the final position.
        for (int i = 0; u_ftell(out) < static_cast<int64_t>(kTargetBytes); ++i)
            for (int j = 0; j < 64; ++j) u_fprintf(out, "%S,%S.N+z%d:ms\n", u"m\xE8tres", u"m\xE8tre", i % 3);
        size = u_ftell(out);
        u_fclose(out);
    }
    std::filesystem::remove(name);
    state.SetBytesProcessed(state.iterations() * size);
}

// Each reader and the writer are registered once per encoding, so the two encodings run on equal
// text.
BENCHMARK_CAPTURE(read_lines_bounded, utf16le, UTF16_LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_lines_bounded, utf8, UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_lines_growable, utf16le, UTF16_LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_lines_growable, utf8, UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_characters, utf16le, UTF16_LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_characters, utf8, UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_formatted_lines, utf16le, UTF16_LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(write_formatted_lines, utf8, UTF8)->Unit(benchmark::kMillisecond);

// Removes the generated files when the program ends.
struct Cleanup {
    // This runs when the program ends, after all benchmarks, and removes both input files;
    // write_formatted_lines removes its own ".out" file.
    ~Cleanup() {
        std::filesystem::remove(file_name(UTF8));
        std::filesystem::remove(file_name(UTF16_LE));
    }
} cleanup;

}  // namespace
