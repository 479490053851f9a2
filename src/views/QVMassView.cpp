/*
 * Draws a scale whose indicator slides vertically with the percentage. indicatorRectForPercent is
 * the single source of the indicator's place, used by sizing, by the animation and by touches.
 * Movement relies on the layer's implicit animation when its frame changes.
 */
#include "views/QVMassView.h"

#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "views/QVTouchRules.h"

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

// Builds an image layer with a clear background from a named PNG resource.
std::shared_ptr<platform::ui::Layer> pictureLayer(const char* name) {
    auto layer = platform::ui::Layer::create();
    layer->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true));
    layer->setBackgroundColor(Color::clear());
    return layer;
}

}  // namespace

QVMassView::QVMassView(const Rect& frame)
    : QVBaseConversionView(frame),
      baseLayer_(pictureLayer("mass-base")),
      indicatorLayer_(pictureLayer("mass-indicator")) {
    layer()->addSublayer(baseLayer_);
    layer()->addSublayer(indicatorLayer_);
}

platform::ui::Rect QVMassView::indicatorRectForPercent(float percentage) const {
    const bool tablet = isTablet();
    const float width = tablet ? 400 : 200, height = tablet ? 296 : 148;
    const float top = tablet ? 40 : 20, bottom = tablet ? 216 : 108;
    const Rect own = frame();
    // The indicator is centred horizontally in the view's frame, and its y runs linearly from top
    // to bottom. On the phone that is 20 at 0 % and 108 at 100 %, so 50 % gives 20 + 88·0.5 = 64.
    return {own.minX() + (own.width() - width) * 0.5f, top + (bottom - top) * percentage / 100, width,
            height};
}

void QVMassView::sizeFrameAndLayersToOrientation() {
    const float side = isTablet() ? 512 : 256;
    const Rect own = frame();
    baseLayer_->setFrame(
        {own.minX() + (own.width() - side) * 0.5f, own.minY() + (own.height() - side) * 0.5f, side, side});
    // The frame is set directly so the indicator starts in place; the update call that follows
    // sets the same frame.
    indicatorLayer_->setFrame(indicatorRectForPercent(currentPercentage()));
    updateAnimationToPercentage(currentPercentage());
}

void QVMassView::animateIndicatorLayer() {
    // The new frame slides there by the layer's own (implicit) animation; the platform has no
    // "frame.origin.y" key path to animate explicitly.
    indicatorLayer_->setFrame(indicatorRectForPercent(currentPercentage()));
}

// The argument is ignored; the place comes from currentPercentage().
void QVMassView::updateAnimationToPercentage(float) {
    animateIndicatorLayer();
}

void QVMassView::moveToLocation(Point location) {
    const std::optional<double> share = QVVerticalShare(*this, location);
    if (!share) return;
    // Unlike the lamp, the share is used as is, so a share of 0.25 gives 25 %.
    animatePercentage(static_cast<float>(*share * 100));
    animateIndicatorLayer();
}

void QVMassView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    QVAppAudio::playMassSound();
}

void QVMassView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
    if (recognizer.state() == GestureState::Ended) QVAppAudio::playMassSound();
}
