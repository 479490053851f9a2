// Small helpers of the feedback screens over the UI layer's views and images: a toolbar button with a
// larger touch area, top or bottom alignment of a label's text, frame conveniences, and image
// operations (alpha, transparent border, cropping, resizing upright whatever the picture's
// orientation, thumbnails, rounded corners). Images made here are at scale 1: their sizes are pixels.
#pragma once

#include "ui/Image.h"
#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"

#include <memory>

// A button that also takes touches up to 10 points left of and above it (never its subviews').
class FCToolbarButton : public platform::ui::Button {
public:
    static std::shared_ptr<FCToolbarButton> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<FCToolbarButton>(frame);
    }
    explicit FCToolbarButton(const platform::ui::Rect& frame = {})
        : Button(platform::ui::ButtonType::Custom, frame) {}

    platform::ui::View* hitTest(platform::ui::Point point) override;
};

namespace fcui {

// --- Labels: pad the text with blank lines so that it stands at the top (or bottom) of a label of
// several lines.
void alignTop(platform::ui::Label& label);
void alignBottom(platform::ui::Label& label);
// How many blank lines are left below the label's text.
int padLineCount(const platform::ui::Label& label);

// --- Views: parts of the frame; each setter keeps the others.
float left(const platform::ui::View& view);
void setLeft(platform::ui::View& view, float x);
float top(const platform::ui::View& view);
void setTop(platform::ui::View& view, float y);
float right(const platform::ui::View& view);
void setRight(platform::ui::View& view, float right);
float bottom(const platform::ui::View& view);
void setBottom(platform::ui::View& view, float bottom);
float width(const platform::ui::View& view);
void setWidth(platform::ui::View& view, float width);
float height(const platform::ui::View& view);
void setHeight(platform::ui::View& view, float height);
platform::ui::Size size(const platform::ui::View& view);
void setSize(platform::ui::View& view, platform::ui::Size size);
// Removes the last subview until none is left.
void removeAllSubviews(platform::ui::View& view);

// --- Images.

// How a picture's pixels are to be turned to stand upright (a camera's picture taken in portrait is
// stored on its side: Right).
enum class ImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// A picture and its orientation, kept beside its pixels.
struct OrientedImage {
    std::shared_ptr<const platform::ui::Image> image;
    ImageOrientation orientation = ImageOrientation::Up;
    // In points, as the picture stands upright.
    platform::ui::Size size() const;
};

// How smoothly a picture is resampled.
enum class InterpolationQuality { Default, None, Low, High, Medium };

// The image's own content modes; the resizing takes aspect fit and aspect fill only.
using platform::ui::ContentMode;

bool hasAlpha(const platform::ui::Image& image);
// The image itself when it has alpha; else a copy with alpha.
std::shared_ptr<const platform::ui::Image> imageWithAlpha(
    const std::shared_ptr<const platform::ui::Image>& image);
// The image with alpha, grown by border transparent pixels on every side.
std::shared_ptr<platform::ui::Image> transparentBorderImage(const platform::ui::Image& image,
                                                            unsigned border);
// A mask of size pixels: transparent (black) over the whole, opaque (white) over the inner rectangle
// inset by border.
std::shared_ptr<platform::ui::Image> newBorderMask(unsigned border, platform::ui::Size size);
// The part of the image in rect (pixels); empty when rect leaves the image.
std::shared_ptr<platform::ui::Image> croppedImage(const platform::ui::Image& image,
                                                  const platform::ui::Rect& rect);

// The picture drawn upright at newSize (pixels), without alpha.
std::shared_ptr<platform::ui::Image> resizedImage(const OrientedImage& image, platform::ui::Size newSize,
                                                  InterpolationQuality quality);
// Scaled to fit (ScaleAspectFit) or fill (ScaleAspectFill) bounds, keeping its proportions; any other
// mode is a programming error.
std::shared_ptr<platform::ui::Image> resizedImageWithContentMode(const OrientedImage& image, ContentMode mode,
                                                                 platform::ui::Size bounds,
                                                                 InterpolationQuality quality);
// The picture's pixels drawn through transform (in the y-up space the transform is given in) into an
// opaque bitmap of the integral size, width and height swapped for the drawing when transposed.
std::shared_ptr<platform::ui::Image> resizedImageTransform(const platform::ui::Image& image,
                                                           platform::ui::Size newSize,
                                                           const platform::ui::AffineTransform& transform,
                                                           bool drawTransposed, InterpolationQuality quality);
// What turns the picture's pixels upright in a bitmap of newSize, with y pointing up.
platform::ui::AffineTransform transformForOrientation(ImageOrientation orientation,
                                                      platform::ui::Size newSize);

// The centred square of side size (pixels) of the picture scaled to fill it, with a transparent
// border and rounded corners when asked.
std::shared_ptr<platform::ui::Image> thumbnailImage(const OrientedImage& image, int size, unsigned border,
                                                    unsigned cornerRadius, InterpolationQuality quality);
// The image with alpha, clipped to the rectangle inset by border with corners of cornerSize.
std::shared_ptr<platform::ui::Image> roundedCornerImage(const platform::ui::Image& image, int cornerSize,
                                                        int border);
// rect as a path with elliptical corners of the oval sizes; a plain rectangle when either is 0.
platform::ui::Path addRoundedRectToPath(const platform::ui::Rect& rect, float ovalWidth, float ovalHeight);

}  // namespace fcui
