/*
 * Draws the pressure dial on top of QVDialGaugeView, which receives kDial and the needle_,
 * center_, radius_ and minRadius_ that this view sets. Sizing lays out the base, screw and
 * overlay, then places the needle upright around the view's centre. After that it restores the
 * needle's angle and the percentage that angle implies. Touches go through moveToLocation and
 * panChanged, with canAnimate_ re-enabled at each tap and at the start and end of a drag.
 */
#include "views/QVPressureView.h"

#include "toolkit/sounds/QVAppAudio.h"

#include <limits>
#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

constexpr float kAnyAngle = std::numeric_limits<float>::infinity();
constexpr QVDialGaugeView::Dial kDial{-140, 140, -kAnyAngle, kAnyAngle, 2.5f, 30, 0.5, 9, true};

}  // namespace

QVPressureView::QVPressureView(const Rect& frame)
    : QVDialGaugeView(frame, kDial),
      baseLayer_(buildLayerWithImage("pressure-base")),
      overLayer_(buildLayerWithImage("pressure-overlay")),
      screwLayer_(buildLayerWithImage("pressure-screw")) {
    needle_ = createRotatingLayerWithImage("pressure-needle");
    // The pivot lies 67.2 % of the way down the needle image.
    needle_->setAnchorPoint({0.5f, 0.672f});
    // Until the first layout, the needle is held at the dial's rest angle.
    setStoredAngle(*needle_, kDial.restAngle);
    // The layers stack as base, needle, screw, overlay, so the screw covers the needle's pivot.
    for (const auto& layer : {baseLayer_, needle_, screwLayer_, overLayer_})
        this->layer()->addSublayer(layer);
}

void QVPressureView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float side = tablet ? 512 : 256;
    baseLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    overLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    const float screw = tablet ? 20 : 10;
    screwLayer_->setFrame(createCenteredFrameWithWidth(screw, screw));
    // The frame is that of the needle standing upright.
    needle_->setValue("transform.rotation", 0.0);
    // The centre is in the view's own space: half its width and half its height.
    center_ = {frame().width() / 2, frame().height() / 2};
    radius_ = baseLayer_->frame().width() / 2;
    minRadius_ = radius_ * 0.125f;
    const Rect needle =
        tablet ? createCenteredFrameWithWidth(62, 290) : createCenteredFrameWithWidth(31, 145);
    // Raising the frame brings the pivot onto the centre. On the phone the anchor is 0.672·145 ≈
    // 97.4 below the frame's top, and the top sits 72.5 + 25 = 97.5 above the centre.
    needle_->setFrame(needle.offsetBy(0, tablet ? -50 : -25));
    const float angle = needleAngle();
    // The percentage is derived again from the needle's angle, so the value shown and the needle
    // agree after the resize.
    animatePercentage(percentageForNeedleAngle(angle));
    // The upright rotation set above is replaced by the needle's angle, converted to radians.
    needle_->setValue("transform.rotation.z", angle * std::numbers::pi / 180);
}

void QVPressureView::updateAnimationToPercentage(float percentage) {
    turnNeedleToPercentage(percentage);
}

void QVPressureView::handleTap(GestureRecognizer& recognizer) {
    // canAnimate_ is reset so a tap is handled even after a drag has stopped following.
    canAnimate_ = true;
    moveToLocation(recognizer.locationInView(this), false);
    QVAppAudio::playPressureSound();
}

void QVPressureView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    switch (recognizer.state()) {
        case GestureState::Began:
            // A drag moves the needle to its starting point at once, as a tap would, before the
            // Changed events follow.
            moveToLocation(location, false);
            canAnimate_ = true;
            QVAppAudio::playPressureSound();
            break;
        case GestureState::Changed:
            panChanged(location);
            break;
        case GestureState::Ended:
        case GestureState::Cancelled:
            canAnimate_ = true;
            break;
        default:
            break;
    }
}
