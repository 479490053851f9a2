// Fonts for text in layers and image contexts: a family (DejaVu Sans by default), a size in points,
// bold and italic. Text is laid out with Pango over a fontconfig setup of the project's own
// (the bundle's "fonts/fonts.conf": DejaVu and the bundle's fonts only) without hinting, so the same
// text renders the same on every machine.
#pragma once

#include "ui/Geometry.h"

#include <string>
#include <string_view>

namespace platform::ui {

enum class TextAlignment { Left, Center, Right };

struct Font {
    std::string family = "DejaVu Sans";
    float size = 12;
    bool bold = false;
    bool italic = false;

    static Font systemFont(float size) { return {"DejaVu Sans", size, false, false}; }
    static Font boldSystemFont(float size) { return {"DejaVu Sans", size, true, false}; }
    static Font italicSystemFont(float size) { return {"DejaVu Sans", size, false, true}; }
    static Font named(std::string family, float size) { return {std::move(family), size, false, false}; }

    Font withSize(float newSize) const;
    // The size of text set in this font: its widest line and the height of its lines.
    Size measure(std::string_view text) const;

    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace platform::ui
