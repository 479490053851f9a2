// What output and input queues share: the thread a queue does its work on and its buffers.
#pragma once

#include "audio/AudioQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::audio::detail {

// The thread a queue does its work on: tasks handed over by sync() run there one at a time, in
// order; between tasks, service() runs every 10 ms while polling() holds.
class QueueThread {
public:
    QueueThread(std::function<bool()> polling, std::function<void()> service)
        : polling_(std::move(polling)), service_(std::move(service)), thread_([this] { loop(); }) {}
    ~QueueThread() { stop(); }

    bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs task on the thread and waits for it; at once when called there.
    void sync(const std::function<void()>& task) {
        if (onThread()) {
            task();
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t ticket = ++posted_;
        tasks_.push_back(&task);
        wake_.notify_all();
        done_.wait(lock, [&] { return finished_ >= ticket; });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void loop() {
        using Steady = std::chrono::steady_clock;
        constexpr auto kPollInterval = std::chrono::milliseconds(10);
        Steady::time_point serviced = Steady::now();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const bool polling = polling_();
            auto ready = [this] { return quit_ || !tasks_.empty(); };
            if (polling)
                wake_.wait_until(lock, serviced + kPollInterval, ready);
            else
                wake_.wait(lock, ready);
            if (!tasks_.empty()) {
                const std::function<void()>* task = tasks_.front();
                tasks_.pop_front();
                lock.unlock();
                (*task)();
                lock.lock();
                ++finished_;
                done_.notify_all();
            } else if (quit_) {
                return;
            }
            if (polling && Steady::now() >= serviced + kPollInterval) {
                serviced = Steady::now();
                lock.unlock();
                service_();
                lock.lock();
            }
        }
    }

    std::function<bool()> polling_;
    std::function<void()> service_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a task or quit
    std::condition_variable done_;  // finished_ moved
    std::deque<const std::function<void()>*> tasks_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

// A buffer with its storage (declared first: the buffer's fields point into it).
struct BufferRecord {
    explicit BufferRecord(std::uint32_t capacity)
        : storage(std::make_unique<std::uint8_t[]>(capacity)), buffer{capacity, storage.get(), 0, nullptr,
                                                                      0,        nullptr,       0} {}
    std::unique_ptr<std::uint8_t[]> storage;
    AudioQueueBuffer buffer;
    bool enqueued = false;
};

}  // namespace platform::audio::detail
