/*
 * Adjusts colours by a clamped fraction, tints a picture's silhouette by compositing in an image
 * context, and builds a closed curved-shadow outline from a rectangle's edges.
 */
#include "toolkit/visuals/QVExtensions.h"

#include <algorithm>

using platform::ui::BlendMode;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::ImageContext;
using platform::ui::Path;
using platform::ui::PathBuilder;
using platform::ui::Rect;

namespace {

float clampedFraction(float p) {
    return std::clamp(p, 0.0f, 1.0f);
}

}  // namespace

Color colorByBrighteningByPercentage(const Color& color, float percentage) {
    const double p = clampedFraction(percentage);
    // For example, c 0.5 with p 0.5 gives 0.5 × 1.25 = 0.625.
    auto brighten = [p](float c) { return static_cast<float>(c * (1.0 + (1.0 - c) * p)); };
    return Color::rgba(brighten(color.red), brighten(color.green), brighten(color.blue), color.alpha);
}

Color colorByDarkeningByPercentage(const Color& color, float percentage) {
    const double p = clampedFraction(percentage);
    // For example, c 0.8 with p 0.25 gives 0.6.
    auto darken = [p](float c) { return static_cast<float>(c * (1.0 - p)); };
    return Color::rgba(darken(color.red), darken(color.green), darken(color.blue), color.alpha);
}

std::shared_ptr<const Image> imageTintedWithColor(const std::shared_ptr<const Image>& image,
                                                  const std::optional<Color>& color, float fraction) {
    if (!image || !color) return image;
    const Rect bounds{{0, 0}, image->size()};
    ImageContext ctx(image->size());
    ctx.setFillColor(*color);
    ctx.fillRect(bounds);
    // The colour stays only where the picture is opaque.
    ctx.setBlendMode(BlendMode::DestinationIn);
    ctx.setAlpha(1);
    ctx.drawImage(*image, bounds);
    if (fraction > 0) {
        // SourceAtop draws the picture only over pixels the tint already covers, so the
        // silhouette's outline is kept.
        ctx.setBlendMode(BlendMode::SourceAtop);
        ctx.setAlpha(fraction);
        ctx.drawImage(*image, bounds);
    }
    return ctx.image();
}

Path bezierPathWithCurvedShadowForRect(const Rect& rect, float offset, float curve) {
    // With y down, the path runs from the top-left corner to offset below the bottom-left corner.
    // It curves through a control point curve above the bottom middle to offset below the
    // bottom-right corner, then returns along the right and top edges.
    return PathBuilder()
        .moveTo({rect.minX(), rect.minY()})
        .lineTo({rect.minX(), rect.maxY() + offset})
        .quadTo({rect.midX(), rect.maxY() - curve}, {rect.maxX(), rect.maxY() + offset})
        .lineTo({rect.maxX(), rect.minY()})
        .lineTo({rect.minX(), rect.minY()})
        .close()
        .build();
}
