/*
 * Shows an on/off state as a strip that slides inside a rounded, clipping frame, and turns touches
 * into a tap that toggles the state or a drag that settles on the nearer side. The strip is the
 * frame's width plus the travel, so it runs from −travel (off) to 0 (on). moveStrip is the only
 * place that positions it; tracking, setOn and cancelTracking all go through it. Only endTracking
 * sends value changed, and only when the state really changed.
 */
#include "ui/controls/Switch.h"

#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ControlDrawing.h"
#include "ui/controls/PlatformStrings.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr float kKnobWidth = 40;
// 94 − 40 = 54 points, so the strip is 148 points wide and its left edge sits at −54 when off.
constexpr float kTravel = Switch::kSize.width - kKnobWidth;  // how far the strip slides
constexpr float kDragThreshold = 4;                          // points a touch moves before it drags

}  // namespace

Switch::Switch(Point origin) : Control({origin, kSize}) {
    const float scale = DeviceProfile::current().screenScale();
    frame_ = Layer::create();
    frame_->setFrame({{0, 0}, kSize});
    frame_->setMasksToBounds(true);
    frame_->setCornerRadius(7);
    frame_->setBorderWidth(1);
    frame_->setBorderColor(Color::white(0.45f));
    strip_ = Layer::create();
    strip_->setDelegate(this);
    strip_->setContentsScale(scale);
    strip_->setFrame({stripX(false), 0, kSize.width + kTravel, kSize.height});
    strip_->setNeedsDisplay();
    frame_->addSublayer(strip_);
    layer()->addSublayer(frame_);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitButton);
}

float Switch::stripX(bool on) {
    return on ? 0 : -kTravel;
}

std::string Switch::accessibilityValue() const {
    return on_ ? "1" : "0";
}

void Switch::moveStrip(float x, bool animated) {
    // The shown x is read before the model position changes, so a slide starts from what is on
    // screen.
    const double shown = strip_->presentationState(mediaTime()).position.x;
    // Position is the strip's centre, hence the half width.
    strip_->setPosition({x + strip_->bounds().width() / 2, strip_->position().y});
    if (!animated) {
        strip_->removeAnimation("position");
        return;
    }
    BasicAnimation slide("position.x");
    slide.setFromValue(LayerValue{shown});
    slide.setDuration(kAnimationDuration);
    slide.setTimingFunction(TimingFunction::easeInEaseOut());
    strip_->addAnimation(slide, "position");
}

void Switch::setOn(bool on, bool animated) {
    on_ = on;
    moveStrip(stripX(on), animated);
}

bool Switch::beginTracking(const Touch& touch) {
    grabX_ = touch.locationInView(this).x;
    // The model frame is used, not the shown one, so a drag during a slide starts from the slide's
    // end.
    grabStripX_ = strip_->frame().origin.x;
    dragged_ = false;
    return true;
}

bool Switch::continueTracking(const Touch& touch) {
    const float dx = touch.locationInView(this).x - grabX_;
    // Once the finger has moved more than 4 points the touch stays a drag, even if the finger
    // comes back.
    if (std::fabs(dx) > kDragThreshold) dragged_ = true;
    if (dragged_) moveStrip(std::clamp(grabStripX_ + dx, stripX(false), stripX(true)), false);
    return true;
}

void Switch::endTracking(const Touch&) {
    bool on = on_;
    if (dragged_) {
        // The midpoint is −27: the strip settles on whichever side its left edge is nearer.
        on = strip_->frame().origin.x > (stripX(true) + stripX(false)) / 2;
    } else if (isTouchInside()) {
        // A tap released outside the switch keeps the state; the strip still animates back to it.
        on = !on_;
    }
    const bool changed = on != on_;
    setOn(on, true);
    if (changed) sendActionsForControlEvents(kControlEventValueChanged);
}

void Switch::cancelTracking() {
    // Any half-dragged strip slides back to the current state and nothing is sent.
    setOn(on_, true);
}

bool Switch::drawLayer(Layer& layer, ImageContext& ctx) {
    if (&layer != strip_.get()) return false;
    detail::drawSwitchStrip(ctx, layer.bounds(), kTravel, kKnobWidth, platformString("ON"),
                            platformString("OFF"));
    return true;
}

}  // namespace platform::ui
