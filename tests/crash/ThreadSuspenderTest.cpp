// Suspending the other threads of this process, as the crash writer does, many times over.
#include "ParkedThreads.h"
#include "crash/FrameWalker.h"
#include "crash/ThreadSuspender.h"

#include <gtest/gtest.h>

namespace crash {
namespace {

TEST(ThreadSuspenderTest, SuspendsEveryThreadAgainAndAgain) {
    ASSERT_TRUE(prepareThreadSuspension());
    ParkedThreads parked(4, 3);
    pid_t threads[64];
    int count = listThreads(threads, 64);
    ASSERT_GE(count, 5);
    pid_t self = currentThread();
    // A thread released late must not miss its release when another one has been held and released
    // in the meantime; rounds in quick succession give every such interleaving a chance.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < count; ++i) {
            if (threads[i] == self) continue;
            ASSERT_TRUE(suspendThread(threads[i])) << "round " << round << ", thread " << threads[i];
            const plframe_thread_state_t* state = suspendedThreadState(threads[i]);
            ASSERT_TRUE(state);
            plframe_cursor_t cursor;
            plframe_cursor_state_init(&cursor, state);
            EXPECT_EQ(plframe_cursor_next(&cursor), PLFRAME_ESUCCESS);
            EXPECT_FALSE(suspendedThreadState(self));
            resumeThread(threads[i]);
            EXPECT_FALSE(suspendedThreadState(threads[i]));
        }
    }
}

}  // namespace
}  // namespace crash
