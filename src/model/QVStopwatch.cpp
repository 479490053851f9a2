/*
 * Reads the clock once at construction and again on each elapsedTime call, scaling the difference
 * from seconds to milliseconds. The default clock is wall time shifted to the 2001 reference date.
 */
#include "model/QVStopwatch.h"

#include <chrono>
#include <utility>

namespace {
// 1 January 2001 00:00:00 GMT in seconds since 1970.
constexpr double kReferenceDateSince1970 = 978307200.0;
}  // namespace

double QVStopwatch::secondsSinceReferenceDate() {
    auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    return since1970.count() - kReferenceDateSince1970;
}

QVStopwatch::QVStopwatch() : QVStopwatch(&QVStopwatch::secondsSinceReferenceDate) {}

QVStopwatch::QVStopwatch(Clock clock) : clock_(std::move(clock)), startTime_(clock_()) {}

double QVStopwatch::elapsedTime() const { return (clock_() - startTime_) * 1000.0; }
