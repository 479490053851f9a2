// Animations of layer key paths (Layer.h): BasicAnimation (from/to/by) and KeyframeAnimation (values
// at key times), with the timing of the platform: begin time, duration, repeat count, autoreverse,
// fill mode, removal on completion, cumulative repeats and a timing curve. Layer::addAnimation adds a
// copy; Transaction.h says when it begins and when its delegate hears of it.
#pragma once

#include "ui/LayerValue.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// The current media time in seconds, read from platform::Clock (virtual in tests).
double mediaTime();

// A cubic Bézier easing from (0, 0) to (1, 1) through two control points.
class TimingFunction {
public:
    TimingFunction(float c1x, float c1y, float c2x, float c2y) : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}
    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42f, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58f, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42f, 0, 0.58f, 1}; }
    static TimingFunction defaultCurve() { return {0.25f, 0.1f, 0.25f, 1}; }

    // Progress at normalised time x in [0, 1].
    double evaluate(double x) const;

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    float c1x_, c1y_, c2x_, c2y_;
};

// Removed: no effect outside the active time; Forwards: holds the end value after it; Backwards:
// shows the start value before the begin time; Both.
enum class FillMode { Removed, Forwards, Backwards, Both };

class Animation;

// Told on the main run loop when an animation starts and stops (finished false when it was removed or
// replaced before its end). Not owned by the animation: a delegate that is gone is skipped.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const Animation&) {}
    virtual void animationDidStop(const Animation&, bool /*finished*/) {}
};

class Animation {
public:
    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> clone() const = 0;

    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    // Media time; 0 means the commit time of the transaction that adds it (a layer's copy then holds
    // that time).
    double beginTime() const { return beginTime_; }
    void setBeginTime(double time) { beginTime_ = time; }
    // Seconds of one pass; 0 means 0.25 s.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    // Passes; 0 counts as 1, infinity repeats for ever, fractions end part way.
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double count) { repeatCount_ = count; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool value) { autoreverses_ = value; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool value) { removedOnCompletion_ = value; }
    // Each repeat starts where the previous one ended.
    bool isCumulative() const { return cumulative_; }
    void setCumulative(bool value) { cumulative_ = value; }
    // Empty: linear.
    const std::optional<TimingFunction>& timingFunction() const { return timing_; }
    void setTimingFunction(std::optional<TimingFunction> timing) { timing_ = timing; }
    std::shared_ptr<AnimationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Values of the animation's own (to tell animations apart in a delegate).
    void setValue(const std::string& key, LayerValue value) { bag_[key] = std::move(value); }
    LayerValue value(std::string_view key) const;

    // duration(), with 0 read as 0.25 s.
    double effectiveDuration() const;
    // From the begin time to the end of the last pass (infinite when repeating for ever).
    double activeDuration() const;
    // The value for the key path at time t over the layer's model value; empty when the animation has
    // no effect then (before it begins, after it ends without filling, or with values that do not suit).
    std::optional<LayerValue> valueAt(double time, const LayerValue& modelValue) const;

protected:
    Animation() = default;
    explicit Animation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    // The value at eased fraction f of one pass.
    virtual std::optional<LayerValue> valueAtFraction(double f, const LayerValue& modelValue) const = 0;

private:
    friend class Layer;
    // Before it is added: what the layer shows now (the start of an animation without a from value).
    virtual void capturePresentation(const LayerValue&) {}

    std::string keyPath_;
    double beginTime_ = 0;
    double duration_ = 0;
    double repeatCount_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    bool cumulative_ = false;
    std::optional<TimingFunction> timing_;
    std::weak_ptr<AnimationDelegate> delegate_;
    std::map<std::string, LayerValue, std::less<>> bag_;
};

// From one value to another. With from and to: from → to; from and by: from → from + by; by and to:
// to − by → to; from alone: from → the model value; to alone: the value shown when added → to; by
// alone: shown → shown + by; none: shown → the model value.
class BasicAnimation : public Animation {
public:
    explicit BasicAnimation(std::string keyPath = {}) : Animation(std::move(keyPath)) {}
    std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

    const std::optional<LayerValue>& fromValue() const { return from_; }
    void setFromValue(std::optional<LayerValue> value) { from_ = std::move(value); }
    const std::optional<LayerValue>& toValue() const { return to_; }
    void setToValue(std::optional<LayerValue> value) { to_ = std::move(value); }
    const std::optional<LayerValue>& byValue() const { return by_; }
    void setByValue(std::optional<LayerValue> value) { by_ = std::move(value); }

protected:
    std::optional<LayerValue> valueAtFraction(double f, const LayerValue& modelValue) const override;

private:
    void capturePresentation(const LayerValue& shown) override { shown_ = shown; }

    std::optional<LayerValue> from_, to_, by_;
    LayerValue shown_;
};

// Through a list of values: linearly between neighbours, or each held in turn (discrete). Without key
// times (or with a count that does not match) the values are spread evenly over the pass.
class KeyframeAnimation : public Animation {
public:
    enum class CalculationMode { Linear, Discrete };

    explicit KeyframeAnimation(std::string keyPath = {}) : Animation(std::move(keyPath)) {}
    std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }

    const std::vector<LayerValue>& values() const { return values_; }
    void setValues(std::vector<LayerValue> values) { values_ = std::move(values); }
    // Fractions of the pass in 0..1, one per value (linear) or one per value plus the end (discrete).
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }
    CalculationMode calculationMode() const { return mode_; }
    void setCalculationMode(CalculationMode mode) { mode_ = mode; }

protected:
    std::optional<LayerValue> valueAtFraction(double f, const LayerValue& modelValue) const override;

private:
    std::vector<LayerValue> values_;
    std::vector<double> keyTimes_;
    CalculationMode mode_ = CalculationMode::Linear;
};

}  // namespace platform::ui
