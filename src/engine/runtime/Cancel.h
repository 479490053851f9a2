// Cancellation of long-running tools and the per-thread time-out. Tools poll `is_cancel_requested`;
// it asks the registered cancel callbacks (`add_cancel_callback` in files/Registries.h).
// One of them is the time-out canceller: each thread may run one time-out record (a budget in
// milliseconds on a monotonic clock, an optional extra poll), started and stopped by that thread.
#pragma once

#include <cstdint>

#include "engine/files/Registries.h"

namespace engine {

// 1 as soon as one registered poll (in registration order) answers nonzero; 0 otherwise.
int is_cancel_requested();
int user_cancel_requested();

// Why the current thread's record says "cancel" (`get_cancel_reason`, `stop_timeout_counter`).
enum CancelReason : int { CancelReasonNone = 0, CancelReasonCancelled = 1, CancelReasonTimeout = 2 };

typedef int (*TimeoutExtraPoll)(void* data);

void install_timeout_canceller();
void remove_timeout_canceller();
void start_timeout_counter_callback(unsigned int limit_ms, TimeoutExtraPoll extra_poll, void* extra_data);
void start_timeout_counter(unsigned int limit_ms);
unsigned int get_timeout_counter();
int get_cancel_reason();
int stop_timeout_counter();
void cancel_now();

// The time-out clock: microseconds on a monotonic clock. Tests install a virtual clock; null restores
// the real one. Process-wide; set it only while no tool runs.
typedef int64_t (*TimeoutClock)();
void set_timeout_clock(TimeoutClock clock);
// Microseconds on that clock (the virtual one when installed): also what tools time their progress by.
int64_t engine_clock_us();

}  // namespace engine
