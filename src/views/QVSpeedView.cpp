/*
 * Draws the speedometer from a base image, a dark rounded bar as the needle and an over image,
 * stacked so the over image covers the needle's foot. The dial rules in kSpeedDial go to
 * QVDialGaugeView, which turns the needle and maps touches. Layout sizes the images to a 256 or
 * 512 point square and then sets the pivot centre and the touch radii. A tap or the end of a pan
 * makes a final move, which plays the speed sound.
 */
#include "views/QVSpeedView.h"

#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;

namespace {

constexpr QVDialGaugeView::Dial kSpeedDial{-85, 80, -105, 100, 3, 20, 0.5, 5, false};

}  // namespace

QVSpeedView::QVSpeedView(const Rect& frame)
    : QVDialGaugeView(frame, kSpeedDial),
      baseLayer_(buildLayerWithImage("speed-base")),
      overLayer_(buildLayerWithImage("speed-over")) {
    needle_ = Layer::create();
    needle_->setBackgroundColor(QVAppVisuals::speedometerNeedleColor());
    // An anchor 0.92 down the bar puts the pivot near its lower end, so the needle turns about its
    // foot.
    needle_->setAnchorPoint({0.5f, 0.92f});
    needle_->setShadowRadius(3);
    needle_->setShadowOpacity(0.4f);
    setStoredAngle(*needle_, kSpeedDial.restAngle);
    for (const auto& layer : {baseLayer_, needle_, overLayer_}) this->layer()->addSublayer(layer);
}

void QVSpeedView::sizeFrameAndLayersToOrientation() {
    const float side = isTablet() ? 512 : 256;
    const Rect base = createCenteredFrameWithWidth(side, side);
    baseLayer_->setFrame(base);
    overLayer_->setFrame(base);
    radius_ = base.width() / 2;
    minRadius_ = radius_ * 0.125f;
    // The pivot sits below the middle by (side − 0.64·side) / 2 = 0.18·side, which is about 46
    // points on a phone.
    center_ = {frame().width() / 2, frame().height() / 2 + (base.height() - 0.64f * base.height()) / 2};
    // The rotation is cleared so the frame is set on an upright layer; afterwards the stored angle
    // is put back in radians.
    needle_->setValue("transform.rotation", 0.0);
    // On a phone the bar is floor(10.24) × floor(76.8) = 10 × 76 points, with corner radius
    // max(2.5, 3) = 3.
    const float width = std::floor(base.width() * 0.04f);
    const float height = std::floor(base.height() * 0.3f);
    needle_->setFrame({base.midX() - width / 2, base.midY() - height / 2, width, height});
    needle_->setCornerRadius(std::max(width * 0.25f, 3.0f));
    needle_->setValue("transform.rotation", needleAngle() * std::numbers::pi / 180);
}

void QVSpeedView::soundWithRatio(float ratio) {
    // The pitch is 0.5 at ratio 0, 1.1 at 0.5 and 1.7 at 1.
    QVAppAudio::playSpeedSoundWithPitch(ratio * 1.2f + 0.5f, false);
}

void QVSpeedView::moveToLocation(Point location, bool continuous) {
    // The sound plays only when moveNeedleToLocation reports a move and the move is final, so
    // continuous drags stay silent.
    if (moveNeedleToLocation(location, continuous) && !continuous) soundWithRatio(currentPercentage() / 100);
}

void QVSpeedView::updateAnimationToPercentage(float percentage) {
    soundWithRatio(percentage / 100);
    turnNeedleToPercentage(percentage);
}

void QVSpeedView::handleTap(GestureRecognizer& recognizer) {
    canAnimate_ = true;
    moveToLocation(recognizer.locationInView(this), false);
}

void QVSpeedView::handlePan(GestureRecognizer& recognizer) {
    const Point location = recognizer.locationInView(this);
    switch (recognizer.state()) {
        case GestureState::Began:
            canAnimate_ = true;
            break;
        case GestureState::Changed:
            // While the finger moves, panChanged drags the needle without sound; Ended makes the
            // final, audible move.
            panChanged(location);
            break;
        case GestureState::Ended:
            moveToLocation(location, false);
            canAnimate_ = true;
            break;
        case GestureState::Cancelled:
            canAnimate_ = true;
            break;
        default:
            break;
    }
}
