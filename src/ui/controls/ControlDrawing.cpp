/*
 * Draws the platform controls' pictures with paths and gradients into an ImageContext, in the
 * context's points. Shared helpers build shapes (rounded rectangles, the back arrow, grouped-table
 * pieces) and fill them with top-to-bottom gradients clipped to each shape. Most draw functions
 * save and restore the context around the settings they change. The image functions render small
 * fixed pictures once per screen scale, and per their parameters, into function-local caches.
 * Later calls return the same shared image.
 */
#include "ui/controls/ControlDrawing.h"

#include "ui/Animation.h"
#include "ui/DeviceProfile.h"
#include "ui/controls/Bar.h"
#include "ui/controls/TableViewCell.h"

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace platform::ui::detail {
namespace {

constexpr double kPi = std::numbers::pi;
// How much of a disabled button's shape shows over what lies behind it.
constexpr float kDisabledAlpha = 0.6f;

// A back button: rounded on the right, pointed on the left.
Path backArrow(const Rect& r, float radius) {
    // The arrow's point is at most 12 deep and one point less than half the height, so a 20-high
    // button gets a 9-point tip and a 30-high one gets 12.
    const float tip = std::min(r.height() / 2 - 1, 12.0f);
    PathBuilder b;
    // The outline starts at the middle of the left edge and runs to the top at the tip's depth. It
    // then arcs round the two right corners and comes back along the bottom, so the left side is
    // two straight edges meeting in a point.
    b.moveTo({r.minX(), r.midY()});
    b.lineTo({r.minX() + tip, r.minY()});
    b.arc({r.maxX() - radius, r.minY() + radius}, radius, -kPi / 2, 0, false);
    b.arc({r.maxX() - radius, r.maxY() - radius}, radius, 0, kPi / 2, false);
    b.lineTo({r.minX() + tip, r.maxY()});
    b.close();
    return b.build();
}

// A vertical gradient from top to bottom of rect, within the clip.
void fillVertical(ImageContext& ctx, const Path& shape, const Rect& rect, const Color& top,
                  const Color& bottom) {
    // restoreState undoes the clip, so each call paints only inside its own shape; the gradient
    // runs between the rect's top and bottom edges, not the shape's.
    ctx.saveState();
    ctx.clip(shape);
    ctx.drawLinearGradient(Gradient({top, bottom}), {rect.midX(), rect.minY()}, {rect.midX(), rect.maxY()});
    ctx.restoreState();
}

Color scaled(const Color& c, float k) {
    // Only the colour channels are multiplied, so a darkened colour keeps its transparency; a
    // factor of 0.75 turns a channel of 0.4 into 0.3.
    return Color::rgba(c.red * k, c.green * k, c.blue * k, c.alpha);
}

// Text centred in rect on one line.
void centredText(ImageContext& ctx, std::string_view text, const Rect& rect, const Font& font,
                 const Color& color) {
    // The line box is centred on the rect's middle: a 16-point line height in a 27-high rect
    // starts 5.5 points below its top.
    const float y = rect.midY() - font.lineHeight() / 2;
    ctx.drawText(text, {rect.minX(), y, rect.width(), font.lineHeight()}, font, color, TextAlignment::Center);
}

}  // namespace

Path roundedRectPath(const Rect& r, float radius) {
    // The radius is clamped to half the shorter side and to at least zero, so a 20 by 10 rect
    // asked for 9 gets 5, and its short ends become half circles.
    radius = std::max(0.0f, std::min({radius, r.width() / 2, r.height() / 2}));
    PathBuilder b;
    // The path starts just right of the top-left corner and goes round through the four corner
    // arcs in turn.
    b.moveTo({r.minX() + radius, r.minY()});
    b.arc({r.maxX() - radius, r.minY() + radius}, radius, -kPi / 2, 0, false);
    b.arc({r.maxX() - radius, r.maxY() - radius}, radius, 0, kPi / 2, false);
    b.arc({r.minX() + radius, r.maxY() - radius}, radius, kPi / 2, kPi, false);
    b.arc({r.minX() + radius, r.minY() + radius}, radius, kPi, 3 * kPi / 2, false);
    b.close();
    return b.build();
}

std::shared_ptr<const Image> touchGlowImage(float side) {
    // The cache is keyed by side and screen scale, since the same side needs more pixels on a
    // denser screen; entries are never removed.
    static std::map<std::pair<float, float>, std::shared_ptr<const Image>> cache;
    const float scale = DeviceProfile::current().screenScale();
    // On first use, operator[] inserts an empty slot, which the rendered image then fills.
    auto& slot = cache[{side, scale}];
    if (slot) return slot;
    ImageContext ctx({side, side}, scale);
    const Point c{side / 2, side / 2};
    // The glow's opacity is 0.85 at the centre, 0.4 at two fifths of the radius and zero at the
    // edge.
    ctx.drawRadialGradient(
        Gradient({Color::white(1, 0.85f), Color::white(1, 0.4f), Color::white(1, 0)}, {0, 0.4f, 1}), c, 0, c,
        side / 2);
    slot = ctx.image();
    return slot;
}

void darken(ImageContext& ctx, const Rect& rect) {
    ctx.saveState();
    // SourceAtop paints only where pixels already are, in proportion to their coverage, so
    // transparent parts stay transparent while the rest takes a third of black.
    ctx.setBlendMode(BlendMode::SourceAtop);
    ctx.setFillColor(Color::black().withAlpha(0.33f));
    ctx.fillRect(rect);
    ctx.restoreState();
}

std::shared_ptr<const Image> darkenedImage(const Image& image) {
    const Rect all{{0, 0}, image.size()};
    ImageContext ctx(image.size(), image.scale());
    ctx.drawImage(image, all);
    darken(ctx, all);
    auto out = ctx.image();
    // A stretchable source keeps its cap sizes on the darkened copy, so a pressed image stretches
    // the same way as the normal one.
    if (out && (image.leftCapWidth() > 0 || image.topCapHeight() > 0))
        return out->stretchable(image.leftCapWidth(), image.topCapHeight());
    return out;
}

void drawRoundedButton(ImageContext& ctx, const Rect& rect, bool highlighted, bool enabled) {
    // Insetting by half a point keeps the 1-point stroke, centred on the path, inside rect.
    const Rect r = rect.insetBy(0.5f, 0.5f);
    const Path shape = roundedRectPath(r, 9);
    ctx.saveState();
    // The alpha holds for the fill and the stroke alike until restoreState, so a disabled button
    // shows 60% of its shape over what lies behind.
    if (!enabled) ctx.setAlpha(kDisabledAlpha);
    if (highlighted) {
        fillVertical(ctx, shape, r, Color::rgba(0.02f, 0.55f, 0.96f), Color::rgba(0.0f, 0.36f, 0.86f));
    } else {
        ctx.setFillColor(Color::white(1));
        ctx.fillPath(shape);
    }
    ctx.setStrokeColor(Color::rgba(0.56f, 0.59f, 0.64f));
    ctx.setLineWidth(1);
    ctx.strokePath(shape);
    ctx.restoreState();
}

void drawBarBackground(ImageContext& ctx, const Rect& rect, BarStyle style, bool translucent) {
    // Every style other than Default is drawn as a black bar.
    const bool black = style != BarStyle::Default;
    ctx.saveState();
    // BlackTranslucent is see-through even without the translucent flag.
    if (translucent || style == BarStyle::BlackTranslucent) ctx.setAlpha(0.75f);
    const Path all = Path::rect(rect);
    if (black) {
        fillVertical(ctx, all, rect, Color::white(0.26f), Color::white(0.04f));
    } else {
        fillVertical(ctx, all, rect, Color::rgba(0.69f, 0.74f, 0.80f), Color::rgba(0.43f, 0.52f, 0.62f));
    }
    ctx.setFillColor(black ? Color::white(0.38f) : Color::rgba(0.80f, 0.84f, 0.88f));
    // A one-point light line along the top and a dark line along the bottom are drawn over the
    // gradient.
    ctx.fillRect({rect.minX(), rect.minY(), rect.width(), 1});
    ctx.setFillColor(black ? Color::black() : Color::rgba(0.18f, 0.22f, 0.28f));
    ctx.fillRect({rect.minX(), rect.maxY() - 1, rect.width(), 1});
    ctx.restoreState();
}

void drawBarButton(ImageContext& ctx, const Rect& rect, BarStyle style, bool done, bool highlighted,
                   bool back, bool enabled) {
    const Rect r = rect.insetBy(0.5f, 0.5f);
    const Path shape = back ? backArrow(r, 5) : roundedRectPath(r, 5);
    ctx.saveState();
    if (!enabled) ctx.setAlpha(kDisabledAlpha);
    Color top, bottom;
    // Done takes precedence over the style, so a done item is blue on default and black bars
    // alike.
    if (done) {
        top = Color::rgba(0.35f, 0.57f, 0.96f), bottom = Color::rgba(0.12f, 0.34f, 0.82f);
    } else if (style == BarStyle::Default) {
        top = Color::rgba(0.55f, 0.62f, 0.72f), bottom = Color::rgba(0.30f, 0.39f, 0.51f);
    } else {
        top = Color::white(0.34f), bottom = Color::white(0.10f);
    }
    // Highlighting darkens both ends of the gradient by a quarter and keeps their alpha.
    if (highlighted) top = scaled(top, 0.75f), bottom = scaled(bottom, 0.75f);
    fillVertical(ctx, shape, r, top, bottom);
    // The inner save scopes only the stroke settings; the outer restore also removes the disabled
    // alpha.
    ctx.saveState();
    ctx.setStrokeColor(style == BarStyle::Default ? Color::rgba(0.16f, 0.20f, 0.27f, 0.9f)
                                                  : Color::black().withAlpha(0.9f));
    ctx.setLineWidth(1);
    ctx.setLineJoin(LineJoin::Round);
    ctx.strokePath(shape);
    ctx.restoreState();
    ctx.restoreState();
}

void drawSwitchStrip(ImageContext& ctx, const Rect& rect, float knobX, float knobWidth, std::string_view on,
                     std::string_view off) {
    const Font font = Font::boldSystemFont(16);
    // The knob's centre splits the two colours: with knobX 40 and knobWidth 30, the on side is 55
    // wide and the off side takes the rest.
    const float split = knobX + knobWidth / 2;
    const Rect onSide{rect.minX(), rect.minY(), split, rect.height()};
    const Rect offSide{rect.minX() + split, rect.minY(), rect.width() - split, rect.height()};
    fillVertical(ctx, Path::rect(onSide), onSide, Color::rgba(0.0f, 0.42f, 0.90f),
                 Color::rgba(0.22f, 0.60f, 0.98f));
    fillVertical(ctx, Path::rect(offSide), offSide, Color::white(0.90f), Color::white(0.99f));
    // Each label is centred in the part of the strip beside the knob, so the labels move with
    // knobX.
    centredText(ctx, on, {rect.minX(), rect.minY(), knobX, rect.height()}, font, Color::white(1));
    centredText(
        ctx, off,
        {rect.minX() + knobX + knobWidth, rect.minY(), rect.width() - knobX - knobWidth, rect.height()}, font,
        Color::white(0.45f));
    // The knob is drawn last, over both sides and their labels. It is inset by half a point so its
    // stroke stays inside its box.
    const Rect knob = Rect{rect.minX() + knobX, rect.minY(), knobWidth, rect.height()}.insetBy(0.5f, 0.5f);
    const Path shape = roundedRectPath(knob, 6);
    fillVertical(ctx, shape, knob, Color::white(0.99f), Color::white(0.82f));
    ctx.saveState();
    ctx.setStrokeColor(Color::white(0.55f));
    ctx.strokePath(shape);
    ctx.restoreState();
}

void drawSliderThumb(ImageContext& ctx, const Rect& rect, bool highlighted) {
    // The radius comes from the width alone: a 28-point square gives 12.5, and a taller rect
    // leaves space above and below the circle.
    const Rect r = rect.insetBy(1.5f, 1.5f);
    PathBuilder b;
    b.arc(r.center(), r.width() / 2, 0, 2 * kPi, false);
    const Path circle = b.build();
    ctx.saveState();
    // The white fill is drawn inside its own save so that only this pass casts the shadow; the
    // gradient and outline then go on top without one.
    ctx.setShadow({0, 1}, 2, Color::black().withAlpha(0.35f));
    ctx.setFillColor(Color::white(1));
    ctx.fillPath(circle);
    ctx.restoreState();
    fillVertical(ctx, circle, r, Color::white(highlighted ? 0.85f : 1.0f),
                 Color::white(highlighted ? 0.7f : 0.84f));
    ctx.saveState();
    ctx.setStrokeColor(Color::white(0.55f));
    ctx.strokePath(circle);
    ctx.restoreState();
}

void drawSpokes(ImageContext& ctx, const Rect& rect, const Color& color) {
    const Point c = rect.center();
    const float radius = std::min(rect.width(), rect.height()) / 2;
    const float width = radius * 0.2f;
    ctx.saveState();
    ctx.setLineWidth(width);
    ctx.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        // The brightest spoke points up; the ones behind it in the turn fade.
        const double angle = -kPi / 2 - i * kPi / 6;
        // Spokes run from half the radius to the edge less half the line width, so their round
        // caps end exactly at the radius.
        const float inner = radius * 0.5f, outer = radius - width / 2;
        PathBuilder b;
        b.moveTo({c.x + inner * static_cast<float>(std::cos(angle)),
                  c.y + inner * static_cast<float>(std::sin(angle))});
        b.lineTo({c.x + outer * static_cast<float>(std::cos(angle)),
                  c.y + outer * static_cast<float>(std::sin(angle))});
        ctx.setStrokeColor(color.withAlpha(color.alpha * std::max(0.2f, 1.0f - i / 10.0f)));
        ctx.strokePath(b.build());
    }
    ctx.restoreState();
}

std::shared_ptr<const Image> clearButtonImage() {
    static std::map<float, std::shared_ptr<const Image>> cache;
    const float scale = DeviceProfile::current().screenScale();
    auto& slot = cache[scale];
    if (slot) return slot;
    constexpr float kSide = 19;
    ImageContext ctx({kSide, kSide}, scale);
    PathBuilder disc;
    disc.arc({kSide / 2, kSide / 2}, kSide / 2, 0, 2 * kPi, false);
    ctx.setFillColor(Color::white(0.62f));
    ctx.fillPath(disc.build());
    PathBuilder cross;
    // The cross's arms stop 6 points from each edge of the 19-point image.
    cross.moveTo({6, 6});
    cross.lineTo({kSide - 6, kSide - 6});
    cross.moveTo({kSide - 6, 6});
    cross.lineTo({6, kSide - 6});
    ctx.setStrokeColor(Color::white(1));
    ctx.setLineWidth(2);
    ctx.setLineCap(LineCap::Round);
    ctx.strokePath(cross.build());
    slot = ctx.image();
    return slot;
}

std::shared_ptr<const Image> accessoryImage(TableViewCellAccessoryType type, bool selected) {
    // None returns before the cache is touched, so it never takes a slot.
    if (type == TableViewCellAccessoryType::None) return nullptr;
    static std::map<std::tuple<int, bool, float>, std::shared_ptr<const Image>> cache;
    const float scale = DeviceProfile::current().screenScale();
    auto& slot = cache[{static_cast<int>(type), selected, scale}];
    if (slot) return slot;
    const bool check = type == TableViewCellAccessoryType::Checkmark;
    // A check is 15 by 14 points and the chevron is 10 by 14; the stroke coordinates below are in
    // those points.
    const Size size = check ? Size{15, 14} : Size{10, 14};
    ImageContext ctx(size, scale);
    PathBuilder b;
    if (check) {
        b.moveTo({1.5f, 7.5f});
        b.lineTo({5.5f, 12});
        b.lineTo({13.5f, 2});
    } else {
        b.moveTo({2, 2});
        b.lineTo({8, 7});
        b.lineTo({2, 12});
    }
    // On a selected row both pictures are white; otherwise the check is blue and the chevron grey.
    ctx.setStrokeColor(selected ? Color::white(1)
                       : check  ? Color::rgba(0.20f, 0.31f, 0.52f)
                                : Color::white(0.5f));
    ctx.setLineWidth(check ? 2.5f : 3);
    ctx.setLineCap(LineCap::Round);
    ctx.setLineJoin(LineJoin::Round);
    ctx.strokePath(b.build());
    slot = ctx.image();
    return slot;
}

std::shared_ptr<const Image> reorderGripImage() {
    static std::map<float, std::shared_ptr<const Image>> cache;
    const float scale = DeviceProfile::current().screenScale();
    auto& slot = cache[scale];
    if (slot) return slot;
    ImageContext ctx({18, 12}, scale);
    ctx.setFillColor(Color::white(0.6f));
    // Three 2-point bars at y 1, 5 and 9 fill the 18 by 12 image, with 2-point gaps between them.
    for (int i = 0; i < 3; ++i) ctx.fillRect({0, 1.0f + 4 * i, 18, 2});
    slot = ctx.image();
    return slot;
}

Path groupedPiece(const Rect& rect, bool roundTop, bool roundBottom) {
    // Corners are at most 8 and never more than half the shorter side. A false flag multiplies the
    // radius to zero, so those corners stay square and their arcs are skipped.
    const float r = std::min({8.0f, rect.width() / 2, rect.height() / 2});
    const float top = r * roundTop, bottom = r * roundBottom;
    PathBuilder b;
    b.moveTo({rect.minX() + top, rect.minY()});
    b.lineTo({rect.maxX() - top, rect.minY()});
    if (top > 0) b.arc({rect.maxX() - top, rect.minY() + top}, top, -kPi / 2, 0, false);
    b.lineTo({rect.maxX(), rect.maxY() - bottom});
    if (bottom > 0) b.arc({rect.maxX() - bottom, rect.maxY() - bottom}, bottom, 0, kPi / 2, false);
    b.lineTo({rect.minX() + bottom, rect.maxY()});
    if (bottom > 0) b.arc({rect.minX() + bottom, rect.maxY() - bottom}, bottom, kPi / 2, kPi, false);
    b.lineTo({rect.minX(), rect.minY() + top});
    if (top > 0) b.arc({rect.minX() + top, rect.minY() + top}, top, kPi, 3 * kPi / 2, false);
    b.close();
    return b.build();
}

void drawCellSelection(ImageContext& ctx, const Path& shape, const Rect& rect, bool gray) {
    if (gray) {
        // Both looks are vertical gradients clipped to shape, so the selection follows a grouped
        // piece's rounded corners.
        fillVertical(ctx, shape, rect, Color::white(0.86f), Color::white(0.66f));
    } else {
        fillVertical(ctx, shape, rect, Color::rgba(0.02f, 0.55f, 0.96f), Color::rgba(0.0f, 0.36f, 0.86f));
    }
}

void drawKeyboardBackground(ImageContext& ctx, const Rect& rect, bool dark) {
    const Path all = Path::rect(rect);
    if (dark) {
        fillVertical(ctx, all, rect, Color::white(0.20f), Color::white(0.08f));
    } else {
        fillVertical(ctx, all, rect, Color::rgba(0.62f, 0.64f, 0.69f), Color::rgba(0.44f, 0.47f, 0.53f));
    }
    // A one-point dark line marks the board's top edge.
    ctx.setFillColor(dark ? Color::black() : Color::rgba(0.30f, 0.32f, 0.36f));
    ctx.fillRect({rect.minX(), rect.minY(), rect.width(), 1});
}

void drawKeyCap(ImageContext& ctx, const Rect& rect, KeyLook look, bool dark, bool pressed, bool lit) {
    Color top, bottom;
    // The action look ignores lit; a lit function key falls through to the character key's
    // colours.
    if (look == KeyLook::Action) {
        top = Color::rgba(0.33f, 0.53f, 0.95f), bottom = Color::rgba(0.13f, 0.36f, 0.86f);
    } else if (look == KeyLook::Function && !lit) {
        top = dark ? Color::white(0.30f) : Color::rgba(0.55f, 0.58f, 0.64f);
        bottom = dark ? Color::white(0.22f) : Color::rgba(0.45f, 0.48f, 0.54f);
    } else {
        top = dark ? Color::white(0.42f) : Color::white(0.99f);
        bottom = dark ? Color::white(0.34f) : Color::white(0.90f);
    }
    // Pressing scales both ends of the gradient to 70%.
    if (pressed) top = scaled(top, 0.7f), bottom = scaled(bottom, 0.7f);
    const Path shape = roundedRectPath(rect, 5);
    ctx.saveState();
    // A solid fill in the bottom colour casts an unblurred shadow one point down. The gradient
    // then covers that fill without a shadow, leaving a hard edge below the key.
    ctx.setShadow({0, 1}, 0, Color::black().withAlpha(dark ? 0.8f : 0.45f));
    ctx.setFillColor(bottom);
    ctx.fillPath(shape);
    ctx.restoreState();
    fillVertical(ctx, shape, rect, top, bottom);
}

Color keyTitleColor(KeyLook look, bool dark, bool lit) {
    // Black text appears only on light caps: character keys and lit function keys on the light
    // keyboard. Every other case is white, including those keys on the dark keyboard.
    if (look == KeyLook::Character || (look == KeyLook::Function && lit))
        return dark ? Color::white(1) : Color::black();
    return Color::white(1);
}

void drawShiftGlyph(ImageContext& ctx, const Rect& rect, const Color& color) {
    // s is 45% of the shorter side. The head spans s across and s/2 down to the centre, and the
    // stem is s/2 wide and s/2 tall below it.
    const float s = std::min(rect.width(), rect.height()) * 0.45f;
    const Point c = rect.center();
    PathBuilder b;
    b.moveTo({c.x, c.y - s / 2});
    b.lineTo({c.x + s / 2, c.y});
    b.lineTo({c.x + s / 4, c.y});
    b.lineTo({c.x + s / 4, c.y + s / 2});
    b.lineTo({c.x - s / 4, c.y + s / 2});
    b.lineTo({c.x - s / 4, c.y});
    b.lineTo({c.x - s / 2, c.y});
    b.close();
    ctx.saveState();
    ctx.setFillColor(color);
    ctx.fillPath(b.build());
    ctx.restoreState();
}

void drawDeleteGlyph(ImageContext& ctx, const Rect& rect, const Color& color) {
    // The outline is 40% of the shorter side tall and 1.5 times that wide, with a point h/2 deep.
    // The cross, 2h/5 across, sits midway between the point's base and the right edge.
    const float h = std::min(rect.width(), rect.height()) * 0.4f, w = h * 1.5f;
    const Point c = rect.center();
    const float left = c.x - w / 2, right = c.x + w / 2, tip = left + h / 2;
    PathBuilder outline;
    outline.moveTo({left, c.y});
    outline.lineTo({tip, c.y - h / 2});
    outline.lineTo({right, c.y - h / 2});
    outline.lineTo({right, c.y + h / 2});
    outline.lineTo({tip, c.y + h / 2});
    outline.close();
    const float x0 = (tip + right) / 2, d = h / 5;
    PathBuilder cross;
    cross.moveTo({x0 - d, c.y - d});
    cross.lineTo({x0 + d, c.y + d});
    cross.moveTo({x0 + d, c.y - d});
    cross.lineTo({x0 - d, c.y + d});
    ctx.saveState();
    ctx.setStrokeColor(color);
    // The line width grows with the glyph (h/9) but never drops below one point.
    ctx.setLineWidth(std::max(1.0f, h / 9));
    ctx.setLineJoin(LineJoin::Round);
    ctx.setLineCap(LineCap::Round);
    ctx.strokePath(outline.build());
    ctx.strokePath(cross.build());
    ctx.restoreState();
}

std::shared_ptr<Layer> makeCaretLayer() {
    auto caret = Layer::create();
    caret->setBackgroundColor(Color::rgba(0.26f, 0.42f, 0.95f));
    // The caret is created hidden, so it shows nothing until unhidden.
    caret->setHidden(true);
    return caret;
}

void blinkCaret(Layer& caret) {
    // Shown for half of each second, hidden for the other half.
    KeyframeAnimation blink("opacity");
    blink.setValues({LayerValue{1.0}, LayerValue{0.0}});
    blink.setKeyTimes({0, 0.5, 1});
    // Discrete mode jumps between values instead of fading, and the infinite repeat count keeps
    // the cycle going without end.
    blink.setCalculationMode(KeyframeAnimation::CalculationMode::Discrete);
    blink.setDuration(1.0);
    blink.setRepeatCount(INFINITY);
    caret.addAnimation(blink, "blink");
}

}  // namespace platform::ui::detail
