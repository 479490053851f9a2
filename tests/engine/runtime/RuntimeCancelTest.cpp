/*
 * Tests cancellation polling: callback tables added with add_cancel_callback are asked in order by
 * is_cancel_requested, and the time-out canceller is one such check reading a per-thread record
 * made by start_timeout_counter. TimeoutTest sets a virtual microsecond clock, then installs the
 * canceller, and undoes both in reverse, so tests move time by editing g_now_us. A record holds a
 * reason, timeout or cancelled, which stop_timeout_counter returns as it drops the record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "EngineFormatsTestUtil.h"
#include "engine/runtime/Cancel.h"

using namespace engine;

namespace {

// Virtual time in microseconds, read through virtual_clock.
int64_t g_now_us = 0;
int64_t virtual_clock() {
    return g_now_us;
}

// Installs the time-out canceller on a virtual clock for one test.
class TimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now_us = 1'000'000;
        set_timeout_clock(virtual_clock);
        install_timeout_canceller();
    }
    void TearDown() override {
        // Drops any record a test left before the canceller goes.
        stop_timeout_counter();
        remove_timeout_canceller();
        set_timeout_clock(nullptr);
    }
};

TEST(CancelCallbacksTest, PollsInOrderUntilOneAnswers) {
    EXPECT_EQ(is_cancel_requested(), 0);
    // Static so the capture-free poll lambdas can reach it.
    static int calls[2];
    calls[0] = calls[1] = 0;
    int answer0 = 0, answer1 = 1;
    CancelCallbacks first{};
    first.size = sizeof(CancelCallbacks);
    first.poll = [](void* user) {
        calls[0]++;
        return *static_cast<int*>(user);
    };
    CancelCallbacks second{};
    second.size = sizeof(CancelCallbacks);
    second.poll = [](void* user) {
        calls[1]++;
        return *static_cast<int*>(user);
    };
    ASSERT_EQ(add_cancel_callback(&first, &answer0), 1);
    ASSERT_EQ(add_cancel_callback(&second, &answer1), 1);
    // first answers 0 and second 1, so both are asked and the answer is 1.
    EXPECT_EQ(is_cancel_requested(), 1);
    // user_cancel_requested polls the same tables, so each count is now 2.
    EXPECT_EQ(user_cancel_requested(), 1);
    answer0 = 1;
    EXPECT_EQ(is_cancel_requested(), 1);
    // With first answering 1, polling stops there: first reaches 3, second stays at 2.
    EXPECT_EQ(calls[0], 3);
    EXPECT_EQ(calls[1], 2);  // not asked once the first one answered
    // A different user pointer does not remove the table.
    EXPECT_EQ(remove_cancel_callback(&first, &answer1), 0);
    EXPECT_EQ(remove_cancel_callback(&first, &answer0), 1);
    EXPECT_EQ(remove_cancel_callback(&second, &answer1), 1);
    EXPECT_EQ(is_cancel_requested(), 0);
    CancelCallbacks no_poll{};
    no_poll.size = sizeof(CancelCallbacks);
    // A table without a poll function is refused with 0.
    EXPECT_EQ(add_cancel_callback(&no_poll, nullptr), 0);
}

TEST_F(TimeoutTest, NoRecordNeverCancels) {
    EXPECT_EQ(is_cancel_requested(), 0);
    EXPECT_EQ(get_timeout_counter(), 0u);
    EXPECT_EQ(get_cancel_reason(), 0);
    EXPECT_EQ(stop_timeout_counter(), 0);
    cancel_now();  // no record: nothing to mark
    EXPECT_EQ(is_cancel_requested(), 0);
}

TEST_F(TimeoutTest, LimitIsInclusive) {
    // The limit is in milliseconds: 100 ms is 100,000 virtual microseconds.
    start_timeout_counter(100);
    g_now_us += 100'000;
    EXPECT_EQ(get_timeout_counter(), 100u);
    EXPECT_EQ(is_cancel_requested(), 0);
    g_now_us += 1'000;
    // One millisecond past the limit the timeout fires; at exactly 100 it did not.
    EXPECT_EQ(is_cancel_requested(), 1);
    EXPECT_EQ(get_cancel_reason(), CancelReasonTimeout);
    EXPECT_EQ(stop_timeout_counter(), CancelReasonTimeout);
    EXPECT_EQ(is_cancel_requested(), 0);  // the record is gone
}

TEST_F(TimeoutTest, ZeroLimitOnlyCancelsOnRequest) {
    // A zero limit sets no time limit: an hour of virtual time passes without a cancel.
    start_timeout_counter(0);
    g_now_us += 3'600'000'000;
    EXPECT_EQ(is_cancel_requested(), 0);
    cancel_now();
    EXPECT_EQ(is_cancel_requested(), 1);
    EXPECT_EQ(stop_timeout_counter(), CancelReasonCancelled);
}

TEST_F(TimeoutTest, ExtraPollDoesNotLatch) {
    int answer = 1;
    // The extra poll is asked on each check; answering 1 cancels with reason Cancelled, but
    // nothing is remembered once it answers 0.
    start_timeout_counter_callback(
        50, [](void* data) { return *static_cast<int*>(data); }, &answer);
    EXPECT_EQ(is_cancel_requested(), 1);
    EXPECT_EQ(get_cancel_reason(), CancelReasonCancelled);
    answer = 0;
    EXPECT_EQ(is_cancel_requested(), 0);
    g_now_us += 51'000;
    // 51 ms is past the 50 ms limit, so the timeout takes over.
    EXPECT_EQ(is_cancel_requested(), 1);
    EXPECT_EQ(get_cancel_reason(), CancelReasonTimeout);
}

TEST_F(TimeoutTest, RecordsArePerThread) {
    start_timeout_counter(0);
    cancel_now();
    int other_answer = -1;
    std::thread other([&] {
        // The other thread has no record of its own, so it sees 0 while the main thread's record
        // stays cancelled.
        other_answer = is_cancel_requested();
        start_timeout_counter(10);  // left running: released when the thread ends
    });
    other.join();
    EXPECT_EQ(other_answer, 0);
    EXPECT_EQ(is_cancel_requested(), 1);
}

TEST(TimeoutCanceller, StartBeforeInstallDoesNothing) {
    // Before install, start and cancel have no effect and set no reason.
    start_timeout_counter(0);
    cancel_now();
    EXPECT_EQ(get_cancel_reason(), 0);
    install_timeout_canceller();
    install_timeout_canceller();  // already installed: no second registration
    start_timeout_counter(0);
    cancel_now();
    remove_timeout_canceller();
    // After removal the check is gone, so the cancelled record started above is no longer seen.
    EXPECT_EQ(is_cancel_requested(), 0);
    EXPECT_EQ(get_cancel_reason(), 0);
}

TEST(TimeoutCanceller, ConcurrentInstallsRegisterOneCheck) {
    // Counted before the race so the check does not depend on earlier tests.
    const size_t before = registered_cancel_callbacks()->size();
    for (int round = 0; round < 100; round++) {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; i++) {
            // All four threads wait on go so their installs overlap as closely as possible.
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                install_timeout_canceller();
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        remove_timeout_canceller();
        // One removal restores the count, so the four racing installs registered a single check;
        // 100 rounds repeat the race.
        ASSERT_EQ(registered_cancel_callbacks()->size(), before) << "round " << round;
    }
}

}  // namespace
