/*
 * Implements the rectangle and affine-transform operations declared in Geometry.h. Rect's
 * accessors read a rectangle with a negative width or height as its standardised form: the min and
 * max accessors take the lesser and greater of its two edges, width and height their absolute
 * values, and midX and midY use the signed size, which still lands in the middle. Transforms act
 * on row vectors, [x y 1] times [a b 0; c d 0; tx ty 1]. In concatenating, the left operand acts
 * first, and translatedBy, scaledBy and rotatedBy put their new step before this transform.
 */
#include "ui/Geometry.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

float Rect::minX() const {
    return std::min(origin.x, origin.x + size.width);
}
float Rect::maxX() const {
    return std::max(origin.x, origin.x + size.width);
}
float Rect::midX() const {
    return origin.x + size.width / 2;
}
float Rect::minY() const {
    return std::min(origin.y, origin.y + size.height);
}
float Rect::maxY() const {
    return std::max(origin.y, origin.y + size.height);
}
float Rect::midY() const {
    return origin.y + size.height / 2;
}
float Rect::width() const {
    return std::fabs(size.width);
}
float Rect::height() const {
    return std::fabs(size.height);
}

// Half-open on both axes, so two rectangles that share an edge never both hold a point on it.
// Rect(0,0,10,10) holds (0,0) but not (10,5). A rectangle with zero width holds no point.
bool Rect::contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::isFinite() const {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height);
}

Rect Rect::standardized() const {
    return {minX(), minY(), width(), height()};
}

// Standardises first, so a negative size still insets towards the inside. Rect(10,10,-4,6) becomes
// (6,10,4,6), then (7,11,2,4) for an inset of 1 on each axis. An inset of more than half a side
// gives a negative size, and the result is not standardised again.
Rect Rect::insetBy(float dx, float dy) const {
    Rect r = standardized();
    return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
}

Rect Rect::offsetBy(float dx, float dy) const {
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

// An empty rectangle still counts: its origin point stretches the union to include it.
Rect Rect::unionWith(const Rect& other) const {
    const float x0 = std::min(minX(), other.minX());
    const float y0 = std::min(minY(), other.minY());
    const float x1 = std::max(maxX(), other.maxX());
    const float y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

AffineTransform AffineTransform::rotation(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The transform maps to x' = cos·x − sin·y and y' = sin·x + cos·y. For angle π/2, (1,0) maps
    // to (0,1).
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& o) const {
    // This is the matrix product this × o. translation(5,0).concatenating(scale(2,2)) has a = 2
    // and tx = 10, so (1,0) is moved to (6,0) and then scaled to (12,0).
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
    // For example, scale(2,2).translatedBy(1,0) maps (0,0) to (1,0) first and then scales it to
    // (2,0).
    return translation(x, y).concatenating(*this);
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const {
    return scale(sx, sy).concatenating(*this);
}

AffineTransform AffineTransform::rotatedBy(double angle) const {
    return rotation(angle).concatenating(*this);
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // A tiny determinant whose reciprocal overflows, such as 1e-320, is rejected as well as an
    // exact zero.
    if (!isFinite() || det == 0 || !std::isfinite(1 / det)) return std::nullopt;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The translation is minus the old translation run through the inverse linear part, so
    // applying the inverse after this transform returns the original point.
    return AffineTransform{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const {
    return {static_cast<float>(a * p.x + c * p.y + tx), static_cast<float>(b * p.x + d * p.y + ty)};
}

Point AffineTransform::applyToVector(Point v) const {
    return {static_cast<float>(a * v.x + c * v.y), static_cast<float>(b * v.x + d * v.y)};
}

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are transformed because, under rotation or a negative scale, any of them
    // can become an extreme.
    const Point corners[] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                             apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool AffineTransform::isIdentity() const {
    // An exact comparison: a rotation by 2π carries rounding error and does not count as the
    // identity.
    return *this == AffineTransform{};
}

bool AffineTransform::isFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(tx) && std::isfinite(ty);
}

}  // namespace platform::ui
