// Rules several category views share: how a touch's height becomes a percentage or a ratio, and how
// a tilt sample becomes the sideways axis and the mirrored flag of a fluid.
#pragma once

#include "ui/Accelerometer.h"
#include "ui/Geometry.h"
#include "ui/View.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qvtouch {

// The vertical drag: the depth of location below the top of frame, limited to the frame's height,
// as a percentage from 100 (top) to 0 (bottom). Nothing for a NaN coordinate or an empty frame.
std::optional<float> percentageFromTop(platform::ui::Point location, const platform::ui::Rect& frame);

// The height of location below |frame's top| over span (the picture's side), as a ratio from 1 at
// the top to 0 at span or below. Nothing for a NaN coordinate.
std::optional<float> ratioFromTop(platform::ui::Point location, const platform::ui::Rect& frame, float span);

// The sideways axis of a tilt sample: x while the interface stands in portrait (either way up, 1 or
// 2), y in landscape.
double sidewaysAxis(const platform::ui::Acceleration& acceleration, int orientation);

// A fluid is drawn mirrored when the interface is upside down or in landscape right.
bool fluidUpsideDown();

}  // namespace qvtouch

// The share of the view's height above a touch, clamped to the view (0 at its top edge, 1 at its bottom
// edge and below), worked in double precision. Nothing for a NaN coordinate or an empty view.
inline std::optional<double> QVVerticalShare(const platform::ui::View& view, platform::ui::Point location) {
    if (std::isnan(location.x) || std::isnan(location.y)) return std::nullopt;
    const platform::ui::Rect frame = view.frame();
    const double height = frame.height();
    if (height <= 0) return std::nullopt;
    const double d = std::clamp(static_cast<double>(location.y) - frame.minY(), 0.0, height);
    return d / height;
}
