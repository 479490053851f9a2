// Stopping the other threads of the process while the crash writer reads their stacks, from signal
// context. The threads are listed from /proc/self/task. A thread is suspended by sending it a
// real-time signal reserved when crash reporting is enabled: its handler copies the thread's
// registers into one preallocated slot, acknowledges through a futex and waits there until it is
// released. One thread is held at a time.
#pragma once

#include "crash/FrameWalker.h"

#include <sys/types.h>
#include <chrono>

namespace crash {

// Reserves the first real-time signal nobody handles and installs the suspension handler. Outside
// signal context; safe to call again. False (errno set) when no signal is free or sigaction fails.
bool prepareThreadSuspension();

// The thread ids of the process in /proc/self/task order, at most capacity of them; -1 when the
// folder cannot be read.
int listThreads(pid_t* threads, int capacity);

// The calling thread's id.
pid_t currentThread();

// Stops thread and captures its registers; false when it cannot be signalled or does not answer
// within the timeout (a thread blocking every signal never does).
bool suspendThread(pid_t thread, std::chrono::milliseconds timeout = std::chrono::milliseconds(250));
// The registers captured from thread while it is suspended, else nullptr.
const plframe_thread_state_t* suspendedThreadState(pid_t thread);
// Lets the suspended thread run on.
void resumeThread(pid_t thread);

}  // namespace crash
