// The process clock that timers, delays and run-loop deadlines read. It is the steady clock unless a
// test switches it to virtual time, which moves only when told (advance/set): timers then fire in
// order without any real waiting. Run loops are woken whenever virtual time moves.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    static time_point now();

    // The wall-clock date. Under virtual time it starts at the real date when virtual time was
    // switched on (or the date given to setCurrentDate) and moves with the virtual clock.
    using Date = std::chrono::system_clock::time_point;
    static Date currentDate();
    // Virtual time only: makes currentDate() answer date now, moving on from there.
    static void setCurrentDate(Date date);
    // The date seconds after from, held to what a Date can hold (about 1678 to 2262): a date beyond
    // either end is that end. NaN seconds give from.
    static Date dateAfter(Date from, double seconds);

    // Switches to virtual time, starting at start (the current real time by default).
    static void useVirtualTime();
    static void useVirtualTime(time_point start);
    // Back to the steady clock.
    static void useRealTime();
    static bool isVirtual();

    // Moves virtual time forward (virtual time only; QV_ASSERT otherwise) and wakes the run loops.
    static void advance(duration by);
    // Sets virtual time, never backwards (an earlier time is ignored).
    static void set(time_point to);

    // Called after every move of virtual time (the run loops hook in here). Returns an id for removal.
    static int addObserver(std::function<void()> observer);
    static void removeObserver(int id);
};

// Switches to virtual time for a scope (a test), then back to real time.
class VirtualTimeScope {
public:
    VirtualTimeScope() { Clock::useVirtualTime(); }
    ~VirtualTimeScope() { Clock::useRealTime(); }
    VirtualTimeScope(const VirtualTimeScope&) = delete;
    VirtualTimeScope& operator=(const VirtualTimeScope&) = delete;
};

}  // namespace platform
