/*
 * Draws a thermometer: the fluid column at the back, then the joint, the bulb and the
 * "temperature" image. Layout puts the column, joint and bulb at fixed offsets inside a 256 point
 * picture, or 512 on a tablet, and then replays the current percentage. Each percentage update
 * chooses the effects by band and recolours the parts. Accelerometer readings tilt the fluid
 * through drawFluid. Snow and smoke layers are created when they start and dropped when they stop,
 * so at most one of each exists at a time.
 */
#include "views/QVTemperatureView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "views/QVTouchRules.h"

#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVTemperatureView::QVTemperatureView(const Rect& frame)
    : QVBaseConversionView(frame),
      mainLayer_(buildLayerWithImage("temperature")),
      roundBaseLayer_(Layer::create()),
      rectBaseLayer_(Layer::create()),
      fluidLayer_(QVFluidLayer::create()) {
    // Each added layer goes above the previous one, so the fluid lies beneath the joint, the bulb
    // and the image.
    for (const auto& layer : std::initializer_list<std::shared_ptr<Layer>>{fluidLayer_, rectBaseLayer_,
                                                                           roundBaseLayer_, mainLayer_})
        this->layer()->addSublayer(layer);
}

QVTemperatureView::~QVTemperatureView() {
    // Both effects are stopped and detached before the view goes away.
    stopSnow();
    stopSmoke();
}

void QVTemperatureView::sizeFrameAndLayersToOrientation() {
    if (isTablet()) {
        mainLayer_->setFrame(createCenteredFrameWithWidth(512, 512));
        const Rect m = mainLayer_->frame();
        fluidLayer_->setFrame({m.minX() + 226, m.minY() + 54, 60, 234});
        const Rect f = fluidLayer_->frame();
        // The joint starts one point above the column's bottom, so the two overlap and no seam
        // shows: on a phone the column ends at y 144 and the joint starts at 143.
        rectBaseLayer_->setFrame({f.minX(), f.minY() + f.height() - 1, 60, 60});
        // The bulb is centred at (256, 414) of the tablet picture with radius 83; on a phone it is
        // centred at (128, 207) with radius 41.
        roundBaseLayer_->setFrame({m.minX() + 256 - 83, m.minY() + 414 - 83, 166, 166});
        roundBaseLayer_->setCornerRadius(83);
    } else {
        mainLayer_->setFrame(createCenteredFrameWithWidth(256, 256));
        const Rect m = mainLayer_->frame();
        fluidLayer_->setFrame({m.minX() + 113, m.minY() + 27, 30, 117});
        const Rect f = fluidLayer_->frame();
        rectBaseLayer_->setFrame({f.minX(), f.minY() + f.height() - 1, 30, 30});
        roundBaseLayer_->setFrame({m.minX() + 128 - 41, m.minY() + 207 - 41, 83, 83});
        roundBaseLayer_->setCornerRadius(41);
    }
    // Replaying the stored percentage redraws the column at the new frames and sets the effects
    // again.
    animatePercentage(currentPercentage());
    updateAnimationToPercentage(currentPercentage());
}

void QVTemperatureView::drawFluid() {
    fluidLayer_->animateToAngle(static_cast<float>(currentAngle_ * std::numbers::pi / 180),
                                currentPercentage() / 100, currentZAcceleration_, qvtouch::fluidUpsideDown());
}

void QVTemperatureView::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    // A sideways reading of 0.5 gives 45 degrees, which drawFluid turns into radians.
    currentAngle_ = static_cast<float>(90 * qvtouch::sidewaysAxis(acceleration, orientation));
    currentZAcceleration_ = static_cast<float>(acceleration.z);
    drawFluid();
}

void QVTemperatureView::updateAnimationToPercentage(float /*percentage*/) {
    manageEffects();
    animateTemperatureLayer();
}

void QVTemperatureView::manageEffects() {
    const float p = currentPercentage();
    // The fluid is hidden only at exactly 0.
    fluidLayer_->setHidden(p == 0);
    // The bands are: above 80 smoke, below 20 snow, otherwise neither. Exactly 80 and exactly 20
    // give no effect, and starting an effect that already runs does nothing.
    if (p > 80) {
        stopSnow();
        startSmoke();
    } else {
        if (p < 20)
            startSnow();
        else
            stopSnow();
        stopSmoke();
    }
}

void QVTemperatureView::animateTemperatureLayer() {
    // The value is inverted, so 0 % looks colours up at 1 and 100 % at 0.
    const float t = 1 - currentPercentage() / 100;
    const platform::ui::Color body = QVAppVisuals::temperatureBaseColorWithPercentage(t);
    fluidLayer_->baseLayer()->setFillColor(body);
    rectBaseLayer_->setBackgroundColor(body);
    roundBaseLayer_->setBackgroundColor(body);
    fluidLayer_->meniscusLayer()->setFillColor(QVAppVisuals::temperatureMeniscusColorWithPercentage(t));
    fluidLayer_->setMeniscusHeightRatio(0.1f);
    drawFluid();
}

void QVTemperatureView::startSnow() {
    // A running snow layer is kept, so repeated updates below 20 % do not stack layers.
    if (snowParticleLayer_) return;
    // An effect that cannot be made is left out; the thermometer works without it.
    snowParticleLayer_ = QVParticleLayer::layerWithFileName("snow.pex");
    if (!snowParticleLayer_) return;
    snowParticleLayer_->renderer()->setAlphaClearColor(0);
    // Snow goes just below the image, above the fluid, joint and bulb; smoke goes at index 0,
    // behind everything.
    layer()->insertSublayerBelow(snowParticleLayer_, mainLayer_.get());
    const float side = isTablet() ? 512 : 256;
    snowParticleLayer_->setFrame({0, 0, side, side});
    snowParticleLayer_->startAnimation();
}

void QVTemperatureView::stopEffect(std::shared_ptr<QVParticleLayer>& effect) {
    if (!effect) return;
    effect->stopAnimation();
    effect->removeFromSuperlayer();
    // Resetting the pointer makes null mean stopped, which the start functions test.
    effect.reset();
}

void QVTemperatureView::stopSnow() {
    stopEffect(snowParticleLayer_);
}

void QVTemperatureView::startSmoke() {
    if (smokeParticleLayer_) return;
    smokeParticleLayer_ = QVParticleLayer::layerWithFileName("smoke.pex");
    if (!smokeParticleLayer_) return;
    smokeParticleLayer_->renderer()->setAlphaClearColor(0);
    layer()->insertSublayer(smokeParticleLayer_, 0);
    const bool tablet = isTablet();
    const float side = tablet ? 512 : 256;
    smokeParticleLayer_->setFrame({0, 0, side, side});
    smokeParticleLayer_->renderer()->particleEmitter()->setSourcePosition(
        tablet ? Vector2f{mainLayer_->frame().minX() + 226 + 30, 156} : Vector2f{128, 56});
    smokeParticleLayer_->startAnimation();
}

void QVTemperatureView::stopSmoke() {
    stopEffect(smokeParticleLayer_);
}

float QVTemperatureView::ratioWithLocation(Point location) const {
    // Touches that ratioFromTop rejects count as 0.
    return qvtouch::ratioFromTop(location, frame(), isTablet() ? 512 : 256).value_or(0);
}

void QVTemperatureView::moveToLocation(Point location) {
    const std::optional<float> ratio = qvtouch::ratioFromTop(location, frame(), isTablet() ? 512 : 256);
    if (!ratio) return;
    fluidLayer_->setHidden(false);
    // For example, a ratio of 0.37 sets the percentage to 37.
    animatePercentage(*ratio * 100);
    updateAnimationToPercentage(currentPercentage());
}

void QVTemperatureView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playTemperatureSound();
}

void QVTemperatureView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    // A pan moves the level on every state but plays the sound only once, when the finger lifts.
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playTemperatureSound();
}
