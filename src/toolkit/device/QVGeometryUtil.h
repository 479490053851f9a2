// Plane geometry for touches on dials and on the menu wheel: distances, the angle between two lines,
// which way a drag turns about a centre, and strict containment tests. Class methods only; points in
// the interface's coordinates (y down).
#pragma once

#include "ui/Geometry.h"

namespace platform::ui {
class View;
}

class QVGeometryUtil {
public:
    using Point = platform::ui::Point;

    QVGeometryUtil() = delete;

    static float distanceBetweenPoint(Point a, Point b);
    // Degrees, 0 to 180, between the vectors line1End − line1Start and line2End − line2Start; 0 when
    // either has no length.
    static float angleBetweenLinesLine1Start(Point line1Start, Point line1End, Point line2Start,
                                             Point line2End);
    // Which way the move from p1 to p2 turns about center, coordinates truncated to integers: 1 or −1
    // by the sign of the cross product; for points in line with the centre, −1 when they lie on
    // opposite sides of it, else 1 when p2 lies farther out than p1, else 0.
    static int directionBetween(Point p1, Point p2, Point center);
    // Strictly inside: a point on the border is outside.
    static bool pointInsideRect(Point point, const platform::ui::Rect& rect);
    // pointInsideRect with the view's frame; no view is the empty rectangle.
    static bool pointInsideView(Point point, const platform::ui::View* view);
    // Strictly between a1 and a2 (degrees); when a1 is not below a2 the sector wraps through 0.
    static bool angleInBetweenAngle(float a, float a1, float a2);
};
