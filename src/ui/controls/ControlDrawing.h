// How the controls draw themselves (internal to the controls): the pictures of the platform's
// controls made in code, in the points of the context given.
#pragma once

#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>
#include <string_view>

namespace platform::ui {

enum class BarStyle;
enum class TableViewCellAccessoryType;

namespace detail {

// A rectangle with corners of radius (at most half the shorter side).
Path roundedRectPath(const Rect& rect, float radius);

// A white glow fading out from the centre, side points square (cached per side at the screen scale).
std::shared_ptr<const Image> touchGlowImage(float side);
// What a pressed button shows: the image's opaque parts darkened.
std::shared_ptr<const Image> darkenedImage(const Image& image);
// Darkens what is drawn in rect so far, where it is opaque.
void darken(ImageContext& ctx, const Rect& rect);

void drawRoundedButton(ImageContext& ctx, const Rect& rect, bool highlighted, bool enabled);

// A bar's background (toolbar, navigation bar).
void drawBarBackground(ImageContext& ctx, const Rect& rect, BarStyle style, bool translucent);
// The bordered button of a bar item: done items blue; with an arrow pointing left (a back button);
// faded into the bar when disabled, as a disabled rounded button is.
void drawBarButton(ImageContext& ctx, const Rect& rect, BarStyle style, bool done, bool highlighted,
                   bool back, bool enabled);

// The switch's sliding strip: the "on" side, the knob and the "off" side.
void drawSwitchStrip(ImageContext& ctx, const Rect& rect, float knobX, float knobWidth, std::string_view on,
                     std::string_view off);
// A slider's thumb.
void drawSliderThumb(ImageContext& ctx, const Rect& rect, bool highlighted);
// The spokes of an activity indicator: twelve, fading behind the brightest one at the top.
void drawSpokes(ImageContext& ctx, const Rect& rect, const Color& color);

// A text field's clear button: a grey disc with a white cross, 19 points (cached per screen scale).
std::shared_ptr<const Image> clearButtonImage();

// A table row's accessory picture (a grey chevron, a blue check mark; white on a selected row), and
// the grip of a row that moves (cached per screen scale).
std::shared_ptr<const Image> accessoryImage(TableViewCellAccessoryType type, bool selected);
std::shared_ptr<const Image> reorderGripImage();
// A row's piece of a grouped section: rounded at the section's top, bottom or both; the row's
// shape for a plain table. rect is the row's bounds.
Path groupedPiece(const Rect& rect, bool roundTop, bool roundBottom);
// The selected row's background in shape: blue or grey.
void drawCellSelection(ImageContext& ctx, const Path& shape, const Rect& rect, bool gray);

// What selected text is drawn over, in a text field and a text view.
inline const Color kTextSelectionColor = Color::rgba(0.70f, 0.80f, 0.96f);

// A text caret: a blue bar, hidden until shown; blinkCaret makes it solid now, then blink.
std::shared_ptr<Layer> makeCaretLayer();
void blinkCaret(Layer& caret);

// The keyboard's board behind its keys: grey-blue, or dark.
void drawKeyboardBackground(ImageContext& ctx, const Rect& rect, bool dark);
// What a key looks like: a character, a key that changes the keyboard (shift, delete, layouts), or
// the return key with an action title (blue).
enum class KeyLook { Character, Function, Action };
// A key cap (pressed: darker; lit: a function key that is on, as shift).
void drawKeyCap(ImageContext& ctx, const Rect& rect, KeyLook look, bool dark, bool pressed, bool lit);
// The colour of a key's title on that cap.
Color keyTitleColor(KeyLook look, bool dark, bool lit);
// The shift arrow and the delete key's sign, centred in rect.
void drawShiftGlyph(ImageContext& ctx, const Rect& rect, const Color& color);
void drawDeleteGlyph(ImageContext& ctx, const Rect& rect, const Color& color);

}  // namespace detail
}  // namespace platform::ui
