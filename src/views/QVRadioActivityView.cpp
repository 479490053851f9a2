/*
 * Builds the radioactivity picture from three centred squares of 256 points, or 512 on a tablet: a
 * base image, a particle effect and an overlay. The current percentage sets how fast the particles
 * fly. Layout creates the layers when they are missing and restarts the effect and the sound.
 * stopAnimation stops the effect, detaches it and silences the sound, and the next layout puts it
 * back. Taps and pans set the percentage from the touch's height, pinches nudge it by their
 * velocity, and each change then sets the particle speed again.
 */
#include "views/QVRadioActivityView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

#include <algorithm>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVRadioActivityView::QVRadioActivityView(const Rect& frame) : QVBaseConversionView(frame) {}

QVRadioActivityView::~QVRadioActivityView() {
    // The effect may never have been made, hence the check; only the effect is stopped here, not
    // the sound.
    if (particleLayer_) particleLayer_->stopAnimation();
}

void QVRadioActivityView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float side = tablet ? 512 : 256;
    if (!baseLayer_) baseLayer_ = buildLayerWithImage("radioactivity-base");
    if (!overLayer_) overLayer_ = buildLayerWithImage("radioactivity-overlay");
    // particlesTried_ limits the file load to one try per view, so a null result from
    // layerWithFileName is not retried on every layout.
    if (!particleLayer_ && !particlesTried_) {
        particlesTried_ = true;
        particleLayer_ =
            QVParticleLayer::layerWithFileName(tablet ? "radioactivity_ipad.pex" : "radioactivity.pex");
    }
    const Rect box = frame();
    center_ = {box.midX(), box.midY()};
    for (const auto& layer :
         std::initializer_list<std::shared_ptr<Layer>>{baseLayer_, particleLayer_, overLayer_}) {
        // A missing particle layer is skipped, so the base and the overlay still show.
        if (!layer) continue;
        layer->setFrame(createCenteredFrameWithWidth(side, side));
        // Added again, each goes on top: base, particles, overlay.
        this->layer()->addSublayer(layer);
    }
    // The sound plays before the early return, so it plays on each layout even when there are no
    // particles.
    QVAppAudio::playRadioactivitySound();
    if (!particleLayer_) return;
    particleLayer_->setBackgroundColor(platform::ui::Color::clear());
    particleLayer_->setMasksToBounds(true);
    // With masksToBounds, this radius rounds the particle square: 0.66 × 256 ≈ 169 points on a
    // phone and ≈ 338 on a tablet.
    particleLayer_->setCornerRadius(0.66f * side);
    particleLayer_->renderer()->particleEmitter()->setSourcePosition({box.midX(), box.midY()});
    particleLayer_->startAnimation();
}

// Rerunning layout re-adds the layers, replays the sound and restarts the effect, which undoes
// stopAnimation.
void QVRadioActivityView::startAnimation() {
    sizeFrameAndLayersToOrientation();
}

void QVRadioActivityView::stopAnimation() {
    if (particleLayer_) {
        particleLayer_->stopAnimation();
        // Only the layer is detached and the object is kept, so the next layout re-adds it without
        // loading the file again.
        particleLayer_->removeFromSuperlayer();
    }
    QVAppAudio::stopPlayingSound();
}

void QVRadioActivityView::animateParticleLayer() {
    if (!particleLayer_) return;
    const float p = currentPercentage();
    // The speed is linear in the percentage: on a phone it is 150 at 0 %, 200 at 50 % and 250 at
    // 100 %; on a tablet it goes from 200 to 400.
    particleLayer_->renderer()->particleEmitter()->setSpeed(isTablet() ? p / 100 * 200 + 200
                                                                       : p / 100 * 100 + 150);
}

// The argument is ignored; animateParticleLayer reads currentPercentage() instead.
void QVRadioActivityView::updateAnimationToPercentage(float /*percentage*/) {
    animateParticleLayer();
}

void QVRadioActivityView::moveToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
    if (!p) return;
    animatePercentage(*p);
    animateParticleLayer();
}

void QVRadioActivityView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playRadioactivitySound();
}

void QVRadioActivityView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playRadioactivitySound();
}

void QVRadioActivityView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    // The velocity is scaled by a quarter and clamped: at 40 % a velocity of 20 gives 45 %, and a
    // velocity of -200 from 10 % stops at 0.
    const double p = std::clamp(currentPercentage() + recognizer.velocity() * 0.25, 0.0, 100.0);
    animatePercentage(static_cast<float>(p));
    animateParticleLayer();
}

// Turning sound on restarts this category's sound; turning it off stops any sound that is playing.
void QVRadioActivityView::soundOnOffDidUpdate(const platform::Notification& notification) {
    if (QVSoundStateOf(notification))
        QVAppAudio::playRadioactivitySound();
    else
        QVAppAudio::stopPlayingSound();
}
