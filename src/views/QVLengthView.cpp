/*
 * Draws a ruler with a lit bar whose width follows the percentage. The bar's layer frame is fixed
 * to the ruler's scale slot during sizing, and newLightLayerPath rebuilds the bar inside that
 * frame from currentPercentage(), so sizing must run before the path is meaningful. Touches map an
 * x position across the whole ruler to a percentage, then animate the bar.
 */
#include "views/QVLengthView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "toolkit/visuals/QVExtensions.h"

#include <cmath>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Path;
using platform::ui::PathBuilder;

QVLengthView::QVLengthView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(buildLayerWithImage("ruler")),
      lightLayer_(platform::ui::ShapeLayer::create()) {
    // The shadow, offset upward, gives the bar its glow; its colour is set during sizing.
    lightLayer_->setShadowOpacity(0.8f);
    lightLayer_->setShadowOffset({0, -3});
    // The bar is added before the ruler so that the ruler image draws over it.
    layer()->addSublayer(lightLayer_);
    layer()->addSublayer(baseLayer_);
}

void QVLengthView::sizeFrameAndLayersToOrientation() {
    if (isTablet()) {
        const Rect ruler = createCenteredFrameWithWidth(512, 112);
        baseLayer_->setFrame(ruler);
        // The bar covers only the scale: on the tablet it is inset 46 from the ruler's left edge
        // and is 421 wide, against 22 and 211 on the phone.
        lightLayer_->setFrame({ruler.minX() + 46, ruler.minY() + 7, 421, 2});
    } else {
        const Rect ruler = createCenteredFrameWithWidth(256, 56);
        baseLayer_->setFrame(ruler);
        lightLayer_->setFrame({ruler.minX() + 22, ruler.minY() + 2, 211, 2});
    }
    // The path is set directly so the bar is correct right after sizing, before any animation.
    lightLayer_->setPath(newLightLayerPath());
    const platform::ui::Color color = QVAppVisuals::angleBaseColor();
    lightLayer_->setFillColor(color);
    lightLayer_->setShadowColor(colorByBrighteningByPercentage(color, 0.5f));
    updateAnimationToPercentage(currentPercentage());
}

Path QVLengthView::newLightLayerPath() const {
    const Rect bar = lightLayer_->frame();
    // The bar's width is its share of the scale; for example, 211·50/100 = 105.5 on the phone.
    const float x = bar.width() * currentPercentage() / 100;
    return PathBuilder()
        .moveTo({0, 0})
        .lineTo({x, 0})
        .lineTo({x, bar.height()})
        .lineTo({0, bar.height()})
        .close()
        .build();
}

void QVLengthView::animateLightLayer() {
    QVAnimationFactory::addPathAnimationForLayer(*lightLayer_, newLightLayerPath(), 1, false);
}

// The argument is ignored; the path is read from currentPercentage().
void QVLengthView::updateAnimationToPercentage(float) {
    animateLightLayer();
}

void QVLengthView::moveToLocation(Point location) {
    if (std::isnan(location.x) || std::isnan(location.y)) return;
    const Rect ruler = baseLayer_->frame();
    float percentage = 0;
    // Positions left or right of the ruler clamp to 0 or 100. Inside it, with minX 32 and width
    // 256, an x of 96 gives 25.
    if (location.x < ruler.minX()) {
        percentage = 0;
    } else if (location.x > ruler.minX() + ruler.width()) {
        percentage = 100;
    } else {
        percentage = (location.x - ruler.minX()) / ruler.width() * 100;
    }
    animatePercentage(percentage);
    animateLightLayer();
}

void QVLengthView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playLengthSound();
}

void QVLengthView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playLengthSound();
}
