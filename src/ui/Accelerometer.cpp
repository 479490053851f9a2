/*
 * Keeps one shared accelerometer whose repeating timer on the main run loop is rebuilt each time
 * the delegate or interval changes, and calls report once per interval. Each report takes the
 * front of the scripted queue, or else the current reading. It stamps the sample with the media
 * time and hands it to the delegate, turned from interface axes into device axes for the current
 * interface orientation. inInterfaceAxes undoes inDeviceAxes by applying the opposite quarter
 * turn.
 */
#include "ui/Accelerometer.h"

#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"

#include <chrono>
#include <cmath>

namespace platform::ui {

Accelerometer& Accelerometer::shared() {
    static Accelerometer accelerometer;
    return accelerometer;
}

void Accelerometer::setUpdateInterval(double seconds) {
    // Zero, negative, NaN or infinite seconds give 0, which restart treats as off; any other value
    // is raised to at least 0.01, so 0.001 becomes 0.01 and 0.5 stays 0.5.
    interval_ = seconds > 0 && std::isfinite(seconds) ? std::max(seconds, 0.01) : 0;
    restart();
}

void Accelerometer::setDelegate(AccelerometerDelegate* delegate) {
    delegate_ = delegate;
    restart();
}

void Accelerometer::setCurrentAcceleration(double x, double y, double z) {
    // The timestamp is left at 0 because report stamps every sample itself.
    current_ = {x, y, z, 0};
}

void Accelerometer::script(const std::vector<Acceleration>& samples) {
    // Appends rather than replaces, so scripts given in two calls play back one after the other.
    script_.insert(script_.end(), samples.begin(), samples.end());
}

Acceleration Accelerometer::inDeviceAxes(const Acceleration& a, int orientation) {
    // The device's x and y in the screen's: landscape right turns the device a quarter anticlockwise,
    // so its x points up the screen and its y to the left.
    switch (orientation) {
        case kOrientationPortraitUpsideDown:
            return {-a.x, -a.y, a.z, a.timestamp};
        case kOrientationLandscapeRight:
            return {a.y, -a.x, a.z, a.timestamp};
        case kOrientationLandscapeLeft:
            return {-a.y, a.x, a.z, a.timestamp};
        default:
            return a;
    }
}

Acceleration Accelerometer::inInterfaceAxes(const Acceleration& a, int orientation) {
    switch (orientation) {
        case kOrientationPortraitUpsideDown:
            return inDeviceAxes(a, orientation);
        case kOrientationLandscapeRight:
            // The opposite quarter turn: landscape right maps (x, y) to (y, −x), and landscape
            // left maps that back to (x, y); upside down is its own inverse.
            return inDeviceAxes(a, kOrientationLandscapeLeft);
        case kOrientationLandscapeLeft:
            return inDeviceAxes(a, kOrientationLandscapeRight);
        default:
            return a;
    }
}

void Accelerometer::restart() {
    // The old timer is invalidated, not just released, because the run loop was handed a shared
    // pointer to it.
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (delegate_ == nullptr || interval_ <= 0) return;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
    timer_ = Timer::create(interval, true, [this](Timer&) { report(); });
    RunLoop::main().addTimer(timer_, RunLoop::kCommonModes);
}

void Accelerometer::report() {
    if (delegate_ == nullptr) return;
    Acceleration sample = current_;
    if (!script_.empty()) {
        sample = script_.front();
        // A scripted sample is used once and dropped; when the queue is empty the current reading
        // is reported again.
        script_.pop_front();
    }
    sample.timestamp = mediaTime();
    // Example: gravity (0, −1, 0) in landscape right reaches the delegate as (−1, 0, 0).
    delegate_->didAccelerate(inDeviceAxes(sample, interfaceOrientation()));
}

}  // namespace platform::ui
