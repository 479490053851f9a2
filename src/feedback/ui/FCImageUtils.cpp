/*
 * Implements the feedback screens' helpers on the platform UI layer and cairo. The label helpers
 * measure the text against the label's full line capacity and pad it with blank lines. Each frame
 * setter reads the frame, changes one field and sets it back. The image functions draw with cairo
 * into new scale-1 surfaces and flush them before returning. resizedImage turns an orientation
 * into a transform for resizedImageTransform; resizedImageWithContentMode builds on it, and
 * thumbnailImage then crops, adds the border and rounds the corners in that order. Functions that
 * call Image::create return nullptr when it fails.
 */
#include "feedback/ui/FCImageUtils.h"

#include "platform/Assert.h"

#include <cairo.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

using namespace platform::ui;

View* FCToolbarButton::hitTest(Point point) {
    // Hidden or non-interactive buttons take no touches, and a hit always returns the button
    // itself, never a subview.
    if (isHidden() || !isUserInteractionEnabled()) return nullptr;
    // The origin moves 10 up and left while the size grows by only 10, so the right and bottom
    // edges stay where they were. A width of 40 covers x from -10 to 40.
    const Rect area{-10, -10, frame().size.width + 10, frame().size.height + 10};
    return area.contains(point) ? this : nullptr;
}

namespace fcui {

// --- Labels

int padLineCount(const Label& label) {
    const float lineHeight = label.font().lineHeight();
    // Also catches a NaN line height, giving no padding.
    if (!(lineHeight > 0)) return 0;
    const float fullHeight = lineHeight * static_cast<float>(label.numberOfLines());
    const float textHeight =
        label.font()
            .measure(label.text(), {label.bounds().size.width, fullHeight}, label.lineBreakMode())
            .height;
    // Whole blank lines only, truncated. With a line height of 20, 4 lines (80) and text measuring
    // 40, the result is (80-40)/20 = 2. Text taller than the capacity gives 0.
    return std::max(0, static_cast<int>((fullHeight - textHeight) / lineHeight));
}

void alignTop(Label& label) {
    std::string text = label.text();
    // Each pad adds a line holding one space after the text. The count comes from the text as it
    // stands, so a label already full gets nothing more.
    for (int i = padLineCount(label); i > 0; --i) text += "\n ";
    label.setText(std::move(text));
}

void alignBottom(Label& label) {
    std::string text = label.text();
    // Same count as alignTop, but the " \n" lines go before the text and push it down.
    for (int i = padLineCount(label); i > 0; --i) text = " \n" + text;
    label.setText(std::move(text));
}

// --- Views

float left(const View& view) {
    return view.frame().origin.x;
}
float top(const View& view) {
    return view.frame().origin.y;
}
float right(const View& view) {
    return view.frame().origin.x + view.frame().size.width;
}
float bottom(const View& view) {
    return view.frame().origin.y + view.frame().size.height;
}
float width(const View& view) {
    return view.frame().size.width;
}
float height(const View& view) {
    return view.frame().size.height;
}
Size size(const View& view) {
    return view.frame().size;
}

namespace {
template <class Change>
void changeFrame(View& view, Change change) {
    Rect frame = view.frame();
    change(frame);
    view.setFrame(frame);
}
}  // namespace

void setLeft(View& view, float x) {
    changeFrame(view, [&](Rect& frame) { frame.origin.x = x; });
}
void setTop(View& view, float y) {
    changeFrame(view, [&](Rect& frame) { frame.origin.y = y; });
}
void setRight(View& view, float right) {
    // Moves the view without resizing it. With a width of 30, a right edge of 100 puts the left
    // edge at 70.
    setLeft(view, right - width(view));
}
void setBottom(View& view, float bottom) {
    setTop(view, bottom - height(view));
}
void setWidth(View& view, float width) {
    changeFrame(view, [&](Rect& frame) { frame.size.width = width; });
}
void setHeight(View& view, float height) {
    changeFrame(view, [&](Rect& frame) { frame.size.height = height; });
}
void setSize(View& view, Size size) {
    changeFrame(view, [&](Rect& frame) { frame.size = size; });
}

void removeAllSubviews(View& view) {
    while (!view.subviews().empty()) view.subviews().back()->removeFromSuperview();
}

// --- Images

namespace {

bool transposed(ImageOrientation orientation) {
    // These four orientations store the picture on its side, so its upright width and height are
    // the stored height and width.
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
           orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
}

cairo_filter_t filterFor(InterpolationQuality quality) {
    switch (quality) {
        case InterpolationQuality::None:
            return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low:
            return CAIRO_FILTER_FAST;
        case InterpolationQuality::Medium:
            return CAIRO_FILTER_GOOD;
        case InterpolationQuality::High:
            return CAIRO_FILTER_BEST;
        case InterpolationQuality::Default:
            break;
    }
    // Default, and any value the switch does not list, falls back to bilinear filtering.
    return CAIRO_FILTER_BILINEAR;
}

}  // namespace

Size OrientedImage::size() const {
    if (!image) return {};
    const Size size = image->size();
    // A picture stored as 4000x3000 with orientation Right reports 3000x4000. A missing image
    // reports a zero size.
    return transposed(orientation) ? Size{size.height, size.width} : size;
}

bool hasAlpha(const Image& image) {
    // Only ARGB32 counts as having alpha.
    return image.format() == PixelFormat::ARGB32;
}

std::shared_ptr<const Image> imageWithAlpha(const std::shared_ptr<const Image>& image) {
    // The same pointer comes back for null or an image that already has alpha. Otherwise the image
    // is painted at (0,0) onto an ARGB32 surface of the same pixel size.
    if (!image || hasAlpha(*image)) return image;
    auto copy = Image::create(image->pixelWidth(), image->pixelHeight(), PixelFormat::ARGB32, 1);
    if (!copy) return nullptr;
    cairo_t* cr = cairo_create(copy->surface());
    cairo_set_source_surface(cr, image->surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy->surface());
    return copy;
}

std::shared_ptr<Image> newBorderMask(unsigned border, Size size) {
    auto mask = Image::create(static_cast<int>(std::ceil(size.width)),
                              static_cast<int>(std::ceil(size.height)), PixelFormat::A8, 1);
    if (!mask) return nullptr;
    cairo_t* cr = cairo_create(mask->surface());
    // In an A8 surface only alpha matters, so this fill makes the inner rectangle opaque. Border 2
    // on a 10x10 mask gives an opaque 6x6 square at (2,2).
    const double inset = border;
    cairo_rectangle(cr, inset, inset, size.width - 2 * inset, size.height - 2 * inset);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask->surface());
    return mask;
}

std::shared_ptr<Image> transparentBorderImage(const Image& image, unsigned border) {
    const int width = image.pixelWidth() + 2 * static_cast<int>(border);
    const int height = image.pixelHeight() + 2 * static_cast<int>(border);
    auto result = Image::create(width, height, PixelFormat::ARGB32, 1);
    // The mask has the result's full size. With border 0 it is opaque everywhere and the image is
    // copied as it is.
    auto mask = newBorderMask(border, {static_cast<float>(width), static_cast<float>(height)});
    if (!result || !mask) return nullptr;
    cairo_t* cr = cairo_create(result->surface());
    cairo_set_source_surface(cr, image.surface(), border, border);
    // The picture is placed border pixels in. Painting through the mask touches only the inner
    // rectangle, so the border pixels are never painted.
    cairo_mask_surface(cr, mask->surface(), 0, 0);
    cairo_destroy(cr);
    cairo_surface_flush(result->surface());
    return result;
}

std::shared_ptr<Image> croppedImage(const Image& image, const Rect& rect) {
    // Each part is rounded to the nearest pixel, halves away from zero, so an origin of 16.5
    // becomes 17.
    return image.cropped(
        static_cast<int>(std::lround(rect.origin.x)), static_cast<int>(std::lround(rect.origin.y)),
        static_cast<int>(std::lround(rect.size.width)), static_cast<int>(std::lround(rect.size.height)));
}

AffineTransform transformForOrientation(ImageOrientation orientation, Size newSize) {
    const double w = newSize.width, h = newSize.height;
    const double pi = std::numbers::pi;
    AffineTransform transform = AffineTransform::identity();
    // The quarter or half turn is applied first, and the mirroring in the second switch goes on
    // top of it. Each is paired with a translation by the bitmap's width or height.
    switch (orientation) {
        case ImageOrientation::Down:
        case ImageOrientation::DownMirrored:
            transform = transform.translatedBy(w, h).rotatedBy(pi);
            break;
        case ImageOrientation::Left:
        case ImageOrientation::LeftMirrored:
            transform = transform.translatedBy(w, 0).rotatedBy(pi / 2);
            break;
        case ImageOrientation::Right:
        case ImageOrientation::RightMirrored:
            transform = transform.translatedBy(0, h).rotatedBy(-pi / 2);
            break;
        default:
            break;
    }
    switch (orientation) {
        case ImageOrientation::UpMirrored:
        case ImageOrientation::DownMirrored:
            transform = transform.translatedBy(w, 0).scaledBy(-1, 1);
            break;
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored:
            // After a quarter turn the picture is drawn with its width and height swapped, so the
            // mirror translates by h, the drawn width.
            transform = transform.translatedBy(h, 0).scaledBy(-1, 1);
            break;
        default:
            break;
    }
    return transform;
}

std::shared_ptr<Image> resizedImageTransform(const Image& image, Size newSize,
                                             const AffineTransform& transform, bool drawTransposed,
                                             InterpolationQuality quality) {
    // Fractional sizes round up, so 133.3 by 100 gives a 134 by 100 bitmap. RGB24 keeps no alpha.
    const int width = static_cast<int>(std::ceil(newSize.width));
    const int height = static_cast<int>(std::ceil(newSize.height));
    auto result = Image::create(width, height, PixelFormat::RGB24, 1);
    // An empty source would make the scale below divide by zero.
    if (!result || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return nullptr;
    // For a transposed orientation the picture is drawn at height by width, and the transform then
    // turns it to width by height.
    const double drawWidth = drawTransposed ? height : width;
    const double drawHeight = drawTransposed ? width : height;

    cairo_t* cr = cairo_create(result->surface());
    // The transform is given with y pointing up, the bitmap's origin at its bottom left.
    cairo_translate(cr, 0, height);
    // Flips the bitmap to y-up with the origin at the bottom left, so the transform works in the
    // space it was built for.
    cairo_scale(cr, 1, -1);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.a, transform.b, transform.c, transform.d, transform.tx,
                      transform.ty);
    cairo_transform(cr, &matrix);
    // The picture's top row goes at the top of its rectangle in that space.
    cairo_translate(cr, 0, drawHeight);
    // Maps the source's pixel grid onto the drawn rectangle. The negative y scale, after the
    // translation by drawHeight, puts the source's top row at the top. For example, 100x50 into
    // 40x20 scales by 0.4 and -0.4.
    cairo_scale(cr, drawWidth / image.pixelWidth(), -drawHeight / image.pixelHeight());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filterFor(quality));
    // Pad extension repeats the edge pixels outward, so filtering at the rectangle's edges reads
    // edge colours rather than empty space.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(result->surface());
    return result;
}

std::shared_ptr<Image> resizedImage(const OrientedImage& image, Size newSize, InterpolationQuality quality) {
    if (!image.image) return nullptr;
    return resizedImageTransform(*image.image, newSize, transformForOrientation(image.orientation, newSize),
                                 transposed(image.orientation), quality);
}

std::shared_ptr<Image> resizedImageWithContentMode(const OrientedImage& image, ContentMode mode, Size bounds,
                                                   InterpolationQuality quality) {
    QV_ASSERT(mode == ContentMode::ScaleAspectFit || mode == ContentMode::ScaleAspectFill,
              "Unsupported content mode: " + std::to_string(static_cast<int>(mode)));
    const Size size = image.size();
    // Also rejects a missing image, whose size is zero, and NaN sizes.
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    // Upright 400x300 into 100x100 gives 0.25 across and 0.333 down. Fill takes 0.333, giving
    // 133.3x100, and fit takes 0.25, giving 100x75.
    const float horizontal = bounds.width / size.width;
    const float vertical = bounds.height / size.height;
    const float ratio = mode == ContentMode::ScaleAspectFill ? std::max(horizontal, vertical)
                                                             : std::min(horizontal, vertical);
    return resizedImage(image, {size.width * ratio, size.height * ratio}, quality);
}

std::shared_ptr<Image> thumbnailImage(const OrientedImage& image, int size, unsigned border,
                                      unsigned cornerRadius, InterpolationQuality quality) {
    const float side = static_cast<float>(size);
    auto resized = resizedImageWithContentMode(image, ContentMode::ScaleAspectFill, {side, side}, quality);
    if (!resized) return nullptr;
    // Centres the square in the filled picture. For a 134x100 picture and a side of 100, the crop
    // starts at x 17 and y 0.
    const Rect square{std::round((resized->pixelWidth() - side) / 2),
                      std::round((resized->pixelHeight() - side) / 2), side, side};
    std::shared_ptr<Image> thumbnail = croppedImage(*resized, square);
    if (!thumbnail) return nullptr;
    // The border grows the square by twice the border on each axis, so the result is size +
    // 2*border pixels across.
    if (border != 0) thumbnail = transparentBorderImage(*thumbnail, border);
    if (!thumbnail) return nullptr;
    // The corners are rounded on the rectangle inset by border, so they follow the picture and not
    // its transparent rim. A radius of 0 clips to a plain rectangle.
    return roundedCornerImage(*thumbnail, static_cast<int>(cornerRadius), static_cast<int>(border));
}

std::shared_ptr<Image> roundedCornerImage(const Image& image, int cornerSize, int border) {
    const float width = static_cast<float>(image.pixelWidth());
    const float height = static_cast<float>(image.pixelHeight());
    ImageContext context({width, height}, 1);
    const Rect inner{static_cast<float>(border), static_cast<float>(border), width - 2.0f * border,
                     height - 2.0f * border};
    // The clip is set before drawing, so only pixels inside the rounded rectangle are painted. The
    // rest of the context is left for context.image() to return as it stands.
    context.clip(addRoundedRectToPath(inner, static_cast<float>(cornerSize), static_cast<float>(cornerSize)));
    context.drawImage(image, {0, 0, width, height});
    return context.image();
}

Path addRoundedRectToPath(const Rect& rect, float ovalWidth, float ovalHeight) {
    // Either oval size at 0 gives a plain rectangle, even when the other is not 0.
    if (ovalWidth == 0 || ovalHeight == 0) return Path::rect(rect);
    // Quarter ellipses of these radii through each corner, never more than half a side.
    const float rx = std::min(std::abs(ovalWidth), rect.size.width / 2);
    // Negative sizes count by magnitude. For a 100x50 rect with ovals of 40, rx stays 40 and ry is
    // cut to 25.
    const float ry = std::min(std::abs(ovalHeight), rect.size.height / 2);
    const float k = 0.5522847f;  // cubic control distance of a quarter circle of radius 1
    const float x0 = rect.origin.x, y0 = rect.origin.y;
    const float x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    PathBuilder path;
    // Starts at the middle of the right edge and runs down it, then around the bottom-right,
    // bottom-left, top-left and top-right corners. Each cubic's control points lie k times the
    // radius from its ends, along the edges they join.
    path.moveTo({x1, y0 + rect.size.height / 2});
    path.lineTo({x1, y1 - ry});
    path.cubicTo({x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
    path.lineTo({x0 + rx, y1});
    path.cubicTo({x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
    path.lineTo({x0, y0 + ry});
    path.cubicTo({x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
    path.lineTo({x1 - rx, y0});
    path.cubicTo({x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
    path.close();
    return path.build();
}

}  // namespace fcui
