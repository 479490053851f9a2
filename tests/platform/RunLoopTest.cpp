#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/EndSignals.h"
#include "platform/RunLoop.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using platform::Clock;
using platform::RunLoop;
using platform::Timer;

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);

// While set, every poll() of the thread that set it goes through here instead, with the real poll().
thread_local std::function<int(pollfd*, nfds_t, int, PollFunction)> pollHook;

// While set, eventfd() fails on the thread that set it as it does with no descriptor left.
thread_local bool noDescriptorLeft = false;

// Seconds of virtual time since start, in milliseconds for exact comparisons.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// The loop's system calls to poll() come here first, so that a test can act just before one.
extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) {
    static const auto real = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
    return pollHook ? pollHook(fds, count, timeoutMs, real) : real(fds, count, timeoutMs);
}

extern "C" int eventfd(unsigned int count, int flags) {
    static const auto real = reinterpret_cast<int (*)(unsigned int, int)>(dlsym(RTLD_NEXT, "eventfd"));
    if (!noDescriptorLeft) return real(count, flags);
    errno = EMFILE;
    return -1;
}

TEST(RunLoop, TimersFireInOrderUnderVirtualTime) {
    platform::VirtualTimeScope virtualTime;
    const auto start = Clock::now();
    std::vector<std::pair<std::string, long long>> fired;
    auto record = [&](std::string name) {
        return [&, name](Timer&) { fired.emplace_back(name, msSince(start)); };
    };
    auto c = Timer::scheduledTimer(3s, false, record("C"));
    auto a = Timer::scheduledTimer(1s, false, record("A"));
    auto b = Timer::scheduledTimer(2s, false, record("B"));
    auto r = Timer::scheduledTimer(1250ms, true, record("R"));

    RunLoop::current().runUntil(start + 5s);

    const std::vector<std::pair<std::string, long long>> expected = {
        {"A", 1000}, {"R", 1250}, {"B", 2000}, {"R", 2500}, {"C", 3000}, {"R", 3750}, {"R", 5000}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(msSince(start), 5000);
    EXPECT_FALSE(a->isValid());
    EXPECT_TRUE(r->isValid());
    r->invalidate();
}

TEST(RunLoop, MissedBeatsOfARepeatingTimerFireOnce) {
    platform::VirtualTimeScope virtualTime;
    const auto start = Clock::now();
    int count = 0;
    auto timer = Timer::scheduledTimer(1s, true, [&](Timer&) { ++count; });
    Clock::advance(5500ms);
    EXPECT_TRUE(RunLoop::current().runOnce());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(timer->fireDate(), start + 6s);
    timer->invalidate();
    EXPECT_FALSE(RunLoop::current().runOnce(RunLoop::kDefaultMode, Clock::now()));
}

TEST(RunLoop, InvalidateAndCancelledPerforms) {
    platform::VirtualTimeScope virtualTime;
    auto& loop = RunLoop::current();
    std::vector<std::string> ran;
    int owner = 0;
    auto invalidated = Timer::scheduledTimer(1s, false, [&](Timer&) { ran.push_back("invalidated"); });
    auto cancelled = loop.performAfterDelay(1s, [&] { ran.push_back("cancelled"); });
    loop.performAfterDelay(
        2s, [&] { ran.push_back("by target"); }, &owner);
    loop.performAfterDelay(3s, [&] { ran.push_back("kept"); });
    int beats = 0;
    Timer::scheduledTimer(500ms, true, [&](Timer& self) {
        if (++beats == 3) self.invalidate();
    });
    invalidated->invalidate();
    cancelled->invalidate();
    loop.cancelPreviousPerformRequests(&owner);

    loop.runUntil(Clock::now() + 10s);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    EXPECT_EQ(beats, 3);
}

TEST(RunLoop, ModesSelectWhatRuns) {
    platform::VirtualTimeScope virtualTime;
    auto& loop = RunLoop::current();
    std::vector<std::string> ran;
    auto tracking =
        Timer::create(1s, false, [&](Timer&) { ran.push_back("tracking in " + loop.currentMode()); });
    auto common = Timer::create(1s, false, [&](Timer&) { ran.push_back("common in " + loop.currentMode()); });
    loop.addTimer(tracking, "tracking");
    loop.addTimer(common, RunLoop::kCommonModes);
    loop.perform([&] { ran.push_back("perform tracking"); }, "tracking");

    loop.runUntil(Clock::now() + 2s);  // default mode
    EXPECT_EQ(ran, std::vector<std::string>{"common in default"});
    loop.runUntil(Clock::now() + 1s, "tracking");
    EXPECT_EQ(ran,
              (std::vector<std::string>{"common in default", "perform tracking", "tracking in tracking"}));
    EXPECT_EQ(loop.currentMode(), "");
}

TEST(RunLoop, PerformOnMainThreadFromAWorker) {
    auto& main = RunLoop::main();
    ASSERT_TRUE(RunLoop::isMainThread());
    ASSERT_EQ(&RunLoop::current(), &main);
    std::thread::id ranOn;
    bool waitedResult = false;
    bool threw = false;
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        EXPECT_NE(&RunLoop::current(), &RunLoop::main());
        RunLoop::performOnMainThread([&] { ranOn = std::this_thread::get_id(); }, true);
        try {
            RunLoop::performOnMainThread([] { throw std::runtime_error("from main"); }, true);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        RunLoop::performOnMainThread([&] { waitedResult = true; }, false);
    });
    EXPECT_TRUE(main.runUntil([&] { return waitedResult; }));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(threw);

    // Waiting on the main thread itself runs at once.
    int value = 0;
    RunLoop::performOnMainThread([&] { value = 7; }, true);
    EXPECT_EQ(value, 7);
}

TEST(RunLoop, WorkerLoopRunsItsOwnPerformsAndStops) {
    RunLoop* workerLoop = nullptr;
    std::atomic<bool> ready{false};
    std::vector<int> order;
    std::thread worker([&] {
        workerLoop = &RunLoop::current();
        ready = true;
        workerLoop->run();
    });
    while (!ready) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) workerLoop->perform([&order, i] { order.push_back(i); });
    workerLoop->perform([&] { RunLoop::current().stop(); });
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A loop made when no descriptor was left has nothing to wake it: it waits a little at a time, so that
// what other threads hand it still runs. (It once refused to be made, ending the process.)
TEST(RunLoop, ALoopWithoutAWakeUpDescriptorStillRunsWhatItIsGiven) {
    RunLoop* workerLoop = nullptr;
    std::atomic<bool> waiting{false};
    std::vector<int> order;
    std::thread worker([&] {
        noDescriptorLeft = true;
        workerLoop = &RunLoop::current();
        noDescriptorLeft = false;
        pollHook = [&](pollfd* fds, nfds_t count, int timeoutMs, PollFunction real) {
            EXPECT_GE(timeoutMs, 0);
            EXPECT_LE(timeoutMs, RunLoop::kUnwokenPoll.count());
            waiting = true;
            // Never longer than a wake-up would have let it wait, so that a fault fails, not hangs.
            return real(fds, count, std::clamp<int>(timeoutMs, 0, RunLoop::kUnwokenPoll.count()));
        };
        workerLoop->run();
        pollHook = nullptr;
    });
    while (!waiting) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) workerLoop->perform([&order, i] { order.push_back(i); });
    workerLoop->perform([] { RunLoop::current().stop(); });
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Without a descriptor for the pipe the signals come through, nothing is taken and the caller is told
// why; once descriptors are free again the signals are taken. (In a child: the pipe, once made, is the
// process's, and no descriptor is left there.)
TEST(EndSignals, WithoutADescriptorForItsPipeNothingIsTaken) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{64, 64};
        setrlimit(RLIMIT_NOFILE, &few);
        int last = -1;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) last = fd;
        bool ok = true;
        {
            const platform::EndSignals starved([](int) {});
            struct sigaction term {};
            sigaction(SIGTERM, nullptr, &term);
            ok = !starved.held() &&
                 starved.failure() == "cannot take SIGINT and SIGTERM: Too many open files" &&
                 term.sa_handler == SIG_DFL;
        }
        for (int fd = last; fd > last - 8; --fd) close(fd);
        const platform::EndSignals taken([](int) {});
        raise(SIGTERM);
        _exit(ok && taken.held() && platform::EndSignals::received() == SIGTERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RunLoop, FileDescriptorSources) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto& loop = RunLoop::current();
    std::string received;
    auto source = loop.addFileDescriptor(fds[0], POLLIN, [&](short revents) {
        ASSERT_TRUE(revents & POLLIN);
        char buffer[16];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    std::thread writer([&] { ASSERT_EQ(write(fds[1], "ping", 4), 4); });
    EXPECT_TRUE(loop.runUntil([&] { return received == "ping"; }));
    writer.join();

    source->invalidate();
    ASSERT_EQ(write(fds[1], "more", 4), 4);
    EXPECT_FALSE(loop.runOnce(RunLoop::kDefaultMode, Clock::now()));
    EXPECT_EQ(received, "ping");
    close(fds[0]);
    close(fds[1]);
}

// Work that is always due (a perform that queues itself again, timers under virtual time) must not
// keep a ready descriptor waiting; under virtual time it is heard before the clock moves on.
TEST(RunLoop, AReadyDescriptorIsHeardWhileTheLoopIsBusy) {
    for (const bool virtualClock : {false, true}) {
        SCOPED_TRACE(virtualClock ? "virtual time" : "real time");
        std::optional<platform::VirtualTimeScope> virtualTime;
        if (virtualClock) virtualTime.emplace();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], "x", 1), 1);
        auto& loop = RunLoop::current();
        const auto start = Clock::now();
        std::optional<Clock::duration> heardAt;
        auto source = loop.addFileDescriptor(fds[0], POLLIN, [&](short) {
            char c;
            ASSERT_EQ(read(fds[0], &c, 1), 1);
            heardAt = Clock::now() - start;
        });
        bool busy = true;
        std::function<void()> again = [&] {
            if (busy) loop.perform(again);
        };
        if (!virtualClock) loop.perform(again);
        auto ticks = Timer::scheduledTimer(1ms, true, [](Timer&) {});
        const auto deadline = virtualClock ? std::optional(start + 1s) : std::nullopt;
        EXPECT_TRUE(loop.runUntil([&] { return heardAt.has_value(); }, deadline));
        if (virtualClock) {
            EXPECT_EQ(heardAt, Clock::duration::zero());
        }
        busy = false;
        loop.runUntil(Clock::now());
        ticks->invalidate();
        source->invalidate();
        close(fds[0]);
        close(fds[1]);
    }
}

// Another thread queues a perform just before one of the loop's polls (the first, second...). Whatever
// the moment, the loop must never go to sleep with the perform queued and its wake-up already drained.
TEST(RunLoop, APerformQueuedFromAnotherThreadJustBeforeAPollIsNeverSleptThrough) {
    auto& loop = RunLoop::current();
    for (const bool virtualClock : {false, true}) {
        for (const bool once : {true, false}) {
            for (int before = 1; before <= 4; ++before) {
                SCOPED_TRACE(testing::Message()
                             << (virtualClock ? "virtual time, " : "real time, ")
                             << (once ? "runOnce" : "runUntil") << ", before poll " << before);
                std::optional<platform::VirtualTimeScope> virtualTime;
                if (virtualClock) virtualTime.emplace();
                std::atomic<bool> ran{false};
                bool queued = false;
                bool sleptThrough = false;
                int polls = 0;
                pollHook = [&](pollfd* fds, nfds_t count, int timeoutMs, PollFunction real) {
                    // At the chosen poll, or at the first that would wait (so that the test never hangs).
                    if (!queued && (++polls == before || timeoutMs != 0)) {
                        std::thread([&] { loop.perform([&] { ran = true; }); }).join();
                        queued = true;
                    }
                    if (timeoutMs == 0 || ran) return real(fds, count, timeoutMs);
                    // Work is queued, so the wait must end at once; if nothing is ready, it never would.
                    const int ready = real(fds, count, 0);
                    if (ready == 0) sleptThrough = true;
                    return ready;
                };
                if (once) {
                    for (int pass = 0; pass < 4 && !ran; ++pass) loop.runOnce();
                } else {
                    loop.runUntil([&] { return ran.load(); });
                }
                pollHook = nullptr;
                EXPECT_TRUE(ran);
                EXPECT_FALSE(sleptThrough);
            }
        }
    }
}

TEST(RunLoop, DeadlineInThePastReturnsAtOnceAndWrongThreadIsRefused) {
    auto& loop = RunLoop::current();
    EXPECT_FALSE(loop.runUntil([] { return false; }, Clock::now()));
    std::thread other([&] { EXPECT_THROW(loop.runOnce(), platform::AssertionFailure); });
    other.join();
}

// In real time the deadline holds while work keeps coming: performs that queue the next, and a
// descriptor that stays readable. Each run returns by itself; the loop is stopped from inside only
// if it ran on far past its deadline, which once it did without end.
TEST(RunLoop, WorkThatKeepsComingEndsARunAtItsDeadline) {
    auto& loop = RunLoop::current();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);  // never read: readable at every poll
    auto source = loop.addFileDescriptor(fds[0], POLLIN, [](short) {});
    for (const bool withCondition : {false, true}) {
        SCOPED_TRACE(withCondition);
        // Shared with the performs, the last of which may run after this run.
        struct Chain {
            Clock::time_point deadline = Clock::now() + 20ms;
            bool keepComing = true;
            bool ranOn = false;
        };
        const auto chain = std::make_shared<Chain>();
        const std::function<void()> again = [chain, &loop, &again] {
            if (!chain->keepComing) return;
            if (Clock::now() > chain->deadline + 5s) {
                chain->ranOn = true;
                loop.stop();
                return;
            }
            loop.perform(again);
        };
        loop.perform(again);
        if (withCondition)
            EXPECT_FALSE(loop.runUntil([] { return false; }, chain->deadline));
        else
            loop.runUntil(chain->deadline);
        EXPECT_FALSE(chain->ranOn);
        chain->keepComing = false;
        loop.runOnce(RunLoop::kDefaultMode, Clock::now());  // the last perform, which queues no other
    }
    source->invalidate();
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoop, MovingVirtualTimeFromAnotherThreadWakesAWaitingLoop) {
    platform::VirtualTimeScope virtualTime;
    const auto start = Clock::now();
    bool fired = false;
    auto timer = Timer::scheduledTimer(5s, false, [&](Timer&) { fired = true; });
    std::thread clockMover([] { Clock::advance(5s); });
    // No deadline: the loop waits until the clock moves, then fires the timer.
    EXPECT_TRUE(RunLoop::current().runUntil([&] { return fired; }));
    clockMover.join();
    EXPECT_EQ(Clock::now() - start, Clock::duration(5s));

    Clock::set(start);  // never backwards
    EXPECT_EQ(Clock::now() - start, Clock::duration(5s));
}

TEST(Clock, AdvancingRealTimeIsRefused) {
    ASSERT_FALSE(Clock::isVirtual());
    EXPECT_THROW(Clock::advance(1s), platform::AssertionFailure);
}

TEST(RunLoop, TheMainLoopCanMoveToAThreadAfterItWasUsed) {
    bool ran = false;
    std::thread([&] {
        RunLoop::main().perform([] {});  // the initial thread's loop exists now
        RunLoop::makeCurrentMain();      // replacing it must not wait on itself
        RunLoop::main().perform([&] { ran = true; });
        RunLoop::main().runUntil(Clock::now());
    }).join();
    RunLoop::makeCurrentMain();  // back to the initial thread for the other tests
    EXPECT_TRUE(ran);
}
