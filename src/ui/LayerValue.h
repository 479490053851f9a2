// The values that layer key paths hold and animations interpolate (LayerValue), and the layer
// transform kept as components (translation, rotation about z, scale) so that a rotation animates as a
// number: a turn of 2π spins once rather than standing still.
#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Path.h"

#include <optional>
#include <string>
#include <variant>

namespace platform::ui {

struct LayerTransform {
    double translationX = 0;
    double translationY = 0;
    double rotation = 0;  // radians; positive turns clockwise on screen
    double scaleX = 1;
    double scaleY = 1;

    static LayerTransform rotationBy(double angle) { return {0, 0, angle, 1, 1}; }
    static LayerTransform scaleBy(double sx, double sy) { return {0, 0, 0, sx, sy}; }
    static LayerTransform translationBy(double x, double y) { return {x, y, 0, 1, 1}; }

    // Scale, then rotation, then translation.
    AffineTransform matrix() const;
    bool isIdentity() const { return *this == LayerTransform{}; }
    bool isFinite() const;

    friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
};

// Numbers are doubles; std::monostate is "no value".
using LayerValue =
    std::variant<std::monostate, double, Point, Size, Rect, Color, Path, LayerTransform, std::string>;

namespace detail {

// a + (b - a) × f, component by component; paths point by point (Path::interpolate); values that do not
// interpolate (text, pattern colours) switch at f = 1. Empty for values of unlike kinds.
std::optional<LayerValue> interpolate(const LayerValue& a, const LayerValue& b, double f);
// a + b × k, for numeric values (numbers, points, sizes, rectangles, plain colours, transforms).
std::optional<LayerValue> addScaled(const LayerValue& a, const LayerValue& b, double k);

}  // namespace detail
}  // namespace platform::ui
