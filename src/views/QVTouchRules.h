// How the category views read a touch's height: the share of the view's height above the touch,
// clamped to the view (0 at its top edge, 1 at its bottom edge and below), worked in double precision.
// Nothing for a location with a NaN coordinate.
#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <optional>

inline std::optional<double> QVVerticalShare(const platform::ui::View& view, platform::ui::Point location) {
    if (std::isnan(location.x) || std::isnan(location.y)) return std::nullopt;
    const platform::ui::Rect frame = view.frame();
    const double height = frame.height();
    if (height <= 0) return std::nullopt;
    const double d = std::clamp(static_cast<double>(location.y) - frame.minY(), 0.0, height);
    return d / height;
}
