/*
 * Draws a label's moving highlight from three sublayers clipped to the label: a clear window
 * kWindowWidth wide between two translucent black shades, each as wide as the label.
 * layoutSubviews parks them with the window at the left edge. startAnimationFromLeft shows all
 * three and gives each a three-value x animation under one key, so they move together.
 * stopAnimation hides them and removes that key.
 */
#include "app/settings/QVHighlightedLabel.h"

#include "toolkit/animation/QVAnimationFactory.h"

using platform::ui::Color;
using platform::ui::Layer;

QVHighlightedLabel::QVHighlightedLabel(const platform::ui::Rect& frame) : Label(frame) {
    // The shades reach past the label's edges as they move; only what lies over the label shows.
    setClipsToBounds(true);
    centerLayer_ = Layer::create();
    centerLayer_->setBackgroundColor(Color::clear());
    leftLayer_ = Layer::create();
    rightLayer_ = Layer::create();
    for (auto* shade : {&leftLayer_, &rightLayer_})
        (*shade)->setBackgroundColor(Color::black().withAlpha(0.4f));
    for (auto* part : {&leftLayer_, &rightLayer_, &centerLayer_}) {
        (*part)->setAnchorPoint({0, 0.5f});
        (*part)->setHidden(true);
        layer()->addSublayer(*part);
    }
}

void QVHighlightedLabel::layoutSubviews() {
    Label::layoutSubviews();
    const float w = bounds().width();
    const float h = bounds().height();
    centerLayer_->setFrame({0, 0, kWindowWidth, h});
    // For w = 100 the left shade spans -100 to 0, the window 0 to 15 and the right shade 15 to
    // 115, so the shades meet the window's edges and cover the rest.
    leftLayer_->setFrame({-w, 0, w, h});
    rightLayer_->setFrame({kWindowWidth, 0, w, h});
}

void QVHighlightedLabel::startAnimationFromLeft(bool fromLeft) {
    // From the left, the window goes from 0 to w while the shades' edges keep touching it (-w to 0
    // and 15 to w + 15). From the right, every from and to is swapped.
    const double w = bounds().width();
    const double window = kWindowWidth;
    // Left edges: across in the first half of the cycle, resting at the far end in the second.
    const struct {
        Layer& layer;
        double from, to;
    } sweeps[] = {
        {*centerLayer_, fromLeft ? 0 : w, fromLeft ? w : 0},
        {*leftLayer_, fromLeft ? -w : 0, fromLeft ? 0 : -w},
        {*rightLayer_, fromLeft ? window : w + window, fromLeft ? w + window : window},
    };
    for (const auto& sweep : sweeps) {
        sweep.layer.setHidden(false);
        auto animation = QVAnimationFactory::translateXAnimationWithValues({sweep.from, sweep.to, sweep.to},
                                                                           animationDuration_, true);
        animation.setAutoreverses(false);
        sweep.layer.addAnimation(animation, kAnimationKey);
    }
}

void QVHighlightedLabel::stopAnimation() {
    for (auto* part : {&centerLayer_, &leftLayer_, &rightLayer_}) {
        (*part)->setHidden(true);
        (*part)->removeAnimation(kAnimationKey);
    }
}
