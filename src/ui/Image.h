// Pictures: Image is an immutable pixel image with a scale (points = pixels / scale), read from and
// written to PNG through Cairo, or looked up by name in the bundle; a stretchable copy keeps its caps
// when drawn larger. ImageContext draws into a new image the way a layer draws its content (Layer.h):
// fills, strokes with dashes, caps and joins, images, gradients, text (each run recorded), under
// shadows, clips to paths or to an image's alpha, and transparency layers.
#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Path.h"

#include <cairo.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
    // Pixels made on first use (surface()) by make, an image surface of the size given.
    struct Deferred;
    Image(std::shared_ptr<Deferred> pixels, float scale);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A blank image: transparent, or black for RGB24. Empty for a non-positive or too large size.
    static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, PixelFormat format,
                                         float scale = 1);
    // Decoded pictures are held whole, four bytes a pixel, and a file's header may promise far more
    // than its few bytes hold: a picture declaring more pixels than this (8192 × 8192, 256 MB decoded),
    // or more than 8192 a side, is refused before any pixel is made.
    static constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{8192} * 8192;
    // The one cap of every reader of pictures (PNG here, the photos' JPEG): no side beyond 8192 pixels
    // (the side of kMaxDecodedPixels), nor an empty one.
    static bool fitsDecodeCap(std::uint64_t width, std::uint64_t height);
    // The size the header chunk of a PNG declares, from the file's first 24 bytes, whatever it is;
    // nothing for bytes that do not start as a PNG file does.
    static std::optional<std::pair<std::uint32_t, std::uint32_t>> pngDeclaredSize(
        std::span<const std::uint8_t> head);
    // Empty when the file or bytes are not a PNG image, or one beyond fitsDecodeCap.
    static std::shared_ptr<Image> fromPNGFile(const std::filesystem::path& path, float scale = 1);
    static std::shared_ptr<Image> fromPNGData(const std::vector<uint8_t>& bytes, float scale = 1);
    // The PNG decoded at a reduced size, row by row: each pixel the average of the reduction ×
    // reduction block it stands for (the blocks at the right and bottom edges may be smaller), so that
    // a picture far larger than it will be shown never takes its whole size in memory (an interlaced
    // one keeps four bytes of sums a reduced pixel). Opaque pictures come as RGB24, others ARGB32;
    // reduction 1 is fromPNGData. Empty as fromPNGData is, or for a reduction below 1.
    static std::shared_ptr<Image> fromPNGDataReduced(const std::vector<uint8_t>& bytes, int reduction,
                                                     float scale = 1);
    // A PNG at the bundle's root, by file name ("png" when the name has no extension). On a screen of
    // scale 2 or more the "@2x" file comes first and gets scale 2. Images are cached by name and
    // scale for the life of the process, as the platform's named lookup does. Empty when missing.
    // Only the file's header is read here: the pixels are decoded where they are first needed (a
    // file that then turns out damaged gives transparent pixels, and a warning).
    static std::shared_ptr<const Image> named(std::string_view name);

    Size size() const;  // points
    float scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    PixelFormat format() const;

    // A copy drawn with caps: leftCapWidth points at the left and the same at the right but one pixel
    // column, which alone stretches (likewise topCapHeight vertically). A cap of 0 stretches that
    // axis whole; caps beyond the image are cut to it. The copy shares the pixels.
    std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }

    // The pixel rectangle (top-left origin) as a new image of the same scale and format; empty when
    // the rectangle is not inside the image or is empty. The copy of an image not yet decoded is made
    // when it is first needed, too.
    std::shared_ptr<Image> cropped(int x, int y, int width, int height) const;
    Rgba pixel(int x, int y) const;  // transparent black outside the image
    // The image as a PNG file, put in place whole or not at all; false with *error saying why in one
    // line (the path, and the system's reason).
    bool writePNG(const std::filesystem::path& path, std::string* error = nullptr) const;
    std::vector<uint8_t> pngData() const;

    // The pixels (decoded now when they were deferred).
    cairo_surface_t* surface() const;
    // Unique to this image for the life of the process (an address can be reused once an image is
    // gone): what a drawing that shows the image remembers of it.
    std::uint64_t serial() const { return serial_; }

private:
    std::shared_ptr<Deferred> pixels_;  // shared by stretchable copies
    float scale_;
    std::uint64_t serial_;
    int leftCap_ = 0;  // points; 0: no caps on that axis
    int topCap_ = 0;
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

// Colour stops of a gradient fill: colours at locations 0..1 (evenly spread when the locations are
// missing or not one per colour). A gradient with a non-finite number or a pattern colour draws
// nothing.
class Gradient {
public:
    struct Stop {
        float location;
        Color color;
    };
    explicit Gradient(std::vector<Color> colors, std::vector<float> locations = {});
    const std::vector<Stop>& stops() const { return stops_; }
    bool isDrawable() const;

private:
    std::vector<Stop> stops_;
};

// Where a gradient fill also paints: before the start (in the first colour) and after the end (in the
// last), as the platform's extension flags.
enum GradientOptions : unsigned {
    kGradientDrawsBeforeStartLocation = 1,
    kGradientDrawsAfterEndLocation = 2,
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// A drawing surface of a size in points at a scale (0: the screen's, DeviceProfile.h), starting
// transparent (black for RGB24). Coordinates are points, y down. Fill and stroke colours, line
// width, dash, cap and join, blend mode, alpha, shadow and clip are state, kept by
// saveState/restoreState with the transform. A shadow falls under everything drawn while it is set
// (its offset and blur are in points of the surface, whatever the transform); a transparency layer
// draws what is inside it alone and then puts it down at once, with the alpha, shadow and clip of its
// beginning. Non-finite numbers draw nothing rather than damage the surface.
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
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(float limit);
    // Alternating painted and skipped lengths from phase on; no lengths (or lengths that are not all
    // finite, non-negative and some positive) draw solid lines.
    void setLineDash(float phase, const std::vector<float>& lengths);
    void setBlendMode(BlendMode mode);
    void setAlpha(float alpha);
    // A blur of 0 gives a sharp copy; a clear colour or a non-finite number sets no shadow.
    void setShadow(Size offset, float blur, const Color& color);
    void clearShadow();

    void fillRect(const Rect& rect);
    void fillPath(const Path& path);
    // With the even-odd rule rather than non-zero winding.
    void fillPathEvenOdd(const Path& path);
    void strokePath(const Path& path);
    // Makes rect transparent (no blend mode, shadow or alpha).
    void clearRect(const Rect& rect);
    // The image stretched to rect, with the blend mode and alpha.
    void drawImage(const Image& image, const Rect& rect);
    // Fill the clip (the whole surface without one) along the line from start to end, or between the
    // circle (startCenter, startRadius) and the circle (endCenter, endRadius); options say whether
    // the colours carry on past the ends.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options = 0);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, float startRadius, Point endCenter,
                            float endRadius, unsigned options = 0);

    // One line per paragraph from the top of rect, aligned in its width, not wrapped.
    void drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left);
    // Laid out in rect's width by mode on at most maxLines lines (0: those whose whole height fits in
    // rect, at least one), from its top; the size it takes.
    Size drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment, LineBreakMode mode, int maxLines = 0);
    // One line with its top left at point; the size it takes.
    Size drawText(std::string_view text, Point point, const Font& font, const Color& color);
    // Every text drawn so far, in order, with its top left in surface points.
    const std::vector<TextRun>& textRuns() const { return runs_; }

    void saveState();
    void restoreState();
    void translate(float x, float y);
    void scaleBy(float sx, float sy);
    void rotate(float angle);
    void clip(const Path& path);
    // Limits later drawing to where the image, stretched over rect, has alpha (and to rect).
    void clipToMask(const Rect& rect, const Image& mask);
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // A copy of what is drawn so far.
    std::shared_ptr<Image> image() const;
    // What is drawn, handed over without a copy: the context is spent and draws nothing more (for a
    // context made to draw one picture, such as a layer's contents).
    std::shared_ptr<Image> takeImage();
    // For drawing code of its own (a rasterizer): the Cairo context and its surface, in points.
    cairo_t* cairo() { return cr_; }
    cairo_surface_t* surface() { return surface_; }

private:
    struct Shadow {
        Size offset;
        float blur = 0;
        Color color;  // clear: none
    };
    struct State {
        Color fill;
        Color stroke;
        float alpha;
        Shadow shadow;
        std::shared_ptr<cairo_surface_t> mask;
    };
    // Runs draw (which paints on cr_) under the shadow and mask clip.
    template <class Draw>
    void paint(Draw&& draw);
    // Puts a popped group down: its shadow, then itself at alpha, through the mask clip.
    void composite(cairo_pattern_t* body, double alpha);
    void recordRun(std::string_view text, const Font& font, double x, double y);

    Size size_;
    float scale_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
    Color fill_ = Color::black();
    Color stroke_ = Color::black();
    float alpha_ = 1;
    Shadow shadow_;
    std::shared_ptr<cairo_surface_t> mask_;  // A8, device pixels; null: no mask clip
    std::vector<State> saved_;
    std::vector<size_t> layers_;  // saved_ depth at each open transparency layer
    std::vector<TextRun> runs_;
};

}  // namespace platform::ui
