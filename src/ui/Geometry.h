// Plane geometry of the UI layer: points, sizes and rectangles in points (floats; y grows downwards,
// the origin is the top left) and affine transforms. Layers (Layer.h) and views (View.h) are placed
// with them; Path.h builds outlines from them.
#pragma once

#include <optional>

namespace platform::ui {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle; a negative width or height extends it to the left or upwards (the min/max accessors
// and the tests below read it standardised).
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(float x, float y, float width, float height) : origin{x, y}, size{width, height} {}

    float minX() const;
    float midX() const;
    float maxX() const;
    float minY() const;
    float midY() const;
    float maxY() const;
    float width() const;   // never negative
    float height() const;  // never negative
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return width() == 0 || height() == 0; }
    // Includes the top and left edges, excludes the bottom and right ones.
    bool contains(Point p) const;
    bool isFinite() const;
    Rect standardized() const;
    Rect insetBy(float dx, float dy) const;
    Rect offsetBy(float dx, float dy) const;
    Rect unionWith(const Rect& other) const;  // the smallest rectangle holding both

    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Positive angles (radians) turn from +x towards +y: clockwise on the y-down screen.
    static AffineTransform rotation(double angle);

    // This transform, then other.
    AffineTransform concatenating(const AffineTransform& other) const;
    // The named operation first, then this transform (so translatedBy moves in this transform's
    // input space).
    AffineTransform translatedBy(double x, double y) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double angle) const;
    // Empty when the transform is singular or not finite.
    std::optional<AffineTransform> inverted() const;

    Point apply(Point p) const;
    Point applyToVector(Point v) const;  // without the translation
    Rect apply(const Rect& r) const;     // bounding box of the transformed corners
    bool isIdentity() const;
    bool isFinite() const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace platform::ui
