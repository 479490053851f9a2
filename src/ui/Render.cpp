#include "ui/Render.h"

#include "ui/present/Transition.h"

#include "ui/CairoSupport.h"
#include "ui/DumpFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace platform::ui {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxBlurSigma = 64;  // pixels; a larger shadow radius blurs no further

bool hasShadow(const Layer& layer) {
    return layer.shadowOpacity() > 0 && std::isfinite(layer.shadowOpacity()) &&
           layer.shadowColor().isFinite() && layer.shadowColor().alpha > 0 &&
           std::isfinite(layer.shadowRadius()) && std::isfinite(layer.shadowOffset().width) &&
           std::isfinite(layer.shadowOffset().height);
}

double usableCornerRadius(const LayerState& s) {
    const double limit = std::min(s.bounds.width(), s.bounds.height()) / 2.0;
    return std::isfinite(s.cornerRadius) ? std::clamp(static_cast<double>(s.cornerRadius), 0.0, limit) : 0.0;
}

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    const Rect b = r.standardized();
    if (radius <= 0) {
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        return;
    }
    const double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, kPi / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

class Renderer {
public:
    Renderer(cairo_t* cr, double time) : cr_(cr), time_(time) {}

    void drawLayer(const Layer& layer, bool isRoot) {
        if (layer.isHidden()) return;
        const LayerState s = layer.presentationState(time_);
        if (!(s.opacity > 0) || !s.isFinite()) return;
        cairo_save(cr_);
        if (isRoot) {
            cairo_translate(cr_, -s.bounds.origin.x, -s.bounds.origin.y);
        } else {
            const AffineTransform m = s.matrixToSuperlayer();
            if (!m.inverted()) {
                cairo_restore(cr_);
                return;
            }
            const cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
            cairo_transform(cr_, &cm);
        }
        const double opacity = std::min(1.0, static_cast<double>(s.opacity));
        if (const Transition* transition = shownTransition(layer)) {
            drawTransition(layer, s, opacity, *transition);
            cairo_restore(cr_);
            return;
        }
        const bool shadow = hasShadow(layer);
        if (opacity >= 1 && !layer.mask() && !shadow) {
            drawBody(layer, s);
        } else {
            drawGroup(layer, s, opacity, shadow);
        }
        cairo_restore(cr_);
    }

private:
    // The latest transition of the layer that shows at this time.
    const Transition* shownTransition(const Layer& layer) const {
        const Transition* shown = nullptr;
        for (const auto& animation : layer.committedAnimations()) {
            const auto* transition = dynamic_cast<const Transition*>(animation.get());
            if (transition != nullptr && transition->oldLook() && transition->showsAt(time_))
                shown = transition;
        }
        return shown;
    }

    // The old look and the new moving, fading or turning as the transition has got to.
    void drawTransition(const Layer& layer, const LayerState& s, double opacity,
                        const Transition& transition) {
        const double p = transition.progressAt(time_);
        const Layer& old = *transition.oldLook();
        cairo_push_group(cr_);
        const double w = s.bounds.width(), h = s.bounds.height();
        using Type = Transition::Type;
        using Subtype = Transition::Subtype;
        switch (transition.type()) {
            case Type::Fade:
                // Added, not laid over: two opaque looks stay opaque all the way.
                if (!paintOldLook(transition, 1 - p, 0, 0))
                    drawLook(old, old.modelState(), 1 - p, 0, 0, 1, 0);
                cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
                drawLook(layer, s, p, 0, 0, 1, 0);
                cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
                break;
            case Type::Push: {
                double dx = 0, dy = 0;  // where the new look starts from
                switch (transition.subtype()) {
                    case Subtype::FromLeft:
                        dx = -w;
                        break;
                    case Subtype::FromRight:
                        dx = w;
                        break;
                    case Subtype::FromTop:
                        dy = -h;
                        break;
                    case Subtype::FromBottom:
                        dy = h;
                        break;
                }
                if (!paintOldLook(transition, 1, -dx * p, -dy * p))
                    drawLook(old, old.modelState(), 1, -dx * p, -dy * p, 1, 0);
                drawLook(layer, s, 1, dx * (1 - p), dy * (1 - p), 1, 0);
                break;
            }
            case Type::FlipFromLeft:
            case Type::FlipFromRight: {
                // Half a turn about the vertical axis: the old face to edge-on, then the new one from
                // edge-on. Foreshortening stands in for perspective: the near edge grows as it turns.
                const double angle = p * M_PI;
                const double sign = transition.type() == Type::FlipFromLeft ? 1 : -1;
                const double shear = sign * 0.2 * std::sin(angle) * (p < 0.5 ? 1 : -1);
                const double scaleX = std::fabs(std::cos(angle));
                if (p < 0.5) {
                    drawLook(old, old.modelState(), 1, 0, 0, scaleX, shear);
                } else {
                    drawLook(layer, s, 1, 0, 0, scaleX, shear);
                }
                break;
            }
        }
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, opacity);
    }

    // The transition's old look moved by (dx, dy) at alpha, from its pixels drawn once at this device
    // scale; false, with nothing drawn, when the device matrix turns or skews (drawLook then draws it).
    bool paintOldLook(const Transition& transition, double alpha, double dx, double dy) {
        const Layer& look = *transition.oldLook();
        const LayerState& s = look.modelState();
        if (!(alpha > 0) || look.isHidden() || !(s.opacity > 0)) return true;
        cairo_matrix_t ctm;
        cairo_get_matrix(cr_, &ctm);
        if (ctm.xy != 0 || ctm.yx != 0 || !(ctm.xx > 0) || !(ctm.yy > 0)) return false;
        Transition::Pixels& pixels = transition.oldLookPixels();
        if (!pixels.image || pixels.scaleX != ctm.xx || pixels.scaleY != ctm.yy) {
            const Rect extent = extentOf(look, s);
            if (!extent.isFinite()) return false;
            const double x0 = std::floor(extent.minX() * ctm.xx), x1 = std::ceil(extent.maxX() * ctm.xx);
            const double y0 = std::floor(extent.minY() * ctm.yy), y1 = std::ceil(extent.maxY() * ctm.yy);
            // A look reaching far past its bounds is drawn afresh, clipped, rather than kept whole.
            if (x1 - x0 > 1e5 || y1 - y0 > 1e5 || (x1 - x0) * (y1 - y0) > 16e6) return false;
            auto image = Image::create(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                                       PixelFormat::ARGB32, static_cast<float>(ctm.xx));
            if (!image) return x1 <= x0 || y1 <= y0;  // an empty look shows nothing
            cairo_t* cr = cairo_create(image->surface());
            cairo_translate(cr, -x0, -y0);
            cairo_scale(cr, ctm.xx, ctm.yy);
            Renderer(cr, time_).drawBody(look, s);
            cairo_destroy(cr);
            cairo_surface_flush(image->surface());
            pixels = {std::move(image), ctm.xx, ctm.yy, x0, y0};
        }
        cairo_save(cr_);
        cairo_translate(cr_, dx, dy);
        cairo_scale(cr_, 1 / pixels.scaleX, 1 / pixels.scaleY);
        cairo_translate(cr_, pixels.originX, pixels.originY);
        cairo_set_source_surface(cr_, pixels.image->surface(), 0, 0);
        cairo_paint_with_alpha(cr_, alpha * std::min(1.0, static_cast<double>(s.opacity)));
        cairo_restore(cr_);
        return true;
    }

    // A look drawn in the current bounds space, moved by (dx, dy), squeezed horizontally about its
    // centre by scaleX with a vertical shear, at alpha.
    void drawLook(const Layer& layer, const LayerState& s, double alpha, double dx, double dy, double scaleX,
                  double shear) {
        if (!(alpha > 0) || layer.isHidden() || !(s.opacity > 0)) return;
        cairo_save(cr_);
        const double cx = s.bounds.midX();
        cairo_translate(cr_, dx + cx, dy);
        const cairo_matrix_t squeeze{scaleX, shear, 0, 1, 0, 0};
        cairo_transform(cr_, &squeeze);
        cairo_translate(cr_, -cx, 0);
        const cairo_operator_t op = cairo_get_operator(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_push_group(cr_);
        drawBody(layer, s);
        cairo_pop_group_to_source(cr_);
        cairo_set_operator(cr_, op);
        cairo_paint_with_alpha(cr_, alpha * std::min(1.0, static_cast<double>(s.opacity)));
        cairo_restore(cr_);
    }

    // Background, contents, vector content, sublayers and border, in the layer's bounds space.
    void drawBody(const Layer& layer, const LayerState& s) {
        const double radius = usableCornerRadius(s);
        if (!s.backgroundColor.isInvisible()) {
            roundedRect(cr_, s.bounds, radius);
            detail::fillCurrentPath(cr_, s.backgroundColor, 1);
        }
        cairo_save(cr_);
        if (layer.masksToBounds()) {
            roundedRect(cr_, s.bounds, radius);
            cairo_clip(cr_);
        }
        if (layer.contents()) detail::paintImage(cr_, *layer.contents(), layer.contentsRect(s.bounds), 1);
        layer.renderContent(cr_, s);
        for (const auto& sublayer : layer.sublayers()) drawLayer(*sublayer, false);
        cairo_restore(cr_);
        const float border = layer.borderWidth();
        if (border > 0 && std::isfinite(border) && !layer.borderColor().isInvisible()) {
            const Rect inner = s.bounds.insetBy(border / 2, border / 2);
            roundedRect(cr_, inner, std::max(0.0, radius - border / 2.0));
            detail::strokeCurrentPath(cr_, layer.borderColor(), 1, border);
        }
    }

    // The layer composed on its own: masked, with its shadow below, then painted at its opacity.
    void drawGroup(const Layer& layer, const LayerState& s, double opacity, bool shadow) {
        Rect extent = extentOf(layer, s);
        if (shadow) extent = extent.unionWith(shadowExtent(layer, extent));
        cairo_rectangle(cr_, extent.origin.x, extent.origin.y, extent.size.width, extent.size.height);
        cairo_clip(cr_);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        if (x1 <= x0 || y1 <= y0) return;

        cairo_push_group(cr_);
        drawBody(layer, s);
        if (layer.mask()) applyMask(*layer.mask());
        cairo_pattern_t* body = cairo_pop_group(cr_);
        if (shadow) {
            cairo_push_group(cr_);
            drawShadow(layer, body);
            cairo_set_source(cr_, body);
            cairo_paint(cr_);
            cairo_pop_group_to_source(cr_);
        } else {
            cairo_set_source(cr_, body);
        }
        cairo_paint_with_alpha(cr_, opacity);
        cairo_pattern_destroy(body);
    }

    // Keeps what is drawn so far only where the mask layer (placed in this space) has alpha.
    void applyMask(const Layer& mask) {
        cairo_push_group(cr_);
        drawLayer(mask, false);
        cairo_pattern_t* coverage = cairo_pop_group(cr_);
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source(cr_, coverage);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_pattern_destroy(coverage);
    }

    // The body's alpha, blurred, offset and tinted, in device space.
    void drawShadow(const Layer& layer, cairo_pattern_t* body) {
        cairo_matrix_t ctm;
        cairo_get_matrix(cr_, &ctm);
        const double deviceScale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
        double ox = layer.shadowOffset().width, oy = layer.shadowOffset().height;
        cairo_user_to_device_distance(cr_, &ox, &oy);
        detail::paintShadow(cr_, body, ox, oy, std::fabs(layer.shadowRadius()) * 0.5 * deviceScale,
                            layer.shadowColor(), layer.shadowOpacity());
    }

    // What a layer and its sublayers may cover, in its bounds space.
    Rect extentOf(const Layer& layer, const LayerState& s) {
        Rect extent = layer.contentExtent(s);
        if (layer.masksToBounds()) return extent;
        for (const auto& sublayer : layer.sublayers()) {
            if (sublayer->isHidden()) continue;
            const LayerState sub = sublayer->presentationState(time_);
            if (!sub.isFinite()) continue;
            Rect r = extentOf(*sublayer, sub);
            if (hasShadow(*sublayer)) r = r.unionWith(shadowExtent(*sublayer, r));
            extent = extent.unionWith(sub.matrixToSuperlayer().apply(r));
        }
        return extent;
    }

    static Rect shadowExtent(const Layer& layer, const Rect& extent) {
        const float spread =
            std::min(static_cast<float>(kMaxBlurSigma * 3), std::fabs(layer.shadowRadius()) * 2 + 1);
        return extent.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height)
            .insetBy(-spread, -spread);
    }

    cairo_t* cr_;
    double time_;
};

const char* gravityName(ContentsGravity gravity) {
    static constexpr const char* kNames[] = {
        "resize", "resizeAspect", "resizeAspectFill", "center",   "top",        "bottom",
        "left",   "right",        "topLeft",          "topRight", "bottomLeft", "bottomRight"};
    return kNames[static_cast<int>(gravity)];
}

void describeLayer(std::string& out, const Layer& layer, double time, int depth, const char* role) {
    const LayerState s = layer.presentationState(time);
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += role;
    out += layer.className();
    if (!layer.name().empty()) out += " \"" + layer.name() + "\"";
    const Rect frame{s.position.x - s.anchorPoint.x * s.bounds.size.width,
                     s.position.y - s.anchorPoint.y * s.bounds.size.height, s.bounds.size.width,
                     s.bounds.size.height};
    out += " frame=" + detail::formatRect(frame);
    if (!(s.bounds.origin == Point{})) out += " boundsOrigin=" + detail::formatPoint(s.bounds.origin);
    if (!s.transform.isIdentity()) {
        const LayerTransform& t = s.transform;
        out += " transform=(" + detail::formatNumber(t.translationX) + " " +
               detail::formatNumber(t.translationY) + " " + detail::formatNumber(t.rotation) + " " +
               detail::formatNumber(t.scaleX) + " " + detail::formatNumber(t.scaleY) + ")";
    }
    if (s.opacity != 1) out += " opacity=" + detail::formatNumber(s.opacity);
    if (layer.isHidden()) out += " hidden";
    if (layer.masksToBounds()) out += " masksToBounds";
    if (s.cornerRadius != 0) out += " cornerRadius=" + detail::formatNumber(s.cornerRadius);
    if (!s.backgroundColor.isInvisible()) out += " background=" + detail::formatColor(s.backgroundColor);
    if (layer.borderWidth() > 0) {
        out += " border=" + detail::formatNumber(layer.borderWidth()) + " " +
               detail::formatColor(layer.borderColor());
    }
    if (layer.shadowOpacity() > 0) {
        out += " shadow=" + detail::formatColor(layer.shadowColor()) + " " +
               detail::formatNumber(layer.shadowOpacity()) + " (" +
               detail::formatNumber(layer.shadowOffset().width) + " " +
               detail::formatNumber(layer.shadowOffset().height) + ") " +
               detail::formatNumber(layer.shadowRadius());
    }
    if (const auto& contents = layer.contents()) {
        out += " contents=" + std::to_string(contents->pixelWidth()) + "x" +
               std::to_string(contents->pixelHeight()) + "@" + detail::formatNumber(contents->scale());
    }
    if (layer.contents() && layer.contentsGravity() != ContentsGravity::Resize)
        out += std::string(" gravity=") + gravityName(layer.contentsGravity());
    layer.describeContent(out, s);
    out += "\n";
    std::vector<std::string> extra;
    for (const TextRun& run : layer.textRuns()) {
        extra.push_back("text \"" + run.text + "\" font=" + run.font.family + (run.font.bold ? " bold" : "") +
                        (run.font.italic ? " italic" : "") + " " + detail::formatNumber(run.font.size) +
                        " at " + detail::formatPoint(run.origin));
    }
    if (layer.delegate()) layer.delegate()->describeLayer(layer, extra);
    for (const std::string& line : extra)
        out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + line + "\n";
    if (layer.mask()) describeLayer(out, *layer.mask(), time, depth + 1, "mask: ");
    for (const auto& sublayer : layer.sublayers()) describeLayer(out, *sublayer, time, depth + 1, "");
}

}  // namespace

bool operator==(const Bitmap& a, const Bitmap& b) {
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty();
    if (a.width() != b.width() || a.height() != b.height()) return false;
    cairo_surface_t* sa = a.image()->surface();
    cairo_surface_t* sb = b.image()->surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const int stride = cairo_image_surface_get_stride(sa);
    if (stride != cairo_image_surface_get_stride(sb)) return false;
    const uint8_t* da = cairo_image_surface_get_data(sa);
    const uint8_t* db = cairo_image_surface_get_data(sb);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(da + static_cast<ptrdiff_t>(y) * stride, db + static_cast<ptrdiff_t>(y) * stride,
                        static_cast<size_t>(a.width()) * 4) != 0) {
            return false;
        }
    }
    return true;
}

Bitmap render(const Layer& layer, double time, float scale) {
    const LayerState s = layer.presentationState(time);
    if (!s.bounds.isFinite() || !(scale > 0) || !std::isfinite(scale)) return {};
    const double w = std::ceil(s.bounds.width() * static_cast<double>(scale));
    const double h = std::ceil(s.bounds.height() * static_cast<double>(scale));
    auto image = Image::create(static_cast<int>(std::min(w, 1e6)), static_cast<int>(std::min(h, 1e6)),
                               PixelFormat::ARGB32, scale);
    if (!image) return {};
    cairo_t* cr = cairo_create(image->surface());
    cairo_scale(cr, scale, scale);
    Renderer(cr, time).drawLayer(layer, true);
    cairo_destroy(cr);
    cairo_surface_flush(image->surface());
    return Bitmap(std::move(image));
}

std::string dumpTree(const Layer& layer, double time) {
    std::string out;
    describeLayer(out, layer, time, 0, "");
    return out;
}

namespace detail {

std::string formatNumber(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return std::strcmp(buffer, "-0.00") == 0 ? "0.00" : buffer;
}

std::string formatPoint(Point p) {
    return "(" + formatNumber(p.x) + ", " + formatNumber(p.y) + ")";
}

std::string formatRect(const Rect& r) {
    return "(" + formatNumber(r.origin.x) + ", " + formatNumber(r.origin.y) + ", " +
           formatNumber(r.size.width) + ", " + formatNumber(r.size.height) + ")";
}

std::string formatColor(const Color& c) {
    if (c.pattern) {
        return "pattern(" + std::to_string(c.pattern->pixelWidth()) + "x" +
               std::to_string(c.pattern->pixelHeight()) + "@" + formatNumber(c.pattern->scale()) + ")";
    }
    auto three = [](double v) {
        if (!std::isfinite(v)) return formatNumber(v);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.3f", v);
        return std::string(std::strcmp(buffer, "-0.000") == 0 ? "0.000" : buffer);
    };
    return "(" + three(c.red) + " " + three(c.green) + " " + three(c.blue) + " " + three(c.alpha) + ")";
}

}  // namespace detail
}  // namespace platform::ui
