/*
 * Computes the application's colours, gradient layers, fonts and framed pictures from fixed
 * numbers. The fluid ramps map a percentage linearly onto red, green and blue. The gradient
 * builders all go through genericGradientWith. The framed picture is drawn into a fresh image
 * context in layers: a transparent canvas, then the optional shadow, then the white frame, then
 * the picture.
 */
#include "toolkit/visuals/QVAppVisuals.h"

#include "toolkit/visuals/QVExtensions.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::GradientLayer;
using platform::ui::Image;
using platform::ui::ImageContext;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// Takes double components and narrows them to float, with alpha always 1.
Color ramp(double red, double green, double blue) {
    return Color::rgba(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1);
}

Color grey(float value, float alpha = 1) {
    return Color::white(value, alpha);
}

}  // namespace

Color QVAppVisuals::energyTopBaseColorWithPercentage(float p) {
    // t runs from -1 at p 0 to 1 at p 100. At p 50 the colour is (0.82, 0.82, 0.12); at p 100 it
    // is (0.12, 0.82, 0.43); at p 0 red reaches 1.52.
    const double t = (static_cast<double>(p) - 50) / 50;
    return ramp(0.82 - 0.7 * t, 0.82, 0.12 + 0.31 * t);
}

Color QVAppVisuals::energyTopMeniscusColorWithPercentage(float p) {
    const double t = (static_cast<double>(p) - 50) / 50;
    return ramp(0.92 - 0.7 * t, 0.92, 0.12 + 0.31 * t);
}

Color QVAppVisuals::energyBottomBaseColorWithPercentage(float p) {
    // Only green moves, from 0.12 at p 0 to 0.82 at p 50.
    return ramp(0.82, 0.12 + 0.7 * static_cast<double>(p) / 50, 0.12);
}

Color QVAppVisuals::energyBottomMeniscusColorWithPercentage(float p) {
    return ramp(0.92, 0.12 + 0.7 * static_cast<double>(p) / 50, 0.12);
}

Color QVAppVisuals::temperatureBaseColorWithPercentage(float p) {
    // At p 0 the colour is (0.9647, 0.0588, 0.1647); at p 1 it is (0.3333, 0.0588, 0.7882).
    const double t = p;
    return ramp(0.9647 - 0.6314 * t, 0.0588, 0.1647 + 0.6235 * t);
}

Color QVAppVisuals::temperatureMeniscusColorWithPercentage(float p) {
    return temperatureBaseColorWithPercentage(p);
}

std::shared_ptr<GradientLayer> QVAppVisuals::preferencesGradientBackgroundLayerWithFrame(const Rect& frame) {
    return genericGradientWith(frame, {0.5f, 0}, {0.5f, 1}, grey(0.15f), grey(0.1f));
}

std::shared_ptr<GradientLayer> QVAppVisuals::rulerPopupBgGradientWithRect(const Rect& frame) {
    return genericGradientWith(frame, {0.5f, 0}, {0.5f, 0.6f}, grey(0.3f, 0.9f), grey(0.15f, 0.9f));
}

std::shared_ptr<GradientLayer> QVAppVisuals::decimalsGradientWithRect(const Rect& frame) {
    // The end points run from y 1 to y 0, the reverse of the preferences background.
    return genericGradientWith(frame, {0.5f, 1}, {0.5f, 0}, Color::black(), grey(0.25f));
}

std::shared_ptr<GradientLayer> QVAppVisuals::unitsCellGradientWithRect(const Rect& frame) {
    return genericGradientWith(frame, {0.5f, 1}, {0.5f, 0}, grey(0.1f), grey(0.25f));
}

std::shared_ptr<GradientLayer> QVAppVisuals::unitsSelectedCellGradientWithRect(const Rect& frame) {
    return genericGradientWith(frame, {0.5f, 1}, {0.5f, 0}, Color::rgba(0.1f, 0.1f, 0.5f),
                               Color::rgba(0.25f, 0.25f, 0.8f));
}

std::shared_ptr<GradientLayer> QVAppVisuals::genericGradientWith(const Rect& frame, Point startPoint,
                                                                 Point endPoint, const Color& startColor,
                                                                 const Color& endColor) {
    auto layer = GradientLayer::create();
    layer->setFrame(frame);
    layer->setStartPoint(startPoint);
    layer->setEndPoint(endPoint);
    layer->setColors({startColor, endColor});
    return layer;
}

Font QVAppVisuals::preferencesFontOfSize(float size) {
    return Font::systemFont(size);
}

Font QVAppVisuals::preferencesBoldFontOfSize(float size) {
    return Font::boldSystemFont(size);
}

Font QVAppVisuals::preferencesItalicFontOfSize(float size) {
    return Font::italicSystemFont(size);
}

std::shared_ptr<const Image> QVAppVisuals::framedImageFromUIImage(const std::shared_ptr<const Image>& image,
                                                                  Size innerSize, Size canvasSize,
                                                                  float frameSize, bool coolShadow) {
    // Returns the input unchanged, null included, so the caller gets no frame at all.
    if (innerSize.width > canvasSize.width || innerSize.height > canvasSize.height) return image;
    ImageContext ctx(canvasSize);
    // The canvas starts fully transparent, so everything outside the frame and shadow stays clear.
    ctx.setFillColor(Color::white(1, 0));
    ctx.fillRect({{0, 0}, canvasSize});
    // Centres the frame; a 100×80 canvas with a 60×40 frame puts its origin at (20, 20).
    const Rect inner{(canvasSize.width - innerSize.width) / 2, (canvasSize.height - innerSize.height) / 2,
                     innerSize.width, innerSize.height};
    if (coolShadow) {
        ctx.setFillColor(Color::rgba(0, 0, 0, 0.2f));
        // Drawn before the white rectangle, so the frame hides the shadow's upper part and only
        // its curled edge below shows.
        ctx.fillPath(bezierPathWithCurvedShadowForRect(inner));
    }
    ctx.setFillColor(Color::white(1));
    ctx.fillRect(inner);
    // With frameSize 5, that 60×40 frame holds the picture at 50×30 from (25, 25); a null picture
    // leaves a blank white frame.
    if (image) ctx.drawImage(*image, inner.insetBy(frameSize, frameSize));
    return ctx.image();
}
