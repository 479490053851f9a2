/*
 * Keeps one clock state for the whole process behind a mutex: now() reads either the steady clock
 * or a stored virtual instant, and the virtual date is computed as an offset from a fixed date.
 * useVirtualTime, useRealTime, advance and set change that state under the lock. Then, with the
 * lock released, they call every registered observer. setCurrentDate only rebases the date and
 * calls no observer.
 */
#include "platform/Clock.h"

#include "platform/Assert.h"

#include <cmath>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Created on first use by state() and shared by every Clock call; each field is read or written
// only while mutex is held.
struct ClockState {
    std::mutex mutex;
    bool isVirtual = false;
    Clock::time_point virtualNow;    // meaningful while isVirtual
    Clock::time_point virtualEpoch;  // virtual time at which the virtual date was virtualEpochDate
    Clock::Date virtualEpochDate;
    // Keyed by ids that grow by one per addition, so observers run in the order they were added.
    std::map<int, std::function<void()>> observers;
    int nextObserverId = 1;
};

ClockState& state() {
    static ClockState s;
    return s;
}

void notifyObservers() {
    // The observers are copied under the lock and called after it is released, so an observer may
    // call now(), addObserver or removeObserver without deadlocking on the non-recursive mutex. An
    // observer removed during the round is still called in that round.
    std::map<int, std::function<void()>> observers;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        observers = state().observers;
    }
    for (auto& [id, observer] : observers) observer();
}

}  // namespace

Clock::time_point Clock::now() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.isVirtual ? s.virtualNow : std::chrono::steady_clock::now();
}

void Clock::useVirtualTime() {
    useVirtualTime(std::chrono::steady_clock::now());
}

void Clock::useVirtualTime(time_point start) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().isVirtual = true;
        state().virtualNow = start;
        state().virtualEpoch = start;
        // The virtual date starts at the real wall-clock date of the switch, whatever start is,
        // and moves with virtualNow from there.
        state().virtualEpochDate = std::chrono::system_clock::now();
    }
    notifyObservers();
}

void Clock::useRealTime() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The virtual fields stay as they were; currentDate reads them only while isVirtual is
        // set, and useVirtualTime resets them all.
        state().isVirtual = false;
    }
    notifyObservers();
}

Clock::Date Clock::currentDate() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.isVirtual) return std::chrono::system_clock::now();
    // Example: virtual time switched on at real date D, then advance(5s), makes virtualNow -
    // virtualEpoch 5s, so the answer is D + 5s.
    return s.virtualEpochDate +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(s.virtualNow - s.virtualEpoch);
}

void Clock::setCurrentDate(Date date) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    QV_ASSERT(s.isVirtual, "Clock: setCurrentDate needs virtual time");
    // Rebasing the epoch to the present virtual instant makes later advances count on from date.
    s.virtualEpoch = s.virtualNow;
    s.virtualEpochDate = date;
}

Clock::Date Clock::dateAfter(Date from, double seconds) {
    using Seconds = std::chrono::duration<double>;
    if (std::isnan(seconds)) return from;
    // Compared in whole seconds a little inside the ends, where doubles still count single seconds.
    const double limit = std::floor(Seconds(Date::duration::max()).count()) - 1;
    const double start = Seconds(from.time_since_epoch()).count();
    // Example: from at the epoch (start 0) with seconds 1e20 is past limit and gives Date::max();
    // infinities end here or on the next line.
    if (seconds >= limit - start) return Date::max();
    if (seconds <= -limit - start) return Date::min();
    return from + std::chrono::duration_cast<Date::duration>(Seconds(seconds));
}

bool Clock::isVirtual() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().isVirtual;
}

void Clock::advance(duration by) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        QV_ASSERT(state().isVirtual, "Clock: advance needs virtual time");
        // A zero or negative duration leaves virtual time where it is, but observers are still
        // called.
        if (by > duration::zero()) state().virtualNow += by;
    }
    notifyObservers();
}

void Clock::set(time_point to) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        QV_ASSERT(state().isVirtual, "Clock: set needs virtual time");
        // Observers run even when an earlier time is ignored.
        if (to > state().virtualNow) state().virtualNow = to;
    }
    notifyObservers();
}

int Clock::addObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    int id = state().nextObserverId++;
    state().observers.emplace(id, std::move(observer));
    return id;
}

void Clock::removeObserver(int id) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().observers.erase(id);
}

}  // namespace platform
