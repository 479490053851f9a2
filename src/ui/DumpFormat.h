// Number, rectangle and colour formats of the tree dump (internal to the UI layer; see Render.h).
#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"

#include <string>

namespace platform::ui::detail {

std::string formatNumber(double value);  // two decimals, no "-0.00"
std::string formatPoint(Point p);
std::string formatRect(const Rect& r);
std::string formatColor(const Color& c);  // (r g b a), or pattern(w×h@s)

}  // namespace platform::ui::detail
