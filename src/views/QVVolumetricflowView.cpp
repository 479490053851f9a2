/*
 * Shows the volumetric-flow picture as a particle stream and a pitched sound. The first sizing
 * loads the stream effect once; after that, every sizing re-adds the stream, fits it and restarts
 * it. A touch's height becomes a ratio over the picture's side (512 on a tablet, 256 on a phone);
 * that ratio sets the percentage and the emitter's speed. The sound's pitch follows the same ratio
 * and is replayed on a percentage update, a start, a sound switch, a tap and the end of a drag.
 * Each stream step returns early while no effect was loaded.
 */
#include "views/QVVolumetricflowView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVVolumetricflowView::QVVolumetricflowView(const Rect& frame) : QVBaseConversionView(frame) {}

QVVolumetricflowView::~QVVolumetricflowView() {
    if (particleLayer_) particleLayer_->stopAnimation();
}

void QVVolumetricflowView::sizeFrameAndLayersToOrientation() {
    // When the load fails, particleLayer_ stays null but particlesTried_ stays true, so later
    // sizings do not try again.
    if (!particleLayer_ && !particlesTried_) {
        particlesTried_ = true;
        particleLayer_ = QVParticleLayer::layerWithFileName("volumetric.pex");
        if (particleLayer_) particleLayer_->renderer()->setAlphaClearColor(0);
    }
    showParticleLayer();
}

void QVVolumetricflowView::showParticleLayer() {
    if (!particleLayer_) return;
    layer()->addSublayer(particleLayer_);
    particleLayer_->setFrame(bounds());
    particleLayer_->setBackgroundColor(platform::ui::Color::clear());
    particleLayer_->setMasksToBounds(true);
    particleLayer_->renderer()->particleEmitter()->setSourcePosition(
        {isTablet() ? 256.0f : 128.0f, frame().height()});
    particleLayer_->startAnimation();
}

float QVVolumetricflowView::ratioWithLocation(Point location) const {
    // A NaN location gives ratio 0, the lowest pitch.
    return qvtouch::ratioFromTop(location, frame(), isTablet() ? 512 : 256).value_or(0);
}

void QVVolumetricflowView::moveToLocation(Point location) {
    const std::optional<float> ratio = qvtouch::ratioFromTop(location, frame(), isTablet() ? 512 : 256);
    if (!ratio) return;
    // A ratio of 0.75 becomes a percentage of 75.
    animatePercentage(*ratio * 100);
    animateParticleLayer();
}

void QVVolumetricflowView::animateParticleLayer() {
    if (!particleLayer_) return;
    const float p = currentPercentage();
    // On a phone, 0 % gives speed 20, 50 % gives 65 and 100 % gives 110; on a tablet, 100 % gives
    // 150.
    particleLayer_->renderer()->particleEmitter()->setSpeed(p / 100 * (isTablet() ? 130 : 90) + 20);
}

void QVVolumetricflowView::soundWithRatio(float ratio) {
    // A ratio of 0 gives pitch 0.5, and a ratio of 1 gives pitch 1.
    QVAppAudio::playVolumetricFlowSoundWithPitch(static_cast<float>(ratio * 0.5 + 0.5), true);
}

// A percentage update only re-pitches the sound; the stream's speed changes in moveToLocation.
void QVVolumetricflowView::updateAnimationToPercentage(float percentage) {
    soundWithRatio(percentage / 100);
}

void QVVolumetricflowView::startAnimation() {
    // The stream that stopAnimation took away comes back, else it would never show again.
    showParticleLayer();
    soundWithRatio(currentPercentage() / 100);
}

void QVVolumetricflowView::stopAnimation() {
    if (particleLayer_) {
        particleLayer_->stopAnimation();
        // Taking the layer out is why showParticleLayer adds it again.
        particleLayer_->removeFromSuperlayer();
    }
    QVAppAudio::stopPlayingSound();
}

void QVVolumetricflowView::soundOnOffDidUpdate(const platform::Notification& notification) {
    // The new on/off state is read from the notification's value.
    if (QVSoundStateOf(notification))
        soundWithRatio(currentPercentage() / 100);
    else
        QVAppAudio::stopPlayingSound();
}

void QVVolumetricflowView::handleTap(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    soundWithRatio(ratioWithLocation(location));
}

void QVVolumetricflowView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    moveToLocation(location);
    if (recognizer.state() == GestureState::Ended) soundWithRatio(ratioWithLocation(location));
}
