#include "ui/Render.h"

#include "ui/present/Transition.h"

#include "platform/RunLoop.h"
#include "ui/AnimationClock.h"

#include "ui/CairoSupport.h"
#include "ui/DumpFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxBlurSigma = 64;  // pixels; a larger shadow radius blurs no further
// Device pixels around a layer's outline that its smoothing, rounding and filtering may reach.
constexpr double kSmoothingMargin = 2;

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

    // What of the tree the next drawing paints, about the last layer of `path` (the root first, each
    // layer a sublayer of the one before): everything, what is painted before that layer, that
    // layer and everything painted after it, or that layer's own drawing alone (not its sublayers).
    // The layers above it on the path must be drawn directly onto the target (no group), so that
    // what lies beneath it is on the target when it draws.
    enum class Part { Whole, Before, From, Only };
    void drawPart(Part part, const std::vector<const Layer*>& path) {
        part_ = part;
        path_ = &path;
        reached_ = false;
        if (!path.empty()) drawLayer(*path.front(), true);
        part_ = Part::Whole;
    }

    void drawLayer(const Layer& layer, bool isRoot) {
        if (part_ != Part::Whole && !reached_ && &layer == path_->back()) {
            reached_ = true;
            if (part_ == Part::Before) return;
        }
        if (part_ == Part::Before && reached_) return;
        if (part_ == Part::Only && reached_ && &layer != path_->back()) return;
        if (layer.isHidden()) return;
        // The layers leading to the one a part starts from are always entered.
        if (outside_ && (part_ == Part::Whole || reached_) && (*outside_)(layer)) return;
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
        // A mask that is an opaque rectangle on whole device pixels keeps exactly what a clip keeps,
        // without drawing the layer aside first.
        const bool maskClips = layer.mask() && !shadow && clipToRectangularMask(*layer.mask());
        if (opacity >= 1 && (!layer.mask() || maskClips) && !shadow) {
            drawBody(layer, s);
        } else {
            drawGroup(layer, s, opacity, shadow, !maskClips);
        }
        cairo_restore(cr_);
    }

    // Layers (with their sublayers) for which it answers true paint nothing within the clip: they
    // are passed over.
    void setCulling(const std::function<bool(const Layer&)>* outside) { outside_ = outside; }
    // A layer's own drawing for which it answers true has been painted by it (from pixels kept).
    void setKeptPictures(const std::function<bool(cairo_t*, const Layer&)>* paint) { paintKept_ = paint; }
    // The pixels of layers composed on their own: find answers those kept for a layer where it is
    // drawn now (a new reference), or null; keep is handed those just drawn.
    struct GroupKeeper {
        std::function<cairo_pattern_t*(cairo_t*, const Layer&, const LayerState&)> find;
        std::function<void(cairo_t*, const Layer&, const LayerState&, cairo_pattern_t*)> keep;
    };
    void setKeptGroups(const GroupKeeper* groups) { groups_ = groups; }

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

    // What a layer and its sublayers may cover, in its bounds space, with the shadows they cast.
    Rect extentWithShadow(const Layer& layer, const LayerState& s) {
        const Rect extent = extentOf(layer, s);
        return hasShadow(layer) ? extent.unionWith(shadowExtent(layer, extent)) : extent;
    }

private:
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
        // Drawing from a layer on, the layers above it paint only what comes after it.
        const bool own = part_ == Part::Only ? &layer == path_->back() : part_ != Part::From || reached_;
        const bool kept = own && paintKept_ && (*paintKept_)(cr_, layer);
        if (own && !kept && !s.backgroundColor.isInvisible()) {
            roundedRect(cr_, s.bounds, radius);
            detail::fillCurrentPath(cr_, s.backgroundColor, 1);
        }
        cairo_save(cr_);
        if (layer.masksToBounds()) {
            roundedRect(cr_, s.bounds, radius);
            cairo_clip(cr_);
        }
        if (own && !kept && layer.contents())
            detail::paintImage(cr_, *layer.contents(), layer.contentsRect(s.bounds), 1);
        if (own && !kept) layer.renderContent(cr_, s);
        for (const auto& sublayer : layer.sublayers()) {
            const bool onPath = part_ != Part::Whole &&
                                std::find(path_->begin(), path_->end(), sublayer.get()) != path_->end();
            if (part_ == Part::From && !reached_ && !onPath) continue;
            if (part_ == Part::Only && (reached_ || !onPath)) continue;
            drawLayer(*sublayer, false);
        }
        cairo_restore(cr_);
        if (part_ == Part::Before && reached_) return;
        if (part_ == Part::Only && !own) return;
        const float border = layer.borderWidth();
        if (border > 0 && std::isfinite(border) && !layer.borderColor().isInvisible()) {
            const Rect inner = s.bounds.insetBy(border / 2, border / 2);
            roundedRect(cr_, inner, std::max(0.0, radius - border / 2.0));
            detail::strokeCurrentPath(cr_, layer.borderColor(), 1, border);
        }
    }

    // The layer composed on its own: masked (unless its mask is already a clip), with its shadow
    // below, then painted at its opacity.
    void drawGroup(const Layer& layer, const LayerState& s, double opacity, bool shadow, bool masks) {
        Rect extent = extentOf(layer, s);
        if (shadow) extent = extent.unionWith(shadowExtent(layer, extent));
        cairo_rectangle(cr_, extent.origin.x, extent.origin.y, extent.size.width, extent.size.height);
        cairo_clip(cr_);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        if (x1 <= x0 || y1 <= y0) return;

        if (!shadow && groups_) {
            if (cairo_pattern_t* kept = groups_->find(cr_, layer, s)) {
                paintGroup(kept, opacity);
                cairo_pattern_destroy(kept);
                return;
            }
        }
        cairo_push_group(cr_);
        drawBody(layer, s);
        if (masks && layer.mask()) applyMask(*layer.mask());
        cairo_pattern_t* body = cairo_pop_group(cr_);
        if (shadow) {
            cairo_push_group(cr_);
            drawShadow(layer, body);
            cairo_set_source(cr_, body);
            cairo_paint(cr_);
            cairo_pop_group_to_source(cr_);
            cairo_paint_with_alpha(cr_, opacity);
        } else {
            if (groups_) groups_->keep(cr_, layer, s, body);
            paintGroup(body, opacity);
        }
        cairo_pattern_destroy(body);
    }

    // A group's pixels lie on the device's: they are laid over it in device space, where no turn of
    // the layer's space leaves a rounding error in their place that would send every pixel through
    // filtering.
    void paintGroup(cairo_pattern_t* body, double opacity) {
        cairo_matrix_t device;
        cairo_matrix_init_identity(&device);
        cairo_pattern_set_matrix(body, &device);
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_set_source(cr_, body);
        cairo_paint_with_alpha(cr_, opacity);
        cairo_restore(cr_);
    }

    // Clips to the mask when it is a plain opaque rectangle whose edges fall on device pixels (its
    // coverage is then 1 inside and 0 outside); false, with nothing changed, otherwise.
    bool clipToRectangularMask(const Layer& mask) {
        if (mask.isHidden() || mask.className() != "Layer" || mask.contents() || !mask.sublayers().empty() ||
            mask.mask() || hasShadow(mask) || !mask.committedAnimations().empty()) {
            return false;
        }
        const LayerState& s = mask.modelState();
        if (!s.isFinite() || s.opacity < 1 || s.backgroundColor.pattern || !(s.backgroundColor.alpha >= 1) ||
            usableCornerRadius(s) > 0 || mask.borderWidth() > 0) {
            return false;
        }
        const AffineTransform m = s.matrixToSuperlayer();
        const cairo_matrix_t maskMatrix{m.a, m.b, m.c, m.d, m.tx, m.ty};
        cairo_matrix_t ctm, device;
        cairo_get_matrix(cr_, &ctm);
        cairo_matrix_multiply(&device, &maskMatrix, &ctm);
        if (device.xy != 0 || device.yx != 0) return false;
        const Rect b = s.bounds.standardized();
        double x0 = b.minX(), y0 = b.minY(), x1 = b.maxX(), y1 = b.maxY();
        cairo_matrix_transform_point(&device, &x0, &y0);
        cairo_matrix_transform_point(&device, &x1, &y1);
        for (double v : {x0, y0, x1, y1}) {
            if (!std::isfinite(v) || std::fabs(v - std::round(v)) > 1e-6) return false;
        }
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        cairo_rectangle(cr_, std::round(std::min(x0, x1)), std::round(std::min(y0, y1)),
                        std::round(std::fabs(x1 - x0)), std::round(std::fabs(y1 - y0)));
        cairo_restore(cr_);
        cairo_clip(cr_);
        return true;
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
    Part part_ = Part::Whole;
    const std::vector<const Layer*>* path_ = nullptr;
    bool reached_ = false;  // the last layer of the path has been met
    const std::function<bool(const Layer&)>* outside_ = nullptr;
    const std::function<bool(cairo_t*, const Layer&)>* paintKept_ = nullptr;
    const GroupKeeper* groups_ = nullptr;
};

// A rectangle of whole device pixels.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool overlaps(const PixelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool contains(const PixelBox& o) const { return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1; }
    PixelBox unionWith(const PixelBox& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    PixelBox intersection(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The pixels r (in the space of device) may touch, with a margin for smoothing and rounding; empty
// when r is not finite.
PixelBox pixelBoxOf(const cairo_matrix_t& device, const Rect& r) {
    if (!r.isFinite()) return {};
    const AffineTransform m{device.xx, device.yx, device.xy, device.yy, device.x0, device.y0};
    const Rect b = m.apply(r.standardized());
    constexpr double kLimit = 1e7;
    const double x0 = std::floor(b.minX()) - kSmoothingMargin, y0 = std::floor(b.minY()) - kSmoothingMargin;
    const double x1 = std::ceil(b.maxX()) + kSmoothingMargin, y1 = std::ceil(b.maxY()) + kSmoothingMargin;
    if (!(x0 > -kLimit && y0 > -kLimit && x1 < kLimit && y1 < kLimit))
        return {-1 << 30, -1 << 30, 1 << 30, 1 << 30};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// The pixels wholly inside r, in the space of device without turn or mirror; empty otherwise.
PixelBox innerPixelBoxOf(const cairo_matrix_t& device, const Rect& r) {
    if (!r.isFinite() || device.xy != 0 || device.yx != 0 || !(device.xx > 0) || !(device.yy > 0)) return {};
    const AffineTransform m{device.xx, device.yx, device.xy, device.yy, device.x0, device.y0};
    const Rect b = m.apply(r.standardized());
    constexpr double kLimit = 1e7;
    const double x0 = std::ceil(b.minX()), y0 = std::ceil(b.minY());
    const double x1 = std::floor(b.maxX()), y1 = std::floor(b.maxY());
    if (!(x0 > -kLimit && y0 > -kLimit && x1 < kLimit && y1 < kLimit)) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// Every pixel of the image is opaque. Remembered per image (images do not change), under
// frameMemoryLock.
bool everyPixelOpaque(const std::shared_ptr<const Image>& image) {
    static std::vector<std::pair<std::weak_ptr<const Image>, bool>> known;
    std::erase_if(known, [](const auto& k) { return k.first.expired(); });
    for (const auto& [which, opaque] : known)
        if (which.lock() == image) return opaque;
    cairo_surface_t* surface = image->surface();
    bool opaque = surface != nullptr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (opaque) {
        cairo_surface_flush(surface);
        const cairo_format_t format = cairo_image_surface_get_format(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        if (format == CAIRO_FORMAT_ARGB32 && data) {
            for (int y = 0; y < height && opaque; ++y) {
                const auto* row =
                    reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
                for (int x = 0; x < width && opaque; ++x) opaque = (row[x] >> 24) == 0xff;
            }
        } else {
            opaque = format == CAIRO_FORMAT_RGB24;
        }
    }
    if (known.size() >= 16) known.erase(known.begin());
    known.emplace_back(image, opaque);
    return opaque;
}

// A fill in the colour leaves opaque pixels of its own, whatever lay beneath.
bool paintsOpaque(const Color& color) {
    if (!color.isFinite() || !(color.alpha >= 1)) return false;
    return !color.pattern || everyPixelOpaque(color.pattern);
}

// The look of one layer apart from its place: its state, appearance, contents and own content.
void digestLook(LookDigest& d, const Layer& layer, const LayerState& s) {
    d.add(s.bounds), d.add(s.opacity), d.add(s.backgroundColor), d.add(s.cornerRadius), d.add(s.path);
    d.add(layer.masksToBounds()), d.add(layer.borderWidth()), d.add(layer.borderColor());
    d.add(layer.shadowColor()), d.add(layer.shadowOpacity()), d.add(layer.shadowRadius());
    d.add(layer.shadowOffset().width), d.add(layer.shadowOffset().height);
    d.add(layer.contents() ? layer.contents()->serial() : uint64_t{0}),
        d.add(static_cast<int>(layer.contentsGravity()));
    d.add(layer.className());
    layer.digestContent(d);
}

// What the pixels of a root drawn at a time depend on, layer by layer: each visible layer's digest
// (its look, where it lands on the device, its mask and the order of its sublayers) and the pixels
// it and its sublayers may cover. A transition showing in a mask makes the frame one to draw whole.
class FrameSurvey {
public:
    struct Seen {
        uint64_t digest = 0;
        PixelBox box;
        bool shadow = false;  // its shadow is blurred from all of its pixels
        // Where its own drawing would come out a little different if a box's edge cut through it
        // (smoothed curves and slanted edges, text, masks); empty when a cut leaves it exact.
        PixelBox uncuttable;
        // What of it a box must reach for a cut to matter: a rounded rectangle's corners (its
        // straight sides are cut exactly), or the slanted quadrilateral its own drawing fills
        // (device pixels), whose bounding box is mostly empty; neither: all of `uncuttable`.
        std::vector<PixelBox> corners;
        std::optional<std::array<Point, 4>> quad;
        int order = 0;            // its place in painting order (index in `sequence`)
        cairo_matrix_t device{};  // from its bounds space to the device's
    };
    // The visible layers in the order their drawing starts (a layer before its sublayers).
    struct Painted {
        const Layer* layer = nullptr;
        uint64_t digest = 0;
        int parent = -1;  // index of the superlayer; -1 for the root
        int last = 0;     // index of the last layer of its subtree
        // Drawn straight onto its superlayer's pixels, not composed aside first (no opacity below
        // 1, mask, shadow or transition), so what lies beneath it is on the target as it draws.
        bool direct = false;
        // Its own drawing is its contents alone, one picture filtered to the device (turned or
        // scaled): composed once over what lies beneath, so that its pixels can be kept.
        bool picture = false;
        // The device pixels wholly inside its bounds, when unturned and unrounded (what its
        // clipping to them leaves exact); and whether its background fills them with opaque pixels.
        PixelBox inner;
        bool opaque = false;
        // The pixels whose colour it alone decides, with the layers painted after it: those its
        // opaque background fills within its superlayers' clips, when it and all above it are drawn
        // directly. Empty when none.
        PixelBox cover;
    };

    explicit FrameSurvey(double time) : time_(time), renderer_(nullptr, time) {}

    PixelBox visit(const Layer& layer, const cairo_matrix_t& parent, bool isRoot) {
        ++looked;
        if (layer.isHidden()) return {};
        const LayerState s = layer.presentationState(time_);
        if (!(s.opacity > 0) || !s.isFinite()) return {};
        cairo_matrix_t device;
        if (isRoot) {
            device = parent;
            cairo_matrix_translate(&device, -s.bounds.origin.x, -s.bounds.origin.y);
        } else {
            const AffineTransform m = s.matrixToSuperlayer();
            if (!m.inverted()) return {};
            const cairo_matrix_t local{m.a, m.b, m.c, m.d, m.tx, m.ty};
            cairo_matrix_multiply(&device, &local, &parent);
        }
        const int order = static_cast<int>(sequence.size());
        sequence.push_back({&layer, 0, parent_, order, false, false, {}, false, {}});
        const Transition* transition = renderer_.shownTransition(layer);
        const uint64_t digest = digestOf(layer, s, device, transition);
        const Rect extent = layer.contentExtent(s);
        PixelBox box = pixelBoxOf(device, extent);
        const bool square = device.xy == 0 && device.yx == 0;
        const bool plain = layer.className() == "Layer" && !transition;
        const double radius = usableCornerRadius(s);
        const bool cuttable = square && plain && radius == 0;
        PixelBox uncuttable = cuttable ? PixelBox{} : box;
        std::vector<PixelBox> corners;
        if (!cuttable && square && plain) {
            // The arcs of the background and border lie within the corner squares.
            const Rect b = s.bounds.standardized();
            const float r = std::min({static_cast<float>(radius) + std::max(0.0f, layer.borderWidth()),
                                      b.width() / 2, b.height() / 2});
            for (const Point at : {Point{b.minX(), b.minY()}, Point{b.maxX() - r, b.minY()},
                                   Point{b.minX(), b.maxY() - r}, Point{b.maxX() - r, b.maxY() - r}})
                corners.push_back(pixelBoxOf(device, {at.x, at.y, r, r}));
        }
        std::optional<std::array<Point, 4>> quad;
        if (!cuttable && !square && extent.isFinite()) {
            const AffineTransform m{device.xx, device.yx, device.xy, device.yy, device.x0, device.y0};
            const Rect e = extent.standardized();
            quad =
                std::array<Point, 4>{m.apply(Point{e.minX(), e.minY()}), m.apply(Point{e.maxX(), e.minY()}),
                                     m.apply(Point{e.maxX(), e.maxY()}), m.apply(Point{e.minX(), e.maxY()})};
        }
        for (const auto& sublayer : layer.sublayers()) {
            parent_ = order;
            const PixelBox sub = visit(*sublayer, device, false);
            if (!layer.masksToBounds()) box = box.unionWith(sub);
        }
        parent_ = sequence[static_cast<size_t>(order)].parent;
        const bool shadow = hasShadow(layer);
        if (shadow) box = box.unionWith(pixelBoxOf(device, renderer_.extentWithShadow(layer, s)));
        if (transition) {
            // The old look and the new move by up to their size while it runs.
            const Layer& old = *transition->oldLook();
            const Rect both = renderer_.extentWithShadow(layer, s).unionWith(
                renderer_.extentWithShadow(old, old.modelState()));
            box = box.unionWith(pixelBoxOf(device, both.insetBy(-s.bounds.width(), -s.bounds.height())));
        }
        if (layer.mask()) uncuttable = box, corners.clear(), quad.reset();
        seen[&layer] = {digest, box, shadow, uncuttable, std::move(corners), quad, order, device};
        Painted& painted = sequence[static_cast<size_t>(order)];
        painted.digest = digest;
        painted.last = static_cast<int>(sequence.size()) - 1;
        setHowDrawn(painted, layer, s, device, transition != nullptr);
        return box;
    }

    // The survey of a frame after the one surveyed in `before` and `sequenceBefore`, when nothing has
    // changed since but the opacity of the pulsing layers: theirs is looked at again, the rest kept.
    // False when a pulsing layer shows or hides (it was not seen, or is not now), for a survey of the
    // whole tree.
    bool revisit(const std::unordered_map<const Layer*, Seen>& before,
                 const std::vector<Painted>& sequenceBefore,
                 const std::vector<std::shared_ptr<const Layer>>& pulsing) {
        seen = before;
        sequence = sequenceBefore;
        for (const auto& layer : pulsing) {
            ++looked;
            const auto found = seen.find(layer.get());
            if (found == seen.end()) return false;
            const LayerState s = layer->presentationState(time_);
            if (!(s.opacity > 0) || !s.isFinite()) return false;
            Seen& look = found->second;
            Painted& painted = sequence[static_cast<size_t>(look.order)];
            look.digest = painted.digest = digestOf(*layer, s, look.device, nullptr);
            setHowDrawn(painted, *layer, s, look.device, false);
        }
        findCovers();
        return true;
    }

    // Each painted layer's cover, once the sequence is complete.
    void findCovers() {
        const PixelBox all{-1 << 30, -1 << 30, 1 << 30, 1 << 30};
        std::vector<PixelBox> clips(sequence.size());  // what its superlayers' clips leave
        std::vector<char> directly(sequence.size());   // it lands on the target as it draws
        for (size_t i = 0; i < sequence.size(); ++i) {
            Painted& painted = sequence[i];
            const int parent = painted.parent;
            if (parent < 0) {
                clips[i] = all;
                directly[i] = painted.direct;
            } else {
                const Painted& above = sequence[static_cast<size_t>(parent)];
                clips[i] = clips[static_cast<size_t>(parent)];
                if (above.layer->masksToBounds()) clips[i] = clips[i].intersection(above.inner);
                directly[i] = directly[static_cast<size_t>(parent)] && painted.direct;
            }
            painted.cover = directly[i] && painted.opaque ? painted.inner.intersection(clips[i]) : PixelBox{};
        }
    }

    std::unordered_map<const Layer*, Seen> seen;
    std::vector<Painted> sequence;
    bool hasTransition = false;
    // A layer of a mask (or of a transition's old look) has animations: its look may change with
    // the time though no animation runs under the root.
    bool maskAnimates = false;
    int looked = 0;  // layers looked at

private:
    // What a layer's pixels depend on: where it lands on the device, its look, the transition that
    // shows, its mask and the order of its sublayers.
    uint64_t digestOf(const Layer& layer, const LayerState& s, const cairo_matrix_t& device,
                      const Transition* transition) {
        LookDigest d;
        for (double v : {device.xx, device.yx, device.xy, device.yy, device.x0, device.y0}) d.add(v);
        digestLook(d, layer, s);
        if (transition) {
            d.add(transition), d.add(transition->progressAt(time_)), d.add(transition->oldLook().get());
            digestTree(d, *transition->oldLook());
        }
        if (const auto& mask = layer.mask()) {
            d.add(mask.get());
            digestTree(d, *mask);
        }
        d.add(static_cast<int>(layer.sublayers().size()));
        for (const auto& sublayer : layer.sublayers()) d.add(sublayer.get());
        return d.value();
    }

    static void setHowDrawn(Painted& painted, const Layer& layer, const LayerState& s,
                            const cairo_matrix_t& device, bool transition) {
        painted.direct = !transition && s.opacity >= 1 && !layer.mask() && !hasShadow(layer);
        const auto& contents = layer.contents();
        const bool square = device.xy == 0 && device.yx == 0;
        const bool filtered = !square || device.xx != 1 || device.yy != 1 ||
                              device.x0 != std::round(device.x0) || device.y0 != std::round(device.y0);
        painted.picture = painted.direct && filtered && contents && contents->leftCapWidth() == 0 &&
                          contents->topCapHeight() == 0 && s.backgroundColor.isInvisible() &&
                          !(layer.borderWidth() > 0 && !layer.borderColor().isInvisible());
        painted.inner = usableCornerRadius(s) > 0 ? PixelBox{} : innerPixelBoxOf(device, s.bounds);
        painted.opaque = painted.direct && !painted.inner.isEmpty() && paintsOpaque(s.backgroundColor);
    }

    // A mask's whole look, placed in the masked layer's space.
    void digestTree(LookDigest& d, const Layer& layer) {
        if (!layer.committedAnimations().empty()) maskAnimates = true;
        d.add(layer.isHidden());
        if (layer.isHidden()) return;
        if (renderer_.shownTransition(layer)) hasTransition = true;
        const LayerState s = layer.presentationState(time_);
        d.add(s.position), d.add(s.anchorPoint), d.add(s.transform.translationX);
        d.add(s.transform.translationY), d.add(s.transform.rotation), d.add(s.transform.scaleX);
        d.add(s.transform.scaleY);
        digestLook(d, layer, s);
        if (const auto& mask = layer.mask()) {
            d.add(mask.get());
            digestTree(d, *mask);
        }
        d.add(static_cast<int>(layer.sublayers().size()));
        for (const auto& sublayer : layer.sublayers()) {
            d.add(sublayer.get());
            digestTree(d, *sublayer);
        }
    }

    double time_;
    Renderer renderer_;
    int parent_ = -1;
};

// Whether a box's edge may cut an uncuttable layer where the cut changes its pixels (the box
// overlaps its uncuttable box).
bool cutMatters(const FrameSurvey::Seen& seen, const PixelBox& d) {
    if (!seen.corners.empty())
        return std::any_of(seen.corners.begin(), seen.corners.end(),
                           [&](const PixelBox& c) { return c.overlaps(d); });
    if (!seen.quad) return true;
    // Apart when one of the quadrilateral's sides has the box wholly beyond it (margin included).
    const std::array<Point, 4>& q = *seen.quad;
    const Point box[4] = {{static_cast<float>(d.x0), static_cast<float>(d.y0)},
                          {static_cast<float>(d.x1), static_cast<float>(d.y0)},
                          {static_cast<float>(d.x1), static_cast<float>(d.y1)},
                          {static_cast<float>(d.x0), static_cast<float>(d.y1)}};
    for (const Point& side :
         {Point{q[1].x - q[0].x, q[1].y - q[0].y}, Point{q[3].x - q[0].x, q[3].y - q[0].y}}) {
        const double length = std::hypot(side.x, side.y);
        if (!(length > 0) || !std::isfinite(length)) continue;
        const double nx = -side.y / length, ny = side.x / length;
        auto project = [&](const Point* points) {
            std::pair<double, double> range{std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
            for (int i = 0; i < 4; ++i) {
                const double v = points[i].x * nx + points[i].y * ny;
                range = {std::min(range.first, v), std::max(range.second, v)};
            }
            return range;
        };
        const auto [q0, q1] = project(q.data());
        const auto [b0, b1] = project(box);
        if (b1 < q0 - kSmoothingMargin || b0 > q1 + kSmoothingMargin) return false;
    }
    return true;
}

// The pixels that differ between two surveys: where a layer is new, gone or changed, before and
// after; merged into few rectangles. A shadowed layer touched by them is drawn whole, since its blur
// reads all of its pixels, and so is the own drawing of a layer that a cut would change at its edge;
// but not a layer painted before `from` (an index in the sequence, or -1) whose pixels are kept
// whole beneath it, unless it is one above it that paints its border after it.
std::vector<PixelBox> damageBetween(const std::unordered_map<const Layer*, FrameSurvey::Seen>& before,
                                    const std::vector<FrameSurvey::Painted>& sequenceBefore,
                                    const FrameSurvey& now, int from, const PixelBox& frame) {
    std::vector<PixelBox> damage;
    auto add = [&](PixelBox box) {
        box = box.intersection(frame);
        if (box.isEmpty()) return;
        for (const PixelBox& d : damage)
            if (d.contains(box)) return;
        damage.push_back(box);
    };
    std::vector<int> covers;
    for (const FrameSurvey::Painted& painted : now.sequence)
        if (!painted.cover.isEmpty()) covers.push_back(static_cast<int>(&painted - now.sequence.data()));
    // Whether a layer painted after all of the changed one (in both frames, when it was there
    // before), alike in both, covers the box: there the pixels are that layer's and its successors'.
    auto hidden = [&](const PixelBox& box, const FrameSurvey::Seen& seen, const FrameSurvey::Seen* old) {
        const int last = now.sequence[static_cast<size_t>(seen.order)].last;
        for (int at : covers) {
            const FrameSurvey::Painted& cover = now.sequence[static_cast<size_t>(at)];
            if (at <= last || !cover.cover.contains(box)) continue;
            const auto then = before.find(cover.layer);
            if (then == before.end() || then->second.digest != cover.digest) continue;
            const FrameSurvey::Painted& coverThen = sequenceBefore[static_cast<size_t>(then->second.order)];
            if (coverThen.cover != cover.cover) continue;
            if (old && sequenceBefore[static_cast<size_t>(old->order)].last >= then->second.order) continue;
            return true;
        }
        return false;
    };
    auto addUnlessHidden = [&](const PixelBox& box, const FrameSurvey::Seen& seen,
                               const FrameSurvey::Seen* old) {
        const PixelBox within = box.intersection(frame);
        if (!within.isEmpty() && !hidden(within, seen, old)) add(within);
    };
    for (const auto& [layer, seen] : now.seen) {
        const auto old = before.find(layer);
        if (old == before.end()) {
            addUnlessHidden(seen.box, seen, nullptr);
        } else if (old->second.digest != seen.digest) {
            addUnlessHidden(seen.box, seen, &old->second);
            addUnlessHidden(old->second.box, seen, &old->second);
        }
    }
    for (const auto& [layer, seen] : before)
        if (!now.seen.contains(layer)) add(seen.box);

    constexpr size_t kMaxBoxes = 32;
    for (bool grown = true; grown;) {
        grown = false;
        // Overlapping boxes become one, so that a shadowed layer lies within a single box.
        for (size_t i = 0; i < damage.size(); ++i) {
            for (size_t j = i + 1; j < damage.size();) {
                if (damage[i].overlaps(damage[j])) {
                    damage[i] = damage[i].unionWith(damage[j]);
                    damage.erase(damage.begin() + static_cast<ptrdiff_t>(j));
                    j = i + 1;
                } else {
                    ++j;
                }
            }
        }
        if (damage.size() > kMaxBoxes) {
            PixelBox all;
            for (const PixelBox& d : damage) all = all.unionWith(d);
            damage = {all};
        }
        for (const auto& [layer, seen] : now.seen) {
            if (!seen.shadow && seen.uncuttable.isEmpty()) continue;
            if (seen.order < from) {
                const bool above = now.sequence[static_cast<size_t>(seen.order)].last >= from;
                if (!above || !(layer->borderWidth() > 0)) continue;
            }
            const PixelBox box = (seen.shadow ? seen.box : seen.uncuttable).intersection(frame);
            bool touched = false, inside = false;
            for (const PixelBox& d : damage) {
                touched = touched || (d.overlaps(box) && (seen.shadow || cutMatters(seen, d)));
                inside = inside || d.contains(box);
            }
            if (touched && !inside) {
                damage.push_back(box);
                grown = true;
            }
        }
    }
    return damage;
}

// The pixels painted beneath one layer of a frame: kept while nothing painted before that layer
// changes, so that a frame whose changes all lie at or above it starts from them and draws only that
// layer and what is painted after it (a pulsing overlay redraws itself, not the screen below).
struct Backdrop {
    const Layer* layer = nullptr;
    uint64_t before = 0;            // the layers painted before it and their digests, in order
    std::shared_ptr<Image> pixels;  // null while it is only a candidate
    bool clear = false;             // nothing is painted beneath it: clearing is copying them
};

// The last frame of a root that is drawn again and again (a window), kept so that the next one
// draws only the pixels that changed. A root drawn once keeps only a mark.
struct FrameMemory {
    std::weak_ptr<const Layer> root;
    const Layer* address = nullptr;
    float scale = 0;
    std::shared_ptr<Image> pixels;
    std::unordered_map<const Layer*, FrameSurvey::Seen> seen;
    std::vector<FrameSurvey::Painted> sequence;
    // detail::lookGeneration() when `seen` was surveyed, while it holds for the tree at that scale;
    // with maskAnimates of that survey.
    std::optional<uint64_t> generation;
    bool maskAnimates = false;
    Backdrop backdrop;
    // The layer a backdrop would lie beneath at the last frame: one is drawn when the next frame
    // finds the same one, with the same layers before it.
    Backdrop candidate;
    // The pixels of an earlier frame that were still held when the next one was drawn: they are
    // drawn in again once let go of.
    std::shared_ptr<Image> spare;
    uint64_t lastUse = 0;
    // The own pixels of picture layers (FrameSurvey::Painted::picture) as drawn within the boxes of
    // a frame, each alone on a clear image of the frame's size; null where the layer draws more.
    struct KeptPicture {
        uint64_t key = 0;  // the boxes, the layer and those leading to it, and their digests
        // Null until the key comes again, or where the layer draws more.
        std::shared_ptr<Image> pixels;
        bool drawn = false;  // pixels was made (or found not to be a picture) for this key
        bool used = false;   // by the frame being drawn
    };
    std::unordered_map<const Layer*, KeptPicture> pictures;
    // The pixels of layers composed on their own (FrameSurvey::Painted::direct false), as drawn within
    // the boxes of a frame (KeptGroups).
    struct KeptGroup {
        uint64_t key = 0;  // the boxes, the place, the layer's look but its opacity, its sublayers and those
                           // leading to it
        std::shared_ptr<cairo_pattern_t> pixels;
        bool used = false;  // by the frame being drawn
    };
    std::unordered_map<const Layer*, KeptGroup> groups;
    // Whether the layers painted after a backdrop's layer and its sublayers leave a box untouched,
    // as last found (FrameMemory::quietAbove).
    struct QuietAbove {
        uint64_t key = 0;  // the box, the scale, the layer, those leading to it and what is painted after
        bool quiet = false;
    } quietAbove;
};

uint64_t digestBefore(const std::vector<FrameSurvey::Painted>& sequence, int order) {
    LookDigest d;
    for (int i = 0; i < order; ++i)
        d.add(sequence[static_cast<size_t>(i)].layer), d.add(sequence[static_cast<size_t>(i)].digest);
    return d.value();
}

// The root first, down to the layer at order.
std::vector<const Layer*> pathTo(const std::vector<FrameSurvey::Painted>& sequence, int order) {
    std::vector<const Layer*> path;
    for (int i = order; i >= 0; i = sequence[static_cast<size_t>(i)].parent)
        path.insert(path.begin(), sequence[static_cast<size_t>(i)].layer);
    return path;
}

bool drawnDirectlyAbove(const std::vector<FrameSurvey::Painted>& sequence, int order) {
    for (int i = sequence[static_cast<size_t>(order)].parent; i >= 0;
         i = sequence[static_cast<size_t>(i)].parent)
        if (!sequence[static_cast<size_t>(i)].direct) return false;
    return true;
}

// Where a backdrop would pay: the first layer painted otherwise than at the last frame, or the
// highest layer above it that is not drawn directly; -1 when that is the root or nothing changed.
int firstChangeBelowBackdrop(const std::vector<FrameSurvey::Painted>& before,
                             const std::vector<FrameSurvey::Painted>& now) {
    size_t first = 0;
    while (first < before.size() && first < now.size() && before[first].layer == now[first].layer &&
           before[first].digest == now[first].digest) {
        ++first;
    }
    if (first >= now.size()) return -1;
    int at = static_cast<int>(first);
    for (int i = now[first].parent; i >= 0; i = now[static_cast<size_t>(i)].parent)
        if (!now[static_cast<size_t>(i)].direct) at = i;
    return at > 0 ? at : -1;
}

thread_local int layersSurveyed = 0;  // by the last render() on this thread

constexpr size_t kMaxRememberedRoots = 8;
std::mutex frameMemoryLock;
std::vector<FrameMemory> frameMemories;  // guarded by frameMemoryLock
uint64_t frameMemoryClock = 0;           // guarded by frameMemoryLock

// The root's memory (made on its first drawing: returns null then); the lock must be held.
FrameMemory* rememberedFrame(const Layer& root) {
    std::weak_ptr<const Layer> owner = root.weak_from_this();
    if (owner.expired()) return nullptr;
    std::erase_if(frameMemories, [](const FrameMemory& m) { return m.root.expired(); });
    for (FrameMemory& memory : frameMemories) {
        if (memory.address == &root && !memory.root.owner_before(owner) && !owner.owner_before(memory.root)) {
            memory.lastUse = ++frameMemoryClock;
            return &memory;
        }
    }
    if (frameMemories.size() >= kMaxRememberedRoots) {
        frameMemories.erase(std::min_element(
            frameMemories.begin(), frameMemories.end(),
            [](const FrameMemory& a, const FrameMemory& b) { return a.lastUse < b.lastUse; }));
    }
    FrameMemory& memory = frameMemories.emplace_back();
    memory.root = std::move(owner);
    memory.address = &root;
    memory.lastUse = ++frameMemoryClock;
    return nullptr;
}

// Whether someone besides the frame memory holds the image or its pixels.
bool heldElsewhere(const std::shared_ptr<Image>& image) {
    return image.use_count() > 1 || cairo_surface_get_reference_count(image->surface()) > 1;
}

// A copy of the image: into `spare` when nobody else holds it any more and it has the same size
// (a new image is cleared first, for nothing).
std::shared_ptr<Image> copyOf(const Image& image, std::shared_ptr<Image> spare) {
    std::shared_ptr<Image> copy;
    if (spare && !heldElsewhere(spare) && spare->pixelWidth() == image.pixelWidth() &&
        spare->pixelHeight() == image.pixelHeight() && spare->scale() == image.scale()) {
        copy = std::move(spare);
    } else {
        copy = Image::create(image.pixelWidth(), image.pixelHeight(), PixelFormat::ARGB32, image.scale());
        if (!copy) return nullptr;
    }
    cairo_surface_t* from = image.surface();
    cairo_surface_t* to = copy->surface();
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const int fromStride = cairo_image_surface_get_stride(from),
              toStride = cairo_image_surface_get_stride(to);
    const uint8_t* src = cairo_image_surface_get_data(from);
    uint8_t* dst = cairo_image_surface_get_data(to);
    for (int y = 0; y < image.pixelHeight(); ++y) {
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * toStride, src + static_cast<ptrdiff_t>(y) * fromStride,
                    static_cast<size_t>(image.pixelWidth()) * 4);
    }
    cairo_surface_mark_dirty(to);
    return copy;
}

// Clips cr to the union of the boxes (device pixels).
void clipToBoxes(cairo_t* cr, const std::vector<PixelBox>& boxes) {
    for (const PixelBox& b : boxes) cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    cairo_clip(cr);
}

// A filtered picture (a turned icon) costs far more to draw than its pixels cost to lay over the
// frame. Its drawing composes one source, the same at every frame, over what lies beneath: so
// laying its pixels, drawn once alone on clear pixels in the same place, over the frame gives the
// same bytes. Kept while the boxes drawn within, the layer and the layers leading to it (their
// places and clips) stay the same.
class KeptPictures {
public:
    KeptPictures(FrameMemory& memory, const FrameSurvey& survey, const std::vector<PixelBox>& boxes,
                 double time, float scale)
        : memory_(memory), survey_(survey), boxes_(boxes), time_(time), scale_(scale) {
        for (auto& [layer, kept] : memory_.pictures) kept.used = false;
    }
    KeptPictures(const KeptPictures&) = delete;
    KeptPictures& operator=(const KeptPictures&) = delete;
    // Those the frame did not use are let go.
    ~KeptPictures() {
        std::erase_if(memory_.pictures, [](const auto& entry) { return !entry.second.used; });
    }

    // Lays the layer's own pixels over the frame, drawing them first when they are not kept; false,
    // with nothing drawn, for a layer whose own drawing is not a picture.
    bool paint(cairo_t* cr, const Layer& layer) {
        const auto seen = survey_.seen.find(&layer);
        if (seen == survey_.seen.end()) return false;
        const int order = seen->second.order;
        const auto& sequence = survey_.sequence;
        if (!sequence[static_cast<size_t>(order)].picture || !drawnDirectlyAbove(sequence, order))
            return false;
        LookDigest d;
        d.add(scale_);
        for (const PixelBox& b : boxes_) d.add(b.x0), d.add(b.y0), d.add(b.x1), d.add(b.y1);
        for (int i = order; i >= 0; i = sequence[static_cast<size_t>(i)].parent)
            d.add(sequence[static_cast<size_t>(i)].layer), d.add(sequence[static_cast<size_t>(i)].digest);
        FrameMemory::KeptPicture& kept = memory_.pictures[&layer];
        kept.used = true;
        if (kept.key != d.value()) {
            // Drawn alone only when the same drawing comes again: a layer that changes at every frame
            // (the slices of a turning wheel) would pay for drawing alone and laying over, and keep
            // nothing of it.
            kept = {d.value(), nullptr, false, true};
            return false;
        }
        if (!kept.drawn) {
            kept.drawn = true;
            if (!drawsContent(layer)) kept.pixels = drawAlone(cr, pathTo(sequence, order));
        }
        if (!kept.pixels) return false;
        // Beyond the layer's own pixels the kept ones are clear: laid over, they change nothing.
        std::vector<PixelBox> within;
        for (const PixelBox& b : boxes_)
            if (const PixelBox both = b.intersection(seen->second.box); !both.isEmpty())
                within.push_back(both);
        if (within.empty()) return true;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_reset_clip(cr);
        clipToBoxes(cr, within);
        cairo_set_source_surface(cr, kept.pixels->surface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return true;
    }

private:
    // Whether a subclass draws vector content besides the contents.
    bool drawsContent(const Layer& layer) const {
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(recording);
        layer.renderContent(cr, layer.presentationState(time_));
        cairo_destroy(cr);
        double x = 0, y = 0, w = 0, h = 0;
        cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
        cairo_surface_destroy(recording);
        return w > 0 || h > 0;
    }

    // The own drawing of the last layer of path, alone, as the frame draws it on target (on an image
    // of the frame's size: drawn elsewhere, the filter would place its samples a rounding apart).
    std::shared_ptr<Image> drawAlone(cairo_t* target, const std::vector<const Layer*>& path) const {
        cairo_surface_t* frame = cairo_get_target(target);
        auto image = Image::create(cairo_image_surface_get_width(frame),
                                   cairo_image_surface_get_height(frame), PixelFormat::ARGB32, scale_);
        if (!image) return nullptr;
        cairo_t* cr = cairo_create(image->surface());
        clipToBoxes(cr, boxes_);
        cairo_scale(cr, scale_, scale_);
        Renderer(cr, time_).drawPart(Renderer::Part::Only, path);
        cairo_destroy(cr);
        cairo_surface_flush(image->surface());
        return image;
    }

    FrameMemory& memory_;
    const FrameSurvey& survey_;
    const std::vector<PixelBox>& boxes_;
    double time_;
    float scale_;
};

// A layer whose opacity alone changes (a pulse) is composed on its own, at every frame, from the
// same pixels: its drawing, clipped as the frame clips it. They are kept and laid over at the new
// opacity, which gives the same bytes as drawing them again. Kept while the boxes drawn within, the
// place, the layer's look but its opacity, its sublayers, and the layers leading to it (their clips)
// stay the same. Layers with a mask or a shadow are drawn afresh.
class KeptGroups {
public:
    KeptGroups(FrameMemory& memory, const FrameSurvey& survey, const std::vector<PixelBox>& boxes)
        : memory_(memory), survey_(survey), boxes_(boxes) {
        for (auto& [layer, kept] : memory_.groups) kept.used = false;
        keeper_.find = [this](cairo_t* cr, const Layer& layer, const LayerState& s) {
            return find(cr, layer, s);
        };
        keeper_.keep = [this](cairo_t* cr, const Layer& layer, const LayerState& s, cairo_pattern_t* body) {
            keep(cr, layer, s, body);
        };
    }
    KeptGroups(const KeptGroups&) = delete;
    KeptGroups& operator=(const KeptGroups&) = delete;
    // Those the frame did not use are let go.
    ~KeptGroups() {
        std::erase_if(memory_.groups, [](const auto& entry) { return !entry.second.used; });
    }

    const Renderer::GroupKeeper* keeper() const { return &keeper_; }

private:
    cairo_pattern_t* find(cairo_t* cr, const Layer& layer, const LayerState& s) {
        const uint64_t k = key(cr, layer, s);
        const auto kept = memory_.groups.find(&layer);
        if (k == 0 || kept == memory_.groups.end() || kept->second.key != k) return nullptr;
        kept->second.used = true;
        return cairo_pattern_reference(kept->second.pixels.get());
    }

    void keep(cairo_t* cr, const Layer& layer, const LayerState& s, cairo_pattern_t* body) {
        const uint64_t k = key(cr, layer, s);
        if (k == 0) return;
        memory_.groups[&layer] = {
            k, std::shared_ptr<cairo_pattern_t>(cairo_pattern_reference(body), cairo_pattern_destroy), true};
    }

    // 0 for a layer whose pixels are not kept.
    uint64_t key(cairo_t* cr, const Layer& layer, const LayerState& s) const {
        const auto seen = survey_.seen.find(&layer);
        if (seen == survey_.seen.end() || layer.mask()) return 0;
        const auto& sequence = survey_.sequence;
        const int order = seen->second.order;
        LookDigest d;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) d.add(v);
        for (const PixelBox& b : boxes_) d.add(b.x0), d.add(b.y0), d.add(b.x1), d.add(b.y1);
        LayerState look = s;
        look.opacity = 1;
        digestLook(d, layer, look);
        for (int i = order + 1; i <= sequence[static_cast<size_t>(order)].last; ++i)
            d.add(sequence[static_cast<size_t>(i)].layer), d.add(sequence[static_cast<size_t>(i)].digest);
        for (int i = sequence[static_cast<size_t>(order)].parent; i >= 0;
             i = sequence[static_cast<size_t>(i)].parent)
            d.add(sequence[static_cast<size_t>(i)].layer), d.add(sequence[static_cast<size_t>(i)].digest);
        return d.value() == 0 ? 1 : d.value();
    }

    FrameMemory& memory_;
    const FrameSurvey& survey_;
    const std::vector<PixelBox>& boxes_;
    Renderer::GroupKeeper keeper_;
};

// Draws root into image: only within the boxes when there are some, everywhere otherwise; with a
// backdrop, from its pixels and the last layer of path on (path leads to the backdrop's layer). Layers
// painted after the one at index `last` of the survey's sequence, when given, are left out.
void drawFrame(const Layer& root, double time, float scale, Image& image, const std::vector<PixelBox>* boxes,
               const FrameSurvey* survey = nullptr, const Backdrop* backdrop = nullptr,
               const std::vector<const Layer*>* path = nullptr, KeptPictures* pictures = nullptr,
               int last = -1, const KeptGroups* groups = nullptr) {
    cairo_t* cr = cairo_create(image.surface());
    if (boxes) clipToBoxes(cr, *boxes);
    if (backdrop && !backdrop->clear) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backdrop->pixels->surface(), 0, 0);
        cairo_paint(cr);
    } else if (boxes || backdrop) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    Renderer renderer(cr, time);
    // Within boxes, a layer whose pixels (as surveyed) lie wholly outside them is not drawn at all.
    const std::function<bool(const Layer&)> outside = [&](const Layer& layer) {
        const auto seen = survey->seen.find(&layer);
        return seen != survey->seen.end() &&
               ((last >= 0 && seen->second.order > last) ||
                std::none_of(boxes->begin(), boxes->end(),
                             [&](const PixelBox& b) { return b.overlaps(seen->second.box); }));
    };
    if (boxes && survey) renderer.setCulling(&outside);
    const std::function<bool(cairo_t*, const Layer&)> paintKept = [&](cairo_t* target, const Layer& layer) {
        return pictures->paint(target, layer);
    };
    if (boxes && pictures) renderer.setKeptPictures(&paintKept);
    if (boxes && groups) renderer.setKeptGroups(groups->keeper());
    if (backdrop && path) {
        renderer.drawPart(Renderer::Part::From, *path);
    } else {
        renderer.drawLayer(root, true);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image.surface());
}

bool isClear(const Image& image) {
    cairo_surface_t* surface = image.surface();
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.pixelHeight(); ++y) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        if (std::any_of(row, row + static_cast<ptrdiff_t>(image.pixelWidth()) * 4,
                        [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

// The pixels painted beneath the last layer of path, on a clear image of the frame's size.
std::shared_ptr<Image> drawBackdrop(double time, float scale, int width, int height,
                                    const std::vector<const Layer*>& path) {
    auto image = Image::create(width, height, PixelFormat::ARGB32, scale);
    if (!image) return nullptr;
    cairo_t* cr = cairo_create(image->surface());
    cairo_scale(cr, scale, scale);
    Renderer(cr, time).drawPart(Renderer::Part::Before, path);
    cairo_destroy(cr);
    cairo_surface_flush(image->surface());
    return image;
}

// The backdrop this frame draws from, kept, made or dropped: the index in the survey's sequence of
// the layer it lies beneath, or -1 for none.
int keepBackdrop(FrameMemory& memory, const FrameSurvey& survey, double time, float scale, int width,
                 int height) {
    Backdrop& backdrop = memory.backdrop;
    int kept = -1;
    if (backdrop.pixels) {
        const auto found = survey.seen.find(backdrop.layer);
        if (found != survey.seen.end() &&
            digestBefore(survey.sequence, found->second.order) == backdrop.before &&
            drawnDirectlyAbove(survey.sequence, found->second.order)) {
            kept = found->second.order;
        } else {
            backdrop = {};
        }
    }
    // A backdrop beneath a later layer leaves less to draw (a pulse that outlives the launch's
    // animations): the kept one serves until the later one is found again at the next frame.
    const int at = firstChangeBelowBackdrop(memory.sequence, survey.sequence);
    if (at <= kept) return kept;
    Backdrop candidate{survey.sequence[static_cast<size_t>(at)].layer, digestBefore(survey.sequence, at),
                       nullptr};
    if (candidate.layer != memory.candidate.layer || candidate.before != memory.candidate.before) {
        memory.candidate = candidate;
        return kept;
    }
    candidate.pixels = drawBackdrop(time, scale, width, height, pathTo(survey.sequence, at));
    if (!candidate.pixels) return kept;
    candidate.clear = isClear(*candidate.pixels);
    backdrop = std::move(candidate);
    return at;
}

bool isClearWithin(const Image& image, const PixelBox& box) {
    cairo_surface_t* surface = image.surface();
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const PixelBox within = box.intersection({0, 0, image.pixelWidth(), image.pixelHeight()});
    for (int y = within.y0; y < within.y1; ++y) {
        const uint8_t* row =
            data + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(within.x0) * 4;
        if (std::any_of(row, row + static_cast<ptrdiff_t>(within.x1 - within.x0) * 4,
                        [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

// A frame whose changes all lie within the backdrop's layer and its sublayers (a pulse), when what
// is painted after them leaves that layer's pixels untouched, is the backdrop with that layer drawn
// over it within its own box: the layers after it need not be drawn there, nor drawn whole where
// the box would cut through them. Their pixels were the same in the last frame. That box, or none
// when the frame is not such a one. Whether they leave the box untouched is found by drawing them
// alone on clear pixels, whole, once for as long as they and the box stay the same.
std::optional<PixelBox> quietAbove(FrameMemory& memory, const FrameSurvey& survey, int from, double time,
                                   float scale, int width, int height) {
    const auto& sequence = survey.sequence;
    const int last = sequence[static_cast<size_t>(from)].last;
    const Layer* layer = sequence[static_cast<size_t>(from)].layer;
    // Something changed, all of it within the layer's subtree, and nothing left.
    bool changes = false;
    for (const auto& [changed, seen] : survey.seen) {
        const auto old = memory.seen.find(changed);
        if (old != memory.seen.end() && old->second.digest == seen.digest) continue;
        if (seen.order < from || seen.order > last) return std::nullopt;
        changes = true;
    }
    if (!changes) return std::nullopt;
    for (const auto& [gone, seen] : memory.seen)
        if (!survey.seen.contains(gone)) return std::nullopt;
    // Borders of the layers leading to it are painted after it.
    for (int i = sequence[static_cast<size_t>(from)].parent; i >= 0;
         i = sequence[static_cast<size_t>(i)].parent) {
        const Layer& above = *sequence[static_cast<size_t>(i)].layer;
        if (above.borderWidth() > 0 && !above.borderColor().isInvisible()) return std::nullopt;
    }
    PixelBox box = survey.seen.at(layer).box;
    if (const auto old = memory.seen.find(layer); old != memory.seen.end())
        box = box.unionWith(old->second.box);
    box = box.intersection({0, 0, width, height});
    if (box.isEmpty()) return std::nullopt;

    LookDigest d;
    d.add(scale), d.add(box.x0), d.add(box.y0), d.add(box.x1), d.add(box.y1);
    d.add(layer);
    for (int i = sequence[static_cast<size_t>(from)].parent; i >= 0;
         i = sequence[static_cast<size_t>(i)].parent)
        d.add(sequence[static_cast<size_t>(i)].layer), d.add(sequence[static_cast<size_t>(i)].digest);
    for (size_t i = static_cast<size_t>(last) + 1; i < sequence.size(); ++i)
        d.add(sequence[i].layer), d.add(sequence[i].digest);
    FrameMemory::QuietAbove& known = memory.quietAbove;
    if (known.key != d.value()) {
        known = {d.value(), true};
        if (static_cast<size_t>(last) + 1 < sequence.size()) {
            auto image = Image::create(width, height, PixelFormat::ARGB32, scale);
            if (!image) return known.quiet = false, std::nullopt;
            cairo_t* cr = cairo_create(image->surface());
            cairo_scale(cr, scale, scale);
            Renderer renderer(cr, time);
            // Those whose pixels lie wholly outside the box cannot touch it.
            const std::function<bool(const Layer&)> apart = [&](const Layer& other) {
                const auto seen = survey.seen.find(&other);
                return seen != survey.seen.end() && !seen->second.box.overlaps(box);
            };
            renderer.setCulling(&apart);
            renderer.drawPart(Renderer::Part::From, pathTo(sequence, last + 1));
            cairo_destroy(cr);
            cairo_surface_flush(image->surface());
            known.quiet = isClearWithin(*image, box);
        }
    }
    return known.quiet ? std::optional(box) : std::nullopt;
}

// When nothing has changed since the root's last frame at this scale but the opacity of pulsing
// layers (the layers' looks stand still, and every animation under the root is a pulse), the survey of
// the last frame with theirs looked at again; false, with survey untouched or to be made anew,
// otherwise.
bool surveyPulses(const FrameMemory& memory, const Layer& root, float scale, uint64_t generation,
                  FrameSurvey& survey) {
    if (memory.generation != generation || memory.maskAnimates || memory.scale != scale || !memory.pixels ||
        !RunLoop::isMainThread())
        return false;
    const auto pulsing = detail::AnimationClock::shared().pulsingLayersWithin(root);
    return pulsing && survey.revisit(memory.seen, memory.sequence, *pulsing);
}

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
    return render(layer, time, scale, nullptr);
}

Bitmap render(const Layer& layer, double time, float scale, std::vector<PixelRect>* changed) {
    if (changed) changed->clear();
    layersSurveyed = 0;
    const LayerState s = layer.presentationState(time);
    if (!s.bounds.isFinite() || !(scale > 0) || !std::isfinite(scale)) return {};
    const double w = std::ceil(s.bounds.width() * static_cast<double>(scale));
    const double h = std::ceil(s.bounds.height() * static_cast<double>(scale));
    const int width = static_cast<int>(std::min(w, 1e6)), height = static_cast<int>(std::min(h, 1e6));
    auto changedAll = [&] {
        if (changed) *changed = {PixelRect{0, 0, width, height}};
    };

    std::lock_guard lock(frameMemoryLock);
    FrameMemory* memory = rememberedFrame(layer);
    if (!memory) {
        auto image = Image::create(width, height, PixelFormat::ARGB32, scale);
        if (!image) return {};
        drawFrame(layer, time, scale, *image, nullptr);
        changedAll();
        return Bitmap(std::move(image));
    }
    // Read before the survey: a change made while it runs is seen at the next frame.
    const uint64_t generation = detail::lookGeneration();
    FrameSurvey survey(time);
    if (!surveyPulses(*memory, layer, scale, generation, survey)) {
        survey = FrameSurvey(time);
        cairo_matrix_t device;
        cairo_matrix_init_scale(&device, scale, scale);
        survey.visit(layer, device, true);
        survey.findCovers();
    }
    layersSurveyed = survey.looked;
    memory->generation.reset();
    const bool reusable = memory->pixels && memory->scale == scale && memory->pixels->pixelWidth() == width &&
                          memory->pixels->pixelHeight() == height && !survey.hasTransition;
    if (reusable) {
        const int from = keepBackdrop(*memory, survey, time, scale, width, height);
        std::optional<PixelBox> quiet;
        if (from >= 0) quiet = quietAbove(*memory, survey, from, time, scale, width, height);
        const int last = quiet ? survey.sequence[static_cast<size_t>(from)].last : -1;
        const std::vector<PixelBox> damage =
            quiet ? std::vector<PixelBox>{*quiet}
                  : damageBetween(memory->seen, memory->sequence, survey, from, {0, 0, width, height});
        if (!damage.empty() && heldElsewhere(memory->pixels)) {
            // Whoever holds the last frame keeps it as it was.
            std::shared_ptr<Image> last = std::move(memory->pixels);
            memory->pixels = copyOf(*last, std::move(memory->spare));
            memory->spare = std::move(last);
            if (!memory->pixels) {
                memory->seen.clear();
                memory->sequence.clear();
                return {};
            }
        }
        if (changed) {
            for (const PixelBox& b : damage) changed->push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
        }
        if (!damage.empty()) {
            KeptPictures pictures(*memory, survey, damage, time, scale);
            KeptGroups groups(*memory, survey, damage);
            if (from >= 0) {
                const std::vector<const Layer*> path = pathTo(survey.sequence, from);
                drawFrame(layer, time, scale, *memory->pixels, &damage, &survey, &memory->backdrop, &path,
                          &pictures, last, &groups);
            } else {
                drawFrame(layer, time, scale, *memory->pixels, &damage, &survey, nullptr, nullptr, &pictures,
                          -1, &groups);
            }
        }
    } else {
        memory->backdrop = {};
        memory->candidate = {};
        memory->pictures.clear();
        memory->groups.clear();
        memory->pixels = Image::create(width, height, PixelFormat::ARGB32, scale);
        memory->scale = scale;
        if (!memory->pixels) {
            memory->seen.clear();
            return {};
        }
        drawFrame(layer, time, scale, *memory->pixels, nullptr);
        changedAll();
    }
    memory->seen = std::move(survey.seen);
    memory->sequence = std::move(survey.sequence);
    if (survey.hasTransition) {
        memory->seen.clear(), memory->sequence.clear();
    } else {
        memory->generation = generation;
        memory->maskAnimates = survey.maskAnimates;
    }
    return Bitmap(memory->pixels);
}

int layersSurveyedForTesting() {
    return layersSurveyed;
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
