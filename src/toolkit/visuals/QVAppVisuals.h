// The application's palette, in one place: the fixed colours of every screen and category view, the
// colour ramps of the energy and temperature fluids, the gradient backgrounds, the preferences fonts
// and the framed person picture. Class methods only; each call builds a new value. The drawing helpers
// the palette uses (brightening, tinting, the curled shadow) are in QVExtensions.h.
#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>

class QVAppVisuals {
public:
    using Color = platform::ui::Color;

    QVAppVisuals() = delete;

    // --- Fixed colours (red, green, blue, alpha).
    static Color dataRateGreenTextColor() { return Color::rgba(0.59f, 0.87f, 0.58f, 1); }
    static Color menuViewIconNormalColor() { return Color::rgba(0.234f, 0.234f, 0.234f, 1); }
    static Color menuViewIconSelectedColor() { return Color::rgba(0.329f, 0.408f, 0.514f, 1); }
    static Color preferencesTableViewBackgroundColor() { return Color::clear(); }
    static Color preferencesTableViewSeparatorColor() { return Color::rgba(0.12f, 0.12f, 0.12f, 1); }
    static Color preferencesTableViewHeaderBackgroundColor() { return Color::clear(); }
    static Color preferencesTableViewHeaderTextColor() { return Color::rgba(0.6216f, 0.7139f, 0.85f, 1); }
    static Color preferencesTableViewFooterBackgroundColor() { return Color::clear(); }
    static Color preferencesTableViewFooterTextColor() { return Color::rgba(0.2f, 0.2f, 0.2f, 1); }
    static Color preferencesTableViewCellBackgroundColor() { return Color::rgba(0.21f, 0.21f, 0.21f, 1); }
    static Color preferencesTableViewCellTextColor() { return Color::rgba(0.9f, 0.9f, 0.9f, 1); }
    static Color preferencesTableViewCellDetailsTextColor() { return Color::rgba(0.4f, 0.4f, 0.4f, 1); }
    static Color preferencesTableViewButtonBgColor() { return Color::rgba(0.16f, 0.21f, 0.29f, 1); }
    static Color preferencesDecimalsBackgroundColor() { return Color::rgba(0.3216f, 0.4039f, 0.498f, 0.7f); }
    static Color preferencesDecimalsBorderColor() { return Color::rgba(0.22f, 0.22f, 0.22f, 0.4f); }
    static Color preferencesDecimalsLabelTextColor() { return Color::rgba(0.02f, 0.05f, 0.12f, 1); }
    static Color preferencesDecimalsLabelBgColor() { return Color::clear(); }
    static Color preferencesDecimalsSelectedLabelBgColor() { return Color::rgba(0.1f, 0.3f, 0.6f, 0.2f); }
    static Color preferencesSwitchBorderColor() { return Color::rgba(0.22f, 0.22f, 0.22f, 0.4f); }
    static Color preferencesNormalIconColor() { return Color::rgba(0.9f, 0.9f, 0.9f, 1); }
    static Color preferencesDisabledIconColor() { return Color::rgba(0.9f, 0.9f, 0.9f, 0.25f); }
    static Color unitsTableCellTextColor() { return Color::rgba(0.86f, 0.86f, 0.86f, 1); }
    static Color unitsTableCellDetailTextColor() { return Color::rgba(0.86f, 0.86f, 0.86f, 1); }
    static Color unitsTableBackgroundColor() { return Color::rgba(0.17f, 0.17f, 0.17f, 1); }
    static Color unitsBackgroundColor() { return Color::rgba(0.08f, 0.08f, 0.08f, 1); }
    static Color unitsTableSeparatorColor() { return Color::rgba(0.24f, 0.24f, 0.24f, 1); }
    static Color bankNoteType1Color() { return Color::rgba(0.57f, 0.7f, 0.55f, 1); }
    static Color bankNoteType2Color() { return Color::rgba(0.65f, 0.73f, 0.82f, 1); }
    static Color bankNoteTopRopeColor() { return Color::rgba(0.9f, 0.9f, 0.9f, 1); }
    static Color bankNoteSideColor() { return Color::rgba(0.78f, 0.78f, 0.78f, 1); }
    static Color bankNoteSideRopeColor() { return Color::rgba(0.9f, 0.9f, 0.9f, 1); }
    static Color rulerPopupLeftContainerBgColor() { return Color::rgba(0, 0, 0, 0.5f); }
    static Color rulerPopupLeftContainerBorderColor() { return Color::white(1); }
    static Color rulerPopupRightContainerBgColor() { return Color::rgba(0, 0, 0, 0.5f); }
    static Color rulerPopupRightContainerBorderColor() { return Color::white(1); }
    static Color rulerPopupSelectionColor() { return Color::rgba(0.28f, 0.37f, 0.47f, 1); }
    static Color minMaxLabelBgColor() { return Color::rgba(0.28f, 0.36f, 0.46f, 1); }
    static Color transitionViewBgColor() { return Color::rgba(0.05f, 0.05f, 0.05f, 0.975f); }
    static Color lengthLightShadowColor() { return Color::rgba(0.99f, 0.59f, 0.54f, 0.5f); }
    static Color lengthLightColor() { return Color::rgba(0.99f, 0.59f, 0.54f, 1); }
    static Color speedometerNeedleColor() { return Color::rgba(0.3f, 0.3f, 0.3f, 1); }
    static Color forceSpringColor() { return Color::rgba(0.87f, 0.75f, 0.4f, 1); }
    static Color currencyPhotoColor() { return Color::rgba(0.4f, 0.6f, 0.8f, 1); }
    static Color areaBackgroundColor() { return Color::rgba(0.64f, 0.8f, 0.99f, 0.6f); }
    static Color angleBaseColor() { return Color::rgba(106.0f / 255, 133.0f / 255, 164.0f / 255, 1); }
    static Color volumeFluidBaseColor() { return Color::rgba(0, 0.67f, 0.87f, 0.4f); }
    static Color volumeFluidMeniscusColor() { return Color::rgba(0, 0.77f, 1, 0.4f); }
    static Color helpBackgroundColor() { return Color::rgba(0, 0, 0, 0.6f); }
    static Color ratingBackgroundColor() { return Color::rgba(0, 0, 0, 0.8f); }
    static Color editorNormalTextColor() { return Color::rgba(0.08f, 0.08f, 0.08f, 1); }
    static Color editorErrorTextColor() { return Color::rgba(0.78f, 0.08f, 0.08f, 1); }

    // --- Fluid ramps over the percentage p the energy and temperature views give, computed in double
    // precision and not clamped (the energy bottom ramp reaches green 1.52 at 100). Alpha 1.
    static Color energyTopBaseColorWithPercentage(float p);
    static Color energyTopMeniscusColorWithPercentage(float p);
    static Color energyBottomBaseColorWithPercentage(float p);
    static Color energyBottomMeniscusColorWithPercentage(float p);
    // p from 0 (red) to 1 (blue); base and meniscus are the same ramp.
    static Color temperatureBaseColorWithPercentage(float p);
    static Color temperatureMeniscusColorWithPercentage(float p);

    // --- Gradient layers of the given frame: two colours from a start to an end point (unit
    // coordinates of the layer).
    static std::shared_ptr<platform::ui::GradientLayer> preferencesGradientBackgroundLayerWithFrame(
        const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::GradientLayer> rulerPopupBgGradientWithRect(
        const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::GradientLayer> decimalsGradientWithRect(
        const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::GradientLayer> unitsCellGradientWithRect(
        const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::GradientLayer> unitsSelectedCellGradientWithRect(
        const platform::ui::Rect& frame);
    static std::shared_ptr<platform::ui::GradientLayer> genericGradientWith(const platform::ui::Rect& frame,
                                                                            platform::ui::Point startPoint,
                                                                            platform::ui::Point endPoint,
                                                                            const Color& startColor,
                                                                            const Color& endColor);

    // --- Fonts of the preferences screens: the system font, regular, bold and oblique.
    static platform::ui::Font preferencesFontOfSize(float size);
    static platform::ui::Font preferencesBoldFontOfSize(float size);
    static platform::ui::Font preferencesItalicFontOfSize(float size);

    // The picture as a photo on a canvas: a white frame of innerSize centred in canvasSize (with a
    // curled shadow below it when coolShadow), the picture inside it inset by frameSize on every side.
    // An inner size wider or taller than the canvas gives the picture itself.
    static std::shared_ptr<const platform::ui::Image> framedImageFromUIImage(
        const std::shared_ptr<const platform::ui::Image>& image, platform::ui::Size innerSize,
        platform::ui::Size canvasSize, float frameSize, bool coolShadow);
};
