// The CPU triangle rasterizer: each blend pair on a textured quad, the texture formats and the linear
// repeat filter, the orientation and scale of its units, the fill rule on shared edges, clipping and
// the triangles it skips.
#include "ui/TriangleRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel pixelOf(const TriangleRasterizer& target, int x, int y) {
    const std::uint32_t v = target.pixelValue(x, y);
    return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff),
            static_cast<int>(v >> 24)};
}

std::string show(const Pixel& p) {
    return std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) + " " +
           std::to_string(p.a);
}

// Two triangles over the rectangle, with texture coordinates 0..1 and one colour.
std::vector<RasterVertex> quad(float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    return {{x0, y0, 0, 0, r, g, b, a},
            {x1, y0, 1, 0, r, g, b, a},
            {x0, y1, 0, 1, r, g, b, a},
            {x1, y1, 1, 1, r, g, b, a}};
}
const std::vector<std::uint16_t> kQuadIndices = {0, 1, 2, 1, 2, 3};

// A texture of one colour in every texel.
RasterTexture solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {r, g, b, a});
    return RasterTexture(RasterTexture::Format::RGBA8888, 2, 2, texels);
}

TEST(TriangleRasterizer, BlendsATexturedQuadWithEachPair) {
    // Fragment = texel (0.6, 0.2, 1, 0.4) x white; target (0.2, 0.4, 0.6, 0.8).
    const RasterTexture texture = solid(153, 51, 255, 102);
    struct Case {
        int source, destination;
        Pixel expected;
    };
    const Case cases[] = {
        {kBlendOne, kBlendZero, {153, 51, 255, 102}},
        {kBlendZero, kBlendOne, {51, 102, 153, 204}},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, {92, 82, 194, 163}},
        {kBlendSrcAlpha, kBlendOne, {112, 122, 255, 245}},
        {kBlendOne, kBlendOne, {204, 153, 255, 255}},
        {kBlendOne, kBlendOneMinusSrcAlpha, {184, 112, 255, 224}},
        {kBlendDstColor, kBlendZero, {31, 20, 153, 82}},
        {kBlendOneMinusDstColor, kBlendOne, {173, 133, 255, 224}},
        {kBlendSrcColor, kBlendOneMinusSrcColor, {112, 92, 255, 163}},
        {kBlendDstAlpha, kBlendOneMinusDstAlpha, {133, 61, 235, 122}},
        {kBlendSrcAlphaSaturate, kBlendOne, {82, 112, 204, 255}},
        {0x9999, kBlendOne, {92, 82, 194, 163}},  // unknown: the default pair
    };
    for (const Case& c : cases) {
        TriangleRasterizer target;
        target.resize(4, 4, 1);
        target.clear(0.2f, 0.4f, 0.6f, 0.8f);
        target.bindTexture(&texture);
        target.setBlendFunc(c.source, c.destination);
        target.drawElements(quad(0, 0, 4, 4, 1, 1, 1, 1), kQuadIndices);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(pixelOf(target, x, y), c.expected)
                    << std::hex << c.source << "/" << c.destination << " at " << x << "," << y << ": "
                    << show(pixelOf(target, x, y));
            }
        }
    }
}

TEST(TriangleRasterizer, ModulatesTheVertexColourByEachTextureFormat) {
    const std::uint16_t magenta = 31 << 11 | 31;  // RGB 565: red and blue full, no green
    std::vector<std::uint8_t> rgb565(8);
    for (int i = 0; i < 4; ++i) std::memcpy(&rgb565[2 * i], &magenta, 2);
    const RasterTexture packed(RasterTexture::Format::RGB565, 2, 2, rgb565);
    const RasterTexture alpha(RasterTexture::Format::A8, 2, 2, {102, 102, 102, 102});
    struct Case {
        const RasterTexture* texture;
        Pixel expected;
    };
    const Case cases[] = {
        {&packed, {153, 0, 255, 102}},   // colour times texel, the vertex alpha (565 is opaque)
        {&alpha, {153, 51, 255, 41}},    // the vertex colour, alpha times texel alpha
        {nullptr, {153, 51, 255, 102}},  // the vertex colour alone
    };
    for (const Case& c : cases) {
        TriangleRasterizer target;
        target.resize(2, 2, 1);
        target.bindTexture(c.texture);
        target.setBlendFunc(kBlendOne, kBlendZero);
        target.drawElements(quad(0, 0, 2, 2, 0.6f, 0.2f, 1, 0.4f), kQuadIndices);
        EXPECT_EQ(pixelOf(target, 1, 1), c.expected) << show(pixelOf(target, 1, 1));
    }
}

TEST(TriangleRasterizer, FiltersLinearlyAndRepeats) {
    // Texels along s: black, black, black, white. At s = 1/16 the sample is a quarter of the way from
    // the last texel (wrapped round) to the first.
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 3; ++i) texels.insert(texels.end(), {0, 0, 0, 255});
    texels.insert(texels.end(), {255, 255, 255, 255});
    const RasterTexture texture(RasterTexture::Format::RGBA8888, 4, 1, texels);
    TriangleRasterizer target;
    target.resize(1, 1, 1);
    target.bindTexture(&texture);
    target.setBlendFunc(kBlendOne, kBlendZero);
    const float s = 1.0f / 16;
    const std::vector<RasterVertex> vertices = {
        {-1, -1, s, 0, 1, 1, 1, 1}, {3, -1, s, 0, 1, 1, 1, 1}, {-1, 3, s, 0, 1, 1, 1, 1}};
    target.drawElements(vertices, std::vector<std::uint16_t>{0, 1, 2});
    EXPECT_EQ(pixelOf(target, 0, 0), (Pixel{64, 64, 64, 255}));
    // Whole repeats sample the same.
    const std::vector<RasterVertex> shifted = {
        {-1, -1, s + 7, 0, 1, 1, 1, 1}, {3, -1, s + 7, 0, 1, 1, 1, 1}, {-1, 3, s + 7, 0, 1, 1, 1, 1}};
    target.clear(0, 0, 0, 0);
    target.drawElements(shifted, std::vector<std::uint16_t>{0, 1, 2});
    EXPECT_EQ(pixelOf(target, 0, 0), (Pixel{64, 64, 64, 255}));
}

TEST(TriangleRasterizer, PutsTheOriginAtTheBottomLeftInPointsTimesTheScale) {
    TriangleRasterizer target;
    target.resize(8, 8, 2);  // 4 x 4 points
    target.setBlendFunc(kBlendOne, kBlendZero);
    target.drawElements(quad(0, 0, 1, 1, 1, 0, 0, 1), kQuadIndices);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x < 2 && y >= 6;
            EXPECT_EQ(pixelOf(target, x, y).a, inside ? 255 : 0) << x << "," << y;
        }
    }
    const auto picture = target.image();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->scale(), 2);
    EXPECT_EQ(picture->pixel(0, 7), (Rgba{255, 0, 0, 255}));
}

// Every pixel covered by the triangles drawn additively at alpha 51 must hold exactly 51.
void expectPaintedOnce(const TriangleRasterizer& target, int expectedCovered) {
    int covered = 0;
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const int a = pixelOf(target, x, y).a;
            ASSERT_TRUE(a == 0 || a == 51) << x << "," << y << " painted " << a / 51.0 << " times";
            covered += a == 51;
        }
    }
    if (expectedCovered >= 0) {
        EXPECT_EQ(covered, expectedCovered);
    }
}

TEST(TriangleRasterizer, PaintsEachPixelOfASharedEdgeOnce) {
    TriangleRasterizer target;
    target.resize(16, 16, 1);
    target.setBlendFunc(kBlendOne, kBlendOne);
    // A quad over the whole target, its diagonal through pixel centres: every pixel exactly once.
    target.drawElements(quad(0, 0, 16, 16, 0, 0, 0, 0.2f), kQuadIndices);
    expectPaintedOnce(target, 256);

    // A fan of triangles around an off-grid centre, with edges at all angles and both windings.
    target.clear(0, 0, 0, 0);
    const float cx = 7.3f, cy = 8.61f;
    std::vector<RasterVertex> fan = {{cx, cy, 0, 0, 0, 0, 0, 0.2f}};
    std::vector<std::uint16_t> indices;
    const int spokes = 11;
    for (int i = 0; i < spokes; ++i) {
        const double angle = 2 * 3.141592653589793 * i / spokes + 0.1;
        fan.push_back({static_cast<float>(cx + 6.7 * std::cos(angle)),
                       static_cast<float>(cy + 6.3 * std::sin(angle)), 0, 0, 0, 0, 0, 0.2f});
    }
    for (int i = 0; i < spokes; ++i) {
        const auto a = static_cast<std::uint16_t>(1 + i),
                   b = static_cast<std::uint16_t>(1 + (i + 1) % spokes);
        if (i % 2) {
            indices.insert(indices.end(), {0, a, b});
        } else {
            indices.insert(indices.end(), {b, a, 0});
        }
    }
    target.drawElements(fan, indices);
    expectPaintedOnce(target, -1);
    EXPECT_EQ(pixelOf(target, 7, 7).a, 51);

    // Horizontal and vertical shared edges exactly on pixel centres.
    target.clear(0, 0, 0, 0);
    std::vector<RasterVertex> grid;
    std::vector<std::uint16_t> gridIndices;
    for (float y0 : {0.5f, 5.5f}) {
        for (float x0 : {0.5f, 5.5f}) {
            const auto first = static_cast<std::uint16_t>(grid.size());
            const auto q = quad(x0, y0, x0 + 5, y0 + 5, 0, 0, 0, 0.2f);
            grid.insert(grid.end(), q.begin(), q.end());
            for (std::uint16_t i : kQuadIndices) gridIndices.push_back(static_cast<std::uint16_t>(first + i));
        }
    }
    target.drawElements(grid, gridIndices);
    expectPaintedOnce(target, 100);
}

TEST(TriangleRasterizer, ClipsToTheTargetAndSkipsWhatCannotBeDrawn) {
    TriangleRasterizer target;
    target.resize(8, 8, 1);
    target.setBlendFunc(kBlendOne, kBlendOne);
    // Partly outside, and reaching far beyond the target: clipped, every pixel inside painted once.
    target.drawElements(quad(-20, -20, 4, 4, 0, 0, 0, 0.2f), kQuadIndices);
    expectPaintedOnce(target, 16);
    target.clear(0, 0, 0, 0);
    const std::vector<RasterVertex> huge = {{-1e9f, -1e9f, 0, 0, 0, 0, 0, 0.2f},
                                            {1e9f, -1e9f, 0, 0, 0, 0, 0, 0.2f},
                                            {0, 1e9f, 0, 0, 0, 0, 0, 0.2f}};
    target.drawElements(huge, std::vector<std::uint16_t>{0, 1, 2});
    expectPaintedOnce(target, 64);

    // Not finite, out of range, degenerate or incomplete: nothing.
    target.clear(0, 0, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<RasterVertex> bad = {{0, 0, 0, 0, 1, 1, 1, 1},
                                           {8, 0, 0, 0, 1, 1, 1, 1},
                                           {nan, 8, 0, 0, 1, 1, 1, 1},
                                           {inf, 8, 0, 0, 1, 1, 1, 1},
                                           {4, 4, 0, 0, 1, 1, 1, 1}};
    target.drawElements(bad, std::vector<std::uint16_t>{0, 1, 2, 0, 1, 3, 0, 1, 9, 0, 4, 4, 0, 1});
    expectPaintedOnce(target, 0);
    // Nothing at all into an empty target.
    TriangleRasterizer empty;
    empty.resize(0, 5, 1);
    empty.drawElements(quad(0, 0, 4, 4, 1, 1, 1, 1), kQuadIndices);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_FALSE(empty.image());
}

TEST(TriangleRasterizer, ClearsToItsColour) {
    TriangleRasterizer target;
    target.resize(3, 2, 1);
    target.clear(0, 0, 0, 0.5f);
    EXPECT_EQ(target.pixelValue(2, 1), 0x80000000u);
    target.clear(2, -1, 0.2f, 1);  // clamped
    EXPECT_EQ(pixelOf(target, 0, 0), (Pixel{255, 0, 51, 255}));
}

}  // namespace
