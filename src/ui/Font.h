// Fonts for text in layers and image contexts: a family (DejaVu Sans by default), a size in points,
// bold and italic. Text is laid out with Pango over a fontconfig setup of the project's own
// (the bundle's "fonts/fonts.conf": DejaVu and the bundle's fonts only) without hinting, so the same
// text renders the same on every machine. The font names the interface asks for ("HelveticaNeue",
// "HelveticaNeue-Bold", …) are aliases in that setup; an unknown family falls back to DejaVu Sans.
// ImageContext (Image.h) draws text and records each drawn run (TextRun) for the tree dumps.
#pragma once

#include "ui/Geometry.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class TextAlignment { Left, Center, Right };

// How text that does not fit a width is broken: wrapped at words (a word longer than a line at
// characters) or characters, cut at the edge, or shortened with an ellipsis at its head, tail or
// middle.
enum class LineBreakMode { WordWrap, CharacterWrap, Clip, HeadTruncation, TailTruncation, MiddleTruncation };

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
    // The same laid out within constraint's width by mode, on at most maxLines lines (0: any number)
    // and as many whole lines as constraint's height holds (at least one).
    Size measure(std::string_view text, Size constraint, LineBreakMode mode, int maxLines = 0) const;
    // The height of one line (ascent and descent).
    float lineHeight() const;
    // Where a caret stands in one line of text: from its left edge, before each character (code
    // point) and after the last (one more than the characters).
    std::vector<float> caretOffsets(std::string_view text) const;
    // The largest size, from this font's size down in steps of 0.5 point to 1 point, at which text
    // fits width on one line; 0 when it fits at none. Callers compare it with a minimum of their own.
    float autofitSize(std::string_view text, float width) const;

    friend bool operator==(const Font&, const Font&) = default;
};

// One piece of text as drawn: the text, its font, and its top left in the drawing's points.
struct TextRun {
    std::string text;
    Font font;
    Point origin;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

}  // namespace platform::ui
