// Slider: a control that picks a value in a range by dragging a round thumb along a track, blue on
// the minimum side. Only a touch that starts on the thumb (or within 10 points of it) moves it;
// value changed is sent at each move (continuous, the default) or once on release. setValue from
// code sends nothing and may animate (0.25 s).
#pragma once

#include "ui/controls/Control.h"

#include <memory>

namespace platform::ui {

class Slider : public Control {
public:
    static constexpr float kHeight = 23;
    static constexpr double kAnimationDuration = 0.25;

    static std::shared_ptr<Slider> create(const Rect& frame = {}) { return std::make_shared<Slider>(frame); }
    explicit Slider(const Rect& frame = {});

    float value() const { return value_; }
    // Kept within the range; a value that is not a number is ignored.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float value);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float value);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // Where the thumb is drawn now, in the slider's bounds.
    Rect thumbRect() const;
    // The value as a percentage of the range ("50%").
    std::string accessibilityValue() const override;

protected:
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    void stateDidChange() override;
    void layoutSubviews() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    float fraction() const;
    void place(bool animated);

    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    std::shared_ptr<Layer> maxTrack_, minTrack_, thumb_;
    float grabOffset_ = 0;
    float valueAtGrab_ = 0;
};

}  // namespace platform::ui
