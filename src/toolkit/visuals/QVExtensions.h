// Drawing helpers beside the palette (QVAppVisuals.h): colours brightened or darkened by a fraction,
// pictures tinted with a colour (the category icons), and the curled shadow under a framed photo.
#pragma once

#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/Path.h"

#include <memory>
#include <optional>

// Each of red, green and blue becomes c × (1 + (1 − c) × p), p clamped to [0, 1]: dark components
// move most, white and black stay. Alpha is kept; the result is a plain colour (no pattern).
platform::ui::Color colorByBrighteningByPercentage(const platform::ui::Color& color, float percentage);
// Each of red, green and blue becomes c × (1 − p), p clamped to [0, 1]; alpha kept.
platform::ui::Color colorByDarkeningByPercentage(const platform::ui::Color& color, float percentage);

// The picture's silhouette in color (the colour where the picture is opaque), at the screen's scale;
// with fraction > 0 the picture shows through the tint at that alpha. No colour gives the picture
// itself; no picture gives nothing.
std::shared_ptr<const platform::ui::Image> imageTintedWithColor(
    const std::shared_ptr<const platform::ui::Image>& image, const std::optional<platform::ui::Color>& color,
    float fraction = 0);

// The outline of a shadow under rect, y down: it hangs offset below the bottom corners and curves up
// towards the middle of the bottom edge (control point curve above it).
platform::ui::Path bezierPathWithCurvedShadowForRect(const platform::ui::Rect& rect, float offset = 4,
                                                     float curve = 2);
