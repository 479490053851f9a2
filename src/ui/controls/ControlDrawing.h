// How the controls draw themselves (internal to the controls): the pictures of the platform's
// controls made in code, in the points of the context given.
#pragma once

#include "ui/Image.h"

#include <memory>
#include <string_view>

namespace platform::ui {

enum class BarStyle;

namespace detail {

// A white glow fading out from the centre, side points square (cached per side at the screen scale).
std::shared_ptr<const Image> touchGlowImage(float side);
// What a pressed button shows: the image's opaque parts darkened.
std::shared_ptr<const Image> darkenedImage(const Image& image);
// Darkens what is drawn in rect so far, where it is opaque.
void darken(ImageContext& ctx, const Rect& rect);

void drawRoundedButton(ImageContext& ctx, const Rect& rect, bool highlighted, bool enabled);

// A bar's background (toolbar, navigation bar).
void drawBarBackground(ImageContext& ctx, const Rect& rect, BarStyle style, bool translucent);
// The bordered button of a bar item: done items blue; with an arrow pointing left (a back button).
void drawBarButton(ImageContext& ctx, const Rect& rect, BarStyle style, bool done, bool highlighted,
                   bool back);

// The switch's sliding strip: the "on" side, the knob and the "off" side.
void drawSwitchStrip(ImageContext& ctx, const Rect& rect, float knobX, float knobWidth, std::string_view on,
                     std::string_view off);
// A slider's thumb.
void drawSliderThumb(ImageContext& ctx, const Rect& rect, bool highlighted);
// The spokes of an activity indicator: twelve, fading behind the brightest one at the top.
void drawSpokes(ImageContext& ctx, const Rect& rect, const Color& color);

}  // namespace detail
}  // namespace platform::ui
