// Threads parked at some depth of recursion, each in a futex wait, until the object goes away: the
// other threads a crash report lists.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

namespace crash {

class ParkedThreads {
public:
    ParkedThreads(int count, int depth) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this, depth] { descend(depth); });
        for (std::uint32_t seen; (seen = parked_.load()) < static_cast<std::uint32_t>(count);)
            wait(parked_, seen);
    }
    ~ParkedThreads() {
        released_ = 1;
        syscall(SYS_futex, &released_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
        for (auto& thread : threads_) thread.join();
    }
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;

private:
    static void wait(std::atomic<std::uint32_t>& word, std::uint32_t value) {
        syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
    }
    __attribute__((noinline)) void descend(int depth) {
        if (depth > 0)
            descend(depth - 1);
        else
            park();
        asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
    }
    void park() {
        parked_.fetch_add(1);
        syscall(SYS_futex, &parked_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        while (released_.load() == 0) wait(released_, 0);
    }

    std::vector<std::thread> threads_;
    std::atomic<std::uint32_t> parked_{0};
    std::atomic<std::uint32_t> released_{0};
};

}  // namespace crash
