// Pango layouts over the project's font setup (Text.cpp), for views that lay out rich text of their
// own (internal to the UI layer).
#pragma once

#include "ui/Font.h"

#include <pango/pangocairo.h>

namespace platform::ui::detail {

// A new empty layout in font (the caller unrefs it), in points, for measuring and for drawing through
// any Cairo context as it stands: updating it from a context would change how every text measures.
PangoLayout* newTextLayout(const Font& font);

}  // namespace platform::ui::detail
