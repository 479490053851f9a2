// Drawing helpers shared by the renderer and image contexts (internal to the UI layer): paths, colours
// and images onto a Cairo context, pixel reading and PNG bytes, and Pango text.
#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Path.h"

#include <cairo.h>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::ui::detail {

cairo_format_t cairoFormat(PixelFormat format);
cairo_operator_t cairoOperator(BlendMode mode);

// Adds path to the context's current path (nothing for a path with a non-finite number).
void appendPath(cairo_t* cr, const Path& path);
// Fills (then clears) the current path with color at alpha × the colour's alpha; a pattern colour
// tiles its image from the user-space origin. False, with the path cleared, when nothing would show.
bool fillCurrentPath(cairo_t* cr, const Color& color, float alpha);
bool strokeCurrentPath(cairo_t* cr, const Color& color, float alpha, float lineWidth);
// The image stretched over rect (bilinear, edges padded rather than faded); a stretchable image keeps
// its caps and stretches the rest (Image::stretchable).
void paintImage(cairo_t* cr, const Image& image, const Rect& rect, float alpha);

// Paints, below what follows, the shadow of body (a group popped from cr, whose surface is an image
// surface): its alpha blurred by a Gaussian of sigma device pixels, moved by (dx, dy) device pixels and
// tinted with color at alpha. Painted with cr's operator and clip.
void paintShadow(cairo_t* cr, cairo_pattern_t* body, double dx, double dy, double sigma, const Color& color,
                 double alpha);

// Sets the source colour of a gradient stop or shadow: components clamped to 0..1, alpha × alpha.
void setSourceColor(cairo_t* cr, const Color& color, double alpha);

Rgba readPixel(cairo_surface_t* surface, int x, int y);
std::vector<uint8_t> pngBytes(cairo_surface_t* surface);

// Text from the top-left of rect, each line aligned within rect's width; no wrapping.
void drawText(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font, const Color& color,
              TextAlignment alignment, float alpha);
Size measureText(std::string_view text, const Font& font);
// Where drawText puts the top left of a one-line text.
Point textOrigin(std::string_view text, const Rect& rect, const Font& font, TextAlignment alignment);
// Text laid out in rect's width by mode on at most maxLines lines (0: as many whole lines as rect's
// height holds, at least one), from its top; the size it takes, and its top left in *origin.
Size drawTextInRect(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font,
                    const Color& color, TextAlignment alignment, LineBreakMode mode, int maxLines,
                    float alpha, Point* origin);

}  // namespace platform::ui::detail
