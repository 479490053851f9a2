// Crash reports: writing the report of a process with 8 threads (the work done inside the dying
// process: listing and suspending threads, walking their stacks, reading the image list), and
// decoding a report that fills the whole 64 KiB a report may take.
#include "crash/CrashReport.h"
#include "crash/FrameWalker.h"
#include "crash/ReportWriter.h"
#include "crash/ThreadSuspender.h"

// The tests' parked threads: each waits in a futex from a chain of frames the walker can follow.
#include "../tests/crash/ParkedThreads.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes the report of this process (the calling thread as the crashed one) to fd; answers its length.
std::uint64_t writeReport(int fd) {
    static crash::crashrep_log_writer_t writer;
    static bool prepared = [] {
        crash::crashrep_log_writer_init(&writer, "org.qax.bench", "1.0.0");
        return crash::plframe_read_prepare() && crash::prepareThreadSuspension();
    }();
    if (!prepared) return 0;
    ucontext_t context;
    getcontext(&context);
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    crash::crashrep_async_file_t file;
    crash::crashrep_async_file_init(&file, fd, crash::kCrashReportMaxBytes);
    crash::crashrep_log_writer_write(&writer, &file, &info, &context);
    crash::crashrep_async_file_flush(&file);
    return file.total_bytes;
}

void BM_WriteReportOfEightThreads(benchmark::State& state) {
    crash::ParkedThreads others(7, 30);
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::uint64_t length = 0;
    for (auto _ : state) length = writeReport(fd);
    close(fd);
    if (length == 0) state.SkipWithError("the report writer could not be prepared");
    state.counters["report_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_WriteReportOfEightThreads)->Unit(benchmark::kMillisecond);

void BM_DecodeFullReport(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    {
        crash::ParkedThreads deep(16, crash::kMaxFramesPerThread);
        int fd = memfd_create("report", MFD_CLOEXEC);
        bytes.resize(writeReport(fd));
        if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
        close(fd);
    }
    for (auto _ : state) {
        auto report = crash::CrashReport::initWithData(bytes);
        if (!report) state.SkipWithError("the report does not decode");
        benchmark::DoNotOptimize(report);
    }
    state.counters["report_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeFullReport)->Unit(benchmark::kMicrosecond);

}  // namespace
