/*
 * Computes what an animation shows at a given media time. valueAt maps the time to a pass and a
 * fraction of that pass, applying begin time, fill mode, repeats and autoreverse. It eases the
 * fraction through the optional TimingFunction and asks the subclass for the value at that
 * fraction, adding whole-pass deltas when the animation is cumulative. BasicAnimation interpolates
 * between two ends chosen from its from, to and by values, the value captured when it was added,
 * and the model value. KeyframeAnimation steps or interpolates through its value list at key
 * times.
 */
#include "ui/Animation.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr double kDefaultDuration = 0.25;

// One coordinate of the cubic Bézier whose end points are 0 and 1 and whose control coordinates
// are p1 and p2, at parameter t.
double bezier(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// The derivative of bezier with respect to t, used as the slope for the Newton steps.
double bezierSlope(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

// Key times are used only when each lies in [0, 1] and none is below the one before; NaN fails the
// first test.
bool nonDecreasingInUnit(const std::vector<double>& times) {
    for (size_t i = 0; i < times.size(); ++i) {
        if (!(times[i] >= 0 && times[i] <= 1)) return false;
        if (i > 0 && times[i] < times[i - 1]) return false;
    }
    return true;
}

}  // namespace

double mediaTime() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double TimingFunction::evaluate(double x) const {
    // Written as !(x > 0) so that NaN also gives 0.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    // Solve bezierX(t) = x: Newton steps, then bisection when they stray.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(t, c1x_, c2x_) - x;
        if (std::fabs(error) < 1e-9) return bezier(t, c1y_, c2y_);
        const double slope = bezierSlope(t, c1x_, c2x_);
        // A near-zero slope would make the step divide by almost nothing, so Newton stops and
        // bisection takes over.
        if (std::fabs(slope) < 1e-9) break;
        t -= error / slope;
    }
    // Bisection restarts at x with lo and hi bracketing the target; 60 halvings narrow the
    // interval far below the 1e-12 tolerance.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double value = bezier(t, c1x_, c2x_);
        if (std::fabs(value - x) < 1e-12) break;
        (value < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(t, c1y_, c2y_);
}

LayerValue Animation::value(std::string_view key) const {
    auto it = bag_.find(key);
    return it == bag_.end() ? LayerValue{} : it->second;
}

double Animation::effectiveDuration() const {
    // Zero, negative, NaN or infinite durations all fall back to 0.25 s.
    return duration_ > 0 && std::isfinite(duration_) ? duration_ : kDefaultDuration;
}

double Animation::activeDuration() const {
    // Fractional counts are kept: duration 1 with repeat 2.5 and autoreverse is active for 1 × 2 ×
    // 2.5 = 5 s.
    const double passes = repeatCount_ > 0 ? repeatCount_ : 1;
    return effectiveDuration() * (autoreverses_ ? 2 : 1) * passes;
}

std::optional<LayerValue> Animation::valueAt(double time, const LayerValue& modelValue) const {
    const double d = effectiveDuration();
    const double cycle = autoreverses_ ? 2 * d : d;
    const double active = activeDuration();
    double local = time - beginTime_;
    if (std::isnan(local)) return std::nullopt;
    const bool backwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
    const bool forwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
    // Before the begin time, only Backwards or Both keep an effect, and they show the value at
    // local time 0.
    if (local < 0) {
        if (!backwards) return std::nullopt;
        local = 0;
    }
    bool atEnd = false;
    if (local >= active) {
        // Past the end, the value is held only with a forwards fill and removedOnCompletion turned
        // off.
        if (!forwards || removedOnCompletion_) return std::nullopt;
        local = active;
        atEnd = true;
    }
    double iteration = std::floor(local / cycle);
    double within = local - iteration * cycle;
    // Example: duration 1, repeat 2, no reverse. At the end, local = 2 gives iteration 2 and
    // within 0, which would show the start; this turns it into iteration 1 and within 1, the end
    // of the second pass.
    if (atEnd && within <= 0 && iteration > 0) {  // ended on a pass boundary: the end of the last pass
        iteration -= 1;
        within = cycle;
    }
    double f = within / d;
    // With autoreverse, within runs from 0 to 2d, so f = 1.5 becomes 0.5 on the way back.
    if (f > 1) f = 2 - f;  // the way back of an autoreversing pass
    f = std::clamp(f, 0.0, 1.0);
    const double eased = timing_ ? timing_->evaluate(f) : f;

    auto value = valueAtFraction(eased, modelValue);
    // Cumulative adds (end − start) once per completed pass. From 0 to 10, the third pass
    // (iteration 2) at f 0.5 gives 5 + 2 × 10 = 25.
    if (!value || !cumulative_ || iteration <= 0) return value;
    const auto start = valueAtFraction(0, modelValue);
    const auto end = valueAtFraction(1, modelValue);
    if (!start || !end) return value;
    // When the value type cannot be added, the pass value is returned without accumulation.
    const auto passDelta = detail::addScaled(*end, *start, -1);
    if (!passDelta) return value;
    auto accumulated = detail::addScaled(*value, *passDelta, iteration);
    return accumulated ? accumulated : value;
}

std::optional<LayerValue> BasicAnimation::valueAtFraction(double f, const LayerValue& modelValue) const {
    // The cases are tried in order, so when from, to and by are all set, by is ignored.
    LayerValue from, to;
    if (from_ && to_) {
        from = *from_;
        to = *to_;
    } else if (from_ && by_) {
        auto sum = detail::addScaled(*from_, *by_, 1);
        if (!sum) return std::nullopt;
        from = *from_;
        to = *sum;
    } else if (by_ && to_) {
        auto difference = detail::addScaled(*to_, *by_, -1);
        if (!difference) return std::nullopt;
        from = *difference;
        to = *to_;
    } else if (from_) {
        from = *from_;
        to = modelValue;
    } else if (to_) {
        // shown_ is what the layer showed when the animation was added, stored through
        // capturePresentation.
        from = shown_;
        to = *to_;
    } else if (by_) {
        auto sum = detail::addScaled(shown_, *by_, 1);
        if (!sum) return std::nullopt;
        from = shown_;
        to = *sum;
    } else {
        from = shown_;
        to = modelValue;
    }
    return detail::interpolate(from, to, f);
}

std::optional<LayerValue> KeyframeAnimation::valueAtFraction(double f, const LayerValue&) const {
    const size_t n = values_.size();
    if (n == 0) return std::nullopt;
    const bool timed = nonDecreasingInUnit(keyTimes_);
    if (mode_ == CalculationMode::Discrete) {
        // Without usable key times, n values split the pass evenly: n = 4 and f = 0.6 give index
        // 2, and f = 1 is capped to index 3.
        size_t index = std::min(n - 1, static_cast<size_t>(f * n));
        // In discrete mode, key times count when there are n or n + 1 of them; the value shown is
        // the last one whose key time is at or below f.
        if (timed && (keyTimes_.size() == n || keyTimes_.size() == n + 1)) {
            index = 0;
            for (size_t i = 0; i < n; ++i) {
                if (keyTimes_[i] <= f) index = i;
            }
        }
        return values_[index];
    }
    if (n == 1) return values_[0];
    std::vector<double> times = keyTimes_;
    // Linear mode needs exactly n valid key times; otherwise the values are spread at i / (n − 1),
    // for example 0, 0.5 and 1 for three values.
    if (!timed || times.size() != n) {
        times.resize(n);
        for (size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    }
    if (f <= times.front()) return values_.front();
    if (f >= times.back()) return values_.back();
    size_t i = 0;
    while (i + 2 < n && f >= times[i + 1]) ++i;
    const double span = times[i + 1] - times[i];
    // Two equal key times give a zero span, which jumps straight to the later value.
    const double local = span > 0 ? (f - times[i]) / span : 1;
    return detail::interpolate(values_[i], values_[i + 1], local);
}

}  // namespace platform::ui
