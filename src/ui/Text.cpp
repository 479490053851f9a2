// Text through Pango over the project's fontconfig setup (see Font.h).
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "ui/CairoSupport.h"
#include "ui/Font.h"
#include "ui/PangoSupport.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// One font map and context for the process (the UI runs on the main thread only). They stay until
// the process ends, as the platform's font caches do.
//
// Every layout, measured or drawn, is made in points on this context, which keeps scale 1 and its own
// options and never takes a drawing's: one that followed the scale it was last drawn at would measure
// blank lines (and the line height) divided by that scale. Drawing still rasterises the glyphs at its
// own scale, and unhinted glyphs have the same shapes and advances at every scale.
class FontSystem {
public:
    static FontSystem& shared() {
        static FontSystem system;
        return system;
    }

    // A layout of text in font.
    PangoLayout* layout(std::string_view text, const Font& font) {
        PangoLayout* layout = pango_layout_new(context_);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, font.family.c_str());
        const double size = std::isfinite(font.size) ? std::clamp(font.size, 0.0f, 4096.0f) : 0.0;
        pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
        pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        return layout;
    }

private:
    FontSystem() {
        map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (FcConfig* config = projectConfig()) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), config);
            FcConfigDestroy(config);  // the font map holds its own reference
        }
        context_ = pango_font_map_create_context(map_);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
        // Unrounded glyph positions keep the layout of a line the same at every scale.
        pango_context_set_round_glyph_positions(context_, FALSE);
    }

    static FcConfig* projectConfig() {
        const auto file = Bundle::mainBundle().bundlePath() / "fonts" / "fonts.conf";
        FcConfig* config = FcConfigCreate();
        if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
            FcConfigBuildFonts(config)) {
            return config;
        }
        FcConfigDestroy(config);
        log(LogLevel::Warning, "no project font setup at " + file.string() + "; using the system's fonts");
        return nullptr;
    }

    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
};

// Text laid out for drawing or measuring: the Pango layout and what of it shows.
struct LaidOutText {
    PangoLayout* layout = nullptr;
    double width = 0;      // widest shown line
    double height = 0;     // shown lines
    double left = 0;       // left edge of the widest line's block, from the layout's origin
    bool aligned = false;  // the layout aligns its lines within its width itself
    ~LaidOutText() {
        if (layout) g_object_unref(layout);
    }
};

// Lay text out in width (not finite or not positive: unbounded) by mode, showing at most lines lines
// (0: all of them).
void layOut(LaidOutText& out, std::string_view text, const Font& font, double width, TextAlignment alignment,
            LineBreakMode mode, int lines) {
    out.layout = FontSystem::shared().layout(text, font);
    PangoLayout* layout = out.layout;
    const bool bounded = std::isfinite(width) && width > 0;
    const bool single = lines == 1;
    const bool truncating = mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
                            mode == LineBreakMode::MiddleTruncation;
    if (bounded && (truncating || !single)) {
        pango_layout_set_width(layout, static_cast<int>(std::min(width, 1e6) * PANGO_SCALE));
        pango_layout_set_wrap(layout,
                              mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        if (mode == LineBreakMode::CharacterWrap) {
            // Breaking by character cuts paths and addresses anywhere: a hyphen there would read as part
            // of the text.
            PangoAttrList* attributes = pango_attr_list_new();
            pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
            pango_layout_set_attributes(layout, attributes);
            pango_attr_list_unref(attributes);
        }
        if (truncating) {
            pango_layout_set_ellipsize(layout, mode == LineBreakMode::HeadTruncation ? PANGO_ELLIPSIZE_START
                                               : mode == LineBreakMode::MiddleTruncation
                                                   ? PANGO_ELLIPSIZE_MIDDLE
                                                   : PANGO_ELLIPSIZE_END);
            if (!single) pango_layout_set_height(layout, lines > 0 ? -lines : -1000000);
        }
        pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                           : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
        out.aligned = true;
    }
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    double left = INFINITY;
    int shown = 0;
    do {
        if (lines > 0 && shown == lines) break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        out.height = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
        out.width = std::max(out.width, static_cast<double>(logical.width) / PANGO_SCALE);
        left = std::min(left, static_cast<double>(logical.x) / PANGO_SCALE);
        ++shown;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    out.left = std::isfinite(left) ? left : 0;
}

// Lines of lineHeight that height holds, at least one (0: any number, for an unbounded height).
int linesIn(double height, double lineHeight) {
    if (!std::isfinite(height) || height <= 0 || !(lineHeight > 0)) return 0;
    return std::max(1, static_cast<int>(std::floor(height / lineHeight + 1e-3)));
}

int fewerLines(int a, int b) {
    if (a <= 0) return b;
    if (b <= 0) return a;
    return std::min(a, b);
}

double lineHeightOf(const Font& font) {
    PangoLayout* layout = FontSystem::shared().layout({}, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

double lineWidth(std::string_view text, const Font& font) {
    return detail::measureText(text, font).width;
}

}  // namespace

Font Font::withSize(float newSize) const {
    Font f = *this;
    f.size = newSize;
    return f;
}

Size Font::measure(std::string_view text) const {
    return detail::measureText(text, *this);
}

Size Font::measure(std::string_view text, Size constraint, LineBreakMode mode, int maxLines) const {
    if (text.empty()) return {};
    const int lines = fewerLines(maxLines, linesIn(constraint.height, lineHeightOf(*this)));
    LaidOutText laid;
    layOut(laid, text, *this, constraint.width, TextAlignment::Left, mode, lines);
    double width = laid.width;
    if (std::isfinite(constraint.width) && constraint.width > 0)
        width = std::min<double>(width, constraint.width);
    return {static_cast<float>(width), static_cast<float>(laid.height)};
}

float Font::lineHeight() const {
    return static_cast<float>(lineHeightOf(*this));
}

std::vector<float> Font::caretOffsets(std::string_view text) const {
    // The first byte of each code point: a caret stands before each and after the last.
    std::vector<int> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(static_cast<int>(i));
    }
    std::vector<float> offsets(starts.size() + 1, 0);
    PangoLayout* layout = FontSystem::shared().layout(text, *this);
    int end = 0;
    pango_layout_index_to_line_x(layout, static_cast<int>(text.size()), FALSE, nullptr, &end);
    offsets.back() = static_cast<float>(end) / PANGO_SCALE;
    // One pass over the first line's runs in visual order (asking Pango for each caret alone costs a
    // walk of the whole line each, too slow for long fields): a code point's caret is its leading edge,
    // the left in a left-to-right run and the right in a right-to-left one; the code points of one
    // cluster share its width.
    PangoLayoutLine* line =
        pango_layout_get_line_count(layout) > 0 ? pango_layout_get_line_readonly(layout, 0) : nullptr;
    int x = 0;
    std::vector<int> widths;
    for (GSList* node = line ? line->runs : nullptr; node != nullptr; node = node->next) {
        const auto* run = static_cast<PangoGlyphItem*>(node->data);
        const PangoItem* item = run->item;
        const int first =
            static_cast<int>(std::lower_bound(starts.begin(), starts.end(), item->offset) - starts.begin());
        const int count = item->num_chars;
        widths.assign(static_cast<size_t>(count), 0);
        pango_glyph_string_get_logical_widths(run->glyphs, pango_layout_get_text(layout) + item->offset,
                                              item->length, item->analysis.level, widths.data());
        const int runWidth = pango_glyph_string_get_width(run->glyphs);
        const bool rightToLeft = (item->analysis.level & 1) != 0;
        int before = 0;
        for (int k = 0; k < count && first + k < static_cast<int>(starts.size()); ++k) {
            const int edge = rightToLeft ? x + runWidth - before : x + before;
            offsets[static_cast<size_t>(first + k)] = static_cast<float>(edge) / PANGO_SCALE;
            before += widths[static_cast<size_t>(k)];
        }
        x += runWidth;
    }
    g_object_unref(layout);
    return offsets;
}

float Font::autofitSize(std::string_view text, float width) const {
    if (!std::isfinite(size) || size < 1) return 0;
    const float top = std::min(size, 4096.0f);
    if (text.empty()) return top;
    if (!(width > 0)) return 0;
    const double full = lineWidth(text, withSize(top));
    if (full <= width) return top;
    // Widths grow in proportion to the size (no hinting): start from the proportional guess, then
    // step to the exact answer on the 0.5-point ladder below top.
    const auto sizeAt = [top](int step) { return top - 0.5f * static_cast<float>(step); };
    const int lastStep = static_cast<int>(std::floor((top - 1) / 0.5f));
    int step = static_cast<int>(std::ceil((top - top * width / full) / 0.5));
    step = std::clamp(step, 1, std::max(lastStep, 1));
    while (step <= lastStep && lineWidth(text, withSize(sizeAt(step))) > width) ++step;
    if (step > lastStep) return 0;
    while (step > 1 && lineWidth(text, withSize(sizeAt(step - 1))) <= width) --step;
    return sizeAt(step);
}

namespace detail {

void drawText(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font, const Color& color,
              TextAlignment alignment, float alpha) {
    if (text.empty() || !rect.isFinite() || color.isInvisible() || !(alpha > 0)) return;
    PangoLayout* layout = FontSystem::shared().layout(text, font);
    // Lines align among themselves, then the block within the rectangle.
    pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double x = rect.minX();
    if (alignment == TextAlignment::Center) x += (rect.width() - width) / 2;
    if (alignment == TextAlignment::Right) x += rect.width() - width;
    cairo_save(cr);
    cairo_move_to(cr, x - static_cast<double>(logical.x) / PANGO_SCALE, rect.minY());
    pango_cairo_layout_path(cr, layout);
    fillCurrentPath(cr, color, alpha);
    cairo_restore(cr);
    g_object_unref(layout);
}

Point textOrigin(std::string_view text, const Rect& rect, const Font& font, TextAlignment alignment) {
    if (alignment == TextAlignment::Left) return rect.origin;
    const double width = measureText(text, font).width;
    const double slack = rect.width() - width;
    return {static_cast<float>(rect.minX() + (alignment == TextAlignment::Center ? slack / 2 : slack)),
            rect.minY()};
}

Size drawTextInRect(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font,
                    const Color& color, TextAlignment alignment, LineBreakMode mode, int maxLines,
                    float alpha, Point* origin) {
    if (text.empty() || !rect.isFinite()) return {};
    const Rect r = rect.standardized();
    const int lines = fewerLines(maxLines, linesIn(r.height(), lineHeightOf(font)));
    LaidOutText laid;
    layOut(laid, text, font, r.width(), alignment, mode, lines);
    double x = r.minX();
    double blockLeft = x + laid.left;
    if (!laid.aligned) {
        // Unbounded lines: the block aligns in the rectangle.
        const double slack = r.width() - laid.width;
        x += alignment == TextAlignment::Center ? slack / 2 : alignment == TextAlignment::Right ? slack : 0;
        x -= laid.left;
        blockLeft = x + laid.left;
    }
    if (origin) *origin = {static_cast<float>(blockLeft), r.minY()};
    if (!color.isInvisible() && alpha > 0) {
        cairo_save(cr);
        // Lines past the last shown one stay hidden; cut text keeps inside the rectangle.
        const bool cut = mode == LineBreakMode::Clip || mode == LineBreakMode::WordWrap ||
                         mode == LineBreakMode::CharacterWrap;
        if (cut) {
            cairo_rectangle(cr, r.minX(), r.minY(), r.width(), laid.height);
            cairo_clip(cr);
        }
        cairo_move_to(cr, x, r.minY());
        pango_cairo_layout_path(cr, laid.layout);
        fillCurrentPath(cr, color, alpha);
        cairo_restore(cr);
    }
    double width = laid.width;
    if (r.width() > 0) width = std::min<double>(width, r.width());
    return {static_cast<float>(width), static_cast<float>(laid.height)};
}

Size measureText(std::string_view text, const Font& font) {
    if (text.empty()) return {};
    PangoLayout* layout = FontSystem::shared().layout(text, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {static_cast<float>(logical.width) / PANGO_SCALE,
            static_cast<float>(logical.height) / PANGO_SCALE};
}

}  // namespace detail
PangoLayout* detail::newTextLayout(const Font& font) {
    return FontSystem::shared().layout({}, font);
}

}  // namespace platform::ui
