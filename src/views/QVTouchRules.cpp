/*
 * Turns a touch's height within a frame into a level counted down from the top, and a tilt sample
 * into the axis and mirroring a fluid uses. A NaN coordinate yields nothing rather than a level.
 */
#include "views/QVTouchRules.h"

#include "toolkit/device/iOSUtils.h"

#include <algorithm>
#include <cmath>

namespace qvtouch {

std::optional<float> percentageFromTop(platform::ui::Point location, const platform::ui::Rect& frame) {
    if (std::isnan(location.x) || std::isnan(location.y) || !(frame.height() > 0)) return std::nullopt;
    // With minY 0 and height 200, y 50 gives depth 50 and so 75; y -10 clamps to depth 0 and gives
    // 100.
    const double depth = std::clamp<double>(location.y - frame.minY(), 0, frame.height());
    return static_cast<float>(100 - depth / frame.height() * 100);
}

std::optional<float> ratioFromTop(platform::ui::Point location, const platform::ui::Rect& frame, float span) {
    if (std::isnan(location.x) || std::isnan(location.y)) return std::nullopt;
    // With minY 0 and span 256, y 64 gives r 0.25 and a ratio of 0.75.
    const double r = (location.y - std::abs(frame.minY())) / static_cast<double>(span);
    if (r <= 0) return 1.0f;
    if (r >= 1) return 0.0f;
    return static_cast<float>(1 - r);
}

double sidewaysAxis(const platform::ui::Acceleration& acceleration, int orientation) {
    return orientation == 1 || orientation == 2 ? acceleration.x : acceleration.y;
}

bool fluidUpsideDown() {
    return iOSUtils::isInterfaceOrientationUpsideDown() || iOSUtils::isInterfaceOrientationLandscapeRight();
}

}  // namespace qvtouch
