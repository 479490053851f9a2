/*
 * Draws the area category as a picture layer with a filled square over it whose side follows the
 * shown percentage. Each gesture becomes a percentage that goes through the base's
 * animatePercentage, which reports it and writes it back; animateOverLayer then moves the square
 * to newMainPath. Model loads reach the square through updateAnimationToPercentage.
 */
#include "views/QVAreaView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "views/QVTouchRules.h"

#include <algorithm>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVAreaView::QVAreaView(const Rect& frame)
    : QVBaseConversionView(frame),
      areaBaseLayer_(buildLayerWithImage("area")),
      areaOverLayer_(platform::ui::ShapeLayer::create()) {
    areaBaseLayer_->setBackgroundColor(Color::clear());
    layer()->addSublayer(areaBaseLayer_);
    layer()->addSublayer(areaOverLayer_);
}

void QVAreaView::sizeFrameAndLayersToOrientation() {
    // The tablet doubles every size: a 512 picture layer and a 256 square layer, against 256 and
    // 128 on the phone.
    const float k = isTablet() ? 2 : 1;
    areaBaseLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    areaOverLayer_->setFrame(createCenteredFrameWithWidth(128 * k, 128 * k));
    center_ = {frame().midX(), frame().midY()};
    areaOverLayer_->setBackgroundColor(Color::clear());
    areaOverLayer_->setFillColor(QVAppVisuals::areaBackgroundColor());
    areaOverLayer_->setStrokeColor(Color::clear());
    areaOverLayer_->setPath(newMainPath());
    // Replays the stored percentage so the new path matches it; the model write this triggers is
    // skipped when the value already gives that percentage.
    animatePercentage(currentPercentage());
    animateOverLayer();
}

platform::ui::Path QVAreaView::newMainPath() const {
    const Rect square = areaOverLayer_->bounds();
    const float w = square.width(), h = square.height();
    const float p = currentPercentage();
    // With a 128 wide layer, 50 gives a 64 side; 4 gives 12.8, the floor of a tenth, so a small
    // percentage never shrinks the square away.
    const float side = p < 10 ? w * 0.1f : w * p / 100;
    return platform::ui::PathBuilder()
        .moveTo({w / 2 - side / 2, h / 2 - side / 2})
        .lineTo({w / 2 + side / 2, h / 2 - side / 2})
        .lineTo({w / 2 + side / 2, h / 2 + side / 2})
        .lineTo({w / 2 - side / 2, h / 2 + side / 2})
        .close()
        .build();
}

void QVAreaView::animateOverLayer() {
    QVAnimationFactory::addPathAnimationForLayer(*areaOverLayer_, newMainPath(), 1.0f, false);
}

// The argument goes unused: newMainPath reads currentPercentage, which the base stores before
// calling this hook.
void QVAreaView::updateAnimationToPercentage(float) {
    animateOverLayer();
}

void QVAreaView::moveToLocation(Point location) {
    const std::optional<double> share = QVVerticalShare(*this, location);
    if (!share) return;
    // A share of 0 gives 100 and a share of 1 gives 0, so the top edge means full; no share leaves
    // everything unchanged.
    animatePercentage(static_cast<float>(100 - *share * 100));
    animateOverLayer();
}

void QVAreaView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    // Half the pinch velocity is added on each callback, then clamped: at 90 a velocity of 40
    // gives 110, kept at 100.
    const double p = std::clamp(currentPercentage() + recognizer.velocity() * 0.5, 0.0, 100.0);
    animatePercentage(static_cast<float>(p));
    animateOverLayer();
}

void QVAreaView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playAreaSound();
}

void QVAreaView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // A drag updates on every move but sounds once, when the finger lifts.
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playAreaSound();
}
