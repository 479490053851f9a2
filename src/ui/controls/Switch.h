// Switch: the platform's on/off control, 94 x 27 points: a strip with the "on" side (blue), a knob
// and the "off" side slides in a rounded frame. A tap toggles it; a drag moves the strip and the
// release settles on the nearer side. A change by the user animates (0.25 s on the animation clock)
// and sends value changed; setOn from code sends nothing.
#pragma once

#include "ui/controls/Control.h"

#include <memory>

namespace platform::ui {

class Switch : public Control {
public:
    static constexpr Size kSize{94, 27};
    static constexpr double kAnimationDuration = 0.25;

    static std::shared_ptr<Switch> create(Point origin = {}) { return std::make_shared<Switch>(origin); }
    explicit Switch(Point origin = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);

    // "1" on, "0" off.
    std::string accessibilityValue() const override;

protected:
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    void cancelTracking() override;
    bool drawLayer(Layer& layer, ImageContext& ctx) override;

private:
    // The strip's left edge for a state, and the one between.
    static float stripX(bool on);
    void moveStrip(float x, bool animated);

    bool on_ = false;
    std::shared_ptr<Layer> frame_;  // rounded, clips the strip
    std::shared_ptr<Layer> strip_;
    float grabX_ = 0;
    float grabStripX_ = 0;
    bool dragged_ = false;
};

}  // namespace platform::ui
