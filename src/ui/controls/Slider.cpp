/*
 * Shows a value between a minimum and a maximum as a thumb on a track and lets a touch drag the
 * thumb to change it. Three layers stack in the order they are added: the full track, the blue
 * part up to the thumb's middle, and the thumb, drawn through drawLayer. Everything geometric
 * flows from fraction(): thumbRect() turns it into a position, place() turns that into layer
 * frames, and tracking turns a touch back into a value through the inverse of the same formula.
 */
#include "ui/controls/Slider.h"

#include "ui/DeviceProfile.h"
#include "ui/GestureRecognizer.h"
#include "ui/controls/ControlDrawing.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr float kThumb = 23;
constexpr float kTrack = 9;
constexpr float kGrabSlop = 10;

}  // namespace

// The blue part is anchored on its left edge, so animating its bounds makes it grow or shrink from
// the left.
Slider::Slider(const Rect& frame) : Control(frame) {
    maxTrack_ = Layer::create();
    maxTrack_->setBackgroundColor(Color::white(0.98f));
    maxTrack_->setBorderWidth(1);
    maxTrack_->setBorderColor(Color::white(0.55f));
    minTrack_ = Layer::create();
    minTrack_->setAnchorPoint({0, 0.5f});
    minTrack_->setBackgroundColor(Color::rgba(0.16f, 0.45f, 0.94f));
    minTrack_->setBorderWidth(1);
    minTrack_->setBorderColor(Color::rgba(0.10f, 0.28f, 0.62f));
    thumb_ = Layer::create();
    // The slider draws the thumb itself, so stateDidChange can redraw it with the highlighted
    // look.
    thumb_->setDelegate(this);
    thumb_->setContentsScale(DeviceProfile::current().screenScale());
    thumb_->setBounds({0, 0, kThumb, kThumb});
    thumb_->setNeedsDisplay();
    for (auto& part : {maxTrack_, minTrack_, thumb_}) layer()->addSublayer(part);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitAdjustable);
    place(false);
}

// An empty or reversed range gives 0, so the thumb rests at the left. Example: range 0 to 10,
// value 2.5 gives 0.25.
float Slider::fraction() const {
    const float span = maximum_ - minimum_;
    return span > 0 ? std::clamp((value_ - minimum_) / span, 0.0f, 1.0f) : 0;
}

void Slider::setValue(float value, bool animated) {
    if (std::isnan(value)) return;
    // The upper bound is at least the lower one, which std::clamp requires. An infinite value ends
    // at an end of the range.
    value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    place(animated);
}

void Slider::setMinimumValue(float value) {
    if (!std::isfinite(value)) return;
    minimum_ = value;
    if (maximum_ < minimum_) maximum_ = minimum_;
    // The current value is clamped again into the new range, without animation and without sending
    // value changed.
    setValue(value_);
}

void Slider::setMaximumValue(float value) {
    if (!std::isfinite(value)) return;
    maximum_ = value;
    if (minimum_ > maximum_) minimum_ = maximum_;
    setValue(value_);
}

Rect Slider::thumbRect() const {
    const Rect b = bounds();
    // The thumb moves over the width less its own. Example: width 223, fraction 0.25: x = 0.25 ×
    // 200 = 50.
    const float x = b.minX() + fraction() * std::max(0.0f, b.width() - kThumb);
    return {x, b.midY() - kThumb / 2, kThumb, kThumb};
}

std::string Slider::accessibilityValue() const {
    return std::to_string(static_cast<int>(std::lround(fraction() * 100))) + "%";
}

void Slider::place(bool animated) {
    const Rect b = bounds();
    const Rect thumb = thumbRect();
    const Rect track{b.minX(), b.midY() - kTrack / 2, b.width(), kTrack};
    const Rect minTrack{track.minX(), track.minY(), thumb.midX() - track.minX(), kTrack};
    // The shown states are read before the frames change, so an animation starts from where the
    // layers are on screen, even in the middle of another one.
    const LayerState before = minTrack_->presentationState(mediaTime());
    const Point thumbBefore = thumb_->presentationState(mediaTime()).position;
    maxTrack_->setFrame(track);
    maxTrack_->setCornerRadius(kTrack / 2);
    minTrack_->setFrame(minTrack);
    minTrack_->setCornerRadius(kTrack / 2);
    thumb_->setPosition(thumb.center());
    if (!animated) {
        minTrack_->removeAnimation("bounds");
        thumb_->removeAnimation("position");
        return;
    }
    BasicAnimation grow("bounds");
    grow.setFromValue(LayerValue{before.bounds});
    grow.setDuration(kAnimationDuration);
    minTrack_->addAnimation(grow, "bounds");
    BasicAnimation move("position");
    move.setFromValue(LayerValue{thumbBefore});
    move.setDuration(kAnimationDuration);
    thumb_->addAnimation(move, "position");
}

void Slider::layoutSubviews() {
    place(false);
}

bool Slider::beginTracking(const Touch& touch) {
    const Point p = touch.locationInView(this);
    // The touch may land up to 10 points outside the thumb. The offset from the thumb's middle
    // keeps the thumb from jumping under the finger.
    if (!thumbRect().insetBy(-kGrabSlop, -kGrabSlop).contains(p)) return false;
    grabOffset_ = p.x - thumbRect().midX();
    valueAtGrab_ = value_;
    return true;
}

bool Slider::continueTracking(const Touch& touch) {
    const Rect b = bounds();
    const float travel = b.width() - kThumb;
    // With no room to travel the touch changes nothing. The negated test also catches a width that
    // is not a number.
    if (!(travel > 0)) return true;
    const float centre = touch.locationInView(this).x - grabOffset_;
    // The inverse of thumbRect. Example: width 223, grab offset 3, finger at x 114.5: centre
    // 111.5, so (111.5 − 11.5) / 200 = 0.5.
    const float f = std::clamp((centre - b.minX() - kThumb / 2) / travel, 0.0f, 1.0f);
    const float before = value_;
    setValue(minimum_ + f * (maximum_ - minimum_));
    if (continuous_ && value_ != before) sendActionsForControlEvents(kControlEventValueChanged);
    return true;
}

void Slider::endTracking(const Touch&) {
    // A non-continuous slider sends one value changed, only when the release value differs from
    // the value at the grab.
    if (!continuous_ && value_ != valueAtGrab_) sendActionsForControlEvents(kControlEventValueChanged);
}

void Slider::stateDidChange() {
    thumb_->setNeedsDisplay();
}

bool Slider::drawLayer(Layer& layer, ImageContext& ctx) {
    if (&layer != thumb_.get()) return false;
    detail::drawSliderThumb(ctx, layer.bounds(), isHighlighted());
    return true;
}

}  // namespace platform::ui
