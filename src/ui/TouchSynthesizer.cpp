/*
 * Plays touch gestures into the window: each gesture sends Began, then Moved events spaced by
 * wait, then Ended, all through window_.sendTouches. wait runs the main run loop up to the virtual
 * clock's current time plus the interval, so anything due in between fires before the next touch
 * arrives. Pans and pinches split their duration into steps of about kStep and move linearly,
 * reaching the end point on the last step.
 */
#include "ui/TouchSynthesizer.h"

#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::ui {
namespace {

// Point a fraction f of the way from a to b; f = 0.5 between (0,0) and (10,4) gives (5,2).
Point lerp(Point a, Point b, double f) {
    return {static_cast<float>(a.x + (b.x - a.x) * f), static_cast<float>(a.y + (b.y - a.y) * f)};
}

// Number of kStep intervals in duration, rounded, at least one: 0.3 s gives 18, and a zero or
// negative duration gives 1, so a gesture sends at least one move.
int stepsFor(double duration) {
    return std::max(1, static_cast<int>(std::lround(duration / TouchSynthesizer::kStep)));
}

}  // namespace

// Finger 1 stays in place; the wait lets timers due within the 0.05 s press run between down and
// up.
void TouchSynthesizer::tap(Point at) {
    down(1, at);
    wait(0.05);
    up(1, at);
}

void TouchSynthesizer::pan(Point from, Point to, double duration) {
    down(1, from);
    const int steps = stepsFor(duration);
    // Step i moves to fraction i/steps, so the last move lands exactly on to before the up.
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        move(1, lerp(from, to, static_cast<double>(i) / steps));
    }
    up(1, to);
}

void TouchSynthesizer::pinch(Point center, float fromDistance, float toDistance, double duration) {
    auto fingers = [&](float distance) {
        return std::pair{Point{center.x - distance / 2, center.y}, Point{center.x + distance / 2, center.y}};
    };
    auto [a, b] = fingers(fromDistance);
    // Both fingers share one sendTouches call per phase, so the window sees them change together;
    // finger 1 is left of center, finger 2 right.
    window_.sendTouches({{1, TouchPhase::Began, a}, {2, TouchPhase::Began, b}});
    const int steps = stepsFor(duration);
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        std::tie(a, b) = fingers(fromDistance + (toDistance - fromDistance) * static_cast<float>(i) / steps);
        window_.sendTouches({{1, TouchPhase::Moved, a}, {2, TouchPhase::Moved, b}});
    }
    window_.sendTouches({{1, TouchPhase::Ended, a}, {2, TouchPhase::Ended, b}});
}

void TouchSynthesizer::down(int finger, Point at) {
    window_.sendTouches({{finger, TouchPhase::Began, at}});
}
void TouchSynthesizer::move(int finger, Point to) {
    window_.sendTouches({{finger, TouchPhase::Moved, to}});
}
void TouchSynthesizer::up(int finger, Point at) {
    window_.sendTouches({{finger, TouchPhase::Ended, at}});
}

void TouchSynthesizer::wait(double seconds) {
    QV_ASSERT(Clock::isVirtual() && RunLoop::isMainThread(),
              "synthesised touches run on the main thread in virtual time");
    // duration_cast truncates toward zero; runUntil takes an absolute time, so each wait is
    // measured from Clock::now() at the call.
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    RunLoop::main().runUntil(Clock::now() + step);
}

}  // namespace platform::ui
