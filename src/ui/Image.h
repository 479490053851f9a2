// Pictures: Image is an immutable pixel image with a scale (points = pixels / scale), read from and
// written to PNG through Cairo, or looked up by name in the bundle. ImageContext draws into a new image
// (fills, strokes, images with blend modes, text), the way a layer draws its content (Layer.h).
#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Path.h"

#include <cairo.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class PixelFormat { ARGB32, RGB24, A8 };

// One pixel, 8 bits per component, not premultiplied.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Image {
public:
    // Takes over surface (an image surface); scale is pixels per point.
    Image(cairo_surface_t* surface, float scale);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A blank image: transparent, or black for RGB24. Empty for a non-positive or too large size.
    static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, PixelFormat format,
                                         float scale = 1);
    // Empty when the file or bytes are not a PNG image.
    static std::shared_ptr<Image> fromPNGFile(const std::filesystem::path& path, float scale = 1);
    static std::shared_ptr<Image> fromPNGData(const std::vector<uint8_t>& bytes, float scale = 1);
    // A PNG at the bundle's root, by file name ("png" when the name has no extension). On a screen of
    // scale 2 or more the "@2x" file comes first and gets scale 2. Images are cached by name and
    // scale for the life of the process, as the platform's named lookup does. Empty when missing.
    static std::shared_ptr<const Image> named(std::string_view name);

    Size size() const;  // points
    float scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    PixelFormat format() const;

    // The pixel rectangle (top-left origin) as a new image of the same scale and format; empty when
    // the rectangle is not inside the image or is empty.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;
    Rgba pixel(int x, int y) const;  // transparent black outside the image
    bool writePNG(const std::filesystem::path& path) const;
    std::vector<uint8_t> pngData() const;

    cairo_surface_t* surface() const { return surface_; }

private:
    cairo_surface_t* surface_;
    float scale_;
};

// How drawn pixels combine with what is there (Porter-Duff and separable blend modes).
enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Xor,
    PlusLighter,
};

// A drawing surface of a size in points at a scale (0: the screen's, DeviceProfile.h), starting
// transparent (black for RGB24). Coordinates are points, y down. Fill and stroke colours, line
// width, blend mode and alpha are state, kept by saveState/restoreState with the transform and clip.
class ImageContext {
public:
    explicit ImageContext(Size size, float scale = 0, PixelFormat format = PixelFormat::ARGB32);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    Size size() const { return size_; }
    float scale() const { return scale_; }

    void setFillColor(const Color& color) { fill_ = color; }
    void setStrokeColor(const Color& color) { stroke_ = color; }
    void setLineWidth(float width);
    void setBlendMode(BlendMode mode);
    void setAlpha(float alpha);

    void fillRect(const Rect& rect);
    void fillPath(const Path& path);
    void strokePath(const Path& path);
    // The image stretched to rect, with the blend mode and alpha.
    void drawImage(const Image& image, const Rect& rect);
    // One line per paragraph from the top of rect, aligned in its width.
    void drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left);

    void saveState();
    void restoreState();
    void translate(float x, float y);
    void scaleBy(float sx, float sy);
    void rotate(float angle);
    void clip(const Path& path);

    // A copy of what is drawn so far.
    std::shared_ptr<Image> image() const;
    // For drawing code of its own (a rasterizer): the Cairo context and its surface, in points.
    cairo_t* cairo() { return cr_; }
    cairo_surface_t* surface() { return surface_; }

private:
    struct State {
        Color fill;
        Color stroke;
        float alpha;
    };
    Size size_;
    float scale_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
    Color fill_ = Color::black();
    Color stroke_ = Color::black();
    float alpha_ = 1;
    std::vector<State> saved_;
};

}  // namespace platform::ui
