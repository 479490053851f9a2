/*
 * Plane geometry on interface points: distance and angle come from vector arithmetic, turn
 * direction from the sign of a 2-D cross product, and containment from strict comparisons on
 * rectangles and angle sectors.
 */
#include "toolkit/device/QVGeometryUtil.h"

#include "ui/View.h"

#include <cmath>
#include <numbers>

using platform::ui::Point;
using platform::ui::Rect;

float QVGeometryUtil::distanceBetweenPoint(Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float QVGeometryUtil::angleBetweenLinesLine1Start(Point line1Start, Point line1End, Point line2Start,
                                                  Point line2End) {
    const float ux = line1End.x - line1Start.x;
    const float uy = line1End.y - line1Start.y;
    const float wx = line2End.x - line2Start.x;
    const float wy = line2End.y - line2Start.y;
    // Zero-length vectors give 0/0 here; acos then yields NaN, which is reported below as 0.
    const float cosine = (ux * wx + uy * wy) / (std::sqrt(ux * ux + uy * uy) * std::sqrt(wx * wx + wy * wy));
    const float degrees = std::acos(cosine) * 180.0f / std::numbers::pi_v<float>;
    return std::isnan(degrees) ? 0.0f : degrees;
}

int QVGeometryUtil::directionBetween(Point p1, Point p2, Point center) {
    // Whole numbers held in doubles: exact for any point of a screen, and no overflow.
    const double ax = std::trunc(p1.x - center.x);
    const double ay = std::trunc(p1.y - center.y);
    const double bx = std::trunc(p2.x - center.x);
    const double by = std::trunc(p2.y - center.y);
    // With centre (0, 0), p1 (10, 0) and p2 (0, 10), k = 100 > 0 gives 1; in y-down coordinates
    // that turn is clockwise on screen.
    const double k = ax * by - ay * bx;
    if (k > 0) return 1;
    if (k < 0) return -1;
    if (ax * bx < 0 || ay * by < 0) return -1;
    return ax * ax + ay * ay < bx * bx + by * by ? 1 : 0;
}

bool QVGeometryUtil::pointInsideRect(Point point, const Rect& rect) {
    return rect.minX() < point.x && point.x < rect.maxX() && rect.minY() < point.y && point.y < rect.maxY();
}

bool QVGeometryUtil::pointInsideView(Point point, const platform::ui::View* view) {
    return pointInsideRect(point, view ? view->frame() : Rect{});
}

bool QVGeometryUtil::angleInBetweenAngle(float a, float a1, float a2) {
    // With a1 = 350 and a2 = 10 the wrapped test holds for 5 and for 355; with a1 equal to a2 it
    // holds for every angle except a1 itself.
    if (a1 < a2) return a1 < a && a < a2;
    return a > a1 || a < a2;
}
