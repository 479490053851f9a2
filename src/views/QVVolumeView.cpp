/*
 * Draws the volume picture from three layers: the base image, the fluid and the overlay image,
 * sized for phone or tablet. A touch goes through moveToLocation, which turns its height into a
 * percentage, applies it and redraws. A tilt sample goes through didAccelerate, which smooths the
 * angle and the z acceleration before redrawing. Every redraw passes through drawFluid, which
 * converts the stored angle to radians and asks whether the fluid is mirrored.
 */
#include "views/QVVolumeView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "views/QVTouchRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVVolumeView::QVVolumeView(const Rect& frame)
    : QVBaseConversionView(frame),
      fluidLayer_(QVFluidLayer::create()),
      baseLayer_(buildLayerWithImage("volume-base")),
      overLayer_(buildLayerWithImage("volume-overlay")) {
    baseLayer_->setBackgroundColor(platform::ui::Color::clear());
    overLayer_->setBackgroundColor(platform::ui::Color::clear());
    fluidLayer_->baseLayer()->setFillColor(QVAppVisuals::volumeFluidBaseColor());
    fluidLayer_->meniscusLayer()->setFillColor(QVAppVisuals::volumeFluidMeniscusColor());
    // The layers are added base first and overlay last.
    for (const auto& layer :
         std::initializer_list<std::shared_ptr<Layer>>{baseLayer_, fluidLayer_, overLayer_})
        this->layer()->addSublayer(layer);
    // The first draw uses the percentage already held, before any touch.
    animatePercentage(currentPercentage());
}

void QVVolumeView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float side = tablet ? 512 : 256;
    baseLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    overLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    const Rect b = baseLayer_->frame();
    // The tablet offsets and size are exactly double the phone ones, matching the doubled side, so
    // the fluid keeps its place inside the glass at either size.
    fluidLayer_->setFrame(tablet ? Rect{b.minX() + 104, b.minY() + 100, 304, 360}
                                 : Rect{b.minX() + 52, b.minY() + 50, 152, 180});
    animatePercentage(currentPercentage());
    animateVolumeLayer();
}

void QVVolumeView::drawFluid(float fill) {
    fluidLayer_->animateToAngle(static_cast<float>(currentAngle_ * std::numbers::pi / 180), fill,
                                currentZAcceleration_, qvtouch::fluidUpsideDown());
}

void QVVolumeView::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    const double axis = qvtouch::sidewaysAxis(acceleration, orientation);
    // Each sample keeps 80 % of the old angle and adds 30 degrees per unit of axis. A steady axis
    // a therefore settles at 150·a degrees, so an axis of 0.5 settles at 75 degrees. The z term
    // settles at z itself.
    currentAngle_ = static_cast<float>(currentAngle_ * 0.8 + axis * 30);
    currentZAcceleration_ = static_cast<float>(currentZAcceleration_ * 0.8 + acceleration.z * 0.2);
    // A tilt redraws at the plain percentage, without the 6 % floor, and leaves the hidden flag as
    // the last touch or update set it.
    drawFluid(currentPercentage() / 100);
}

void QVVolumeView::animateVolumeLayer() {
    // A nearly empty glass keeps a thin layer of fluid; an empty one, touched or loaded, has none.
    fluidLayer_->setHidden(!(currentPercentage() > 0));
    drawFluid(std::max(currentPercentage(), 6.0f) / 100);
}

// The argument is ignored; the level is read back from currentPercentage.
void QVVolumeView::updateAnimationToPercentage(float /*percentage*/) {
    animateVolumeLayer();
}

void QVVolumeView::moveToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
    if (!p) return;
    animatePercentage(*p);
    setCurrentPercentage(*p);
    animateVolumeLayer();
}

void QVVolumeView::soundToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
    if (!p) return;
    // d / height = 1 - p / 100: 1.6 at the top, 0.6 at the bottom.
    QVAppAudio::playVolumeSoundWithPitch(static_cast<float>(1.6 - (1 - *p / 100.0)), false);
}

void QVVolumeView::handleTap(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    soundToLocation(location);
}

void QVVolumeView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    // A drag plays its sound only when it ends, so moving does not restart it on every step; a tap
    // plays at once.
    if (recognizer.state() == GestureState::Ended) soundToLocation(location);
}
