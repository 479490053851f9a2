/*
 * Converts layer transforms to matrices and does the component-wise arithmetic that animations run
 * on layer values. components flattens a numeric value into up to five doubles, the arithmetic
 * works on those, and fromComponents rebuilds a value of the original kind. Paths go through
 * Path::interpolate; kinds without components switch over in interpolate or give empty in
 * addScaled.
 */
#include "ui/LayerValue.h"

#include <array>
#include <cmath>

namespace platform::ui {

AffineTransform LayerTransform::matrix() const {
    return AffineTransform::scale(scaleX, scaleY)
        .concatenating(AffineTransform::rotation(rotation))
        .concatenating(AffineTransform::translation(translationX, translationY));
}

bool LayerTransform::isFinite() const {
    return std::isfinite(translationX) && std::isfinite(translationY) && std::isfinite(rotation) &&
           std::isfinite(scaleX) && std::isfinite(scaleY);
}

namespace detail {
namespace {

// The numeric components of a value, for the component-wise arithmetic below.
struct Components {
    // Five slots, the most any kind needs (a LayerTransform).
    std::array<double, 5> v{};
    int count = 0;
};

std::optional<Components> components(const LayerValue& value) {
    Components c;
    auto set = [&c](std::initializer_list<double> values) {
        for (double x : values) c.v[c.count++] = x;
    };
    if (auto* d = std::get_if<double>(&value)) {
        set({*d});
    } else if (auto* p = std::get_if<Point>(&value)) {
        set({p->x, p->y});
    } else if (auto* s = std::get_if<Size>(&value)) {
        set({s->width, s->height});
    } else if (auto* r = std::get_if<Rect>(&value)) {
        set({r->origin.x, r->origin.y, r->size.width, r->size.height});
    } else if (auto* col = std::get_if<Color>(&value)) {
        // A pattern colour has no components, so it does not interpolate.
        if (col->pattern) return std::nullopt;
        set({col->red, col->green, col->blue, col->alpha});
    } else if (auto* t = std::get_if<LayerTransform>(&value)) {
        set({t->translationX, t->translationY, t->rotation, t->scaleX, t->scaleY});
    } else {
        return std::nullopt;
    }
    return c;
}

// A value of the same kind as like, from components.
LayerValue fromComponents(const LayerValue& like, const Components& c) {
    const auto& v = c.v;
    auto f = [](double x) { return static_cast<float>(x); };
    // Cases follow the LayerValue variant order (1 double … 5 Color); callers only pass kinds that
    // components accepted, so default is index 7, LayerTransform.
    switch (like.index()) {
        case 1:
            return v[0];
        case 2:
            return Point{f(v[0]), f(v[1])};
        case 3:
            return Size{f(v[0]), f(v[1])};
        case 4:
            return Rect{f(v[0]), f(v[1]), f(v[2]), f(v[3])};
        case 5:
            return Color::rgba(f(v[0]), f(v[1]), f(v[2]), f(v[3]));
        default:
            return LayerTransform{v[0], v[1], v[2], v[3], v[4]};
    }
}

}  // namespace

std::optional<LayerValue> interpolate(const LayerValue& a, const LayerValue& b, double f) {
    if (a.index() != b.index()) return std::nullopt;
    // The index check above guarantees b holds a Path too, so std::get cannot throw.
    if (auto* pa = std::get_if<Path>(&a)) return LayerValue(Path::interpolate(*pa, std::get<Path>(b), f));
    const auto ca = components(a);
    const auto cb = components(b);
    // Monostate, strings and pattern colours switch: a while f < 1, b from f = 1 on.
    if (!ca || !cb) return f < 1 ? a : b;
    // The ends return the inputs as they are, without the float rounding of the rebuild.
    if (f == 0) return a;
    if (f == 1) return b;
    Components out = *ca;
    // For example, opacity 0.2 to 1 at f = 0.25 gives 0.2 + 0.8 × 0.25 = 0.4.
    for (int i = 0; i < out.count; ++i) out.v[i] = ca->v[i] + (cb->v[i] - ca->v[i]) * f;
    return fromComponents(a, out);
}

std::optional<LayerValue> addScaled(const LayerValue& a, const LayerValue& b, double k) {
    if (a.index() != b.index()) return std::nullopt;
    const auto ca = components(a);
    const auto cb = components(b);
    // Paths and non-numeric kinds give empty here rather than switching.
    if (!ca || !cb) return std::nullopt;
    Components out = *ca;
    for (int i = 0; i < out.count; ++i) out.v[i] = ca->v[i] + cb->v[i] * k;
    return fromComponents(a, out);
}

}  // namespace detail
}  // namespace platform::ui
