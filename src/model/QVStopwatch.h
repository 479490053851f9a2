// Measures elapsed wall time in milliseconds from the moment it is made. The clock can be replaced
// so that callers under test see a virtual time.
#pragma once

#include <functional>

class QVStopwatch {
public:
    // Answers the current time in seconds since the reference date (1 January 2001 GMT).
    using Clock = std::function<double()>;

    QVStopwatch();
    explicit QVStopwatch(Clock clock);

    // Milliseconds since construction.
    double elapsedTime() const;

    static double secondsSinceReferenceDate();

private:
    Clock clock_;
    double startTime_;  // seconds since the reference date
};
