/*
 * Draws the speech pop-up's parts: the box, the vignette behind it, the stepping six-dot spinner
 * and the microphone level meter. The box is a double rounded rectangle, a light rim with a blue
 * body inside, drawn inside one transparency layer so that a single drop shadow and alpha cover
 * the whole shape. The spinner's turning is a layer animation, so its own drawing is static and
 * only depends on whether it animates. The microphone view keeps a separate background view with
 * the mask's white and shadowed shape. That background must sit just beneath the microphone in the
 * box, with the same frame and alpha, and the microphone's setters keep the two in step.
 */
#include "speech/ui/SPPopupViews.h"

#include "speech/ui/SpeechImages.h"
#include "ui/Animation.h"
#include "ui/Image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace platform::ui;

namespace speechui {
namespace {

constexpr double kPi = std::numbers::pi;

// Returns a closed path built by CGContextAddRoundRect.
Path roundRect(float x, float y, float width, float height, float radius) {
    PathBuilder builder;
    CGContextAddRoundRect(builder, x, y, width, height, radius);
    builder.close();
    return builder.build();
}

// A colour from hue, saturation and brightness, each 0 to 1.
Color hsb(float hue, float saturation, float brightness) {
    // fmod wraps a hue of 1.0 to 0, so it lands in the red sector. For example, hue 0.3075 at
    // saturation and brightness 0.75 gives h = 1.845, sector 1, f = 0.845, and so the colour
    // (0.275, 0.75, 0.1875), which is green.
    const float h = std::fmod(hue, 1.0f) * 6;
    const int sector = static_cast<int>(h);
    const float f = h - sector;
    const float p = brightness * (1 - saturation), q = brightness * (1 - saturation * f),
                t = brightness * (1 - saturation * (1 - f));
    switch (sector) {
        case 0:
            return Color::rgba(brightness, t, p);
        case 1:
            return Color::rgba(q, brightness, p);
        case 2:
            return Color::rgba(p, brightness, t);
        case 3:
            return Color::rgba(p, q, brightness);
        case 4:
            return Color::rgba(t, p, brightness);
        default:
            return Color::rgba(brightness, p, q);
    }
}

}  // namespace

// The path starts on the left edge just below the top-left corner, adds four quarter arcs between
// the straight sides and ends back at its start; closing it is left to the caller.
void CGContextAddRoundRect(PathBuilder& path, float x, float y, float width, float height, float radius) {
    // In the layer's y-down space, angles grow towards +y: the left side runs down to the
    // bottom-left corner, and the path goes round anticlockwise on screen.
    path.moveTo({x, y + radius});
    path.lineTo({x, y + height - radius});
    path.arc({x + radius, y + height - radius}, radius, kPi, kPi / 2, true);
    path.lineTo({x + width - radius, y + height});
    path.arc({x + width - radius, y + height - radius}, radius, kPi / 2, 0, true);
    path.lineTo({x + width, y + radius});
    path.arc({x + width - radius, y + radius}, radius, 0, -kPi / 2, true);
    path.lineTo({x + radius, y});
    path.arc({x + radius, y + radius}, radius, -kPi / 2, -kPi, true);
}

SPPopupView::SPPopupView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    // The Redraw content mode makes the box redraw when layOut changes its height, instead of
    // stretching the old image. Clipping is off so that the shadow below the bounds shows.
    setContentMode(ContentMode::Redraw);
    setClipsToBounds(false);
}

bool SPPopupView::drawLayer(Layer&, ImageContext& ctx) {
    const Rect bounds = this->bounds();
    ctx.saveState();
    ctx.setShadow({0, 5}, 5, Color::rgba(0, 0, 0, 0.5f));
    ctx.setAlpha(0.9f);
    ctx.beginTransparencyLayer();

    // The rim is inset 5 points on each side and leaves 8 points at the bottom, which the shadow
    // offset of 5 with a blur of 5 draws into.
    const Rect outer{{bounds.origin.x + 5, bounds.origin.y},
                     {bounds.size.width - 10, bounds.size.height - 8}};
    const Path outerPath = roundRect(outer.origin.x, outer.origin.y, outer.size.width, outer.size.height, 11);
    ctx.setStrokeColor(Color::rgba(0, 0, 0, 0.5f));
    ctx.setLineWidth(1);
    ctx.strokePath(outerPath);
    ctx.saveState();
    ctx.clip(outerPath);
    // Past its last location a gradient keeps its last colour to the end of the rect.
    const Gradient rim({Color::white(1), Color::white(0.85f, 0.85f), Color::white(0.85f, 0.85f)},
                       {0, 8 / outer.size.height, 1});
    ctx.drawLinearGradient(rim, {0, outer.origin.y}, {0, outer.origin.y + outer.size.height});
    ctx.restoreState();

    const Rect inner{{outer.origin.x + 3, outer.origin.y + 3}, {outer.size.width - 6, outer.size.height - 6}};
    const Path innerPath = roundRect(inner.origin.x, inner.origin.y, inner.size.width, inner.size.height, 8);
    ctx.saveState();
    ctx.clip(innerPath);
    // Clearing inside the inner clip removes the rim under the body, so the body's colours are not
    // blended over it.
    ctx.clearRect(inner);
    const Color top = Color::rgba(0.4667f, 0.5098f, 0.6078f), bottom = Color::rgba(0.2f, 0.2588f, 0.4157f);
    // The body's top colour shades into the bottom colour over its first 27 points. For a 180-high
    // box the inner height is 166, giving a location of about 0.163.
    const Gradient blue({top, bottom, bottom}, {0, 27 / inner.size.height, 1});
    ctx.drawLinearGradient(blue, {0, inner.origin.y}, {0, inner.origin.y + inner.size.height});
    ctx.restoreState();

    ctx.endTransparencyLayer();
    ctx.restoreState();
    return true;
}

SPPopupBackgroundView::SPPopupBackgroundView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
}

bool SPPopupBackgroundView::drawLayer(Layer&, ImageContext& ctx) {
    const Rect bounds = this->bounds();
    const Point centre{bounds.size.width / 2, bounds.size.height / 2};
    const Gradient vignette(
        {Color::rgba(0, 0, 0, 0.2f), Color::rgba(0, 0, 0, 0.5f), Color::rgba(0, 0, 0, 0.7f)}, {0, 0.5f, 1});
    // The darkening grows with distance from the centre: 20% black at the centre, 50% at half the
    // width and 70% at a radius equal to the full width.
    ctx.drawRadialGradient(vignette, centre, 0, centre, bounds.size.width);
    return true;
}

SPLoadingIndicator::SPLoadingIndicator() : SPLoadingIndicator(Rect{{0, 0}, {24, 24}}) {}

SPLoadingIndicator::SPLoadingIndicator(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
}

void SPLoadingIndicator::startAnimating() {
    if (animating_) return;
    animating_ = true;
    // startTime_ anchors both the animation's begin time and progressAt.
    startTime_ = mediaTime();
    // Six discrete steps of a sixth of a turn each, 0.1 s apart, for as long as it animates.
    KeyframeAnimation turn("transform.rotation.z");
    std::vector<LayerValue> values;
    std::vector<double> times;
    for (int step = 0; step < 6; ++step) {
        values.emplace_back(step * kPi / 3);
        // Key times 0, 1/6 … 5/6 and a closing 1 pair with the six angles in discrete mode, so
        // each angle holds for exactly one step.
        times.push_back(step / 6.0);
    }
    times.push_back(1.0);
    turn.setValues(std::move(values));
    turn.setKeyTimes(std::move(times));
    turn.setCalculationMode(KeyframeAnimation::CalculationMode::Discrete);
    turn.setDuration(6 * kStepSeconds);
    turn.setRepeatCount(std::numeric_limits<double>::infinity());
    turn.setBeginTime(startTime_);
    layer()->addAnimation(turn, "spin");
    setNeedsDisplay();
}

void SPLoadingIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer()->removeAnimation("spin");
    setNeedsDisplay();
}

int SPLoadingIndicator::progressAt(double time) const {
    if (!animating_ || time < startTime_) return 0;
    // Gives the step index 0 to 5 since the start. The 1e-9 keeps a time exactly on a step
    // boundary from flooring one step short, for instance 2.9999999 steps counting as 3. Before
    // the start, or while stopped, the index is 0.
    return static_cast<int>(std::floor((time - startTime_) / kStepSeconds + 1e-9)) % 6;
}

bool SPLoadingIndicator::drawLayer(Layer&, ImageContext& ctx) {
    // A stopped indicator draws nothing, so the redraw asked for in stopAnimating clears the dots.
    if (!animating_) return true;
    const Size size = bounds().size;
    const float cx = std::round(size.width / 2), cy = std::round(size.height / 2);
    // For the default 24-point view, d = 6. Each dot then has a diameter of 6, centred at (21, 12)
    // on the right of the midline before rotation.
    const float d = std::round(size.width / 4);
    const float y = std::round((size.height - d) / 2);
    ctx.saveState();
    for (int i = 0; i < 6; ++i) {
        // Each next dot is 15% fainter, falling from 1 to 0.25 for the sixth, and sits a sixth of
        // a turn further round the centre.
        ctx.setFillColor(Color::white(1, 1 - 0.15f * i));
        PathBuilder dot;
        dot.arc({3 * d + d / 2, y + d / 2}, d / 2, 0, 2 * kPi, false);
        ctx.fillPath(dot.build());
        ctx.translate(cx, cy);
        ctx.rotate(static_cast<float>(-kPi / 3));
        ctx.translate(-cx, -cy);
    }
    ctx.restoreState();
    return true;
}

SPRecordPopupMicrophoneBackgroundView::SPRecordPopupMicrophoneBackgroundView(const Rect& frame)
    : View(frame) {
    setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
    setUserInteractionEnabled(false);
}

bool SPRecordPopupMicrophoneBackgroundView::drawLayer(Layer&, ImageContext& ctx) {
    const std::shared_ptr<const Image> mask = microphoneMask();
    // Without a mask image, nothing is drawn.
    if (!mask) return true;
    const Rect all{{0, 0}, bounds().size};
    ctx.saveState();
    ctx.clipToMask(all, *mask);
    ctx.setFillColor(Color::white(1));
    ctx.fillRect(all);
    ctx.restoreState();
    ctx.saveState();
    ctx.setShadow({0, 0}, 5, Color::rgba(0, 0, 0, 0.75f));
    ctx.beginTransparencyLayer();
    // The second pass fills the mask shape with 75% black inside a transparency layer, so the
    // blur-5 shadow falls around the whole shape once.
    ctx.clipToMask(all, *mask);
    ctx.setFillColor(Color::rgba(0, 0, 0, 0.75f));
    ctx.fillRect(all);
    ctx.endTransparencyLayer();
    ctx.restoreState();
    return true;
}

SPRecordPopupMicrophoneView::SPRecordPopupMicrophoneView(const Rect& frame)
    : View(frame), background_(std::make_shared<SPRecordPopupMicrophoneBackgroundView>(frame)) {
    setBackgroundColor(Color::clear());
    setContentMode(ContentMode::Redraw);
    setUserInteractionEnabled(false);
}

SPRecordPopupMicrophoneView::~SPRecordPopupMicrophoneView() {
    background_->removeFromSuperview();
}

void SPRecordPopupMicrophoneView::setLevel(float level) {
    // Values outside 0 to 1 are clamped, so a level of 1.4 shows as 1. An unchanged clamped level
    // skips the redraw.
    const float clamped = std::clamp(level, 0.0f, 1.0f);
    if (clamped == level_) return;
    level_ = clamped;
    setNeedsDisplay();
}

void SPRecordPopupMicrophoneView::placeBackground(View* superview) {
    background_->removeFromSuperview();
    if (!superview) return;
    const auto& siblings = superview->subviews();
    const auto at =
        std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == this; });
    // Inserting at the microphone's own index puts the background directly beneath it. When the
    // microphone is not among the superview's subviews, the index equals the count and the
    // background ends up on top.
    superview->insertSubview(background_, static_cast<size_t>(at - siblings.begin()));
    background_->setFrame(frame());
    background_->setAlpha(alpha());
}

void SPRecordPopupMicrophoneView::setMicrophoneFrame(const Rect& frame) {
    // Setting both frames keeps the background under the microphone. A plain setFrame would leave
    // the background behind.
    setFrame(frame);
    background_->setFrame(frame);
}

void SPRecordPopupMicrophoneView::setMicrophoneAlpha(float alpha) {
    setAlpha(alpha);
    background_->setAlpha(alpha);
}

bool SPRecordPopupMicrophoneView::drawLayer(Layer&, ImageContext& ctx) {
    const std::shared_ptr<const Image> mask = microphoneMask();
    // At level 0 the meter is empty and nothing is drawn.
    if (!mask || level_ <= 0) return true;
    const Size size = bounds().size;
    const Rect all{{0, 0}, size};
    const float filled = size.height * level_;
    ctx.saveState();
    ctx.clipToMask(all, *mask);
    // Only the bottom part of the mask, level times the height, is filled: a 200-high view at
    // level 0.5 fills its lower 100 points.
    ctx.clip(Path::rect({{0, size.height - filled}, {size.width, filled}}));
    const Gradient fill({hsb(0.3075f, 0.75f, 0.75f), hsb(0.1701f, 0.75f, 0.9f), hsb(1.0f, 0.75f, 0.75f)},
                        {0.4f, 0.6f, 1.0f});
    // From the bottom up: green, yellow above the middle, red at the top.
    ctx.drawLinearGradient(fill, {0, size.height}, {0, 0},
                           kGradientDrawsBeforeStartLocation | kGradientDrawsAfterEndLocation);
    ctx.restoreState();
    return true;
}

}  // namespace speechui
