/*
 * Draws the fluid as two paths, both rebuilt on each call of drawPathWithAngle. The first is the
 * body: a tilted surface through the level at its middle, bowed by the meniscus depth, closed
 * along the bottom. The second is a lens around that surface. placeSublayers keeps both shape
 * layers the size of this layer, on each frame change and at each layout.
 */
#include "views/QVFluidLayer.h"

#include "ui/Path.h"

#include <algorithm>
#include <cmath>

using platform::ui::Path;
using platform::ui::PathBuilder;

namespace {

platform::ui::Point plus(platform::ui::Point p, float dx, float dy) {
    return {p.x + dx, p.y + dy};
}

}  // namespace

QVFluidLayer::QVFluidLayer() : baseLayer_(ShapeLayer::create()), meniscusLayer_(ShapeLayer::create()) {
    addSublayer(baseLayer_);
    addSublayer(meniscusLayer_);
}

void QVFluidLayer::setFrame(const Rect& frame) {
    Layer::setFrame(frame);
    placeSublayers();
}

void QVFluidLayer::layoutSublayers() {
    placeSublayers();
    Layer::layoutSublayers();
}

void QVFluidLayer::placeSublayers() {
    const Rect own = frame();
    // Placed at the origin, because sublayer frames are in this layer's own coordinates.
    baseLayer_->setFrame({0, 0, own.width(), own.height()});
    meniscusLayer_->setFrame(baseLayer_->bounds());
}

void QVFluidLayer::drawPathWithAngle(float angle, float fillPercentage, bool upsideDown, float acceleration) {
    const Rect own = frame();
    const float w = own.width();
    const float h = own.height();
    angle = std::clamp(angle, -maxAngle_, maxAngle_);
    const float fill = std::clamp(fillPercentage, 0.0f, 1.0f);

    const float level = h - h * fill;  // the surface's height at the middle
    // The height difference between the middle and either end is a quarter of the width times the
    // tangent; for a width of 100 at 0.45 radians that is about 12.
    const auto rise = static_cast<float>(std::tan(static_cast<double>(angle)) * w * 0.5 * 0.5);
    Point a{0, level + rise};
    Point b{w, level - rise};
    // An end beyond the top or bottom is pulled onto that edge, the line turning about its middle point.
    auto keepInside = [&](Point& end, Point& other) {
        if (end.y < 0) {
            end.y = 0;
            // Moving the other end to 2·level keeps the line's middle point on the level.
            other.y = 2 * level;
        }
        if (end.y > h) {
            end.y = h;
            other.y = 2 * level - h;
        }
    };
    keepInside(a, b);
    keepInside(b, a);

    const auto m =
        static_cast<float>(meniscusHeightRatio_ * h * std::fabs(static_cast<double>(acceleration) + 0.1));
    const float dx = std::sin(angle) * m;
    // The offset (sin, cos) is perpendicular to the surface's direction, so the control points
    // move across the surface, not along it.
    const float dy = std::cos(angle) * m;

    Point first{w, h};
    Point second{0, h};
    if (upsideDown) {
        a.x = std::fabs(w - a.x);
        b.x = std::fabs(w - b.x);
        // When mirrored, the bottom corners swap as well, so the path still runs round the body
        // without crossing itself.
        std::swap(first, second);
    }
    pointA_ = a;
    pointB_ = b;

    // The body's surface sags by the meniscus depth; the meniscus is the lens between the sagging and
    // the bulging curve.
    const Path body = PathBuilder()
                          .moveTo(a)
                          .cubicTo(plus(a, dx, dy), plus(b, dx, dy), b)
                          .lineTo(first)
                          .lineTo(second)
                          .lineTo(a)
                          .close()
                          .build();
    const Path meniscus = PathBuilder()
                              .moveTo(a)
                              .cubicTo(plus(a, -dx, -dy), plus(b, -dx, -dy), b)
                              .cubicTo(plus(b, dx, dy), plus(a, dx, dy), a)
                              .close()
                              .build();
    meniscusLayer_->setPath(meniscus);
    baseLayer_->setPath(body);
}
