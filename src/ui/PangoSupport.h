// Pango layouts over the project's font setup (Text.cpp), for views that lay out rich text of their
// own (internal to the UI layer).
#pragma once

#include "ui/Font.h"

#include <pango/pangocairo.h>

namespace platform::ui::detail {

// A new empty layout in font (the caller unrefs it), for drawing through cr (null: measuring only).
PangoLayout* newTextLayout(cairo_t* cr, const Font& font);

}  // namespace platform::ui::detail
