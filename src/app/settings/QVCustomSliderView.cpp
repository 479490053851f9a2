/*
 * Runs the spring-back stepping slider: a knob layer sits between two arrow layers, with optional
 * highlighted labels over the arrows. Touch moves go to moveSlider, which places the knob, hides
 * the label on the side the knob has entered, and picks a speed zone from how far the knob is from
 * the middle. Entering a new zone replaces the repeating timer, whose ticks call sliding to step
 * the delegate up or down. Lifting or cancelling the touch runs springBack, which recentres the
 * knob, stops the timer and clears the zone name. Both timers capture this, so the destructor
 * stops them.
 */
#include "app/settings/QVCustomSliderView.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/GestureRecognizer.h"
#include "ui/Transaction.h"

#include <chrono>
#include <cmath>

using platform::ui::Color;
using platform::ui::Layer;
using platform::ui::Rect;

namespace {

// Every image layer gets a clear background, so only the image's own pixels show over the slider's
// tinted fill.
std::shared_ptr<Layer> imageLayer(std::string_view name) {
    auto layer = Layer::create();
    layer->setContents(QVImageLoader::sharedImageLoader().resourceImageNamed(name, "png", true));
    layer->setBackgroundColor(Color::clear());
    return layer;
}

// Turns seconds given as a double, such as a zone's 0.0001, into the clock's duration type that
// the timers take. duration_cast truncates toward zero in that type's unit.
platform::Clock::duration seconds(double s) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

QVCustomSliderView::QVCustomSliderView(const Rect& frame) : View(frame) {
    leftArrows_ = imageLayer("arrowsLeft");
    rightArrows_ = imageLayer("arrowsRight");
    sliderButtonLayer_ = imageLayer("arrowsButton");
    layer()->setBorderWidth(1);
    layer()->setBorderColor(Color::rgba(0.26f, 0.29f, 0.30f, 1));
    setBackgroundColor(Color::black().withAlpha(0.7f));
    layer()->addSublayer(leftArrows_);
    layer()->addSublayer(rightArrows_);
    layer()->addSublayer(sliderButtonLayer_);
}

// Both timers' callbacks use this, so they are stopped before the view goes.
QVCustomSliderView::~QVCustomSliderView() {
    killOldTimer();
    if (rightLabelStart_) rightLabelStart_->invalidate();
}

void QVCustomSliderView::setLeftLabel(std::shared_ptr<QVHighlightedLabel> label) {
    if (leftLabel_) leftLabel_->removeFromSuperview();
    leftLabel_ = std::move(label);
    if (leftLabel_) addSubview(leftLabel_);
    setNeedsLayout();
}

void QVCustomSliderView::setRightLabel(std::shared_ptr<QVHighlightedLabel> label) {
    if (rightLabel_) rightLabel_->removeFromSuperview();
    rightLabel_ = std::move(label);
    if (rightLabel_) addSubview(rightLabel_);
    setNeedsLayout();
}

void QVCustomSliderView::setSliderButtonGradient(std::shared_ptr<platform::ui::GradientLayer> gradient) {
    if (sliderButtonGradient_) sliderButtonGradient_->removeFromSuperlayer();
    sliderButtonGradient_ = std::move(gradient);
    if (sliderButtonGradient_) sliderButtonLayer_->insertSublayer(sliderButtonGradient_, 0);
    setNeedsLayout();
}

void QVCustomSliderView::layOutSide(const std::shared_ptr<QVHighlightedLabel>& label,
                                    const std::shared_ptr<Layer>& arrows, const Rect& frame) {
    arrows->setFrame(frame);
    if (label) label->setFrame(frame);
}

void QVCustomSliderView::layoutSubviews() {
    const Rect frame = this->frame();
    const float w = frame.width();
    const float h = frame.height();
    platform::ui::Transaction::begin();
    platform::ui::Transaction::setDisableActions(true);
    // The height is forced to kHeight whatever frame was set, and the width is kept.
    setFrame({frame.minX(), frame.minY(), w, kHeight});
    // The knob is centred. On a slider 320 wide and 52 high it spans x 126 to 194 and y 1 to 51.
    sliderButtonLayer_->setFrame({(w - kKnobWidth) / 2, (h - kKnobHeight) / 2, kKnobWidth, kKnobHeight});
    sliderButtonLayer_->setCornerRadius(12);
    if (sliderButtonGradient_) {
        sliderButtonGradient_->setCornerRadius(12);
        sliderButtonGradient_->setFrame({0, 0, kKnobWidth, kKnobHeight});
    }
    layer()->setCornerRadius(13);
    // Each side gets the space beside the knob less 10 points. For w = 320, side = 116, so the
    // left side spans 5 to 121. The right side starts at w/2 + 39 (half the knob plus 5) and spans
    // 199 to 315, leaving 5 points at each outer edge and next to the knob.
    const float side = (w - kKnobWidth) / 2 - 10;
    layOutSide(leftLabel_, leftArrows_, {5, (h - kKnobHeight) / 2, side, kKnobHeight});
    layOutSide(rightLabel_, rightArrows_, {w / 2 + 39, (h - kKnobHeight) / 2, side, kKnobHeight});
    platform::ui::Transaction::commit();

    // The left label's sweep starts at once and the right one's half a second later. A pending
    // start from an earlier layout is cancelled first, so repeated layouts do not stack timers.
    if (leftLabel_) leftLabel_->startAnimationFromRight();
    if (rightLabelStart_) rightLabelStart_->invalidate();
    rightLabelStart_.reset();
    if (rightLabel_) {
        // A one-shot timer that clears its own handle before starting the sweep, so
        // rightLabelStart_ is null once it has fired.
        rightLabelStart_ = platform::Timer::scheduledTimer(seconds(0.5), false, [this](platform::Timer&) {
            rightLabelStart_.reset();
            if (rightLabel_) rightLabel_->startAnimationFromLeft();
        });
    }
}

void QVCustomSliderView::moveSlider(float x) {
    currentSliderPos_ = x;
    const float w = bounds().width();
    const float middle = w / 2;
    const float halfKnob = kKnobWidth / 2;
    // On a slider no wider than the knob there is no track: the knob stays in the middle.
    x = w > kKnobWidth ? std::fmin(std::fmax(x, halfKnob), w - halfKnob) : middle;
    // A non-finite result is replaced by the middle.
    if (!std::isfinite(x)) x = middle;

    platform::ui::Transaction::begin();
    platform::ui::Transaction::setDisableActions(true);
    // The model value is set with actions disabled, so the layer ends at x. The factory's
    // translate animation for the same key path is then added for the visible move.
    sliderButtonLayer_->setValue("position.x", static_cast<double>(x));
    platform::ui::Transaction::commit();
    sliderButtonLayer_->addAnimation(
        QVAnimationFactory::translateXAnimationWithValues({static_cast<double>(x)}, 0.55f, false),
        "position.x");

    // At the middle both labels show. Left of the middle the left label hides; right of it the
    // right label hides.
    if (leftLabel_) leftLabel_->setHidden(x < middle);
    if (rightLabel_) rightLabel_->setHidden(x > middle);

    // Such a slider has no zones either (the ratio would divide by nothing).
    const float travel = middle - halfKnob;
    if (travel <= 0) return;
    // The ratio is 0 at the middle and 1 at either end of the travel. With w = 320, middle is 160
    // and travel is 126; a knob at 220 gives 60/126 ≈ 0.48, which is zone 3, one step every 0.05
    // s.
    const double ratio = std::fabs(x - middle) / travel;
    // At the middle no zone is chosen and a running timer is left alone; springBack stops it after
    // this returns.
    if (ratio == 0) return;
    const SpeedZone* zone = &kSpeedZones[0];
    // Keeps the last zone whose lower ratio is reached, which relies on kSpeedZones being in
    // ascending order.
    for (const SpeedZone& candidate : kSpeedZones) {
        if (ratio >= candidate.lowerRatio) zone = &candidate;
    }
    // Staying in the same zone keeps the running timer, so its period does not restart on every
    // touch move. The direction is read from currentSliderPos_ at each tick.
    if (currentSpeed_ == zone->name) return;
    killOldTimer();
    currentSpeed_ = zone->name;
    sliderTimer_ = platform::Timer::scheduledTimer(seconds(zone->interval), true,
                                                   [this](platform::Timer&) { sliding(); });
}

void QVCustomSliderView::sliding() {
    if (!delegate_) return;
    // Reads the unclamped position, so a drag past either end still steps in that end's direction.
    if (currentSliderPos_ > bounds().width() / 2) {
        delegate_->increasingValue();
    } else {
        delegate_->decreasingValue();
    }
}

void QVCustomSliderView::killOldTimer() {
    if (sliderTimer_) sliderTimer_->invalidate();
    sliderTimer_.reset();
}

void QVCustomSliderView::touchesMoved(const std::vector<platform::ui::Touch*>& touches) {
    if (touches.empty()) return;
    const platform::ui::Point at = touches.front()->locationInView(this);
    const Rect knob = sliderButtonLayer_->frame();
    // Only touches within the knob's vertical span, edges excluded, move it. A finger that strays
    // above or below leaves the knob and its timer as they are.
    if (at.y > knob.minY() && at.y < knob.maxY()) moveSlider(at.x);
}

void QVCustomSliderView::touchesEnded(const std::vector<platform::ui::Touch*>& /*touches*/) {
    springBack();
}

// A touch taken away (by an alert, a call) ends the stepping as a lifted finger does, rather than
// leaving the timer to run on with nobody holding the knob.
void QVCustomSliderView::touchesCancelled(const std::vector<platform::ui::Touch*>& /*touches*/) {
    springBack();
}

void QVCustomSliderView::springBack() {
    // The order matters. moveSlider at the middle returns before the zone code, then the timer
    // stops and the zone name clears, so the next drag's zone differs from currentSpeed_ and a new
    // timer starts.
    moveSlider(bounds().width() / 2);
    killOldTimer();
    currentSpeed_.clear();
}
