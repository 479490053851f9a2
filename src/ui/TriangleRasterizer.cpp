#include "ui/TriangleRasterizer.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::ui {
namespace {

// Vertices are snapped to 1/256 pixel: edge functions are then exact integers, so an edge shared by
// two triangles gives opposite values in each and the fill rule decides every pixel once.
constexpr int kSubpixelBits = 8;
constexpr double kSubpixels = 1 << kSubpixelBits;
// Triangles reaching further than this from the target are cut to it first, which keeps the
// products of the edge functions well inside 64 bits.
constexpr double kGuardBand = 1 << 20;
// Texture coordinates repeat; a triangle whose coordinates span more than this many repeats is
// not a picture anyone draws and would overflow the texel arithmetic.
constexpr double kMaxTextureRepeats = 1 << 20;

float clamp01(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;  // NaN gives 0
}

// Colours travel as four floats in the target's byte order, blue, green, red, alpha (Cairo's ARGB32
// word in memory on a little-endian machine), so that a pixel unpacks and packs in a few vector steps.
using v4f = float __attribute__((vector_size(16)));
using v4i = std::int32_t __attribute__((vector_size(16)));
constexpr int kAlphaLane = 3;

v4f splat(float x) {
    return v4f{x, x, x, x};
}

v4f load4(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

v4f bgra(float red, float green, float blue, float alpha) {
    return v4f{blue, green, red, alpha};
}

v4f unpack(std::uint32_t p) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(p));
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
    return reinterpret_cast<v4f>(_mm_cvtepi32_ps(v)) * (1.0f / 255);
#else
    const v4i bytes = {static_cast<std::int32_t>(p & 0xff), static_cast<std::int32_t>((p >> 8) & 0xff),
                       static_cast<std::int32_t>((p >> 16) & 0xff), static_cast<std::int32_t>(p >> 24)};
    return __builtin_convertvector(bytes, v4f) * (1.0f / 255);
#endif
}

std::uint32_t pack(v4f c) {
#if defined(__SSE2__)
    // max gives its second operand for NaN: NaN becomes 0.
    __m128 v = _mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(c), _mm_setzero_ps()), _mm_set1_ps(1));
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255)), _mm_set1_ps(0.5f));
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
#else
    c = c > 0 ? c : 0;  // NaN gives 0
    c = c < 1 ? c : 1;
    const v4i bytes = __builtin_convertvector(c * 255.0f + 0.5f, v4i);
    return static_cast<std::uint32_t>(bytes[3]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
           static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[0]);
#endif
}

bool isClear(v4f c) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpneq_ps(reinterpret_cast<__m128>(c), _mm_setzero_ps())) == 0;
#else
    return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0;
#endif
}

bool isKnownFactor(int factor) {
    return factor == kBlendZero || factor == kBlendOne ||
           (factor >= kBlendSrcColor && factor <= kBlendSrcAlphaSaturate);
}

// One blend factor for each lane, from the fragment and the target.
v4f factorOf(int factor, v4f src, v4f dst) {
    switch (factor) {
        case kBlendZero:
            return splat(0);
        case kBlendOne:
            return splat(1);
        case kBlendSrcColor:
            return src;
        case kBlendOneMinusSrcColor:
            return 1 - src;
        case kBlendSrcAlpha:
            return splat(src[kAlphaLane]);
        case kBlendOneMinusSrcAlpha:
            return splat(1 - src[kAlphaLane]);
        case kBlendDstAlpha:
            return splat(dst[kAlphaLane]);
        case kBlendOneMinusDstAlpha:
            return splat(1 - dst[kAlphaLane]);
        case kBlendDstColor:
            return dst;
        case kBlendOneMinusDstColor:
            return 1 - dst;
        default: {  // alpha saturate
            const float f = std::min(src[kAlphaLane], 1 - dst[kAlphaLane]);
            return v4f{f, f, f, 1};
        }
    }
}

// The blend of a span. The pairs the effects use are template arguments, so that the compiler folds
// their factors; any other pair is read at run time.
template <int kSource, int kDestination>
struct FixedBlend {
    v4f operator()(v4f src, v4f dst) const {
        return src * factorOf(kSource, src, dst) + dst * factorOf(kDestination, src, dst);
    }
    // A clear fragment leaves the target as it is: it need not be blended.
    static constexpr bool kClearKeepsTarget = kDestination == kBlendOne ||
                                              kDestination == kBlendOneMinusSrcAlpha ||
                                              kDestination == kBlendOneMinusSrcColor;
};

struct AnyBlend {
    int source, destination;
    v4f operator()(v4f src, v4f dst) const {
        return src * factorOf(source, src, dst) + dst * factorOf(destination, src, dst);
    }
    static constexpr bool kClearKeepsTarget = false;
};

// Linear filtering with repeat wrap over a texture's padded texels (RasterTexture::texels4_): the
// texel right of any texel is the next one, the texel below it one row on, wrapped or not.
class Sampler {
public:
    Sampler(const RasterTexture& texture, const float* texels)
        : texels_(texels),
          width_(texture.width()),
          height_(texture.height()),
          stride_(4 * (static_cast<std::size_t>(width_) + 1)),
          size_{static_cast<float>(width_), static_cast<float>(height_), 0, 0},
          offset_{static_cast<float>(width_) - 0.5f, static_cast<float>(height_) - 0.5f, 0, 0},
          powerOfTwo_((width_ & (width_ - 1)) == 0 && (height_ & (height_ - 1)) == 0) {}

    // The two rows a fixed t samples from, and the weight of the lower one.
    struct Row {
        const float* top;
        const float* bottom;
        float weight;
    };
    Row row(float t) const {
        const auto [y, weight] = position(t, 1);
        const float* top = texels_ + stride_ * static_cast<std::size_t>(y);
        return {top, top + stride_, weight};
    }

    v4f sample(float s, float t) const { return sample(row(t), s); }

    v4f sample(const Row& row, float s) const {
        const auto [x, weight] = position(s, 0);
        const float* top = row.top + 4 * static_cast<std::size_t>(x);
        const float* bottom = row.bottom + 4 * static_cast<std::size_t>(x);
        const v4f upper = lerp(load4(top), load4(top + 4), weight);
        const v4f lower = lerp(load4(bottom), load4(bottom + 4), weight);
        return lerp(upper, lower, row.weight);
    }

private:
    static v4f lerp(v4f a, v4f b, float f) { return a + (b - a) * f; }

    // The first texel of the pair a coordinate falls between (along lane 0: s, or 1: t) and the
    // weight of the second. Coordinates are at least 0 (less a rounding error) and below
    // kMaxTextureRepeats: one repeat added keeps the position positive, so truncation rounds it down.
    std::pair<int, float> position(float coordinate, int lane) const {
        const float p = coordinate * size_[lane] + offset_[lane];
        const int whole = static_cast<int>(p);
        const int size = lane == 0 ? width_ : height_;
        return {powerOfTwo_ ? whole & (size - 1) : whole % size, p - static_cast<float>(whole)};
    }

    const float* texels_;
    int width_, height_;
    std::size_t stride_;  // floats a padded row
    v4f size_, offset_;   // texel position = coordinate x size + size - 1/2 (one repeat on)
    bool powerOfTwo_;
};

// What changes along a span: the colour, and the texture coordinates when textured.
struct Span {
    v4f color, dColor;
    float s, ds, t, dt;
};

enum class Texturing { None, AlongRow, Any };

// Shades count pixels from out: the fragment (the colour, times the texel when textured) blended with
// what is there. Along a row of an upright quad t does not change, and the texture rows are fixed.
template <Texturing kTexturing, class Blend>
void shadeSpan(std::uint32_t* out, std::int64_t count, Span span, const Sampler* sampler,
               const Blend& blend) {
    Sampler::Row row{};
    if constexpr (kTexturing == Texturing::AlongRow) row = sampler->row(span.t);
    for (std::int64_t i = 0; i < count; ++i, ++out) {
        v4f src = span.color;
        if constexpr (kTexturing == Texturing::AlongRow) {
            src *= sampler->sample(row, span.s);
            span.s += span.ds;
        } else if constexpr (kTexturing == Texturing::Any) {
            src *= sampler->sample(span.s, span.t);
            span.s += span.ds;
            span.t += span.dt;
        }
        span.color += span.dColor;
        if constexpr (Blend::kClearKeepsTarget) {
            if (isClear(src)) continue;
        }
        *out = pack(blend(src, unpack(*out)));
    }
}

template <Texturing kTexturing>
void shadeSpan(std::uint32_t* out, std::int64_t count, const Span& span, const Sampler* sampler, int source,
               int destination) {
    if (source == kBlendOne && destination == kBlendOneMinusSrcAlpha) {
        shadeSpan<kTexturing>(out, count, span, sampler, FixedBlend<kBlendOne, kBlendOneMinusSrcAlpha>{});
    } else if (source == kBlendSrcAlpha && destination == kBlendOneMinusSrcAlpha) {
        shadeSpan<kTexturing>(out, count, span, sampler,
                              FixedBlend<kBlendSrcAlpha, kBlendOneMinusSrcAlpha>{});
    } else if (source == kBlendSrcAlpha && destination == kBlendOne) {
        shadeSpan<kTexturing>(out, count, span, sampler, FixedBlend<kBlendSrcAlpha, kBlendOne>{});
    } else if (source == kBlendOne && destination == kBlendOne) {
        shadeSpan<kTexturing>(out, count, span, sampler, FixedBlend<kBlendOne, kBlendOne>{});
    } else {
        shadeSpan<kTexturing>(out, count, span, sampler, AnyBlend{source, destination});
    }
}

// a / b rounded down, for b > 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

}  // namespace

// A vertex in target pixels (y down) with what is interpolated over the triangle.
struct detail::PixelVertex {
    double x, y;
    float attr[6];  // s, t, red, green, blue, alpha
};

namespace {

using detail::PixelVertex;
constexpr int kS = 0, kT = 1, kRed = 2;

PixelVertex lerp(const PixelVertex& a, const PixelVertex& b, double f) {
    PixelVertex v;
    v.x = a.x + (b.x - a.x) * f;
    v.y = a.y + (b.y - a.y) * f;
    for (int i = 0; i < 6; ++i) v.attr[i] = static_cast<float>(a.attr[i] + (b.attr[i] - a.attr[i]) * f);
    return v;
}

// The polygon cut to the guard band, one side at a time.
std::vector<PixelVertex> clipToGuardBand(std::vector<PixelVertex> polygon, double width, double height) {
    struct Side {
        bool vertical;
        double limit;
        bool keepBelow;
    };
    const Side sides[] = {{true, -kGuardBand, false},
                          {true, width + kGuardBand, true},
                          {false, -kGuardBand, false},
                          {false, height + kGuardBand, true}};
    for (const Side& side : sides) {
        std::vector<PixelVertex> out;
        auto coordinate = [&](const PixelVertex& v) { return side.vertical ? v.x : v.y; };
        auto inside = [&](const PixelVertex& v) {
            return side.keepBelow ? coordinate(v) <= side.limit : coordinate(v) >= side.limit;
        };
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const PixelVertex& a = polygon[i];
            const PixelVertex& b = polygon[(i + 1) % polygon.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) {
                out.push_back(lerp(a, b, (side.limit - coordinate(a)) / (coordinate(b) - coordinate(a))));
            }
        }
        polygon = std::move(out);
        if (polygon.size() < 3) return {};
    }
    return polygon;
}

}  // namespace

// --- Textures.

RasterTexture::RasterTexture(Format format, int width, int height, std::vector<std::uint8_t> texels)
    : format_(format), width_(width), height_(height), texels_(std::move(texels)) {
    QV_ASSERT(width > 0 && height > 0, "RasterTexture: empty size");
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t bytesPerTexel = format == Format::RGBA8888 ? 4 : format == Format::RGB565 ? 2 : 1;
    QV_ASSERT(texels_.size() == count * bytesPerTexel, "RasterTexture: texel data does not match the size");
    // Padded with a copy of the first column on the right and of the first row below, so that the
    // sampler finds the neighbours of every texel without wrapping.
    const std::size_t paddedWidth = static_cast<std::size_t>(width) + 1;
    texels4_.resize(paddedWidth * (static_cast<std::size_t>(height) + 1) * 4);
    constexpr float k = 1.0f / 255;
    auto texelAt = [&](std::size_t i) {
        switch (format) {
            case Format::RGBA8888:
                return bgra(texels_[4 * i] * k, texels_[4 * i + 1] * k, texels_[4 * i + 2] * k,
                            texels_[4 * i + 3] * k);
            case Format::RGB565: {
                std::uint16_t v;
                std::memcpy(&v, &texels_[2 * i], 2);
                return bgra(static_cast<float>(v >> 11) / 31.0f, static_cast<float>((v >> 5) & 0x3f) / 63.0f,
                            static_cast<float>(v & 0x1f) / 31.0f, 1);
            }
            case Format::A8:
                break;
        }
        return bgra(1, 1, 1, texels_[i] * k);
    };
    for (std::size_t y = 0; y <= static_cast<std::size_t>(height); ++y) {
        for (std::size_t x = 0; x < paddedWidth; ++x) {
            const std::size_t source = (y % height) * width + x % width;
            const v4f texel = texelAt(source);
            std::memcpy(&texels4_[4 * (y * paddedWidth + x)], &texel, sizeof texel);
        }
    }
}

// --- The target.

void TriangleRasterizer::resize(int width, int height, float scale) {
    if (width <= 0 || height <= 0) width = height = 0;
    width_ = width;
    height_ = height;
    scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
}

void TriangleRasterizer::clear(float red, float green, float blue, float alpha) {
    std::fill(pixels_.begin(), pixels_.end(), pack(bgra(red, green, blue, alpha)));
}

void TriangleRasterizer::setBlendFunc(int source, int destination) {
    if (!isKnownFactor(source) || !isKnownFactor(destination)) {
        source = kBlendSrcAlpha;
        destination = kBlendOneMinusSrcAlpha;
    }
    blendSource_ = source;
    blendDestination_ = destination;
}

std::uint32_t TriangleRasterizer::pixelValue(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void TriangleRasterizer::copyTo(cairo_surface_t* surface) const {
    if (cairo_image_surface_get_width(surface) != width_ ||
        cairo_image_surface_get_height(surface) != height_ ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height_; ++y) {
        std::memcpy(data + static_cast<std::size_t>(y) * stride,
                    &pixels_[static_cast<std::size_t>(y) * width_], static_cast<std::size_t>(width_) * 4);
    }
    cairo_surface_mark_dirty(surface);
}

std::shared_ptr<Image> TriangleRasterizer::image() const {
    if (width_ == 0) return nullptr;
    auto picture = Image::create(width_, height_, PixelFormat::ARGB32, scale_);
    if (picture) copyTo(picture->surface());
    return picture;
}

// --- Drawing.

void TriangleRasterizer::drawElements(std::span<const std::byte> vertices,
                                      std::span<const std::uint16_t> indices) {
    if (width_ == 0) return;
    const std::size_t count = vertices.size() / sizeof(RasterVertex);
    auto vertexAt = [&](std::size_t i) {
        RasterVertex v;
        std::memcpy(&v, vertices.data() + i * sizeof(RasterVertex), sizeof v);
        return v;
    };
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3) {
        const std::size_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= count || b >= count || c >= count) continue;
        drawTriangle(vertexAt(a), vertexAt(b), vertexAt(c));
    }
}

void TriangleRasterizer::drawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    const RasterVertex* in[3] = {&a, &b, &c};
    PixelVertex v[3];
    bool outsideBand = false;
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& r = *in[i];
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.s) || !std::isfinite(r.t)) return;
        v[i].x = static_cast<double>(r.x) * scale_;
        v[i].y = height_ - static_cast<double>(r.y) * scale_;
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return;
        // Vertex colours are clamped before they are interpolated, as the fixed pipeline does.
        const float attr[6] = {r.s, r.t, clamp01(r.red), clamp01(r.green), clamp01(r.blue), clamp01(r.alpha)};
        std::copy(attr, attr + 6, v[i].attr);
        outsideBand = outsideBand || std::fabs(v[i].x) > kGuardBand || std::fabs(v[i].y) > kGuardBand;
    }
    if (texture_) {
        // Whole repeats do not change what is sampled: bring the coordinates near 0.
        for (int k : {kS, kT}) {
            const float low = std::floor(std::min({v[0].attr[k], v[1].attr[k], v[2].attr[k]}));
            const float high = std::max({v[0].attr[k], v[1].attr[k], v[2].attr[k]});
            if (high - low > kMaxTextureRepeats) return;
            for (auto& vertex : v) vertex.attr[k] -= low;
        }
    }
    if (!outsideBand) {
        fillTriangle(v);
        return;
    }
    const auto polygon = clipToGuardBand({v[0], v[1], v[2]}, width_, height_);
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        const PixelVertex fan[3] = {polygon[0], polygon[i], polygon[i + 1]};
        fillTriangle(fan);
    }
}

void TriangleRasterizer::fillTriangle(const PixelVertex* in) {
    std::int64_t X[3], Y[3];
    double x[3], y[3];
    const PixelVertex* v[3] = {&in[0], &in[1], &in[2]};
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llround(v[i]->x * kSubpixels);
        Y[i] = std::llround(v[i]->y * kSubpixels);
    }
    std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if (area < 0) {  // both windings are drawn: make it one
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(v[1], v[2]);
    }
    for (int i = 0; i < 3; ++i) {
        x[i] = static_cast<double>(X[i]) / kSubpixels;
        y[i] = static_cast<double>(Y[i]) / kSubpixels;
    }

    // Edge i runs from vertex i+1 to i+2; inside is where all three are positive, or zero on a top or
    // left edge (y down: an edge going up, or a horizontal one going right).
    struct Edge {
        std::int64_t dx, dy;
        std::int64_t bias;  // 0 on a top or left edge, 1 elsewhere
        std::int64_t ax, ay;
    } edges[3];
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        Edge& e = edges[i];
        e.dx = X[b] - X[a];
        e.dy = Y[b] - Y[a];
        e.ax = X[a];
        e.ay = Y[a];
        const bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = topLeft ? 0 : 1;
    }

    // Plane equations of the attributes over the pixel space.
    const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    float dfdx[6], dfdy[6], f0[6];
    for (int k = 0; k < 6; ++k) {
        const double d1 = v[1]->attr[k] - v[0]->attr[k], d2 = v[2]->attr[k] - v[0]->attr[k];
        dfdx[k] = static_cast<float>((d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / det);
        dfdy[k] = static_cast<float>((d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / det);
        f0[k] = v[0]->attr[k];
    }

    const std::int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const std::int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const auto half = static_cast<std::int64_t>(kSubpixels / 2);
    const auto unit = static_cast<std::int64_t>(kSubpixels);
    const std::int64_t rowFirst = std::max<std::int64_t>(0, floorDiv(minY - half, unit));
    const std::int64_t rowLast = std::min<std::int64_t>(height_ - 1, floorDiv(maxY - half, unit) + 1);
    const std::int64_t colFirst = std::max<std::int64_t>(0, floorDiv(minX - half, unit));
    const std::int64_t colLast = std::min<std::int64_t>(width_ - 1, floorDiv(maxX - half, unit) + 1);

    std::optional<Sampler> sampler;
    if (texture_) sampler.emplace(*texture_, texture_->texels4_.data());
    const v4f dColorDx = bgra(dfdx[kRed], dfdx[kRed + 1], dfdx[kRed + 2], dfdx[kRed + 3]);
    for (std::int64_t row = rowFirst; row <= rowLast; ++row) {
        const std::int64_t py = row * unit + half;
        std::int64_t left = colFirst, right = colLast;
        for (const Edge& e : edges) {
            // E(px) = dx (Py - Ay) - dy (Px - Ax) with Px = px unit + half: c - d px >= 0 inside.
            const std::int64_t c = e.dx * (py - e.ay) - e.dy * (half - e.ax) - e.bias;
            const std::int64_t d = e.dy * unit;
            if (d == 0) {
                if (c < 0) left = right + 1;
            } else if (d > 0) {
                right = std::min(right, floorDiv(c, d));
            } else {
                left = std::max(left, -floorDiv(c, -d));
            }
        }
        if (left > right) continue;

        // The attributes at the first pixel centre of the span.
        const double cx = static_cast<double>(left) + 0.5 - x[0];
        const double cy = static_cast<double>(row) + 0.5 - y[0];
        float f[6];
        for (int k = 0; k < 6; ++k) f[k] = static_cast<float>(f0[k] + dfdx[k] * cx + dfdy[k] * cy);
        const Span span{
            bgra(f[kRed], f[kRed + 1], f[kRed + 2], f[kRed + 3]), dColorDx, f[kS], dfdx[kS], f[kT], dfdx[kT]};
        std::uint32_t* out =
            &pixels_[static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(left)];
        const std::int64_t count = right - left + 1;
        if (!sampler) {
            shadeSpan<Texturing::None>(out, count, span, nullptr, blendSource_, blendDestination_);
        } else if (span.dt == 0) {
            shadeSpan<Texturing::AlongRow>(out, count, span, &*sampler, blendSource_, blendDestination_);
        } else {
            shadeSpan<Texturing::Any>(out, count, span, &*sampler, blendSource_, blendDestination_);
        }
    }
}

}  // namespace platform::ui
