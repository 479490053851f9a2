/*
 * Drives the battery picture: a fluid layer between a base image and an overlay image, whose level
 * is the shared percentage and whose tilt and meniscus follow smoothed accelerometer samples.
 * Touches and model changes go through animateEnergyLayer, which recolours the fluid and redraws
 * it. Each tilt sample redraws through drawFluid with the latest angle and acceleration. Layout
 * has to set the fluid's frame before drawing, because the outline is computed from that frame.
 */
#include "views/QVEnergyView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "views/QVTouchRules.h"

#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVEnergyView::QVEnergyView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(buildLayerWithImage("battery_base")),
      overlayLayer_(buildLayerWithImage("battery_overlay")),
      fluidLayer_(QVFluidLayer::create()) {
    overlayLayer_->setBackgroundColor(platform::ui::Color::clear());
    // The fluid sits above the base and under the overlay, so the overlay's opaque parts cover its
    // edges.
    for (const auto& layer :
         std::initializer_list<std::shared_ptr<Layer>>{baseLayer_, fluidLayer_, overlayLayer_})
        this->layer()->addSublayer(layer);
}

void QVEnergyView::sizeFrameAndLayersToOrientation() {
    if (isTablet()) {
        baseLayer_->setFrame(createCenteredFrameWithWidth(256, 512));
        overlayLayer_->setFrame(createCenteredFrameWithWidth(256, 512));
        const Rect o = overlayLayer_->frame();
        // Insets are 24 at each side, 54 at the top and 30 at the bottom, twice the phone's 12, 28
        // and 14.
        fluidLayer_->setFrame({o.minX() + 24, o.minY() + 54, o.width() - 48, o.height() - 84});
    } else {
        baseLayer_->setFrame(createCenteredFrameWithWidth(128, 256));
        overlayLayer_->setFrame(createCenteredFrameWithWidth(128, 256));
        const Rect o = overlayLayer_->frame();
        fluidLayer_->setFrame({o.minX() + 12, o.minY() + 28, o.width() - 24, o.height() - 42});
    }
    fluidLayer_->setMeniscusHeightRatio(0.15f);
    animatePercentage(currentPercentage());
    animateEnergyLayer();
}

void QVEnergyView::drawFluid() {
    // Converts degrees to radians; the fluid layer then limits the tilt to its maximum angle.
    fluidLayer_->animateToAngle(static_cast<float>(currentAngle_ * std::numbers::pi / 180),
                                currentPercentage() / 100, currentZAcceleration_, qvtouch::fluidUpsideDown());
}

void QVEnergyView::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    const double axis = qvtouch::sidewaysAxis(acceleration, orientation);
    // A low-pass filter: with a steady reading the angle settles at 150 times the axis, for
    // example 15 degrees at 0.1.
    currentAngle_ = static_cast<float>(0.8 * currentAngle_ + 30 * axis);
    // With a steady reading this settles at the raw z value, approaching it gradually.
    currentZAcceleration_ = static_cast<float>(0.8 * currentZAcceleration_ + 0.2 * acceleration.z);
    drawFluid();
}

void QVEnergyView::animateEnergyLayer() {
    const float p = currentPercentage();
    // An empty battery shows no charge, however it was emptied: a fluid of no height still draws its
    // meniscus along the bottom.
    fluidLayer_->setHidden(!(p > 0));
    // Above 50 % the top palette is used, otherwise the bottom one.
    const bool top = p > 50;
    fluidLayer_->baseLayer()->setFillColor(top ? QVAppVisuals::energyTopBaseColorWithPercentage(p)
                                               : QVAppVisuals::energyBottomBaseColorWithPercentage(p));
    fluidLayer_->meniscusLayer()->setFillColor(
        top ? QVAppVisuals::energyTopMeniscusColorWithPercentage(p)
            : QVAppVisuals::energyBottomMeniscusColorWithPercentage(p));
    drawFluid();
}

void QVEnergyView::updateAnimationToPercentage(float /*percentage*/) {
    animateEnergyLayer();
}

void QVEnergyView::moveToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
    if (!p) return;
    animatePercentage(*p);
    animateEnergyLayer();
}

void QVEnergyView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // The sound plays on every tap, including one whose location gives no percentage.
    QVAppAudio::playEnergySound();
}

void QVEnergyView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playEnergySound();
}
