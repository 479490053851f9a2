// Measures elapsed time in milliseconds from the moment it is made, on the process clock
// (platform::Clock: steady, or virtual under test), so that clock changes never show as elapsed time.
#pragma once

#include "platform/Clock.h"

class QVStopwatch {
public:
    QVStopwatch() : startTime_(platform::Clock::now()) {}

    // Milliseconds since construction.
    double elapsedTime() const {
        return std::chrono::duration<double, std::milli>(platform::Clock::now() - startTime_).count();
    }

private:
    platform::Clock::time_point startTime_;
};
