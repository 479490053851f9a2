// A picture made into a texture for the particle emitter: sizes rounded up to powers of two (and halved
// while above 1024), pictures with alpha kept as premultiplied RGBA 8888, opaque ones reduced to
// RGB 565, masks to alpha 8. The picture sits at the start of the texel rows (t from 0 to maxT).
#pragma once

#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/TriangleRasterizer.h"

#include <cstdint>
#include <vector>

class Texture2D {
public:
    enum PixelFormat : int {
        kTexture2DPixelFormat_RGBA8888 = 1,
        kTexture2DPixelFormat_RGB565 = 2,
        kTexture2DPixelFormat_A8 = 3,
    };
    static constexpr unsigned kFilterLinear = 0x2601;  // the usual 3-D API's number for linear filtering
    static constexpr unsigned kMaxTextureSize = 1024;

    // The picture as a texture; a null picture is a programming error (QV_ASSERT).
    Texture2D(const platform::ui::Image* image, unsigned filter);
    // Texels already laid out in pixelFormat (width x height of them); a format other than the three
    // raises "Invalid pixel format" (QV_ASSERT).
    Texture2D(std::vector<std::uint8_t> data, int pixelFormat, unsigned width, unsigned height,
              platform::ui::Size contentSize, unsigned filter);
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    // A name of its own, never 0.
    unsigned name() const { return name_; }
    // The drawn picture in texels, after any halving.
    platform::ui::Size contentSize() const { return contentSize_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    // The texture coordinates of the picture's far corner.
    float maxS() const { return maxS_; }
    float maxT() const { return maxT_; }
    platform::ui::Size textureRatio() const { return textureRatio_; }  // 1/width, 1/height
    int pixelFormat() const { return pixelFormat_; }
    unsigned filter() const { return filter_; }

    const platform::ui::RasterTexture& rasterTexture() const { return texture_; }

    // The RGB 565 value of an opaque pixel: the top 5, 6 and 5 bits of red, green and blue.
    static std::uint16_t packRGB565(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    struct Bitmap;
    Texture2D(Bitmap&& bitmap, unsigned filter);
    static Bitmap drawn(const platform::ui::Image* image);

    unsigned name_;
    platform::ui::Size contentSize_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    float maxS_ = 0;
    float maxT_ = 0;
    platform::ui::Size textureRatio_;
    int pixelFormat_ = 0;
    unsigned filter_ = 0;
    platform::ui::RasterTexture texture_;
};
