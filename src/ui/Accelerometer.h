// The accelerometer: while it has a delegate and an update interval, it reports one sample per
// interval on the main run loop (virtual time in tests). A sample is the next scripted one, else the
// current reading, which ctrl + the arrow keys tilt in the window. Readings and scripts are given as
// the person holding the device sees the screen (x to its right, y up it, z out of it: gravity (0, −1,
// 0) is a device held upright and level whichever way the interface stands); samples are reported in
// the device's own axes, which turn with it as a real device's do: held level in landscape right,
// gravity runs along the device's −x.
#pragma once

#include "platform/RunLoop.h"

#include <deque>
#include <memory>
#include <vector>

namespace platform::ui {

struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;  // media time of the report
};

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void didAccelerate(const Acceleration& acceleration) = 0;
};

class Accelerometer {
public:
    static Accelerometer& shared();

    double updateInterval() const { return interval_; }
    // Seconds between samples (at least 0.01; 0 stops them).
    void setUpdateInterval(double seconds);
    // Not owned; null stops the samples.
    AccelerometerDelegate* delegate() const { return delegate_; }
    void setDelegate(AccelerometerDelegate* delegate);

    const Acceleration& currentAcceleration() const { return current_; }
    void setCurrentAcceleration(double x, double y, double z);
    // Reported one per update, in order, before the current reading again.
    void script(const std::vector<Acceleration>& samples);

    // A reading as the screen shows it, in the axes of a device whose interface stands in orientation
    // (DeviceProfile.h); inInterfaceAxes turns a sample back. Portrait leaves it as it is.
    static Acceleration inDeviceAxes(const Acceleration& acceleration, int orientation);
    static Acceleration inInterfaceAxes(const Acceleration& acceleration, int orientation);

private:
    Accelerometer() = default;
    void restart();
    void report();

    double interval_ = 0.1;
    AccelerometerDelegate* delegate_ = nullptr;
    Acceleration current_{0, -1, 0, 0};
    std::deque<Acceleration> script_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform::ui
