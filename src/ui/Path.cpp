/*
 * Implements Path and PathBuilder: the builder appends elements whose value slots follow the
 * layout in Path.h, and build() copies them into a shared immutable vector, or leaves none when
 * empty. Every query reads through elements(), which falls back to a static empty vector. Bounding
 * box, finiteness and interpolation read only the first valueCount slots of each element, so
 * unused slots never matter. Arcs store a signed sweep, worked out once by arcSweep when built.
 */
#include "ui/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ui {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Number of values each element type uses.
int valueCount(Path::ElementType type) {
    // These counts must match the slots each PathBuilder method fills; boundingBox reads them as
    // x,y pairs except for Arc and Rect.
    switch (type) {
        case Path::ElementType::MoveTo:
        case Path::ElementType::LineTo:
            return 2;
        case Path::ElementType::QuadTo:
        case Path::ElementType::Rect:
            return 4;
        case Path::ElementType::Arc:
            return 5;
        case Path::ElementType::CubicTo:
            return 6;
        case Path::ElementType::Close:
            return 0;
    }
    return 0;
}

// The signed sweep of an arc from start to end in the flag's direction.
double arcSweep(double start, double end, bool clockwise) {
    const double delta = end - start;
    // A zero delta gives a zero sweep; NaN or infinite deltas pass through unchanged, so isFinite
    // later rejects the path.
    if (delta == 0 || !std::isfinite(delta)) return delta == 0 ? 0 : delta;
    const double turns = delta / kTwoPi;
    const double whole = std::round(turns);
    // E.g. start 0, end 4π: turns is 2, so the sweep is a full 2π (or −2π clockwise), not the 0
    // that fmod would give.
    if (whole != 0 && std::fabs(turns - whole) < 1e-6) return clockwise ? -kTwoPi : kTwoPi;
    // E.g. start 0, end −π/2 anticlockwise: fmod gives −π/2, raised to 3π/2; start 0, end π/2
    // clockwise gives π/2, lowered to −3π/2.
    double sweep = std::fmod(delta, kTwoPi);
    if (!clockwise && sweep < 0) sweep += kTwoPi;
    if (clockwise && sweep > 0) sweep -= kTwoPi;
    return sweep;
}

// Running bounds; until `any` is set, the first point seeds both min and max rather than growing
// from the origin.
struct Extent {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void add(float x, float y) {
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

void addArcExtent(Extent& e, const Path::Element& el) {
    const double cx = el.values[0], cy = el.values[1], r = el.values[2];
    const double start = el.values[3], sweep = el.values[4];
    auto at = [&](double angle) {
        e.add(static_cast<float>(cx + r * std::cos(angle)), static_cast<float>(cy + r * std::sin(angle)));
    };
    at(start);
    at(start + sweep);
    const double lo = std::min(start, start + sweep), hi = std::max(start, start + sweep);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    // Axis extremes (multiples of π/2) inside the swept range: at most five within one turn.
    const double quarter = kTwoPi / 4;
    // First multiple of π/2 at or above lo. E.g. lo 0.1, hi 3.6: k is 1, adding π/2 and π; 3π/2
    // lies beyond hi.
    double k = std::ceil(lo / quarter);
    for (int n = 0; n < 5 && k * quarter <= hi; ++n, k += 1) at(k * quarter);
}

}  // namespace

Path Path::rect(const Rect& r) {
    return PathBuilder().rect(r).build();
}

const std::vector<Path::Element>& Path::elements() const {
    static const std::vector<Element> empty;
    // elements_ is null for a default or empty path, so callers always get a valid vector.
    return elements_ ? *elements_ : empty;
}

Rect Path::boundingBox() const {
    Extent e;
    for (const Element& el : elements()) {
        switch (el.type) {
            case ElementType::Arc:
                addArcExtent(e, el);
                break;
            case ElementType::Rect:
                e.add(el.values[0], el.values[1]);
                // Extent takes min and max, so a negative width or height still gives the right
                // bounds.
                e.add(el.values[0] + el.values[2], el.values[1] + el.values[3]);
                break;
            default:
                for (int i = 0; i + 1 < valueCount(el.type); i += 2) e.add(el.values[i], el.values[i + 1]);
        }
    }
    // A path with no points gives the default-constructed Rect.
    if (!e.any) return {};
    return {e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0};
}

bool Path::isFinite() const {
    for (const Element& el : elements()) {
        for (int i = 0; i < valueCount(el.type); ++i) {
            if (!std::isfinite(el.values[i])) return false;
        }
    }
    return true;
}

bool Path::hasSameStructure(const Path& other) const {
    const auto& a = elements();
    const auto& b = other.elements();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type) return false;
    }
    return true;
}

Path Path::interpolate(const Path& a, const Path& b, double f) {
    // Any f below 1, negative included, keeps a.
    if (!a.hasSameStructure(b)) return f < 1 ? a : b;
    // Exact ends return the originals, sharing their vectors, so operator== matches them by
    // pointer.
    if (f == 0) return a;
    if (f == 1) return b;
    auto out = std::make_shared<std::vector<Element>>(a.elements());
    const auto& to = b.elements();
    for (size_t i = 0; i < out->size(); ++i) {
        Element& el = (*out)[i];
        for (int k = 0; k < valueCount(el.type); ++k) {
            // Arc angles and sweeps blend linearly like coordinates; each result is narrowed to
            // float.
            el.values[k] = static_cast<float>(el.values[k] + (to[i].values[k] - el.values[k]) * f);
        }
    }
    Path p;
    p.elements_ = std::move(out);
    return p;
}

bool operator==(const Path& a, const Path& b) {
    // Same shared vector is equal at once; otherwise every element is compared, all six slots
    // included, which hold zero where unused.
    return a.elements_ == b.elements_ || a.elements() == b.elements();
}

PathBuilder& PathBuilder::moveTo(Point p) {
    elements_.push_back({Path::ElementType::MoveTo, {p.x, p.y}});
    return *this;
}

PathBuilder& PathBuilder::lineTo(Point p) {
    elements_.push_back({Path::ElementType::LineTo, {p.x, p.y}});
    return *this;
}

PathBuilder& PathBuilder::quadTo(Point c, Point end) {
    elements_.push_back({Path::ElementType::QuadTo, {c.x, c.y, end.x, end.y}});
    return *this;
}

PathBuilder& PathBuilder::cubicTo(Point c1, Point c2, Point end) {
    elements_.push_back({Path::ElementType::CubicTo, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}});
    return *this;
}

PathBuilder& PathBuilder::arc(Point center, double radius, double startAngle, double endAngle,
                              bool clockwise) {
    const double sweep = arcSweep(startAngle, endAngle, clockwise);
    // Radius, start angle and sweep are narrowed to float.
    elements_.push_back({Path::ElementType::Arc,
                         {center.x, center.y, static_cast<float>(radius), static_cast<float>(startAngle),
                          static_cast<float>(sweep)}});
    return *this;
}

PathBuilder& PathBuilder::rect(const Rect& r) {
    elements_.push_back({Path::ElementType::Rect, {r.origin.x, r.origin.y, r.size.width, r.size.height}});
    return *this;
}

PathBuilder& PathBuilder::close() {
    elements_.push_back({Path::ElementType::Close, {}});
    return *this;
}

Path PathBuilder::build() const {
    Path p;
    // An empty builder gives a null vector, exactly like Path(); the builder keeps its elements
    // and can go on building.
    if (!elements_.empty()) p.elements_ = std::make_shared<const std::vector<Path::Element>>(elements_);
    return p;
}

}  // namespace platform::ui
