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
// The image stretched over rect (bilinear, edges padded rather than faded).
void paintImage(cairo_t* cr, const Image& image, const Rect& rect, float alpha);

Rgba readPixel(cairo_surface_t* surface, int x, int y);
std::vector<uint8_t> pngBytes(cairo_surface_t* surface);

// Text from the top-left of rect, each line aligned within rect's width; no wrapping.
void drawText(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font, const Color& color,
              TextAlignment alignment, float alpha);
Size measureText(std::string_view text, const Font& font);

}  // namespace platform::ui::detail
