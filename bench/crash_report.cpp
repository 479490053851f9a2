// Crash reports: writing the report of a process with 8 threads (the work done inside the dying
// process: listing and suspending threads, walking their stacks, reading the image list), and
// decoding a report that fills the whole 64 KiB a report may take.
#include "crash/CrashReport.h"
#include "crash/FrameWalker.h"
#include "crash/ReportWriter.h"
#include "crash/ThreadSuspender.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads waiting at some depth of recursion until the object goes away.
class WaitingThreads {
public:
    WaitingThreads(int count, int depth) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this, depth] { recurse(depth); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ == count; });
    }
    ~WaitingThreads() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

private:
    __attribute__((noinline)) void recurse(int depth) {
        if (depth > 0)
            recurse(depth - 1);
        else
            waitForEnd();
        asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
    }
    void waitForEnd() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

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
    WaitingThreads others(7, 30);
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
        WaitingThreads deep(16, crash::kMaxFramesPerThread);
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
