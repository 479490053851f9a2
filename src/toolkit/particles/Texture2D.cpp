/*
 * Turns a platform picture into texels for the particle emitter's raster texture. drawn paints the
 * picture with cairo into a zero-cleared surface whose sides are powers of two, halving everything
 * while a side exceeds kMaxTextureSize. It then copies the surface row by row into a tightly
 * packed byte buffer in the chosen texel format. The private Bitmap carries that buffer, its
 * format and sizes through the delegating constructors to the main one, which derives the
 * texture-coordinate limits and hands the buffer to rasterTextureOf.
 */
#include "toolkit/particles/Texture2D.h"

#include "platform/Assert.h"

#include <cairo.h>
#include <atomic>
#include <cstring>

using platform::ui::Image;
using platform::ui::RasterTexture;
using platform::ui::Size;

namespace {

// The counter is shared by every texture on any thread, and the first name it hands out is 1.
unsigned nextName() {
    static std::atomic<unsigned> last{0};
    return ++last;
}

// The smallest power of two not below n: 100 gives 128, 128 stays 128, and 0 gives 1.
unsigned powerOfTwoAtLeast(unsigned n) {
    unsigned p = 1;
    while (p < n) p <<= 1;
    return p;
}

RasterTexture rasterTextureOf(std::vector<std::uint8_t> data, int pixelFormat, unsigned width,
                              unsigned height);

}  // namespace

struct Texture2D::Bitmap {
    std::vector<std::uint8_t> data;
    int pixelFormat = 0;
    unsigned width = 0, height = 0;
    Size contentSize;
};

// Draws the picture at the start of a zero-cleared bitmap of its texture size, in its texel format.
Texture2D::Bitmap Texture2D::drawn(const Image* image) {
    QV_ASSERT(image != nullptr, "ERROR - Texture2D: The supplied UIImage was null.");
    Bitmap bitmap;
    // Cairo's three image formats map to the texture's three: colour with alpha to RGBA 8888,
    // colour without alpha to RGB 565, and alpha only to A8.
    switch (image->format()) {
        case platform::ui::PixelFormat::ARGB32:
            bitmap.pixelFormat = Texture2D::kTexture2DPixelFormat_RGBA8888;
            break;
        case platform::ui::PixelFormat::RGB24:
            bitmap.pixelFormat = Texture2D::kTexture2DPixelFormat_RGB565;
            break;
        case platform::ui::PixelFormat::A8:
            bitmap.pixelFormat = Texture2D::kTexture2DPixelFormat_A8;
            break;
    }
    const auto pixelWidth = static_cast<unsigned>(image->pixelWidth());
    const auto pixelHeight = static_cast<unsigned>(image->pixelHeight());
    bitmap.contentSize = {static_cast<float>(pixelWidth), static_cast<float>(pixelHeight)};
    bitmap.width = powerOfTwoAtLeast(pixelWidth);
    bitmap.height = powerOfTwoAtLeast(pixelHeight);
    // Example: a 3000 x 600 picture rounds up to 4096 x 1024. Two halvings give 1024 x 256,
    // content 750 x 150 and scale 0.25, so the whole picture still fits. Both sides halve
    // together, which keeps the aspect.
    double scale = 1;
    while (bitmap.width > Texture2D::kMaxTextureSize || bitmap.height > Texture2D::kMaxTextureSize) {
        bitmap.width /= 2;
        bitmap.height /= 2;
        bitmap.contentSize.width /= 2;
        bitmap.contentSize.height /= 2;
        scale /= 2;
    }

    const cairo_format_t format =
        bitmap.pixelFormat == Texture2D::kTexture2DPixelFormat_RGBA8888 ? CAIRO_FORMAT_ARGB32
        : bitmap.pixelFormat == Texture2D::kTexture2DPixelFormat_RGB565 ? CAIRO_FORMAT_RGB24
                                                                        : CAIRO_FORMAT_A8;
    // A new cairo image surface starts cleared to zero, so the texels outside the picture stay
    // zero in every format.
    cairo_surface_t* surface =
        cairo_image_surface_create(format, static_cast<int>(bitmap.width), static_cast<int>(bitmap.height));
    cairo_t* cr = cairo_create(surface);
    // The scale is set before the source, so the picture is drawn shrunk by the same halvings. At
    // scale 1 it is drawn pixel for pixel from the top-left corner.
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image->surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flushing makes cairo finish its drawing before the raw bytes are read.
    cairo_surface_flush(surface);

    // Cairo rows may be padded, so each row starts at y * stride rather than at y * width * bytes
    // per pixel.
    const unsigned char* rows = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::size_t count = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    const int bytesPerTexel = bitmap.pixelFormat == Texture2D::kTexture2DPixelFormat_RGBA8888 ? 4
                              : bitmap.pixelFormat == Texture2D::kTexture2DPixelFormat_RGB565 ? 2
                                                                                              : 1;
    // The output is tightly packed: a 256 x 256 RGB 565 texture takes 131072 bytes.
    bitmap.data.resize(count * bytesPerTexel);
    std::uint8_t* out = bitmap.data.data();
    for (unsigned y = 0; y < bitmap.height; ++y) {
        const unsigned char* row = rows + static_cast<std::size_t>(y) * stride;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            if (bytesPerTexel == 1) {
                *out++ = row[x];
                continue;
            }
            // Cairo's RGB24 also uses four bytes per pixel with the top byte unused, so both
            // colour formats read a 32-bit word. Only A8 has one byte per pixel.
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);  // Cairo: alpha, red, green, blue from the high byte
            const auto red = static_cast<std::uint8_t>(pixel >> 16),
                       green = static_cast<std::uint8_t>(pixel >> 8), blue = static_cast<std::uint8_t>(pixel);
            // Bytes come out in memory order red, green, blue, alpha, with the colour still
            // premultiplied, as cairo stores it.
            if (bytesPerTexel == 4) {
                *out++ = red;
                *out++ = green;
                *out++ = blue;
                *out++ = static_cast<std::uint8_t>(pixel >> 24);
            } else {
                const std::uint16_t packed = Texture2D::packRGB565(red, green, blue);
                // The 16-bit value is stored in the machine's byte order.
                std::memcpy(out, &packed, 2);
                out += 2;
            }
        }
    }
    cairo_surface_destroy(surface);
    return bitmap;
}

namespace {

// Maps the texture's format numbers to the rasterizer's and moves the texel buffer into the
// RasterTexture.
RasterTexture rasterTextureOf(std::vector<std::uint8_t> data, int pixelFormat, unsigned width,
                              unsigned height) {
    RasterTexture::Format format;
    switch (pixelFormat) {
        case Texture2D::kTexture2DPixelFormat_RGBA8888:
            format = RasterTexture::Format::RGBA8888;
            break;
        case Texture2D::kTexture2DPixelFormat_RGB565:
            format = RasterTexture::Format::RGB565;
            break;
        case Texture2D::kTexture2DPixelFormat_A8:
            format = RasterTexture::Format::A8;
            break;
        default:
            platform::assertionFailed("Invalid pixel format", __FILE__, __LINE__);
    }
    return RasterTexture(format, static_cast<int>(width), static_cast<int>(height), std::move(data));
}

}  // namespace

// drawn runs first, and the next constructor unpacks its Bitmap. This chain lets the buffer be
// moved into texture_ rather than copied.
Texture2D::Texture2D(const Image* image, unsigned filter) : Texture2D(drawn(image), filter) {}

Texture2D::Texture2D(Bitmap&& bitmap, unsigned filter)
    : Texture2D(std::move(bitmap.data), bitmap.pixelFormat, bitmap.width, bitmap.height, bitmap.contentSize,
                filter) {}

// maxS and maxT are the picture's share of the texture: a 100 x 60 picture in a 128 x 64 texture
// gives 0.78125 and 0.9375. textureRatio is the size of one texel in texture coordinates.
Texture2D::Texture2D(std::vector<std::uint8_t> data, int pixelFormat, unsigned width, unsigned height,
                     Size contentSize, unsigned filter)
    : name_(nextName()),
      contentSize_(contentSize),
      width_(width),
      height_(height),
      maxS_(contentSize.width / static_cast<float>(width)),
      maxT_(contentSize.height / static_cast<float>(height)),
      textureRatio_{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)},
      pixelFormat_(pixelFormat),
      filter_(filter),
      texture_(rasterTextureOf(std::move(data), pixelFormat, width, height)) {}

// Red 255, green 128, blue 0 packs as 31<<11 | 32<<5 | 0 = 0xFC00.
std::uint16_t Texture2D::packRGB565(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}
