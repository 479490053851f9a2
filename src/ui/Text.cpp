// Text through Pango over the project's fontconfig setup (see Font.h).
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "ui/CairoSupport.h"
#include "ui/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// One font map and context for the process (the UI runs on the main thread only). They stay until
// the process ends, as the platform's font caches do.
class FontSystem {
public:
    static FontSystem& shared() {
        static FontSystem system;
        return system;
    }

    // A layout of text in font, for drawing through cr (null: for measuring only).
    PangoLayout* layout(cairo_t* cr, std::string_view text, const Font& font) {
        if (cr != nullptr) pango_cairo_update_context(cr, context_);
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

}  // namespace

Font Font::withSize(float newSize) const {
    Font f = *this;
    f.size = newSize;
    return f;
}

Size Font::measure(std::string_view text) const {
    return detail::measureText(text, *this);
}

namespace detail {

void drawText(cairo_t* cr, std::string_view text, const Rect& rect, const Font& font, const Color& color,
              TextAlignment alignment, float alpha) {
    if (text.empty() || !rect.isFinite() || color.isInvisible() || !(alpha > 0)) return;
    PangoLayout* layout = FontSystem::shared().layout(cr, text, font);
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

Size measureText(std::string_view text, const Font& font) {
    if (text.empty()) return {};
    PangoLayout* layout = FontSystem::shared().layout(nullptr, text, font);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {static_cast<float>(logical.width) / PANGO_SCALE,
            static_cast<float>(logical.height) / PANGO_SCALE};
}

}  // namespace detail
}  // namespace platform::ui
