/*
 * Builds pattern colours and decides whether a colour would show before it is drawn.
 */
#include "ui/Color.h"

#include <cmath>

namespace platform::ui {

Color Color::patternImage(std::shared_ptr<const Image> image) {
    Color c = rgba(0, 0, 0, 1);
    c.pattern = std::move(image);
    return c;
}

bool Color::isFinite() const {
    return std::isfinite(red) && std::isfinite(green) && std::isfinite(blue) && std::isfinite(alpha);
}

bool Color::isInvisible() const {
    // A pattern colour leaves its components unused, so only its alpha decides.
    if (pattern) return !std::isfinite(alpha) || alpha <= 0;
    return !isFinite() || alpha <= 0;
}

Color Color::withAlpha(float a) const {
    Color c = *this;
    c.alpha = a;
    return c;
}

}  // namespace platform::ui
