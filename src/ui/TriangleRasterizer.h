// A CPU stand-in for the little of a fixed-function 3-D pipeline that the particle effects use
// (toolkit/particles): indexed, textured, vertex-coloured triangles blended into a premultiplied ARGB32
// target in Cairo's layout. Units are points with the origin at the bottom left, times the target's
// scale; pixels are sampled at their centres with a top-left fill rule, so triangles that share an edge
// paint each pixel once. Textures are filtered linearly and repeat. Image.h turns the target into a
// picture.
#pragma once

#include "ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::ui {

namespace detail {
struct PixelVertex;
}

// Blend factors by their numbers in the usual 3-D API.
enum BlendFactor : int {
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendSrcColor = 0x0300,
    kBlendOneMinusSrcColor = 0x0301,
    kBlendSrcAlpha = 0x0302,
    kBlendOneMinusSrcAlpha = 0x0303,
    kBlendDstAlpha = 0x0304,
    kBlendOneMinusDstAlpha = 0x0305,
    kBlendDstColor = 0x0306,
    kBlendOneMinusDstColor = 0x0307,
    kBlendSrcAlphaSaturate = 0x0308,
};

// Texel data as uploaded: rows from t = 0 up, each texel in its format.
class RasterTexture {
public:
    enum class Format {
        RGBA8888,  // 4 bytes: red, green, blue, alpha
        RGB565,    // one native 16-bit value: red in bits 15-11, green 10-5, blue 4-0; alpha 1
        A8,        // 1 byte of alpha; the colour comes from the vertex alone
    };
    // texels holds width x height texels of format (QV_ASSERT otherwise); sizes are at least 1.
    RasterTexture(Format format, int width, int height, std::vector<std::uint8_t> texels);

    Format format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& texels() const { return texels_; }

private:
    friend class TriangleRasterizer;
    Format format_;
    int width_;
    int height_;
    std::vector<std::uint8_t> texels_;
    // For sampling: every texel as four floats in 0..1, in the rasterizer's lane order (A8 as white
    // with its alpha, so that the texel times the vertex colour gives the vertex colour with the
    // texel's alpha), with one more column and row that repeat the first ones.
    std::vector<float> texels4_;
};

// One vertex as the vertex arrays hold it: 32 bytes, read in place at that stride.
struct RasterVertex {
    float x, y;  // units
    float s, t;  // texture coordinates
    float red, green, blue, alpha;
};
static_assert(sizeof(RasterVertex) == 32);

class TriangleRasterizer {
public:
    // A 0 x 0 target at scale 1.
    TriangleRasterizer() = default;

    // A target of width x height pixels (0 x 0 when either is not positive), cleared to transparent
    // black; scale is pixels per unit.
    void resize(int width, int height, float scale);
    int width() const { return width_; }
    int height() const { return height_; }
    float scale() const { return scale_; }

    // Every pixel to the colour (components clamped to 0..1).
    void clear(float red, float green, float blue, float alpha);

    // The texture of the next draws (not owned; it outlives them); null draws the vertex colours.
    void bindTexture(const RasterTexture* texture) { texture_ = texture; }
    // The factors of result = fragment x source + target x destination. An unknown factor makes the
    // pair the default one (source alpha, one minus source alpha).
    void setBlendFunc(int source, int destination);
    int blendSource() const { return blendSource_; }
    int blendDestination() const { return blendDestination_; }

    // Triangles of three indices each into vertices, an array of RasterVertex layouts (32 bytes each)
    // read in place; triangles with an index out of range or a vertex that is not finite are skipped,
    // and the rest are clipped to the target.
    void drawElements(std::span<const std::byte> vertices, std::span<const std::uint16_t> indices);
    void drawElements(std::span<const RasterVertex> vertices, std::span<const std::uint16_t> indices) {
        drawElements(std::as_bytes(vertices), indices);
    }

    // The stored pixel (x, y from the top left) as Cairo keeps it: alpha in the high byte, then red,
    // green, blue. 0 outside the target.
    std::uint32_t pixelValue(int x, int y) const;
    // A copy of the target as a picture at its scale; empty for a 0 x 0 target.
    std::shared_ptr<Image> image() const;
    // Copies the target into surface (an ARGB32 image surface of the same size).
    void copyTo(cairo_surface_t* surface) const;

private:
    void drawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
    // One triangle in target pixels, inside the guard band.
    void fillTriangle(const detail::PixelVertex* vertices);

    int width_ = 0;
    int height_ = 0;
    float scale_ = 1;
    std::vector<std::uint32_t> pixels_;  // width_ x height_, rows from the top
    const RasterTexture* texture_ = nullptr;
    int blendSource_ = kBlendSrcAlpha;
    int blendDestination_ = kBlendOneMinusSrcAlpha;
};

}  // namespace platform::ui
