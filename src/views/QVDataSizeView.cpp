/*
 * Draws a data disk that spins and scales with the percentage, and an arm that turns with it, over
 * a base image and under an overlay. The disk layer is remade at each layout, inserted below the
 * arm, and given its endless spin and its scale. scaleHD() animates the disk from the previous to
 * the current percentage and rotates the arm. Layout and the percentage update call it, as do
 * taps, pans and pinches that set a percentage. Start, stop and the sound switch only play or stop
 * the sound.
 */
#include "views/QVDataSizeView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVDataSizeView::QVDataSizeView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(buildLayerWithImage("datasize-base")),
      overLayer_(buildLayerWithImage("datasize-overlay")),
      headLayer_(buildLayerWithImage("datasize-head")) {
    for (const auto& l : {baseLayer_, overLayer_, headLayer_}) l->setBackgroundColor(Color::clear());
    // The arm turns about this point of its frame, not about its centre.
    headLayer_->setAnchorPoint({0.44f, 0.84f});
    layer()->addSublayer(baseLayer_);
    layer()->addSublayer(headLayer_);
    // From back to front: base, arm, overlay; at each layout the disk is inserted below the arm.
    layer()->addSublayer(overLayer_);
}

float QVDataSizeView::diskScale(float percentage) {
    // 0 percent gives 0.4, 50 gives 0.7 and 100 gives 1.0.
    return (percentage * 60 / 100 + 40) / 100;
}

float QVDataSizeView::armAngle(float percentage) {
    const float s = percentage * 60 / 100 + 40;
    // In degrees: 0 percent gives 27.2 and 100 gives 56.
    return s * 48 / 100 + 8;
}

void QVDataSizeView::sizeFrameAndLayersToOrientation() {
    const float k = isTablet() ? 2 : 1;
    // Removing the old disk keeps repeated layouts from stacking them; the new layer has no
    // animations, so the spin and the scale are added again below.
    if (hdLayer_) hdLayer_->removeFromSuperlayer();
    hdLayer_ = buildLayerWithImage("datasize-hd");
    hdLayer_->setBackgroundColor(Color::clear());
    layer()->insertSublayerBelow(hdLayer_, headLayer_.get());

    baseLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    overLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    const Rect base = baseLayer_->frame();
    const Rect disk = createCenteredFrameWithWidth(160 * k, 160 * k);
    // The disk is centred horizontally, and its top sits 18k below the base's top.
    hdLayer_->setFrame({disk.minX(), base.minY() + 98 * k - 80 * k, 160 * k, 160 * k});
    // The arm's frame is a fixed position in the view, not an offset from the centred base.
    headLayer_->setFrame({71 * k, 104 * k, 36 * k, 110 * k});
    rotateHdLayer();
    scaleHD();
    QVAppAudio::playDataSizeSound();
}

void QVDataSizeView::rotateHdLayer() {
    platform::ui::BasicAnimation spin("transform.rotation.z");
    const platform::ui::LayerValue turn{2 * std::numbers::pi};
    spin.setToValue(turn);
    spin.setDuration(0.1);
    spin.setCumulative(true);
    // A full turn every 0.1 s, cumulative and repeated without end, and held after completion.
    spin.setRepeatCount(std::numeric_limits<double>::infinity());
    spin.setRemovedOnCompletion(false);
    spin.setFillMode(platform::ui::FillMode::Forwards);
    hdLayer_->addAnimation(spin, "transform.rotation.z");
}

void QVDataSizeView::scaleHD() {
    const double from = diskScale(previousPercentage());
    const double to = diskScale(currentPercentage());
    platform::ui::KeyframeAnimation grow("transform.scale");
    grow.setRepeatCount(1);
    grow.setRemovedOnCompletion(false);
    grow.setAutoreverses(false);
    grow.setFillMode(platform::ui::FillMode::Forwards);
    grow.setCumulative(false);
    grow.setValues({from, to});
    // Setting the layer's own value to the end scale keeps it there apart from the animation; from
    // 0 to 100 percent the disk grows from 0.4 to 1.0.
    hdLayer_->setValue("transform.scale", to);
    hdLayer_->addAnimation(grow, "transform.scale");
    // Degrees to radians.
    const double arm = armAngle(currentPercentage()) * std::numbers::pi / 180;
    QVAnimationFactory::addRotationAnimationForLayerTo(*headLayer_, static_cast<float>(arm), 0, false);
}

void QVDataSizeView::updateAnimationToPercentage(float) {
    scaleHD();
}

void QVDataSizeView::moveToLocation(Point location) {
    const std::optional<double> share = QVVerticalShare(*this, location);
    if (!share) return;
    animatePercentage(static_cast<float>(100 - *share * 100));
    scaleHD();
}

void QVDataSizeView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    // The pinch velocity times 0.25 is added to the current percentage and clamped to 0..100: at
    // 50 percent a velocity of 20 gives 55, and a negative one shrinks it.
    const double p = std::clamp(currentPercentage() + recognizer.velocity() * 0.25, 0.0, 100.0);
    animatePercentage(static_cast<float>(p));
    scaleHD();
}

void QVDataSizeView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playDataSizeSound();
}

void QVDataSizeView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // A drag plays the sound only when it ends.
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playDataSizeSound();
}

void QVDataSizeView::startAnimation() {
    QVAppAudio::playDataSizeSound();
}

void QVDataSizeView::stopAnimation() {
    QVAppAudio::stopPlayingSound();
}

void QVDataSizeView::soundOnOffDidUpdate(const platform::Notification& notification) {
    // The switch's new state plays or stops the sound at once.
    if (QVSoundStateOf(notification)) {
        QVAppAudio::playDataSizeSound();
    } else {
        QVAppAudio::stopPlayingSound();
    }
}
