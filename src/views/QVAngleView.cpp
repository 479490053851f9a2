/*
 * Turns touches on a protractor disc into an angle and a percentage.
 * sizeFrameAndLayersToOrientation makes a new rotating layer, sizes it and the two light layers to
 * a centred square disc, and sets center_ and radius_, which moveToLocation needs before touches
 * have any effect. A touch's direction becomes an angle that animatePathWithAngle draws as the lit
 * sector on both light layers, animatePercentage reports, and animateProtractorToAngle turns the
 * disc to. updateAnimationToPercentage goes the other way, from a percentage to the same two
 * animations.
 */
#include "views/QVAngleView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "toolkit/device/QVGeometryUtil.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "toolkit/visuals/QVExtensions.h"

#include <cmath>
#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Path;
using platform::ui::PathBuilder;
using platform::ui::ShapeLayer;

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

std::shared_ptr<ShapeLayer> makeLight(float shadowOffsetY) {
    auto light = ShapeLayer::create();
    const platform::ui::Color color = QVAppVisuals::angleBaseColor();
    light->setBackgroundColor(platform::ui::Color::clear());
    light->setFillColor(color);
    // Both lights share fill and shadow; only the shadow's vertical offset differs, -4 for the
    // first and 4 for the second.
    light->setShadowColor(colorByBrighteningByPercentage(color, 0.5f));
    light->setShadowOpacity(0.5f);
    light->setShadowOffset({0, shadowOffsetY});
    return light;
}

}  // namespace

QVAngleView::QVAngleView(const Rect& frame)
    : QVBaseConversionView(frame), lightLayer1_(makeLight(-4)), lightLayer2_(makeLight(4)) {
    layer()->addSublayer(lightLayer1_);
    layer()->addSublayer(lightLayer2_);
}

Path QVAngleView::newMainPath(const Rect& rect, float angle) {
    const float w = rect.width();
    const float h = rect.height();
    const float ring = isTablet() ? 20 : 10;
    const platform::ui::Point middle{w / 2, h / 2};
    const double end = angle * kRadiansPerDegree;
    // The outer arc runs from 0 to the angle, the inner arc back at the radius less the ring
    // width; the radius comes from the width alone, so a square rect is assumed, and rect's origin
    // is not used.
    return PathBuilder()
        .moveTo({w, h / 2})
        .arc(middle, w / 2, 0, end, true)
        .arc(middle, w / 2 - ring, end, 0, false)
        .lineTo({w, h / 2})
        .close()
        .build();
}

void QVAngleView::animatePathWithAngle(float angle, float duration) {
    // Both light layers share one path, built for the first layer's frame.
    const Path sector = newMainPath(lightLayer1_->frame(), angle);
    QVAnimationFactory::addPathAnimationForLayer(*lightLayer1_, sector, duration, false);
    QVAnimationFactory::addPathAnimationForLayer(*lightLayer2_, sector, duration, false);
}

void QVAngleView::animateProtractorToAngle(float angle, float duration) {
    // Does nothing until sizeFrameAndLayersToOrientation has made the rotating layer.
    if (!rotatingLayer_) return;
    const float target = std::fmod(angle, 360.0f);
    const QVAnimationSecondOrderResponseEvaluator spring(20, 0.35);
    QVKeyframeAnimation turn = QVKeyframeAnimation::animationWithKeyPath(
        "transform.rotation.z", storedAngle(*rotatingLayer_) * kRadiansPerDegree, target * kRadiansPerDegree,
        spring, 3);
    // The disc keeps its angle as one turn, 0 up to 360.
    const float stored = std::fmod(target, 360.0f) + (target < 0 ? 360.0f : 0.0f);
    setStoredAngle(*rotatingLayer_, stored);
    turn.setDuration(duration);
    turn.setCumulative(false);
    turn.setRepeatCount(1);
    turn.setRemovedOnCompletion(false);
    turn.setFillMode(platform::ui::FillMode::Forwards);
    // The final angle is set as the layer's value too, so the disc stays there when the animation
    // is gone.
    rotatingLayer_->setValue("transform.rotation.z", stored * kRadiansPerDegree);
    rotatingLayer_->addAnimation(turn, "transform.rotation.z");
}

void QVAngleView::moveToLocation(Point location, bool continuous) {
    if (std::isnan(location.x) || std::isnan(location.y)) return;
    const float d = QVGeometryUtil::distanceBetweenPoint(center_, location);
    // The very centre has no direction.
    if (!(d < radius_) || d == 0) return;
    // a is the angle to the horizontal axis, from 0 to 90; the quadrant tests then give the full
    // angle with y growing downwards.
    const float a = static_cast<float>(std::acos(std::fabs(location.x - center_.x) / d) / kRadiansPerDegree);
    float angle = 0;
    if (location.x > center_.x) {
        angle = location.y < center_.y ? 360 - a : a;
    } else {
        angle = location.y > center_.y ? 180 - a : 180 + a;
    }
    // Example: a touch straight below the centre gives a = 90 and angle 180 - 90 = 90, and a
    // percentage of (360 - 90) * 100 / 360 = 75. A touch straight to the right gives 0, drawn as a
    // full 360 ring at 100 %.
    animatePathWithAngle(angle == 0 ? 360 : angle, 1);
    animatePercentage((360 - angle) * 100 / 360);
    // While dragging, the disc turns with no duration so it follows the finger; a tap turns it
    // over one second.
    animateProtractorToAngle(angle, continuous ? 0 : 1);
}

void QVAngleView::updateAnimationToPercentage(float percentage) {
    // Example: 75 % gives 360 - 75 * 360 / 100 = 90 degrees.
    const float angle = 360 - percentage * 360 / 100;
    animatePathWithAngle(angle, 1);
    animateProtractorToAngle(angle, 1);
}

void QVAngleView::sizeFrameAndLayersToOrientation() {
    const float side = isTablet() ? 512 : 256;
    const float w = frame().width();
    const float h = frame().height();
    if (rotatingLayer_) rotatingLayer_->removeFromSuperlayer();
    // Each layout replaces the disc with a new one; the old one is first taken off the layer.
    rotatingLayer_ = createRotatingLayerWithImage("protractor");
    rotatingLayer_->setAnchorPoint({0.5f, 0.5f});
    layer()->addSublayer(rotatingLayer_);
    const Rect disc{(w - side) / 2, (h - side) / 2, side, side};
    rotatingLayer_->setFrame(disc);
    lightLayer1_->setFrame(disc);
    lightLayer2_->setFrame(disc);
    const Path sector = newMainPath(disc, storedAngle(*rotatingLayer_));
    lightLayer1_->setPath(sector);
    lightLayer2_->setPath(sector);
    radius_ = side / 2;
    center_ = {w / 2, h / 2};
    // The current percentage is applied again so the new disc and sector show the same angle as
    // before.
    updateAnimationToPercentage(currentPercentage());
}

void QVAngleView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this), false);
    QVAppAudio::playAngleSound();
}

void QVAngleView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this), true);
    // A drag plays the sound only once, when it ends; a tap plays it every time.
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playAngleSound();
}
