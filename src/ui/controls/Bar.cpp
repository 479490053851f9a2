/*
 * Draws a bar's background from its style and translucency. Every change, and every resize
 * (ContentMode::Redraw), asks for a redraw. sizeThatFits keeps the height at kHeight.
 */
#include "ui/controls/Bar.h"

#include "ui/controls/ControlDrawing.h"

namespace platform::ui {

Bar::Bar(const Rect& frame) : View(frame) {
    setContentMode(ContentMode::Redraw);
    setNeedsDisplay();
}

void Bar::setBarStyle(BarStyle style) {
    style_ = style;
    barStyleDidChange();
    setNeedsDisplay();
}

void Bar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setNeedsDisplay();
}

Size Bar::sizeThatFits(Size size) const {
    // A width of 0 or less keeps the current one: {0, 0} on a bar 320 wide gives {320, 44}.
    return {size.width > 0 ? size.width : bounds().width(), kHeight};
}

void Bar::drawBackground(ImageContext& ctx, const Rect& rect) {
    detail::drawBarBackground(ctx, rect, style_, translucent_);
}

bool Bar::drawLayer(Layer&, ImageContext& ctx) {
    drawBackground(ctx, bounds());
    return true;
}

}  // namespace platform::ui
