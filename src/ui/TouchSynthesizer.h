// Synthesised touches for tests: taps, pans, pinches and swipes played into a window along virtual
// time. Between steps (1/60 s apart) the main run loop runs up to the step's time, so timers,
// animations and their delegates advance as they would under a finger. Main thread, virtual clock.
#pragma once

#include "ui/Window.h"

namespace platform::ui {

class TouchSynthesizer {
public:
    static constexpr double kStep = 1.0 / 60;

    explicit TouchSynthesizer(Window& window) : window_(window) {}

    // Down and up 0.05 s later, without moving.
    void tap(Point at);
    // Down at from, moved along the line each step, up at to after duration.
    void pan(Point from, Point to, double duration = 0.3);
    // A pan fast enough to be a swipe.
    void swipe(Point from, Point to, double duration = 0.1) { pan(from, to, duration); }
    // Two fingers either side of center on a horizontal line, from one distance apart to another.
    void pinch(Point center, float fromDistance, float toDistance, double duration = 0.3);

    void down(int finger, Point at);
    void move(int finger, Point to);
    void up(int finger, Point at);
    // Runs the main run loop for seconds of virtual time.
    void wait(double seconds);

private:
    Window& window_;
};

}  // namespace platform::ui
