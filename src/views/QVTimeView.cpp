/*
 * Draws an hourglass: sand shapes clipped by bulb outlines, under the "time" glass image. The
 * upper sand's path is rebuilt for each percentage. The lower sand is a fixed mound path slid up
 * and down inside the lower bulb, whose mask is the upper outline turned by π. A 2 point stream
 * shows while sand moves: SandDelegate reports when each upper-sand animation ends, and moving_
 * keeps the stream showing during a pan. Layout must run before any animation, since it sets the
 * frames and lowerSandStartPosition_.
 */
#include "views/QVTimeView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "views/QVTouchRules.h"

#include <cmath>
#include <numbers>

using platform::ui::Color;
using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::Path;
using platform::ui::PathBuilder;
using platform::ui::ShapeLayer;

// The destructor sets view_ to null, so an animationDidStop that arrives after that is ignored.
class QVTimeView::SandDelegate : public platform::ui::AnimationDelegate {
public:
    explicit SandDelegate(QVTimeView* view) : view_(view) {}
    void animationDidStop(const platform::ui::Animation&, bool) override {
        if (view_ != nullptr) view_->sandAnimationDidStop();
    }
    QVTimeView* view_;
};

namespace {

// These are phone points: the bulb is 94 × 81, its top is 42 below the glass image's top, and the
// lower mask is offset by 20. A tablet doubles them all.
constexpr float kPhoneWidth = 94, kPhoneHeight = 81, kPhoneTop = 42, kPhoneNeckGap = 20;
// Phone points down the lower layer: the mound's peak at 100 % (just below the neck, which the turned
// outline puts at kPhoneNeckGap), and the bottom of the bulb, where the peak sinks to at 0 %.
constexpr float kMoundPeak = 30, kBulbBottom = 94;

}  // namespace

QVTimeView::QVTimeView(const Rect& frame)
    : QVBaseConversionView(frame),
      lowerLayer_(Layer::create()),
      upperShapeLayer_(ShapeLayer::create()),
      lowerShapeLayer_(ShapeLayer::create()),
      upperMaskLayer_(ShapeLayer::create()),
      lowerMaskLayer_(ShapeLayer::create()),
      overlayLayer_(buildLayerWithImage("time")),
      sandFlowLayer_(Layer::create()),
      sandDelegate_(std::make_shared<SandDelegate>(this)) {
    // The masks are attached once here; their paths and frames come from layout.
    upperShapeLayer_->setMask(upperMaskLayer_);
    lowerLayer_->setMask(lowerMaskLayer_);
    lowerLayer_->addSublayer(lowerShapeLayer_);
    sandFlowLayer_->setBackgroundColor(sandColor());
    sandFlowLayer_->setHidden(true);
    layer()->addSublayer(sandFlowLayer_);
    layer()->addSublayer(upperShapeLayer_);
    layer()->addSublayer(lowerLayer_);
    layer()->addSublayer(overlayLayer_);
}

QVTimeView::~QVTimeView() {
    sandDelegate_->view_ = nullptr;
}

Color QVTimeView::sandColor() {
    // A system version below 4.1, or a missing texture image, gives the flat colour.
    if (platform::ui::DeviceProfile::current().compareSystemVersion("4.1") < 0)
        return Color::rgba(0.73f, 0.64f, 0.3f);
    auto texture = platform::ui::Image::named("sandTexture");
    return texture ? Color::patternImage(texture) : Color::rgba(0.73f, 0.64f, 0.3f);
}

Path QVTimeView::newUpperMaskPath(bool tablet) {
    const float k = tablet ? 2 : 1;
    auto p = [k](float x, float y) { return platform::ui::Point{x * k, y * k}; };
    // The top edge runs from (0, 11) to (94, 11) and bows upward; the sides curve in to a neck
    // between x 46 and 48 at y 81.
    return PathBuilder()
        .moveTo(p(0, 11))
        .cubicTo(p(31, 5), p(72, 5), p(94, 11))
        .cubicTo(p(97, 35), p(74, 61), p(53, 75))
        .cubicTo(p(49, 76), p(48, 78), p(48, 81))
        .lineTo(p(46, 81))
        .cubicTo(p(46, 78), p(45, 76), p(41, 75))
        .cubicTo(p(20, 61), p(-3, 35), p(0, 11))
        .close()
        .build();
}

Path QVTimeView::newLowerPath(bool tablet) {
    // A hill on a block that reaches the bulb's bottom: raised to its offset 0 at 100 % it fills the
    // lower bulb, as the sand filled the upper one at 0 % (a hill alone would show sand lost on the way).
    const float k = tablet ? 2 : 1;
    auto p = [k](float x, float y) { return platform::ui::Point{x * k, y * k}; };
    // The bottom is 20 + 81 = 101 phone points, which covers the lower mask shifted down by the
    // gap.
    const float bottom = kPhoneNeckGap + kPhoneHeight;
    return PathBuilder()
        .moveTo(p(0, kMoundPeak + 30))
        .cubicTo(p(12, kMoundPeak + 18), p(26, kMoundPeak + 7), p(47, kMoundPeak))
        .cubicTo(p(72, kMoundPeak + 7), p(86, kMoundPeak + 18), p(95, kMoundPeak + 30))
        .lineTo(p(94, bottom))
        .lineTo(p(1, bottom))
        .close()
        .build();
}

Path QVTimeView::newUpperPathInRect(const Rect& rect, float percentage) {
    const float w = rect.width(), height = rect.height();
    // The surface sits at h; at 25 % of 81 that is 20.25. It bulges up by w / 15, about 6.3 points
    // on a phone, and the path fills from h down to the bottom, so 0 % fills the bulb and 100 %
    // leaves it empty.
    const float h = percentage / 100 * height;
    return PathBuilder()
        .moveTo({0, h})
        .cubicTo({w / 3, h - w / 15}, {2 * w / 3, h - w / 15}, {w, h})
        .lineTo({w, height})
        .lineTo({0, height})
        .lineTo({0, h})
        .close()
        .build();
}

void QVTimeView::sizeFrameAndLayersToOrientation() {
    const bool tablet = isTablet();
    const float k = tablet ? 2 : 1;
    const float w = kPhoneWidth * k, h = kPhoneHeight * k, gap = kPhoneNeckGap * k;
    const float v = frame().width();
    overlayLayer_->setFrame(createCenteredFrameWithWidth(256 * k, 256 * k));
    const Rect overlay = overlayLayer_->frame();
    const float x = (v - w) * 0.5f;
    upperShapeLayer_->setFrame({x, overlay.minY() + kPhoneTop * k, w, h});
    upperMaskLayer_->setFrame({0, 0, w, h});
    // The lower bulb sits right beneath the upper one, its top at the upper top plus h.
    lowerLayer_->setFrame({x, overlay.minY() + kPhoneTop * k + h, w, h});
    // Offset by the gap and turned by π, the upper outline shapes the lower bulb.
    lowerMaskLayer_->setFrame({0, gap, w, h});
    lowerMaskLayer_->setValue("transform.rotation", std::numbers::pi);
    lowerShapeLayer_->setFrame({0, 0, w, h});
    // The stream is 2 points wide at the middle and runs from the upper bulb's bottom through both
    // the gap and the lower bulb.
    sandFlowLayer_->setFrame({x + w * 0.5f - 1, upperShapeLayer_->frame().maxY(), 2, h + gap});

    upperShapeLayer_->setPath(newUpperPathInRect(upperShapeLayer_->frame(), currentPercentage()));
    upperMaskLayer_->setPath(newUpperMaskPath(tablet));
    lowerMaskLayer_->setPath(newUpperMaskPath(tablet));
    lowerShapeLayer_->setPath(newLowerPath(tablet));
    const Color sand = sandColor();
    upperShapeLayer_->setFillColor(sand);
    lowerShapeLayer_->setFillColor(sand);
    sandFlowLayer_->setBackgroundColor(sand);
    // The start offset is (94 − 30) · k, 64 on a phone: the mound is pushed down until its peak
    // reaches the bulb's bottom, which is the look at 0 %.
    lowerSandStartPosition_ = (kBulbBottom - kMoundPeak) * k;
    oldLowerSandPosition_ = lowerSandStartPosition_;
    // The model offset stays at the 0 % value; later moves come from the retained animation,
    // starting at oldLowerSandPosition_.
    lowerShapeLayer_->setValue("transform.translation.y", static_cast<double>(lowerSandStartPosition_));
}

void QVTimeView::animateSandWithPercentage(float percentage, bool directly) {
    const Path path = newUpperPathInRect(upperShapeLayer_->frame(), percentage);
    // Going from 0 to 50 % takes 1.2 s and from 0 to 100 % takes 2.4 s; a direct move takes 0.001
    // s.
    const float duration = directly ? 0.001f : std::fabs(percentage - previousPercentage()) / 50 * 1.2f;
    animateUpperSandWithValues({upperShapeLayer_->path(), path}, duration, percentage);
    // The offset is linear: on a phone 50 % gives 32 and 100 % gives 0.
    const float offset = lowerSandStartPosition_ * (1 - percentage / 100);
    animateLowerSandWithValues(oldLowerSandPosition_, offset, duration);
    oldLowerSandPosition_ = offset;
    // Setting the model path keeps the new shape after the animation, and the next animation
    // starts from it.
    upperShapeLayer_->setPath(path);
}

void QVTimeView::animateUpperSandWithValues(std::vector<Path> paths, float duration, float percentage) {
    platform::ui::KeyframeAnimation fall =
        QVAnimationFactory::pathAnimationWithValues(paths, duration, false);
    fall.setDelegate(sandDelegate_);
    // The level the sand goes to, not the one it leaves: sand that ends all above or all below shows
    // no stream, even for a moment.
    if (percentage > 0 && percentage < 100) sandFlowLayer_->setHidden(false);
    upperShapeLayer_->addAnimation(fall, "path");
}

void QVTimeView::animateLowerSandWithValues(float from, float to, float duration) {
    platform::ui::KeyframeAnimation rise("transform.translation.y");
    rise.setRepeatCount(1);
    // Kept after completion and filled forwards, the animation holds the mound at `to`, because
    // the model offset is never changed.
    rise.setRemovedOnCompletion(false);
    rise.setAutoreverses(false);
    rise.setFillMode(platform::ui::FillMode::Forwards);
    rise.setCumulative(false);
    rise.setDuration(duration);
    rise.setValues({static_cast<double>(from), static_cast<double>(to)});
    lowerShapeLayer_->addAnimation(rise, "transform.translation.y");
}

void QVTimeView::sandAnimationDidStop() {
    // After a tap the stream hides once the sand stops; during a pan moving_ keeps it showing.
    if (!moving_) sandFlowLayer_->setHidden(true);
}

void QVTimeView::updateAnimationToPercentage(float percentage) {
    // Percentage changes from outside jump at once, with no falling time.
    animateSandWithPercentage(percentage, true);
}

void QVTimeView::moveToLocation(Point location, bool directly) {
    // A direct move clears the drag flag; handlePan sets it again while the finger is still
    // dragging.
    if (directly) moving_ = false;
    const std::optional<double> share = QVVerticalShare(*this, location);
    if (!share) return;
    // For example, a share of 0.4 gives 40 %.
    const auto percentage = static_cast<float>(*share * 100);
    // The sand is animated before animatePercentage stores the new value.
    animateSandWithPercentage(percentage, directly);
    animatePercentage(percentage);
}

void QVTimeView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this), true);
    QVAppAudio::playTimeSound();
}

void QVTimeView::handlePan(GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case GestureState::Changed:
            moveToLocation(recognizer.locationInView(this), true);
            // Still dragging: the move cleared the flag, but the stream must run on between the moves.
            moving_ = true;
            sandFlowLayer_->setHidden(!streamRuns());
            break;
        case GestureState::Began:
            moving_ = true;
            break;
        case GestureState::Ended:
            // Ended hides the stream at once and clears moving_, so upper-sand animations that end
            // later leave it hidden.
            sandFlowLayer_->setHidden(true);
            moving_ = false;
            QVAppAudio::playTimeSound();
            break;
        default:
            break;
    }
}
