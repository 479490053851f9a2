/*
 * Draws a progress bar as a rounded track with a blue gradient fill whose width follows the stored
 * progress. The setters keep the progress within 0 to 1 and ask for a redraw, and drawLayer paints
 * from that state.
 */
#include "ui/controls/ProgressView.h"

#include "ui/controls/ControlDrawing.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

ProgressView::ProgressView(ProgressViewStyle style) : View({0, 0, 150, kHeight}), style_(style) {
    setBackgroundColor(Color::clear());
    // Touches are not taken by the bar, so they reach the views behind it.
    setUserInteractionEnabled(false);
}

void ProgressView::setStyle(ProgressViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void ProgressView::setProgress(float progress) {
    // For example, 1.4 becomes 1, -0.2 becomes 0, and NaN becomes 0.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    setNeedsDisplay();
}

std::string ProgressView::accessibilityValue() const {
    // Rounds to a whole percent: 0.456 reads "46%".
    return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

bool ProgressView::drawLayer(Layer&, ImageContext& ctx) {
    // Insetting by half a point lets the 1-point stroke lie inside the bounds.
    const Rect track = bounds().insetBy(0.5f, 0.5f);
    const float radius = track.height() / 2;
    const bool bar = style_ == ProgressViewStyle::Bar;
    ctx.setFillColor(bar ? Color::white(0.25f) : Color::white(1));
    ctx.fillPath(detail::roundedRectPath(track, radius));
    ctx.setStrokeColor(bar ? Color::white(0.1f) : Color::white(0.55f));
    ctx.setLineWidth(1);
    ctx.strokePath(detail::roundedRectPath(track, radius));
    // At zero the fill is skipped, which leaves the empty track.
    if (progress_ <= 0) return true;
    // The fill is never narrower than it is tall, so its rounded ends always show. With a
    // 150-point view, the track is 149 by 8, and at 0.02 the fill is max(8, 2.98) = 8 wide.
    const Rect fill{track.minX(), track.minY(), std::max(track.height(), track.width() * progress_),
                    track.height()};
    ctx.saveState();
    ctx.clip(detail::roundedRectPath(fill, radius));
    ctx.drawLinearGradient(Gradient({Color::rgba(0.45f, 0.64f, 0.96f), Color::rgba(0.13f, 0.37f, 0.85f)}),
                           {0, fill.minY()}, {0, fill.maxY()});
    ctx.restoreState();
    return true;
}

}  // namespace platform::ui
