/*
 * Label stores each text and style property and redraws after every change. Drawing measures the
 * text with the font as drawn, centres it vertically in the bounds, and draws it with an optional
 * shadow and highlight colour. setText and setHighlighted skip unchanged values; the other setters
 * always redraw.
 */
#include "ui/controls/Label.h"

#include <cmath>

namespace platform::ui {

Label::Label(const Rect& frame) : View(frame) {
    // Redraw mode re-renders the text when the bounds change. Accessibility reads the label as
    // static text.
    setBackgroundColor(Color::white(1));
    setUserInteractionEnabled(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(kAccessibilityTraitStaticText);
    setContentMode(ContentMode::Redraw);
    setNeedsDisplay();
}

void Label::changed() {
    setNeedsDisplay();
}

void Label::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    changed();
}

void Label::setFont(const Font& font) {
    font_ = font;
    changed();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    changed();
}

void Label::setHighlightedTextColor(const Color& color) {
    highlightedTextColor_ = color;
    changed();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    changed();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changed();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0.
    numberOfLines_ = std::max(0, lines);
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    changed();
}

void Label::setShadowColor(const Color& color) {
    shadowColor_ = color;
    changed();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    changed();
}

void Label::setMinimumFontSize(float size) {
    // NaN, infinities and negative sizes become 0.
    minimumFontSize_ = std::isfinite(size) ? std::max(0.0f, size) : 0;
    changed();
}

Font Label::fontAsDrawn() const {
    // Shrinking applies only to a single non-empty line.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty()) return font_;
    const float fitting = font_.autofitSize(text_, bounds().width());
    // The floor is the minimum size, capped at the font's own size. With a 17-point font, minimum
    // 12 and text that fits at 9, the result is 12. A minimum of 20 is capped to 17.
    return font_.withSize(std::max(fitting, std::min(minimumFontSize_, font_.size)));
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {};
    // One line, or a zero, negative or NaN width, measures without a width limit. It uses the set
    // font, not the shrunk one.
    const float width = numberOfLines_ == 1 || !(size.width > 0) ? INFINITY : size.width;
    const Size needed = font_.measure(text_, {width, INFINITY}, lineBreakMode_, numberOfLines_);
    return {std::ceil(needed.width), std::ceil(needed.height)};
}

std::string Label::accessibilityLabel() const {
    const std::string& own = storedLabel();
    // A label set on the view takes precedence over the text.
    return own.empty() ? text_ : own;
}

bool Label::drawLayer(Layer&, ImageContext& ctx) {
    if (text_.empty()) return true;
    const Rect b = bounds();
    const Font font = fontAsDrawn();
    const Size needed = font.measure(text_, b.size, lineBreakMode_, numberOfLines_);
    // The vertical offset is floored to a whole point. Text taller than the bounds starts above
    // the top.
    const float y = b.minY() + std::floor((b.height() - needed.height) / 2);
    if (!shadowColor_.isInvisible()) ctx.setShadow(shadowOffset_, 0, shadowColor_);
    const Color& color =
        highlighted_ && !highlightedTextColor_.isInvisible() ? highlightedTextColor_ : textColor_;
    ctx.drawText(text_, {b.minX(), y, b.width(), needed.height}, font, color, alignment_, lineBreakMode_,
                 numberOfLines_);
    return true;
}

}  // namespace platform::ui
