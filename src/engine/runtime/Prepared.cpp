/*
 * Holds one process-wide on/off switch for prepared resources, read and written with relaxed
 * atomic operations.
 */
#include "engine/runtime/Prepared.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<bool> enabled{true};
}  // namespace

void set_prepared_resources_enabled(bool on) {
    enabled.store(on, std::memory_order_relaxed);
}

bool prepared_resources_enabled() {
    return enabled.load(std::memory_order_relaxed);
}

}  // namespace engine
