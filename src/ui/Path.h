// Outlines for shape layers, clipping and drawing: an immutable sequence of elements (move, line,
// quadratic and cubic curves, arcs, rectangles, close) made with PathBuilder. Paths of the same
// structure interpolate element by element, which is how a "path" animation moves (Animation.h).
#pragma once

#include "ui/Geometry.h"

#include <array>
#include <memory>
#include <vector>

namespace platform::ui {

class Path {
public:
    enum class ElementType { MoveTo, LineTo, QuadTo, CubicTo, Arc, Rect, Close };
    // values: MoveTo/LineTo x y; QuadTo cx cy x y; CubicTo c1x c1y c2x c2y x y;
    // Arc cx cy radius startAngle sweep (signed radians, |sweep| <= 2π); Rect x y width height.
    struct Element {
        ElementType type;
        std::array<float, 6> values{};
        friend bool operator==(const Element&, const Element&) = default;
    };

    Path() = default;
    static Path rect(const Rect& r);

    bool isEmpty() const { return !elements_ || elements_->empty(); }
    const std::vector<Element>& elements() const;
    // Holds every point and control point (arcs by their exact extent); the null rect when empty.
    Rect boundingBox() const;
    // False when any number is NaN or infinite: such a path is not drawn.
    bool isFinite() const;
    // Same number and types of elements (so the two interpolate point by point).
    bool hasSameStructure(const Path& other) const;
    // Element by element at fraction f (0 gives a, 1 gives b); paths of unlike structure give a
    // until f reaches 1, then b.
    static Path interpolate(const Path& a, const Path& b, double f);

    friend bool operator==(const Path& a, const Path& b);

private:
    friend class PathBuilder;
    std::shared_ptr<const std::vector<Element>> elements_;
};

class PathBuilder {
public:
    PathBuilder& moveTo(Point p);
    PathBuilder& lineTo(Point p);
    PathBuilder& quadTo(Point control, Point end);
    PathBuilder& cubicTo(Point control1, Point control2, Point end);
    // An arc about center from startAngle to endAngle (radians, from +x towards +y). clockwise set
    // means decreasing angles, which in the y-down layer space runs anticlockwise on screen. An end a
    // whole non-zero number of turns from the start gives a full circle; otherwise the arc covers less
    // than one turn. A line joins the current point to the arc's start (a move when there is none).
    PathBuilder& arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    PathBuilder& rect(const Rect& r);
    PathBuilder& close();
    Path build() const;

private:
    std::vector<Path::Element> elements_;
};

}  // namespace platform::ui
