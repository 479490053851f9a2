/*
 * Shows a lamp whose lit layer's opacity tracks the percentage; both the resize path and touches
 * end in animateValueLayer, which reads currentPercentage().
 */
#include "views/QVIlluminanceView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

QVIlluminanceView::QVIlluminanceView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(buildLayerWithImage("illuminance-base")),
      valueLayer_(buildLayerWithImage("illuminance-value")),
      overlayLayer_(buildLayerWithImage("illuminance-overlay")) {
    // The order in which layers are added is their stacking order: base, then light, then overlay.
    for (const auto& l : {baseLayer_, valueLayer_, overlayLayer_}) {
        l->setBackgroundColor(Color::clear());
        layer()->addSublayer(l);
    }
    // The light starts invisible until the first sizing applies the current percentage.
    valueLayer_->setOpacity(0);
}

void QVIlluminanceView::sizeFrameAndLayersToOrientation() {
    const float k = isTablet() ? 2 : 1;
    for (const auto& l : {baseLayer_, valueLayer_, overlayLayer_})
        l->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    updateAnimationToPercentage(currentPercentage());
}

void QVIlluminanceView::animateValueLayer() {
    // The opacity is the percentage as a fraction; for example, 40 gives 0.4.
    const float opacity = currentPercentage() / 100;
    valueLayer_->setOpacity(opacity);
    // The model value is set first, so the layer keeps this opacity once the animation is over.
    QVAnimationFactory::addOpacityAnimationForLayerFromTo(*valueLayer_, opacity, opacity, 0.1f, false);
}

// The argument is ignored; the opacity comes from currentPercentage().
void QVIlluminanceView::updateAnimationToPercentage(float) {
    animateValueLayer();
}

void QVIlluminanceView::moveToLocation(Point location) {
    const std::optional<double> share = QVVerticalShare(*this, location);
    // A location with no vertical share is ignored.
    if (!share) return;
    // A share of 0.25 gives 75 %.
    animatePercentage(static_cast<float>(100 - *share * 100));
    animateValueLayer();
}

void QVIlluminanceView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playIlluminanceSound();
}

void QVIlluminanceView::handlePan(GestureRecognizer& recognizer) {
    if (recognizer.state() == GestureState::Began) QVAppAudio::playIlluminanceSound();
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playIlluminanceSound();
}
