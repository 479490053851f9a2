#include "views/QVDensityView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

#include <algorithm>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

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
    if (particleLayer_) particleLayer_->stopAnimation();
}

void QVDensityView::sizeFrameAndLayersToOrientation() {
    stopAnimation();
    particleLayer_ = QVParticleLayer::layerWithFileName("density.pex");
    if (particleLayer_) {
        particleLayer_->renderer()->setAlphaClearColor(0);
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
        particleLayer_->setFrame(tablet ? Rect{b.minX() + 108, o.minY() + 44, 296, 428}
                                        : Rect{b.minX() + 52, b.minY() + 24, 152, 203});
        particleLayer_->renderer()->particleEmitter()->setSourcePosition(
            tablet ? Vector2f{box.midX() - 150, box.midY() - 110}
                   : Vector2f{box.midX() - 60, box.midY() - 70});
    }
    animatePercentage(currentPercentage());
    animateParticleLayer();
    if (particleLayer_) particleLayer_->startAnimation();
}

void QVDensityView::animateParticleLayer() {
    if (!particleLayer_) return;
    const float size = currentPercentage() / 100 * 10 + 5;
    ParticleEmitter& emitter = *particleLayer_->renderer()->particleEmitter();
    emitter.setFinishParticleSize(size);
    emitter.setStartParticleSize(size);
}

void QVDensityView::updateAnimationToPercentage(float /*percentage*/) {
    animateParticleLayer();
}

void QVDensityView::soundWithRatio(float ratio) {
    QVAppAudio::playDensitySoundWithPitch(ratio + 0.5f, false);
}

void QVDensityView::moveToLocation(Point location) {
    const std::optional<float> p = qvtouch::percentageFromTop(location, frame());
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
    if (recognizer.state() == GestureState::Ended) soundWithRatio(currentPercentage() / 100);
}

void QVDensityView::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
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
