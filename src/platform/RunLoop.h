// Run loops: one per thread, created on first use. The main run loop (the process's initial thread,
// unless the application designates another) is the application's event loop. A loop runs, in a mode,
// the work registered for that mode: queued performs, timers and file-descriptor sources.
// Times are read from platform::Clock, so tests drive timers with virtual time (see Clock.h).
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class RunLoop;

// A timer fires its callback on the loop it was added to, at its fire date, when that loop runs in
// one of the timer's modes. A repeating timer is then rescheduled at the next multiple of its interval
// after the current time (missed beats fire once); a one-shot timer becomes invalid after firing.
class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    // A timer that is not scheduled yet (RunLoop::addTimer); it fires interval after its creation.
    static std::shared_ptr<Timer> create(Clock::duration interval, bool repeats, Callback callback);
    // A timer added to the current thread's loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimer(Clock::duration interval, bool repeats, Callback callback);

    // Stops the timer for good; thread-safe. A callback already running finishes.
    void invalidate();
    bool isValid() const;
    Clock::time_point fireDate() const;
    void setFireDate(Clock::time_point date);
    Clock::duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const void* target() const { return target_; }

    Timer(Clock::duration interval, bool repeats, Callback callback, const void* target);

private:
    friend class RunLoop;
    void fire(Clock::time_point now);  // runs the callback, then reschedules or invalidates

    const Clock::duration interval_;  // > 0 for repeating timers (at least 100 µs)
    const bool repeats_;
    const Callback callback_;
    const void* const target_;  // owner tag for cancelPreviousPerformRequests; may be null
    mutable std::mutex mutex_;
    Clock::time_point fireDate_;  // guarded by mutex_
    std::atomic<bool> valid_{true};
};

// A file descriptor watched by a loop: callback(revents) runs on the loop's thread when poll() reports
// one of events (POLLIN, POLLOUT...) and the loop runs in the source's mode.
class FileSource {
public:
    using Callback = std::function<void(short revents)>;
    FileSource(int fd, short events, Callback callback)
        : fd_(fd), events_(events), callback_(std::move(callback)) {}
    void invalidate() { valid_ = false; }  // thread-safe; the descriptor is not closed
    bool isValid() const { return valid_; }
    int fd() const { return fd_; }

private:
    friend class RunLoop;
    const int fd_;
    const short events_;
    const Callback callback_;
    std::atomic<bool> valid_{true};
};

class RunLoop {
public:
    static constexpr std::string_view kDefaultMode = "default";
    // Registering in this pseudo-mode makes an item run in every mode.
    static constexpr std::string_view kCommonModes = "common";
    // How long past its deadline a run in real time goes on while work keeps coming.
    static constexpr std::chrono::milliseconds kLateWorkBound{100};
    // How often a loop that could not make its wake-up descriptor (none left) looks at its work.
    static constexpr std::chrono::milliseconds kUnwokenPoll{10};

    // The calling thread's loop.
    static RunLoop& current();
    // The application's event loop.
    static RunLoop& main();
    static bool isMainThread();
    // Makes the calling thread's loop the main one (for an application whose event loop is not on
    // the initial thread).
    static void makeCurrentMain();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // --- Registration (any thread) ---
    void addTimer(std::shared_ptr<Timer> timer, std::string_view mode = kDefaultMode);
    // Runs fn after delay, in the given mode; invalidating the returned timer cancels it.
    std::shared_ptr<Timer> performAfterDelay(Clock::duration delay, std::function<void()> fn,
                                             const void* target = nullptr,
                                             std::string_view mode = kDefaultMode);
    // Cancels every pending performAfterDelay of target on this loop.
    void cancelPreviousPerformRequests(const void* target);
    // Runs fn at the loop's next pass in mode (in the order of the calls).
    void perform(std::function<void()> fn, std::string_view mode = kCommonModes);
    std::shared_ptr<FileSource> addFileDescriptor(int fd, short events, FileSource::Callback callback,
                                                  std::string_view mode = kDefaultMode);

    // Runs fn on the main loop. With wait, blocks until it ran (at once when called on the main
    // thread); an exception thrown by fn is rethrown to the waiting caller.
    static void performOnMainThread(std::function<void()> fn, bool wait,
                                    std::string_view mode = kCommonModes);

    // --- Running (the loop's own thread only) ---
    // Handles what is due; when nothing is, waits for the first event or until deadline and handles
    // that. True when anything was handled. Without deadline it may wait indefinitely.
    bool runOnce(std::string_view mode = kDefaultMode,
                 std::optional<Clock::time_point> deadline = std::nullopt);
    // Runs until deadline. Under virtual time an idle loop moves the clock on to its next timer (or
    // the deadline) instead of waiting, so timers fire in order without real time passing. What is due
    // at the deadline runs; in real time, work that keeps coming after it runs for kLateWorkBound at
    // most.
    void runUntil(Clock::time_point deadline, std::string_view mode = kDefaultMode);
    // Runs until condition() holds (checked before each pass) or the deadline passes (as above);
    // answers condition().
    bool runUntil(const std::function<bool()>& condition,
                  std::optional<Clock::time_point> deadline = std::nullopt,
                  std::string_view mode = kDefaultMode);
    // Runs until stop().
    void run(std::string_view mode = kDefaultMode);
    // Makes run()/runUntil() return after the current pass; thread-safe.
    void stop();
    // The date of the earliest valid timer that fires once, registered for mode (empty: none).
    std::optional<Clock::time_point> nextOneShotTimerDate(std::string_view mode = kDefaultMode);
    // The mode of the innermost running pass ("" when not running).
    std::string currentMode() const;

    // Wakes a waiting loop so it looks at its work again; thread-safe.
    void wakeUp();

private:
    RunLoop();
    friend struct RunLoopRegistry;

    struct Perform {
        std::function<void()> fn;
        std::string mode;
    };
    struct TimerEntry {
        std::shared_ptr<Timer> timer;
        std::string mode;
    };
    struct SourceEntry {
        std::shared_ptr<FileSource> source;
        std::string mode;
    };

    class RunningPass;
    static bool modeMatches(std::string_view registered, std::string_view running);
    bool handlePending(std::string_view mode);  // performs, due timers, ready sources; no waiting
    bool runDue(std::string_view mode);         // performs and due timers
    void pruneSources();
    // Polls the sources once, waiting at most until the next timer or deadline (not at all when a
    // perform or stop is pending); true when a source was handled or a perform is pending.
    bool wait(std::string_view mode, std::optional<Clock::time_point> deadline, bool autoAdvance);
    std::optional<Clock::time_point> nextTimerDate(std::string_view mode);
    bool pollSources(std::string_view mode, int timeoutMs);  // also drains the wake-up descriptor

    std::thread::id owner_;           // the thread that runs this loop
    int wakeFd_ = -1;                 // eventfd: written to interrupt poll(); -1 when none could be made
    mutable std::mutex mutex_;        // guards the three lists and modeStack_
    std::deque<Perform> performs_;    // FIFO
    std::vector<TimerEntry> timers_;  // unordered; invalid timers are pruned on each pass
    std::vector<SourceEntry> sources_;
    std::vector<std::string> modeStack_;  // modes of the nested running passes
    std::atomic<bool> stopRequested_{false};
};

}  // namespace platform
