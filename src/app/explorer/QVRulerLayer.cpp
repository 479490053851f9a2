/*
 * Draws one ruler and moves its arrow. A graduation sublayer and an indicator sublayer are drawn
 * through drawLayer, with this layer as their delegate. setFrame sizes both, asks them to redraw
 * and puts the indicator back at the last percentage. The tick count and spacing are read from the
 * device and orientation at each call, and a percentage becomes a y position inside that scale,
 * animated at a speed tied to the ruler's height.
 */
#include "app/explorer/QVRulerLayer.h"

#include "toolkit/animation/QVAnimationFactory.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "ui/Path.h"

#include <algorithm>
#include <cmath>

using platform::ui::Color;
using platform::ui::PathBuilder;
using platform::ui::Point;
using platform::ui::Rect;

namespace {
// One colour is shared by the ticks and the arrow.
const Color kRulerColor = Color::white(0.5f, 0.75f);
}

QVRulerLayer::QVRulerLayer(int side)
    : rulerOrientation_(side),
      graduationLayer_(std::make_shared<platform::ui::Layer>()),
      indicatorLayer_(std::make_shared<platform::ui::Layer>()) {
    addSublayer(graduationLayer_);
    addSublayer(indicatorLayer_);
}

// Returns the tick count and gap: 41 ticks on a phone, and on a tablet 81 in landscape and 111 in
// portrait. Ticks are gap + 1 points apart, so 5 points on a phone and 6 on a tablet.
QVRulerLayer::Scale QVRulerLayer::currentScale() {
    const auto& device = platform::ui::DeviceProfile::current();
    if (!device.isTablet()) return {41, 4};
    return platform::ui::isInterfaceLandscape() ? Scale{81, 5} : Scale{111, 5};
}

// Centres the scale vertically: the floor of half the height left over after the scale's length.
float QVRulerLayer::scaleTop() const {
    return std::floor((graduationLayer_->bounds().height() - currentScale().length()) / 2);
}

// Every tenth tick is full length, every fifth is 3/4 and the rest are 1/2. Full length is a
// twelfth of the width, but never below 12 points: a width of 60 gives 12, 9 and 6; a width of 240
// gives 20, 15 and 10.
float QVRulerLayer::tickLength(int index, float width) {
    const float unit = std::max(width / 12, 12.0f);
    if (index % 10 == 0) return unit;
    return index % 5 == 0 ? 0.75f * unit : 0.5f * unit;
}

void QVRulerLayer::setFrame(const Rect& frame) {
    Layer::setFrame(frame);
    const float w = frame.width();
    graduationLayer_->setFrame({0, 0, w, frame.height()});
    graduationLayer_->setDelegate(this);
    graduationLayer_->setNeedsDisplay();
    // The indicator is a square half as wide as the ruler, placed in the half away from the ticks:
    // the right half for side 0 and the left half otherwise.
    indicatorLayer_->setFrame({rulerOrientation_ != 0 ? 0 : w / 2, 0, w / 2, w / 2});
    indicatorLayer_->setDelegate(this);
    indicatorLayer_->setNeedsDisplay();
    QVAnimationFactory::addOpacityAnimationForLayerFromTo(*indicatorLayer_, 0.6f, 1.0f, 0.5f, true);
    // Re-applies the stored percentage, so a new frame moves the arrow to the value's place on the
    // resized scale.
    animateIndicatorPercentage(currentIndicatorPercentage_);
}

void QVRulerLayer::animateIndicatorPercentage(float percentage) {
    currentIndicatorPercentage_ = percentage;
    // 100 maps to the top tick and 0 to the scale's length below it. For example, with top 20 and
    // length 200, 50% gives 20.5 + 100 = 120.5.
    translateIndicatorToPosition(scaleTop() + 0.5f + currentScale().length() * (1 - percentage / 100));
}

void QVRulerLayer::translateIndicatorToPosition(float position) {
    // A ruler not laid out yet has no height to measure the move against: it moves at once.
    const float half = bounds().height() / 2;
    // The move takes 0.2 seconds per half-height: on a 400-point ruler, moving 100 points takes
    // 0.1 seconds.
    const float duration = half > 0 ? std::fabs(position - indicatorPosition_) * 0.2f / half : 0.0f;
    QVAnimationFactory::addTranslationYAnimationForLayer(*indicatorLayer_, indicatorPosition_, position,
                                                         duration, false);
    // The next move starts its animation from this position.
    indicatorPosition_ = position;
}

bool QVRulerLayer::drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) {
    if (&layer == graduationLayer_.get()) {
        drawGraduationInContext(ctx);
        return true;
    }
    if (&layer == indicatorLayer_.get()) {
        drawIndicatorInContext(ctx);
        return true;
    }
    // Any other layer is left to default drawing.
    return false;
}

void QVRulerLayer::drawGraduationInContext(platform::ui::ImageContext& ctx) {
    const Rect frame = graduationLayer_->frame();
    const Scale scale = currentScale();
    const float top = scaleTop();
    const bool right = rulerOrientation_ != 0;
    // Ticks grow from 5 points inside the outer edge: leftwards from the right edge on side 1, and
    // rightwards from the left edge on side 0.
    const float base = right ? std::floor(frame.maxX() - 5) : std::floor(frame.minX() + 5);
    PathBuilder path;
    for (int i = 0; i < scale.ticks; ++i) {
        // The half-point offset centres each 1-point line on a row of points instead of splitting
        // it across two.
        const float y = top + 0.5f + static_cast<float>(i * (scale.gap + 1));
        const float length = tickLength(i, frame.width());
        path.moveTo({base, y}).lineTo({right ? base - length : base + length, y});
    }
    ctx.setStrokeColor(kRulerColor);
    ctx.setLineWidth(1);
    ctx.strokePath(path.build());
}

void QVRulerLayer::drawIndicatorInContext(platform::ui::ImageContext& ctx) {
    const Rect bounds = indicatorLayer_->bounds();
    const float mx = bounds.midX(), my = bounds.midY();
    PathBuilder path;
    // The triangle's tip points toward its own ruler's ticks: right on the right ruler, left on
    // the left one.
    if (rulerOrientation_ != 0) {
        path.moveTo({mx - 3, my - 6}).lineTo({mx - 3, my + 6}).lineTo({mx + 3, my});
    } else {
        path.moveTo({mx - 3, my}).lineTo({mx + 3, my + 6}).lineTo({mx + 3, my - 6});
    }
    ctx.setFillColor(kRulerColor);
    ctx.fillPath(path.close().build());
}
