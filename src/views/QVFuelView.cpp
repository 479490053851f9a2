/*
 * Draws the fuel gauge and turns touches into a needle angle and back into a percentage. The base,
 * needle and overlay layers are stacked in that order, so the overlay covers the needle.
 * sizeFrameAndLayersToOrientation sets the pivot (center_) and the touch ring, so it must run
 * before onRing or touchAngle can give useful answers. Every needle move goes through turnNeedle,
 * which animates from the needle's stored angle with NeedleSpring. canAnimate_ is shared between
 * the tap and pan handlers and decides whether a drag's Changed events still move the needle.
 */
#include "views/QVFuelView.h"

#include "toolkit/animation/QVAnimationEvaluator.h"
#include "toolkit/device/QVGeometryUtil.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

constexpr double kFuelDegreesPerRadian = 180 / std::numbers::pi;
// The scale spans kFull - kEmpty = 132 degrees, so 0 % maps to -66 and 100 % maps to 66.
constexpr float kEmpty = -66, kFull = 66;  // the needle's range, degrees

// The needle's swing: a spring that settles after a small overshoot, except at the ends of the
// scale, where the needle rests against its stop instead of swinging past E or F.
class NeedleSpring : public QVAnimationEvaluator {
public:
    NeedleSpring(float from, float to) : from_(from), to_(to) {}
    // Turns the spring's progress into an angle, clamps that angle to the scale, and converts it
    // back to progress. For example, going from 0 to 66, a progress of 1.1 gives 72.6 degrees,
    // which is clamped to 66 and returned as 1.0, so the overshoot is cut off at the stop.
    double evaluateAt(double x) const override {
        const double progress = spring_.evaluateAt(x);
        // When the start and end are equal, the raw progress is returned, which also avoids
        // dividing by zero below.
        if (to_ == from_) return progress;
        const double angle = std::clamp(from_ + progress * (to_ - from_), double{kEmpty}, double{kFull});
        return (angle - from_) / (to_ - from_);
    }

private:
    QVAnimationSecondOrderResponseEvaluator spring_{20, 0.65};
    double from_, to_;  // degrees
};

}  // namespace

QVFuelView::QVFuelView(const Rect& frame)
    : QVBaseConversionView(frame),
      fuelBaseLayer_(buildLayerWithImage("fuel-base")),
      overlayLayer_(buildLayerWithImage("fuel-overlay")),
      fuelNeedleLayer_(Layer::create()) {
    fuelBaseLayer_->setBackgroundColor(Color::clear());
    overlayLayer_->setBackgroundColor(Color::clear());
    fuelNeedleLayer_->setBackgroundColor(Color::clear());
    fuelNeedleLayer_->setContents(
        QVImageLoader::sharedImageLoader().resourceImageNamed("fuel-needle", "png", true));
    // The anchor is the middle of the needle's right edge, so rotation swings the needle's left
    // tip around that point.
    fuelNeedleLayer_->setAnchorPoint({1, 0.5f});
    setStoredAngle(*fuelNeedleLayer_, 0);
    layer()->addSublayer(fuelBaseLayer_);
    layer()->addSublayer(fuelNeedleLayer_);
    layer()->addSublayer(overlayLayer_);
}

void QVFuelView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float k = tablet ? 2 : 1;
    fuelBaseLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    overlayLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    const Rect needle =
        tablet ? createCenteredFrameWithWidth(226, 36) : createCenteredFrameWithWidth(112, 18);
    // The needle frame is shifted right by 6 points on the phone and 12 on the tablet.
    fuelNeedleLayer_->setFrame(needle.offsetBy(6 * k, 0));
    const Rect base = fuelBaseLayer_->frame();
    // The pivot sits 57·k in from the base's right edge and at its vertical middle (128 of 256·k).
    center_ = {base.minX() + base.width() - 57 * k, base.minY() + 128 * k};
    radius_ = 140 * k;
    // The ring's inner limit is one eighth of its radius: 17.5 on the phone and 35 on the tablet.
    minRadius_ = radius_ * 0.125f;
    updateAnimationToPercentage(currentPercentage());
}

float QVFuelView::touchAngle(Point location) const {
    const double d = QVGeometryUtil::distanceBetweenPoint(location, center_);
    if (d == 0) return 0;
    // acos of |dx|/d gives the angle from the horizontal, between 0 and 90 degrees. For a point 10
    // left of and 10 away vertically from the pivot, that is acos(10/14.14) = 45.
    double angle = std::acos(std::fabs(location.x - center_.x) / d) * kFuelDegreesPerRadian;
    // Only points to the left with a larger y than the pivot become negative, so callers first
    // reject points right of the pivot.
    if (location.y > center_.y && location.x < center_.x) angle = -angle;
    return static_cast<float>(angle);
}

bool QVFuelView::onRing(Point location) const {
    const float d = QVGeometryUtil::distanceBetweenPoint(location, center_);
    // Both bounds are strict, so a touch exactly on a circle does not count as on the ring.
    return minRadius_ < d && d < radius_;
}

// Maps 0–100 onto the 132-degree scale; for example, 25 % gives 33 - 66 = -33 degrees.
void QVFuelView::updateAnimationToPercentage(float percentage) {
    // A value beyond the bounds leaves the needle at E or F.
    turnNeedle(std::clamp(percentage / 100 * 132 + kEmpty, kEmpty, kFull), false);
}

void QVFuelView::turnNeedle(float angle, bool continuous) {
    rotateLayer(*fuelNeedleLayer_, angle, 2.0f, NeedleSpring(storedAngle(*fuelNeedleLayer_), angle), 5,
                continuous);
}

void QVFuelView::moveToLocation(Point location, bool continuous) {
    if (std::isnan(location.x) || std::isnan(location.y)) return;
    // Only the left half of the ring is accepted, which is where the scale lies.
    if (!onRing(location) || !(location.x < center_.x)) return;
    if (!continuous) QVAppAudio::playFuelSoundWithPitch(0, false);
    float angle = touchAngle(location);
    // Touches beyond ±86 degrees are ignored; touches between 66 and 86 are clamped to the stop.
    if (!(angle > -86 && angle < 86)) return;
    angle = std::clamp(angle, kEmpty, kFull);
    fuelNeedleLayer_->setValue("transform.rotation.z", angle / kFuelDegreesPerRadian);
    turnNeedle(angle, continuous);
    // Converts the angle back to a percentage; for example, 33 degrees gives 99·100/132 = 75.
    animatePercentage((angle - kEmpty) * 100 / (kFull - kEmpty));
}

bool QVFuelView::shouldReceiveTouch(GestureRecognizer&, const platform::ui::Touch& touch) {
    const Point location = touch.locationInView(this);
    if (!onRing(location) || !(location.x < center_.x)) return false;
    // Compared with the stored angle, so a drag must start within 10 degrees of where the needle
    // rests.
    return std::fabs(touchAngle(location) - storedAngle(*fuelNeedleLayer_)) < 10;
}

void QVFuelView::handleTap(GestureRecognizer& recognizer) {
    // Resets canAnimate_, since a tap starts fresh even if the last drag had stopped following.
    canAnimate_ = true;
    moveToLocation(recognizer.locationInView(this), false);
}

void QVFuelView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    switch (recognizer.state()) {
        case GestureState::Began:
            canAnimate_ = true;
            break;
        case GestureState::Ended:
            // On release the final point is applied without the continuous flag, whatever
            // canAnimate_ says, as long as moveToLocation's own checks pass.
            moveToLocation(location, false);
            canAnimate_ = true;
            QVAppAudio::playFuelSoundWithPitch(0, false);
            break;
        case GestureState::Changed:
            if (!canAnimate_) break;
            moveToLocation(location, true);
            // After leaving the ring or passing ±66 degrees, later Changed events are ignored
            // until the next Began, Ended or Cancelled. The needle stays where it was clamped.
            canAnimate_ = onRing(location);
            if (const float angle = touchAngle(location); angle < kEmpty || angle > kFull)
                canAnimate_ = false;
            break;
        case GestureState::Cancelled:
            canAnimate_ = true;
            break;
        default:
            break;
    }
}
