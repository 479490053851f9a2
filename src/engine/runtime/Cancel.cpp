// The per-thread time-out canceller.
#include "engine/runtime/Cancel.h"

#include "engine/core/ThreadObjects.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace engine {

namespace {

struct TimeoutRecord {
    int active = 1;
    int cancelled = 0;  // set by a time-out or `cancel_now`; stays set
    int64_t start_ms = 0;
    unsigned int limit_ms = 0;  // 0: no limit
    int reason = CancelReasonNone;
    TimeoutExtraPoll extra_poll = nullptr;
    void* extra_data = nullptr;
    unsigned generation = 0;  // the canceller installation it belongs to
};

int64_t real_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<TimeoutClock> g_clock{nullptr};
// Whether the time-out canceller is installed: the stand-in for the thread-specific key's existence.
std::atomic<bool> g_installed{false};
// Serialises installation and removal: two threads installing at once must register one check.
std::mutex g_install_mutex;
// Bumped by each removal, so that records another thread left behind do not outlive their installation.
std::atomic<unsigned> g_generation{0};
// The calling thread's record; released with the thread when it ends without stopping it.
struct ThreadRecord {
    std::unique_ptr<TimeoutRecord> record;
};
std::unique_ptr<TimeoutRecord>& thread_record() {
    return thread_object<ThreadRecord>().record;
}

int64_t now_ms() {
    return engine_clock_us() / 1000;
}

TimeoutRecord* current_record() {
    if (!g_installed.load()) return nullptr;
    const std::unique_ptr<TimeoutRecord>& record = thread_record();
    return record && record->generation == g_generation.load() ? record.get() : nullptr;
}

int timeout_poll(void*) {
    TimeoutRecord* record = current_record();
    if (record == nullptr) return 0;
    if (record->cancelled) return 1;
    if (record->extra_poll != nullptr) {
        // The extra poll is asked again next time: it does not latch the cancelled flag.
        int answer = record->extra_poll(record->extra_data);
        if (answer != 0) {
            record->reason = CancelReasonCancelled;
            return answer;
        }
    }
    if (record->limit_ms == 0) return 0;
    if (now_ms() - record->start_ms <= static_cast<int64_t>(record->limit_ms)) return 0;
    record->cancelled = 1;
    record->reason = CancelReasonTimeout;
    return 1;
}

CancelCallbacks timeout_table() {
    CancelCallbacks table{};
    table.size = sizeof(CancelCallbacks);
    table.poll = timeout_poll;
    return table;
}

}  // namespace

int is_cancel_requested() {
    auto callbacks = registered_cancel_callbacks();
    if (!callbacks) return 0;
    for (const auto& entry : *callbacks) {
        if (entry->table.poll(entry->user) != 0) return 1;
    }
    return 0;
}

int user_cancel_requested() {
    return is_cancel_requested();
}

void install_timeout_canceller() {
    std::lock_guard lock(g_install_mutex);
    if (g_installed.load()) return;
    CancelCallbacks table = timeout_table();
    if (!add_cancel_callback(&table, nullptr)) return;
    g_installed.store(true);
}

void remove_timeout_canceller() {
    std::lock_guard lock(g_install_mutex);
    if (!g_installed.load()) return;
    CancelCallbacks table = timeout_table();
    remove_cancel_callback(&table, nullptr);
    g_installed.store(false);
    g_generation.fetch_add(1);
    thread_record().reset();
}

void start_timeout_counter_callback(unsigned int limit_ms, TimeoutExtraPoll extra_poll, void* extra_data) {
    if (!g_installed.load()) return;
    auto record = std::make_unique<TimeoutRecord>();
    record->start_ms = now_ms();
    record->limit_ms = limit_ms;
    record->extra_poll = extra_poll;
    record->extra_data = extra_data;
    record->generation = g_generation.load();
    thread_record() = std::move(record);
}

void start_timeout_counter(unsigned int limit_ms) {
    start_timeout_counter_callback(limit_ms, nullptr, nullptr);
}

unsigned int get_timeout_counter() {
    TimeoutRecord* record = current_record();
    if (record == nullptr) return 0;
    return static_cast<unsigned int>(now_ms() - record->start_ms);
}

int get_cancel_reason() {
    TimeoutRecord* record = current_record();
    return record == nullptr ? CancelReasonNone : record->reason;
}

int stop_timeout_counter() {
    TimeoutRecord* record = current_record();
    if (record == nullptr) return CancelReasonNone;
    int reason = record->reason;
    thread_record().reset();
    return reason;
}

void cancel_now() {
    TimeoutRecord* record = current_record();
    if (record == nullptr) return;
    record->cancelled = 1;
    record->reason = CancelReasonCancelled;
}

int64_t engine_clock_us() {
    TimeoutClock clock = g_clock.load();
    return clock != nullptr ? clock() : real_clock_us();
}

void set_timeout_clock(TimeoutClock clock) {
    g_clock.store(clock);
}

}  // namespace engine
