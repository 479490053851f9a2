/*
 * Shows the density picture as a particle cloud between a base image and an overlay image. Each
 * layout rebuilds the cloud, and its particle size comes from the shared percentage. Touches go
 * through moveToLocation, which turns a height into a percentage, pushes it to the model, resizes
 * the particles and plays the pitched sound; a pinch does the same without the sound.
 * stopAnimation has to run before a new cloud is made, because it takes the old particle layer out
 * of the tree.
 */
#include "views/QVDensityView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

#include <algorithm>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

// The glass's window, where the cloud lives, in points.
constexpr platform::ui::Size kPhoneWindow{152, 203};
constexpr platform::ui::Size kTabletWindow{296, 428};

}  // namespace

QVDensityView::QVDensityView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(buildLayerWithImage("density-base")),
      overLayer_(buildLayerWithImage("density-overlay")) {
    baseLayer_->setBackgroundColor(platform::ui::Color::clear());
    overLayer_->setBackgroundColor(platform::ui::Color::clear());
    layer()->addSublayer(baseLayer_);
    layer()->addSublayer(overLayer_);
    animatePercentage(currentPercentage());
}

QVDensityView::~QVDensityView() {
    // The cloud may not exist here: only layouts create it, and loading it can fail.
    if (particleLayer_) particleLayer_->stopAnimation();
}

void QVDensityView::sizeFrameAndLayersToOrientation() {
    // Stops and detaches the previous cloud, and any sound that is playing, before its replacement
    // is loaded.
    stopAnimation();
    // Loading can yield null, so every later use of the cloud checks for it.
    particleLayer_ = QVParticleLayer::layerWithFileName("density.pex");
    if (particleLayer_) {
        particleLayer_->renderer()->setAlphaClearColor(0);
        // Placed below the overlay so the vessel is drawn over the cloud.
        layer()->insertSublayerBelow(particleLayer_, overLayer_.get());
    }
    const bool tablet = isTablet();
    const float side = tablet ? 512 : 256;
    baseLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    overLayer_->setFrame(createCenteredFrameWithWidth(side, side));
    const Rect b = baseLayer_->frame();
    const Rect o = overLayer_->frame();
    const Rect box = frame();
    if (particleLayer_) {
        ParticleEmitter& emitter = *particleLayer_->renderer()->particleEmitter();
        if (tablet) {
            particleLayer_->setFrame(
                {b.minX() + 108, o.minY() + 44, kTabletWindow.width, kTabletWindow.height});
            // The cloud's description is made for the phone's window. The tablet's is about twice as
            // large each way: the source takes the same place in it and the spread grows with it (at
            // the phone's numbers the cloud gathers in the lower left third of the larger window).
            const float kx = kTabletWindow.width / kPhoneWindow.width;
            // With these windows kx = 296 / 152 ≈ 1.95 and ky = 428 / 203 ≈ 2.11, so the phone's
            // source (68, 58) becomes about (132, 122).
            const float ky = kTabletWindow.height / kPhoneWindow.height;
            const Vector2f spread = emitter.sourcePositionVariance();
            const Vector2f phoneSource{128 - 60, 128 - 70};  // the phone's, its view being 256 points
            emitter.setSourcePosition({phoneSource.x * kx, phoneSource.y * ky});
            emitter.setSourcePositionVariance({spread.x * kx, spread.y * ky});
        } else {
            particleLayer_->setFrame({b.minX() + 52, b.minY() + 24, kPhoneWindow.width, kPhoneWindow.height});
            emitter.setSourcePosition({box.midX() - 60, box.midY() - 70});
        }
    }
    animatePercentage(currentPercentage());
    animateParticleLayer();
    if (particleLayer_) particleLayer_->startAnimation();
}

void QVDensityView::animateParticleLayer() {
    if (!particleLayer_) return;
    // 0 % gives 5 points, 50 % gives 10 and 100 % gives 15; start and finish sizes are equal, so a
    // particle keeps its size over its life.
    const float size = currentPercentage() / 100 * 10 + 5;
    ParticleEmitter& emitter = *particleLayer_->renderer()->particleEmitter();
    emitter.setFinishParticleSize(size);
    emitter.setStartParticleSize(size);
}

void QVDensityView::updateAnimationToPercentage(float /*percentage*/) {
    animateParticleLayer();
}

void QVDensityView::soundWithRatio(float ratio) {
    // A ratio of 0 to 1 gives a pitch of 0.5 to 1.5.
    QVAppAudio::playDensitySoundWithPitch(ratio + 0.5f, false);
}

void QVDensityView::moveToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
    // A touch that yields no percentage leaves the model, the cloud and the sound as they were.
    if (!p) return;
    animatePercentage(*p);
    animateParticleLayer();
    soundWithRatio(currentPercentage() / 100);
}

void QVDensityView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
}

void QVDensityView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // At the end of a drag the sound plays a second time, on top of the one moveToLocation already
    // started.
    if (recognizer.state() == GestureState::Ended) soundWithRatio(currentPercentage() / 100);
}

void QVDensityView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    // Adds the pinch's velocity times 0.25, then keeps the result within 0..100; for example 40 at
    // a velocity of 20 becomes 45.
    const double p = std::clamp(currentPercentage() + recognizer.velocity() * 0.25, 0.0, 100.0);
    animatePercentage(static_cast<float>(p));
    animateParticleLayer();
}

void QVDensityView::stopAnimation() {
    if (particleLayer_) {
        particleLayer_->stopAnimation();
        particleLayer_->removeFromSuperlayer();
    }
    QVAppAudio::stopPlayingSound();
}
