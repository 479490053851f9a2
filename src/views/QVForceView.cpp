/*
 * Draws the force picture: a coil-spring path and a weight image inside a carrier layer hung from
 * its top centre. A new percentage rebuilds the coil at a set of spring-response keyframes and
 * animates both the coil's path and the weight's fall to the coil's new end. newMainPathWithValue
 * leaves that end height in higherPoint_, and oldPoint_ keeps it as the start of the next move.
 * Accelerometer samples swing the whole carrier about its anchor by a smoothed angle kept in
 * degrees.
 */
#include "views/QVForceView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"

#include <cmath>
#include <numbers>
#include <vector>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Path;
using platform::ui::PathBuilder;

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The weight's bounce: a lightly damped spring.
QVAnimationSecondOrderResponseEvaluator springEvaluator() {
    return {20, 0.25};
}

}  // namespace

QVForceView::QVForceView(const Rect& frame)
    : QVBaseConversionView(frame),
      springLayer_(platform::ui::ShapeLayer::create()),
      weightLayer_(Layer::create()),
      mainLayer_(Layer::create()) {
    springLayer_->setFillColor(platform::ui::Color::clear());
    springLayer_->setStrokeColor(QVAppVisuals::forceSpringColor());
    // Drawn by the view: the coil changes only through its own animations.
    springLayer_->setDelegate(this);
    weightLayer_->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed("weight", "png", true));
    weightLayer_->setBackgroundColor(platform::ui::Color::clear());
    // Anchored at its top middle, so a rotation swings the carrier from the top like a pendulum.
    mainLayer_->setAnchorPoint({0.5f, 0});
    setStoredAngle(*mainLayer_, 0);
    mainLayer_->addSublayer(springLayer_);
    mainLayer_->addSublayer(weightLayer_);
    layer()->addSublayer(mainLayer_);
}

QVForceView::~QVForceView() {
    // The layer may outlive the view, so its delegate is cleared to stop it calling back into a
    // destroyed view.
    springLayer_->setDelegate(nullptr);
}

int QVForceView::turns() const {
    return isTablet() ? 40 : 20;
}

void QVForceView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float w = frame().width();
    const float h = frame().height();
    const float across = tablet ? 140 : 70;  // the weight's width, and the carrier's
    const float coil = tablet ? 40 : 20;     // the coil's width
    springLayer_->setFrame({(across - coil) / 2, 0, coil, h - coil});
    const Rect spring = springLayer_->frame();
    // The weight hangs right under the coil; its height is 200 on tablets and 100 on phones.
    weightLayer_->setFrame({0, spring.minY() + spring.height(), across, tablet ? 200.0f : 100.0f});
    mainLayer_->setFrame({(w - across) / 2, 0, across, h});
    // Builds a resting coil at 20 %, which also sets higherPoint_ before the first animation.
    springLayer_->setPath(newMainPathWithValue(20));
    springLayer_->setStrokeColor(QVAppVisuals::forceSpringColor());
    // A duration of 0 places the coil and the weight straight at the current percentage.
    animateSpringLayerWithDuration(0);
}

float QVForceView::pitchForPercentage(float percentage) const {
    const float weightHeight = weightLayer_->frame().height();
    const float viewHeight = frame().height();
    const float springHeight = springLayer_->frame().height();
    // This is the gap per turn. With a view 400 high, a weight 100 high, a coil 380 high and 20
    // turns, 0 % gives 0.25 × 380 / 20 = 4.75 and 100 % gives 19.
    return ((1 - weightHeight / viewHeight) * percentage + 25) / 100 * springHeight /
           static_cast<float>(turns());
}

Path QVForceView::newMainPathWithValue(float percentage) {
    const int n = turns();
    const float pitch = pitchForPercentage(percentage);
    const float width = springLayer_->frame().width();
    const float right = width;
    // This is the width's fractional part, which is 0 for the whole-point widths set at layout, so
    // the coil swings between the two edges.
    const float left = width - std::floor(width);
    PathBuilder coil;
    coil.moveTo({right, 0});
    for (int turn = 0; turn < n; ++turn) {
        const float y = static_cast<float>(turn) * pitch;
        // Each turn is two curves, from right to left and back to right, ending one pitch lower.
        coil.cubicTo({right, y + 0.75f * pitch}, {left, y + 0.75f * pitch}, {left, y + 0.5f * pitch});
        coil.cubicTo({left, y + 0.25f * pitch}, {right, y}, {right, y + pitch});
    }
    // Set one pitch past the last turn; for example 21 × 4.75 ≈ 100 at 0 % on a phone.
    higherPoint_ = static_cast<float>(n + 1) * pitch;
    return coil.build();
}

void QVForceView::animateSpringLayerWithDuration(float duration) {
    const QVAnimationSecondOrderResponseEvaluator spring = springEvaluator();
    const std::vector<double> frames =
        QVKeyframeAnimation::getKeyFramesWithEvaluator(spring, previousPercentage(), currentPercentage(), 5);
    std::vector<Path> coils;
    coils.reserve(frames.size());
    for (double percentage : frames) coils.push_back(newMainPathWithValue(static_cast<float>(percentage)));
    springLayer_->addAnimation(QVAnimationFactory::pathAnimationWithValues(coils, duration, false), "path");
    // Called for its effect on higherPoint_, so the weight's target is the coil's end at the
    // current percentage.
    newMainPathWithValue(currentPercentage());

    const float top = springLayer_->frame().minY();
    platform::ui::KeyframeAnimation drop("position.y");
    drop.setRepeatCount(1);
    // The animation is kept after it completes, with forward fill, so the weight stays at its new
    // height.
    drop.setRemovedOnCompletion(false);
    drop.setFillMode(platform::ui::FillMode::Forwards);
    drop.setCumulative(false);
    drop.setAutoreverses(false);
    drop.setDuration(duration);
    const std::vector<double> heights =
        QVKeyframeAnimation::getKeyFramesWithEvaluator(spring, oldPoint_ + top, higherPoint_ + top, 5);
    drop.setValues(std::vector<platform::ui::LayerValue>(heights.begin(), heights.end()));
    weightLayer_->addAnimation(drop, "position");
    // The next drop starts where this one ends.
    oldPoint_ = higherPoint_;
}

void QVForceView::updateAnimationToPercentage(float) {
    animateSpringLayerWithDuration(2.5f);
}

void QVForceView::moveToLocation(Point location) {
    if (std::isnan(location.x) || std::isnan(location.y)) return;
    const float a = isTablet() ? 512 : 256;
    const float r = (location.y - std::fabs(frame().minY())) / a;
    // On a phone with the frame at y 0, a touch at 128 gives 50 %, and anything at 256 or beyond
    // gives 100.
    const float percentage = r >= 1 ? 100 : r <= 0 ? 0 : r * 100;
    const float before = previousPercentage();
    animatePercentage(percentage);
    // A move from 0 to 100 takes 5 seconds; a 10-point move takes 0.5 seconds.
    animateSpringLayerWithDuration(std::fabs(percentage - before) / 50 * 2.5f);
}

void QVForceView::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    const bool portrait = orientation == 1 || orientation == 2;
    double sideways = portrait ? acceleration.x : acceleration.y;
    // Upside down and landscape right see the device's axis the other way round. The sample is turned,
    // not the smoothed angle: turning the angle itself would flip it back and forth on every sample.
    if (orientation == 2 || orientation == 3) sideways = -sideways;
    // With a steady reading the angle settles at −75 times the sideways value, for example −15
    // degrees at 0.2.
    currentAngle_ = static_cast<float>(0.8 * currentAngle_ - 15 * sideways);
    // A 15-degree turn takes 3.5 + 0.5 = 4 seconds; even the smallest turn takes at least 0.5.
    rotateMainLayerWithDuration(std::fabs(storedAngle(*mainLayer_) - currentAngle_) * 3.5f / 15 + 0.5f);
}

void QVForceView::rotateMainLayerWithDuration(float duration) {
    QVAnimationFactory::addRotationAnimationForLayerFromTo(
        *mainLayer_, static_cast<float>(storedAngle(*mainLayer_) * kRadiansPerDegree),
        static_cast<float>(currentAngle_ * kRadiansPerDegree), duration, false);
    // The stored angle stays in degrees, and the next rotation starts from it.
    setStoredAngle(*mainLayer_, currentAngle_);
}

void QVForceView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playForceSound();
}

void QVForceView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playForceSound();
}
