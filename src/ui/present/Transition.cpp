/*
 * Eased progress of a transition at a time, and whether it still shows; begin time 0 means
 * uncommitted.
 */
#include "ui/present/Transition.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

double Transition::progressAt(double time) const {
    if (beginTime() == 0) return 0;  // not committed yet: nothing has moved
    const double local = (time - beginTime()) / effectiveDuration();
    // Negated so NaN (zero duration at begin) gives 0.
    if (!(local > 0)) return 0;
    if (local >= 1) return 1;
    return timingFunction() ? timingFunction()->evaluate(local) : local;
}

bool Transition::showsAt(double time) const {
    return beginTime() == 0 || time < beginTime() + activeDuration();
}

}  // namespace platform::ui
