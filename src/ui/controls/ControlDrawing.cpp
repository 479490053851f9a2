#include "ui/controls/ControlDrawing.h"

#include "ui/DeviceProfile.h"
#include "ui/controls/Bar.h"

#include <cmath>
#include <map>
#include <numbers>

namespace platform::ui::detail {
namespace {

constexpr double kPi = std::numbers::pi;

Path roundedRect(const Rect& r, float radius) {
    radius = std::max(0.0f, std::min({radius, r.width() / 2, r.height() / 2}));
    PathBuilder b;
    b.moveTo({r.minX() + radius, r.minY()});
    b.arc({r.maxX() - radius, r.minY() + radius}, radius, -kPi / 2, 0, false);
    b.arc({r.maxX() - radius, r.maxY() - radius}, radius, 0, kPi / 2, false);
    b.arc({r.minX() + radius, r.maxY() - radius}, radius, kPi / 2, kPi, false);
    b.arc({r.minX() + radius, r.minY() + radius}, radius, kPi, 3 * kPi / 2, false);
    b.close();
    return b.build();
}

// A back button: rounded on the right, pointed on the left.
Path backArrow(const Rect& r, float radius) {
    const float tip = std::min(r.height() / 2 - 1, 12.0f);
    PathBuilder b;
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
    ctx.saveState();
    ctx.clip(shape);
    ctx.drawLinearGradient(Gradient({top, bottom}), {rect.midX(), rect.minY()}, {rect.midX(), rect.maxY()});
    ctx.restoreState();
}

Color scaled(const Color& c, float k) {
    return Color::rgba(c.red * k, c.green * k, c.blue * k, c.alpha);
}

// Text centred in rect on one line.
void centredText(ImageContext& ctx, std::string_view text, const Rect& rect, const Font& font,
                 const Color& color) {
    const float y = rect.midY() - font.lineHeight() / 2;
    ctx.drawText(text, {rect.minX(), y, rect.width(), font.lineHeight()}, font, color, TextAlignment::Center);
}

}  // namespace

std::shared_ptr<const Image> touchGlowImage(float side) {
    static std::map<std::pair<float, float>, std::shared_ptr<const Image>> cache;
    const float scale = DeviceProfile::current().screenScale();
    auto& slot = cache[{side, scale}];
    if (slot) return slot;
    ImageContext ctx({side, side}, scale);
    const Point c{side / 2, side / 2};
    ctx.drawRadialGradient(
        Gradient({Color::white(1, 0.85f), Color::white(1, 0.4f), Color::white(1, 0)}, {0, 0.4f, 1}), c, 0, c,
        side / 2);
    slot = ctx.image();
    return slot;
}

void darken(ImageContext& ctx, const Rect& rect) {
    ctx.saveState();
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
    if (out && (image.leftCapWidth() > 0 || image.topCapHeight() > 0))
        return out->stretchable(image.leftCapWidth(), image.topCapHeight());
    return out;
}

void drawRoundedButton(ImageContext& ctx, const Rect& rect, bool highlighted, bool enabled) {
    const Rect r = rect.insetBy(0.5f, 0.5f);
    const Path shape = roundedRect(r, 9);
    ctx.saveState();
    if (!enabled) ctx.setAlpha(0.6f);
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
    const bool black = style != BarStyle::Default;
    ctx.saveState();
    if (translucent || style == BarStyle::BlackTranslucent) ctx.setAlpha(0.75f);
    const Path all = Path::rect(rect);
    if (black) {
        fillVertical(ctx, all, rect, Color::white(0.26f), Color::white(0.04f));
    } else {
        fillVertical(ctx, all, rect, Color::rgba(0.69f, 0.74f, 0.80f), Color::rgba(0.43f, 0.52f, 0.62f));
    }
    ctx.setFillColor(black ? Color::white(0.38f) : Color::rgba(0.80f, 0.84f, 0.88f));
    ctx.fillRect({rect.minX(), rect.minY(), rect.width(), 1});
    ctx.setFillColor(black ? Color::black() : Color::rgba(0.18f, 0.22f, 0.28f));
    ctx.fillRect({rect.minX(), rect.maxY() - 1, rect.width(), 1});
    ctx.restoreState();
}

void drawBarButton(ImageContext& ctx, const Rect& rect, BarStyle style, bool done, bool highlighted,
                   bool back) {
    const Rect r = rect.insetBy(0.5f, 0.5f);
    const Path shape = back ? backArrow(r, 5) : roundedRect(r, 5);
    Color top, bottom;
    if (done) {
        top = Color::rgba(0.35f, 0.57f, 0.96f), bottom = Color::rgba(0.12f, 0.34f, 0.82f);
    } else if (style == BarStyle::Default) {
        top = Color::rgba(0.55f, 0.62f, 0.72f), bottom = Color::rgba(0.30f, 0.39f, 0.51f);
    } else {
        top = Color::white(0.34f), bottom = Color::white(0.10f);
    }
    if (highlighted) top = scaled(top, 0.75f), bottom = scaled(bottom, 0.75f);
    fillVertical(ctx, shape, r, top, bottom);
    ctx.saveState();
    ctx.setStrokeColor(style == BarStyle::Default ? Color::rgba(0.16f, 0.20f, 0.27f, 0.9f)
                                                  : Color::black().withAlpha(0.9f));
    ctx.setLineWidth(1);
    ctx.setLineJoin(LineJoin::Round);
    ctx.strokePath(shape);
    ctx.restoreState();
}

void drawSwitchStrip(ImageContext& ctx, const Rect& rect, float knobX, float knobWidth, std::string_view on,
                     std::string_view off) {
    const Font font = Font::boldSystemFont(16);
    const float split = knobX + knobWidth / 2;
    const Rect onSide{rect.minX(), rect.minY(), split, rect.height()};
    const Rect offSide{rect.minX() + split, rect.minY(), rect.width() - split, rect.height()};
    fillVertical(ctx, Path::rect(onSide), onSide, Color::rgba(0.0f, 0.42f, 0.90f),
                 Color::rgba(0.22f, 0.60f, 0.98f));
    fillVertical(ctx, Path::rect(offSide), offSide, Color::white(0.90f), Color::white(0.99f));
    centredText(ctx, on, {rect.minX(), rect.minY(), knobX, rect.height()}, font, Color::white(1));
    centredText(
        ctx, off,
        {rect.minX() + knobX + knobWidth, rect.minY(), rect.width() - knobX - knobWidth, rect.height()}, font,
        Color::white(0.45f));
    const Rect knob = Rect{rect.minX() + knobX, rect.minY(), knobWidth, rect.height()}.insetBy(0.5f, 0.5f);
    const Path shape = roundedRect(knob, 6);
    fillVertical(ctx, shape, knob, Color::white(0.99f), Color::white(0.82f));
    ctx.saveState();
    ctx.setStrokeColor(Color::white(0.55f));
    ctx.strokePath(shape);
    ctx.restoreState();
}

void drawSliderThumb(ImageContext& ctx, const Rect& rect, bool highlighted) {
    const Rect r = rect.insetBy(1.5f, 1.5f);
    PathBuilder b;
    b.arc(r.center(), r.width() / 2, 0, 2 * kPi, false);
    const Path circle = b.build();
    ctx.saveState();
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

}  // namespace platform::ui::detail
