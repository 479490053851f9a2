// Colours of the UI layer: red, green, blue and alpha as floats, kept unclamped (a computed ramp may
// leave 0..1) and clamped only when drawn; or a pattern colour that tiles an image. A colour with a
// non-finite component is not drawn.
#pragma once

#include <memory>

namespace platform::ui {

class Image;

struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
    std::shared_ptr<const Image> pattern;  // set: a pattern colour (the components are then unused)

    static Color rgba(float r, float g, float b, float a = 1) { return {r, g, b, a, nullptr}; }
    static Color white(float w, float a = 1) { return {w, w, w, a, nullptr}; }
    static Color clear() { return {}; }
    static Color black() { return rgba(0, 0, 0); }
    // Tiles the image from the top-left corner of what it fills, at the image's own scale.
    static Color patternImage(std::shared_ptr<const Image> image);

    bool isPattern() const { return pattern != nullptr; }
    bool isFinite() const;
    // Nothing would show: alpha 0 (or not finite) and no pattern.
    bool isInvisible() const;
    Color withAlpha(float a) const;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::ui
