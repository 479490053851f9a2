/*
 * Computes needle angles from touches and percentages for the needle gauges, using one Dial of
 * numbers per gauge. shouldReceiveTouch admits a pan only near the needle. moveNeedleToLocation
 * then turns the needle with a spring and writes the matching percentage, and panChanged stops
 * following once the finger leaves the ring or the needle's range.
 */
#include "views/QVDialGaugeView.h"

#include "toolkit/device/QVGeometryUtil.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
// How near the needle a pan must start, degrees.
constexpr float kGrabAngle = 10;

bool isNaN(platform::ui::Point p) {
    return std::isnan(p.x) || std::isnan(p.y);
}

}  // namespace

float QVDialGaugeView::dialAngle(Point center, Point touch) {
    const double d = QVGeometryUtil::distanceBetweenPoint(center, touch);
    // This is the angle between the vertical and the line to the touch. A touch 10 right and 10
    // above gives 45; 10 right and 10 below gives 180 − 45 = 135.
    const double a = std::acos(std::fabs(touch.y - center.y) / d) * kDegreesPerRadian;
    const bool left = touch.x < center.x;
    if (touch.y <= center.y) return static_cast<float>(left ? -a : a);
    return static_cast<float>(left ? a - 180 : 180 - a);
}

float QVDialGaugeView::needleAngleForPercentage(float percentage) const {
    // The mapping is linear between restAngle and endAngle; with a rest of −120 and an end of 120,
    // 50 % gives 0 degrees.
    return percentage / 100 * (dial_.endAngle - dial_.restAngle) + dial_.restAngle;
}

float QVDialGaugeView::percentageForNeedleAngle(float angle) const {
    return (angle - dial_.restAngle) * 100 / (dial_.endAngle - dial_.restAngle);
}

bool QVDialGaugeView::insideRing(Point point) const {
    const float d = QVGeometryUtil::distanceBetweenPoint(center_, point);
    return d < radius_ && d > minRadius_;
}

bool QVDialGaugeView::shouldReceiveTouch(platform::ui::GestureRecognizer&, const platform::ui::Touch& touch) {
    const Point location = touch.locationInView(this);
    if (!insideRing(location)) return false;
    return std::fabs(dialAngle(center_, location) - needleAngle()) < kGrabAngle;
}

void QVDialGaugeView::turnNeedle(float angle, bool continuous) {
    const QVAnimationSecondOrderResponseEvaluator spring(dial_.omega, dial_.zeta);
    rotateLayer(*needle_, angle, dial_.duration, spring, dial_.steps, continuous);
}

bool QVDialGaugeView::moveNeedleToLocation(Point location, bool continuous) {
    if (isNaN(location) || !insideRing(location)) return false;
    float angle = dialAngle(center_, location);
    if (!(angle > dial_.minTouchAngle && angle < dial_.maxTouchAngle)) return false;
    // A touch inside the accepted band but past either end pins the needle to that end.
    angle = std::clamp(angle, dial_.restAngle, dial_.endAngle);
    // The stored value is in radians, while the Dial's angles are in degrees.
    if (dial_.setsRotation) needle_->setValue("transform.rotation.z", angle / kDegreesPerRadian);
    turnNeedle(angle, continuous);
    animatePercentage(percentageForNeedleAngle(angle));
    return true;
}

void QVDialGaugeView::turnNeedleToPercentage(float percentage) {
    turnNeedle(needleAngleForPercentage(percentage), false);
}

void QVDialGaugeView::panChanged(Point location) {
    if (!canAnimate_) return;
    moveNeedleToLocation(location, true);
    const float angle = dialAngle(center_, location);
    // This method only ever clears the flag, so a pan that strays out stops moving the needle for
    // its remaining samples.
    canAnimate_ = insideRing(location) && angle >= dial_.restAngle && angle <= dial_.endAngle;
}
