/*
 * Bridges the UI's colours, paths, images and blend modes to cairo drawing calls. Shapes are built
 * on the context with appendPath, then filled or stroked through paintCurrentPath, which handles
 * pattern colours and leaves no path behind. paintImage draws an image as a three-by-three grid of
 * pieces, so the caps keep their size while the middle stretches. paintShadow turns the image
 * surface behind a pattern into a blurred alpha mask and paints it in the shadow colour. readPixel
 * and pngBytes read results back, and readPixel un-premultiplies ARGB pixels.
 */
#include "ui/CairoSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::ui::detail {
namespace {

double clamp01(float v) {
    return std::clamp(static_cast<double>(v), 0.0, 1.0);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    // closure is the vector pngBytes passes in; each chunk cairo writes is appended, and success
    // is reported every time.
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Sets color as the source; for a pattern colour the pattern is returned for the caller to release.
bool setSource(cairo_t* cr, const Color& color, float alpha) {
    // Nothing to paint: an invisible colour, or an alpha that is non-finite, zero or negative,
    // leaves the source untouched and returns false.
    if (color.isInvisible() || !std::isfinite(alpha) || alpha <= 0) return false;
    if (color.pattern) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(color.pattern->surface());
        // Repeat tiles the pattern across any area it fills.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern matrix maps user space to pattern space, so scaling by the pattern's scale
        // makes one image pixel cover 1/scale points.
        cairo_matrix_init_scale(&m, color.pattern->scale(), color.pattern->scale());
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
        // cairo_set_source keeps its own reference, so this one can be released at once.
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

// ARGB32 and any value outside the switch map to CAIRO_FORMAT_ARGB32.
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
            // PlusLighter adds source and destination, which cairo's ADD operator does.
            return CAIRO_OPERATOR_ADD;
    }
    // Values outside the enumerators draw as ordinary source-over.
    return CAIRO_OPERATOR_OVER;
}

void appendPath(cairo_t* cr, const Path& path) {
    // A path with a non-finite coordinate adds nothing, leaving the context's current path as it
    // was.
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
                // Without a current point, the quad's control point stands in as the start of the
                // curve.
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
                // A negative radius is raised to 0.
                const double radius = std::max(0.0f, v[2]);
                // v[3] is the start angle and v[4] the sweep, so the end angle is their sum, taken
                // in double.
                const double start = v[3], end = static_cast<double>(v[3]) + v[4];
                // A negative sweep uses cairo_arc_negative, so the angle decreases from start to
                // end.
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
    // Saving and restoring keeps the source from carrying over to later drawing; the path is not
    // part of cairo's saved state, so draw still sees it.
    cairo_save(cr);
    // A pattern source is set at full alpha, because its alpha is applied afterwards when the
    // group is painted.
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
    // Every branch leaves the context with no current path, whether or not draw ran.
    cairo_new_path(cr);
    return visible;
}

bool fillCurrentPath(cairo_t* cr, const Color& color, float alpha) {
    return paintCurrentPath(cr, color, alpha, cairo_fill);
}

bool strokeCurrentPath(cairo_t* cr, const Color& color, float alpha, float lineWidth) {
    // A width that is NaN, infinite, zero or negative draws nothing but still clears the path, as
    // a drawn stroke would.
    if (!std::isfinite(lineWidth) || lineWidth <= 0) {
        cairo_new_path(cr);
        return false;
    }
    // The width is set inside its own save, so the caller's line width returns afterwards.
    cairo_save(cr);
    cairo_set_line_width(cr, lineWidth);
    const bool visible = paintCurrentPath(cr, color, alpha, cairo_stroke);
    cairo_restore(cr);
    return visible;
}

namespace {

// Full coverage everywhere, as a pattern rather than a colour (which would make a mask a plain paint).
cairo_pattern_t* opaqueMask() {
    // Built once on first use and kept for the life of the process; the pattern holds its own
    // reference to the 1×1 surface, so the local reference is released.
    static cairo_pattern_t* const mask = [] {
        cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        // cairo requires a flush before writing image data directly and a mark_dirty after it.
        cairo_surface_flush(pixel);
        cairo_image_surface_get_data(pixel)[0] = 0xff;
        cairo_surface_mark_dirty(pixel);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixel);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_surface_destroy(pixel);
        return pattern;
    }();
    return mask;
}

// The pixels src of image drawn over dst (points), bilinear, padded at the piece's own edges.
void paintPiece(cairo_t* cr, const Image& image, double sx, double sy, double sw, double sh, const Rect& dst,
                double alpha) {
    // Empty source or destination pieces, such as a zero-length middle or cap, draw nothing.
    if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
    // The whole image is its own piece: a sub-surface would be copied out again on every paint.
    const bool whole = sx == 0 && sy == 0 && sw == image.pixelWidth() && sh == image.pixelHeight();
    // Both branches give a surface reference owned here, released at the end with
    // cairo_surface_destroy.
    cairo_surface_t* piece = whole ? cairo_surface_reference(image.surface())
                                   : cairo_surface_create_for_rectangle(image.surface(), sx, sy, sw, sh);
    cairo_save(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    // The clip keeps bilinear filtering and padding from spilling past the piece's destination
    // rectangle.
    cairo_clip(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    // Maps source pixels onto points: 30 pixels drawn into 15 points scale by 0.5.
    cairo_scale(cr, dst.size.width / sw, dst.size.height / sh);
    cairo_set_source_surface(cr, piece, 0, 0);
    // PAD repeats the piece's edge pixels, so filtering at its border neither fades to transparent
    // nor picks up the image's neighbouring pixels.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_matrix_t ctm;
    // The current matrix is read to tell whether the draw is rotated or skewed.
    cairo_get_matrix(cr, &ctm);
    if (image.format() == PixelFormat::A8) {
        // An alpha-only image draws as black through its coverage, as a mask picture does.
        cairo_pattern_t* mask = cairo_pattern_reference(cairo_get_source(cr));
        // The source becomes black at the requested alpha, and the image's own pattern, kept alive
        // by the extra reference, becomes the mask.
        cairo_set_source_rgba(cr, 0, 0, 0, alpha);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    } else if (alpha >= 1 && (ctm.xy != 0 || ctm.yx != 0)) {
        // Turned, an opaque paint through the clip would be composited a few pixels at a time along
        // each row; through an opaque mask pattern it is composited once, with the same pixels.
        cairo_mask(cr, opaqueMask());
    } else {
        // A translucent or unrotated piece paints straight through the clip at alpha.
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
    // Releases the reference taken when the piece was chosen, after cairo_restore has dropped the
    // source's.
    cairo_surface_destroy(piece);
}

// One axis of a stretchable image: the source spans (pixels) and destination spans (points) of its
// start cap, stretched middle and end cap. A cap of 0 stretches the whole axis.
struct Spans {
    double src[3][2];  // offset, length
    double dst[3][2];
};

Spans capSpans(int pixels, float scale, int capPoints, double start, double length) {
    Spans s{};
    // The cap in pixels is capPoints × scale, kept at most pixels − 1 so that the stretched column
    // exists.
    const double cap =
        capPoints > 0 ? std::min<double>(capPoints * static_cast<double>(scale), pixels - 1) : 0;
    // Without a cap, the middle span covers the whole axis and both caps stay zero-length, which
    // paintPiece skips.
    if (cap <= 0) {
        s.src[1][0] = 0, s.src[1][1] = pixels;
        s.dst[1][0] = start, s.dst[1][1] = length;
        return s;
    }
    // The platform's rule: the middle is the one pixel column after the start cap.
    const double end = pixels - cap - 1;
    s.src[0][0] = 0, s.src[0][1] = cap;
    s.src[1][0] = cap, s.src[1][1] = 1;
    s.src[2][0] = cap + 1, s.src[2][1] = end;
    double a = cap / scale, b = end / scale;
    if (a + b > length) {
        // Too small for both caps: they shrink alike and nothing stretches.
        const double k = (a + b) > 0 ? length / (a + b) : 0;
        a *= k, b *= k;
    }
    s.dst[0][0] = start, s.dst[0][1] = a;
    s.dst[1][0] = start + a, s.dst[1][1] = length - a - b;
    s.dst[2][0] = start + length - b, s.dst[2][1] = b;
    return s;
}

}  // namespace

void paintImage(cairo_t* cr, const Image& image, const Rect& rect, float alpha) {
    // Non-finite or empty rectangles, and images without pixels, draw nothing.
    if (!rect.isFinite() || rect.isEmpty() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    // An alpha that is NaN, infinite, zero or negative draws nothing.
    if (!std::isfinite(alpha) || alpha <= 0) return;
    // Standardized so that a negative width or height becomes a positive extent before the spans
    // are computed.
    const Rect r = rect.standardized();
    const Spans x = capSpans(image.pixelWidth(), image.scale(), image.leftCapWidth(), r.minX(), r.width());
    const Spans y = capSpans(image.pixelHeight(), image.scale(), image.topCapHeight(), r.minY(), r.height());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Each of the nine cells pairs a column span from x with a row span from y.
            const Rect dst(static_cast<float>(x.dst[column][0]), static_cast<float>(y.dst[row][0]),
                           static_cast<float>(x.dst[column][1]), static_cast<float>(y.dst[row][1]));
            paintPiece(cr, image, x.src[column][0], y.src[row][0], x.src[column][1], y.src[row][1], dst,
                       clamp01(alpha));
        }
    }
}

// Unlike setSource, this never uses a pattern and takes a double alpha: only the RGBA components
// are set.
void setSourceColor(cairo_t* cr, const Color& color, double alpha) {
    cairo_set_source_rgba(cr, clamp01(color.red), clamp01(color.green), clamp01(color.blue),
                          clamp01(color.alpha) * std::clamp(alpha, 0.0, 1.0));
}

namespace {

constexpr double kMaxBlurSigma = 64;  // pixels; a larger blur spreads no further

// Box widths whose three passes approximate a Gaussian of sigma.
std::array<int, 3> boxesForGauss(double sigma) {
    // For three passes the ideal box width is √(12σ²/3 + 1); lower is the largest odd width not
    // above it and upper the next odd width. Example: σ = 2 gives 4.12, so lower is 3 and upper is
    // 5.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One box pass of radius r along rows (step 1) or columns (step = stride), with zeros outside.
void boxPass(const uint8_t* in, uint8_t* out, int length, int lines, int along, int across, int r) {
    // A running sum over a window of 2r + 1; samples outside the line count as 0 while the divisor
    // stays the full width, so values fall off near the ends.
    const int width = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const uint8_t* src = in + static_cast<ptrdiff_t>(line) * across;
        uint8_t* dst = out + static_cast<ptrdiff_t>(line) * across;
        int sum = 0;
        // Primes the window with positions 0 to r − 1 (fewer on a short line), since the loop adds
        // position i + r before writing i.
        for (int i = 0; i < std::min(r, length); ++i) sum += src[static_cast<ptrdiff_t>(i) * along];
        for (int i = 0; i < length; ++i) {
            if (i + r < length) sum += src[static_cast<ptrdiff_t>(i + r) * along];
            if (i - r - 1 >= 0) sum -= src[static_cast<ptrdiff_t>(i - r - 1) * along];
            // Adding half the width before dividing rounds to the nearest value.
            dst[static_cast<ptrdiff_t>(i) * along] = static_cast<uint8_t>((sum + width / 2) / width);
        }
    }
}

void blurAlpha(uint8_t* data, int width, int height, int stride, double sigma) {
    // A sigma below 0.5 leaves the coverage as it is.
    if (sigma < 0.5) return;
    std::vector<uint8_t> scratch(static_cast<size_t>(stride) * height);
    for (int size : boxesForGauss(sigma)) {
        const int r = (size - 1) / 2;
        // A width of 1 (r = 0) would change nothing, so that pass is skipped.
        if (r <= 0) continue;
        // Rows go into scratch first, then columns go back into data, so each box width blurs both
        // directions.
        boxPass(data, scratch.data(), width, height, 1, stride, r);
        boxPass(scratch.data(), data, height, width, stride, 1, r);
    }
}

}  // namespace

void paintShadow(cairo_t* cr, cairo_pattern_t* body, double dx, double dy, double sigma, const Color& color,
                 double alpha) {
    cairo_surface_t* surface = nullptr;
    // Only a pattern backed by an image surface can be read pixel by pixel; any other pattern
    // paints no shadow.
    if (cairo_pattern_get_surface(body, &surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return;
    }
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(sigma) || !color.isFinite()) return;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(surface, &ox, &oy);
    // The magnitude of sigma is used, capped at 64 pixels.
    sigma = std::min(kMaxBlurSigma, std::fabs(sigma));
    // Three sigma of padding on every side leaves room for the blur to spread beyond the body:
    // sigma 2 gives 6 pixels.
    const int pad = static_cast<int>(std::ceil(sigma * 3));

    cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, w + 2 * pad, h + 2 * pad);
    // A failed creation still returns a surface object, in an error state, which must be
    // destroyed.
    if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(coverage);
        return;
    }
    uint8_t* out = cairo_image_surface_get_data(coverage);
    const int outStride = cairo_image_surface_get_stride(coverage);
    const uint8_t* in = cairo_image_surface_get_data(surface);
    const int inStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(in + static_cast<ptrdiff_t>(y) * inStride);
        uint8_t* dst = out + static_cast<ptrdiff_t>(y + pad) * outStride + pad;
        // Only alpha is copied, from the top byte of each 32-bit pixel, where cairo's ARGB32 keeps
        // it.
        for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(row[x] >> 24);
    }
    blurAlpha(out, w + 2 * pad, h + 2 * pad, outStride, sigma);
    cairo_surface_mark_dirty(coverage);

    cairo_save(cr);
    // With the identity matrix, the mask is placed in device pixels, like the body surface it was
    // read from.
    cairo_identity_matrix(cr);
    setSourceColor(cr, color, alpha);
    // Undoes the body's device offset and the padding so the blurred coverage lines up with the
    // body, then shifts it by (dx, dy).
    cairo_mask_surface(cr, coverage, -ox - pad + dx, -oy - pad + dy);
    cairo_restore(cr);
    cairo_surface_destroy(coverage);
}

Rgba readPixel(cairo_surface_t* surface, int x, int y) {
    // Non-image surfaces and coordinates outside the surface give the zero Rgba.
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= w || y >= h) return {};
    // A flush makes pending drawing reach the pixel memory before it is read.
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
    switch (cairo_image_surface_get_format(surface)) {
        case CAIRO_FORMAT_A8:
            return {0, 0, 0, row[x]};
        case CAIRO_FORMAT_RGB24: {
            const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            // RGB24's top byte is unused, so alpha is reported as 255.
            return {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
        }
        case CAIRO_FORMAT_ARGB32: {
            const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
            const unsigned a = p >> 24;
            // A fully transparent pixel returns all zeros, which avoids dividing by an alpha of 0.
            if (a == 0) return {};
            // Un-premultiplies with rounding: a channel of 64 at alpha 128 gives (64 × 255 + 64) /
            // 128 = 128.
            auto un = [a](unsigned c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
            return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), static_cast<uint8_t>(a)};
        }
        default:
            return {};
    }
}

std::vector<uint8_t> pngBytes(cairo_surface_t* surface) {
    std::vector<uint8_t> out;
    // On a failed write the partial bytes are discarded, so an empty vector means failure.
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

}  // namespace platform::ui::detail
