#include "ui/CairoSupport.h"

#include <algorithm>
#include <cmath>

namespace platform::ui::detail {
namespace {

double clamp01(float v) {
    return std::clamp(static_cast<double>(v), 0.0, 1.0);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Sets color as the source; for a pattern colour the pattern is returned for the caller to release.
bool setSource(cairo_t* cr, const Color& color, float alpha) {
    if (color.isInvisible() || !std::isfinite(alpha) || alpha <= 0) return false;
    if (color.pattern) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(color.pattern->surface());
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, color.pattern->scale(), color.pattern->scale());
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        return true;
    }
    cairo_set_source_rgba(cr, clamp01(color.red), clamp01(color.green), clamp01(color.blue),
                          clamp01(color.alpha) * clamp01(alpha));
    return true;
}

// The alpha a pattern colour is painted with (its components are unused).
double patternAlpha(const Color& color, float alpha) {
    return clamp01(color.alpha) * clamp01(alpha);
}

}  // namespace

cairo_format_t cairoFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGB24:
            return CAIRO_FORMAT_RGB24;
        case PixelFormat::A8:
            return CAIRO_FORMAT_A8;
        case PixelFormat::ARGB32:
            break;
    }
    return CAIRO_FORMAT_ARGB32;
}

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal:
            return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen:
            return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken:
            return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::Clear:
            return CAIRO_OPERATOR_CLEAR;
        case BlendMode::Copy:
            return CAIRO_OPERATOR_SOURCE;
        case BlendMode::SourceIn:
            return CAIRO_OPERATOR_IN;
        case BlendMode::SourceOut:
            return CAIRO_OPERATOR_OUT;
        case BlendMode::SourceAtop:
            return CAIRO_OPERATOR_ATOP;
        case BlendMode::DestinationOver:
            return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationIn:
            return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::DestinationOut:
            return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::DestinationAtop:
            return CAIRO_OPERATOR_DEST_ATOP;
        case BlendMode::Xor:
            return CAIRO_OPERATOR_XOR;
        case BlendMode::PlusLighter:
            return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

void appendPath(cairo_t* cr, const Path& path) {
    if (!path.isFinite()) return;
    for (const Path::Element& el : path.elements()) {
        const auto& v = el.values;
        switch (el.type) {
            case Path::ElementType::MoveTo:
                cairo_move_to(cr, v[0], v[1]);
                break;
            case Path::ElementType::LineTo:
                cairo_line_to(cr, v[0], v[1]);
                break;
            case Path::ElementType::QuadTo: {
                double x0 = v[0], y0 = v[1];
                if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                // The cubic with the same curve: controls two thirds of the way to the quad's control.
                cairo_curve_to(cr, x0 + 2.0 / 3 * (v[0] - x0), y0 + 2.0 / 3 * (v[1] - y0),
                               v[2] + 2.0 / 3 * (v[0] - v[2]), v[3] + 2.0 / 3 * (v[1] - v[3]), v[2], v[3]);
                break;
            }
            case Path::ElementType::CubicTo:
                cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case Path::ElementType::Arc: {
                const double radius = std::max(0.0f, v[2]);
                const double start = v[3], end = static_cast<double>(v[3]) + v[4];
                if (v[4] >= 0) {
                    cairo_arc(cr, v[0], v[1], radius, start, end);
                } else {
                    cairo_arc_negative(cr, v[0], v[1], radius, start, end);
                }
                break;
            }
            case Path::ElementType::Rect:
                cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
                break;
            case Path::ElementType::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

// Paints the current path through draw (fill or stroke) and clears it. A pattern colour (which has
// no alpha of its own in the source) is drawn into a group first, then painted at its alpha; an opaque
// one is drawn straight away (a group covers the whole surface: costly for a small shape).
bool paintCurrentPath(cairo_t* cr, const Color& color, float alpha, void (*draw)(cairo_t*)) {
    cairo_save(cr);
    const bool visible = setSource(cr, color, color.pattern ? 1.0f : alpha);
    if (!visible) {
        cairo_new_path(cr);
    } else if (color.pattern && patternAlpha(color, alpha) < 1) {
        cairo_push_group(cr);
        draw(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, patternAlpha(color, alpha));
    } else {
        draw(cr);
    }
    cairo_restore(cr);
    cairo_new_path(cr);
    return visible;
}

bool fillCurrentPath(cairo_t* cr, const Color& color, float alpha) {
    return paintCurrentPath(cr, color, alpha, cairo_fill);
}

bool strokeCurrentPath(cairo_t* cr, const Color& color, float alpha, float lineWidth) {
    if (!std::isfinite(lineWidth) || lineWidth <= 0) {
        cairo_new_path(cr);
        return false;
    }
    cairo_save(cr);
    cairo_set_line_width(cr, lineWidth);
    const bool visible = paintCurrentPath(cr, color, alpha, cairo_stroke);
    cairo_restore(cr);
    return visible;
}

void paintImage(cairo_t* cr, const Image& image, const Rect& rect, float alpha) {
    if (!rect.isFinite() || rect.isEmpty() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    if (!std::isfinite(alpha) || alpha <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / image.pixelWidth(), rect.size.height / image.pixelHeight());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    if (image.format() == PixelFormat::A8) {
        // An alpha-only image draws as black through its coverage, as a mask picture does.
        cairo_pattern_t* mask = cairo_pattern_reference(cairo_get_source(cr));
        cairo_set_source_rgba(cr, 0, 0, 0, clamp01(alpha));
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    } else {
        cairo_paint_with_alpha(cr, clamp01(alpha));
    }
    cairo_restore(cr);
}

Rgba readPixel(cairo_surface_t* surface, int x, int y) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
    switch (cairo_image_surface_get_format(surface)) {
        case CAIRO_FORMAT_A8:
            return {0, 0, 0, row[x]};
        case CAIRO_FORMAT_RGB24: {
            const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
        }
        case CAIRO_FORMAT_ARGB32: {
            const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            const unsigned a = p >> 24;
            if (a == 0) return {};
            auto un = [a](unsigned c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
            return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), static_cast<uint8_t>(a)};
        }
        default:
            return {};
    }
}

std::vector<uint8_t> pngBytes(cairo_surface_t* surface) {
    std::vector<uint8_t> out;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

}  // namespace platform::ui::detail
