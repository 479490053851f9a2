// toolkitdemo: one picture of the interface toolkit's visuals — every palette colour, the fluid ramps
// at 0, 50 and 100 %, the gradient layers, the category icons tinted as the menus and the preferences
// show them, the framed person picture, and the curves of the three animation evaluators with the
// keyframes they give.
//   toolkitdemo OUT.png [--scale N]   writes the picture (1000 x 1350 points, N pixels a point)
// Exit status 0, 1 when the picture cannot be written, 2 for a bad command line.
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "startup/Program.h"
#include "toolkit/animation/QVAnimationEvaluator.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "toolkit/images/QVIconImageManager.h"
#include "toolkit/images/QVImageCollection.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "toolkit/visuals/QVExtensions.h"
#include "ui/DeviceProfile.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/Render.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// The picture's size in points; main renders it at --scale pixels a point, so --scale 2 gives a
// bitmap of 2000 x 2700 pixels.
constexpr float kWidth = 1000;
constexpr float kHeight = 1350;
// Space kept on the left and right of every section, which leaves 952 points of width for the
// headings, columns and strips.
constexpr float kMargin = 24;

using Visuals = QVAppVisuals;

// A palette entry: the label drawn beside the swatch and a function that returns the colour at the
// moment the palette is drawn.
struct NamedColor {
    const char* name;
    Color (*color)();
};

// Every fixed colour of the palette, in its table's order.
const std::vector<NamedColor>& paletteColors() {
    // Built on the first call and kept; the order of the entries decides where drawPalette places
    // each swatch, column by column.
    static const std::vector<NamedColor> colors = {
        {"dataRateGreenTextColor", Visuals::dataRateGreenTextColor},
        {"menuViewIconNormalColor", Visuals::menuViewIconNormalColor},
        {"menuViewIconSelectedColor", Visuals::menuViewIconSelectedColor},
        {"preferencesTableViewBackgroundColor", Visuals::preferencesTableViewBackgroundColor},
        {"preferencesTableViewSeparatorColor", Visuals::preferencesTableViewSeparatorColor},
        {"preferencesTableViewHeaderBackgroundColor", Visuals::preferencesTableViewHeaderBackgroundColor},
        {"preferencesTableViewHeaderTextColor", Visuals::preferencesTableViewHeaderTextColor},
        {"preferencesTableViewFooterBackgroundColor", Visuals::preferencesTableViewFooterBackgroundColor},
        {"preferencesTableViewFooterTextColor", Visuals::preferencesTableViewFooterTextColor},
        {"preferencesTableViewCellBackgroundColor", Visuals::preferencesTableViewCellBackgroundColor},
        {"preferencesTableViewCellTextColor", Visuals::preferencesTableViewCellTextColor},
        {"preferencesTableViewCellDetailsTextColor", Visuals::preferencesTableViewCellDetailsTextColor},
        {"preferencesTableViewButtonBgColor", Visuals::preferencesTableViewButtonBgColor},
        {"preferencesDecimalsBackgroundColor", Visuals::preferencesDecimalsBackgroundColor},
        {"preferencesDecimalsBorderColor", Visuals::preferencesDecimalsBorderColor},
        {"preferencesDecimalsLabelTextColor", Visuals::preferencesDecimalsLabelTextColor},
        {"preferencesDecimalsLabelBgColor", Visuals::preferencesDecimalsLabelBgColor},
        {"preferencesDecimalsSelectedLabelBgColor", Visuals::preferencesDecimalsSelectedLabelBgColor},
        {"preferencesSwitchBorderColor", Visuals::preferencesSwitchBorderColor},
        {"preferencesNormalIconColor", Visuals::preferencesNormalIconColor},
        {"preferencesDisabledIconColor", Visuals::preferencesDisabledIconColor},
        {"unitsTableCellTextColor", Visuals::unitsTableCellTextColor},
        {"unitsTableCellDetailTextColor", Visuals::unitsTableCellDetailTextColor},
        {"unitsTableBackgroundColor", Visuals::unitsTableBackgroundColor},
        {"unitsBackgroundColor", Visuals::unitsBackgroundColor},
        {"unitsTableSeparatorColor", Visuals::unitsTableSeparatorColor},
        {"bankNoteType1Color", Visuals::bankNoteType1Color},
        {"bankNoteType2Color", Visuals::bankNoteType2Color},
        {"bankNoteTopRopeColor", Visuals::bankNoteTopRopeColor},
        {"bankNoteSideColor", Visuals::bankNoteSideColor},
        {"bankNoteSideRopeColor", Visuals::bankNoteSideRopeColor},
        {"rulerPopupLeftContainerBgColor", Visuals::rulerPopupLeftContainerBgColor},
        {"rulerPopupLeftContainerBorderColor", Visuals::rulerPopupLeftContainerBorderColor},
        {"rulerPopupRightContainerBgColor", Visuals::rulerPopupRightContainerBgColor},
        {"rulerPopupRightContainerBorderColor", Visuals::rulerPopupRightContainerBorderColor},
        {"rulerPopupSelectionColor", Visuals::rulerPopupSelectionColor},
        {"minMaxLabelBgColor", Visuals::minMaxLabelBgColor},
        {"transitionViewBgColor", Visuals::transitionViewBgColor},
        {"lengthLightShadowColor", Visuals::lengthLightShadowColor},
        {"lengthLightColor", Visuals::lengthLightColor},
        {"speedometerNeedleColor", Visuals::speedometerNeedleColor},
        {"forceSpringColor", Visuals::forceSpringColor},
        {"currencyPhotoColor", Visuals::currencyPhotoColor},
        {"areaBackgroundColor", Visuals::areaBackgroundColor},
        {"angleBaseColor", Visuals::angleBaseColor},
        {"volumeFluidBaseColor", Visuals::volumeFluidBaseColor},
        {"volumeFluidMeniscusColor", Visuals::volumeFluidMeniscusColor},
        {"helpBackgroundColor", Visuals::helpBackgroundColor},
        {"ratingBackgroundColor", Visuals::ratingBackgroundColor},
        {"editorNormalTextColor", Visuals::editorNormalTextColor},
        {"editorErrorTextColor", Visuals::editorErrorTextColor},
    };
    return colors;
}

// --- Small builders of the picture.

std::shared_ptr<Layer> box(const Rect& frame, const Color& color) {
    // A layer filled with one colour at frame; swatches, panels, separators, icon strips and the
    // curve dots are all made with it.
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// A text layer with frame, string, font, colour and alignment set, left-aligned unless told
// otherwise.
std::shared_ptr<TextLayer> text(const std::string& string, const Rect& frame, const Font& font,
                                const Color& color, TextAlignment alignment = TextAlignment::Left) {
    auto layer = TextLayer::create();
    layer->setFrame(frame);
    layer->setString(string);
    layer->setFont(font);
    layer->setForegroundColor(color);
    layer->setAlignment(alignment);
    return layer;
}

// Draws a 22-point title and a one-point rule under it at y + 21, which is why each section places
// its content from top + 32.
void heading(Layer& root, const std::string& title, float y) {
    root.addSublayer(text(title, {kMargin, y, kWidth - 2 * kMargin, 22},
                          Visuals::preferencesBoldFontOfSize(15),
                          Visuals::preferencesTableViewHeaderTextColor()));
    root.addSublayer(box({kMargin, y + 21, kWidth - 2 * kMargin, 1}, Visuals::unitsTableSeparatorColor()));
}

// An 8 x 8 tile, light grey with darker 4 x 4 squares at the top left and bottom right, so that
// repeated it forms a checkerboard of 4-point squares.
std::shared_ptr<Image> checkerTile() {
    ImageContext ctx({8, 8});
    ctx.setFillColor(Color::white(0.78f));
    ctx.fillRect({0, 0, 8, 8});
    ctx.setFillColor(Color::white(0.55f));
    ctx.fillRect({0, 0, 4, 4});
    ctx.fillRect({4, 4, 4, 4});
    return ctx.image();
}

// A colour over a checker, so that transparency shows, framed in grey.
std::shared_ptr<Layer> swatch(const Rect& frame, const Color& color) {
    // Made on the first call and shared by every swatch.
    static const auto checker = checkerTile();
    auto layer = box(frame, Color::patternImage(checker));
    layer->setBorderWidth(1);
    layer->setBorderColor(Color::white(0.45f));
    // The colour covers the whole swatch over the checker background, so the checker shows through
    // only where the colour has some transparency.
    layer->addSublayer(box({0, 0, frame.width(), frame.height()}, color));
    return layer;
}

// --- Sections.

void drawPalette(Layer& root, float top) {
    heading(root, "Palette: the fixed colours", top);
    const auto& colors = paletteColors();
    // Rows per column, rounded up so that three columns hold every entry: the 51 colours give (51
    // + 2) / 3 = 17 rows.
    const size_t rows = (colors.size() + 2) / 3;
    const float columnWidth = (kWidth - 2 * kMargin) / 3;
    for (size_t i = 0; i < colors.size(); ++i) {
        // Entries fill a column top to bottom before the next one starts: entry 17 opens the
        // second column at row 0, entry 34 the third.
        const float x = kMargin + static_cast<float>(i / rows) * columnWidth;
        // Rows are 22 points apart; 17 rows end 400 points below top, at 456 when the palette
        // starts at 56, before the ramps at 480.
        const float y = top + 32 + static_cast<float>(i % rows) * 22;
        root.addSublayer(swatch({x, y, 30, 16}, colors[i].color()));
        root.addSublayer(text(colors[i].name, {x + 38, y + 1, columnWidth - 40, 16},
                              Visuals::preferencesFontOfSize(10.5f), Visuals::unitsTableCellTextColor()));
    }
}

// A colour ramp and the argument it takes at its full end, since the energy ramps take 0 to 100
// and the temperature ramps 0 to 1.
struct Ramp {
    const char* name;
    Color (*color)(float);
    float scale;  // the argument at 100 %
};

void drawRamps(Layer& root, float top) {
    heading(root, "Fluid ramps at 0, 50 and 100 %", top);
    const Ramp ramps[] = {
        {"energyTopBase", Visuals::energyTopBaseColorWithPercentage, 100},
        {"energyTopMeniscus", Visuals::energyTopMeniscusColorWithPercentage, 100},
        {"energyBottomBase", Visuals::energyBottomBaseColorWithPercentage, 100},
        {"energyBottomMeniscus", Visuals::energyBottomMeniscusColorWithPercentage, 100},
        {"temperatureBase", Visuals::temperatureBaseColorWithPercentage, 1},
        {"temperatureMeniscus", Visuals::temperatureMeniscusColorWithPercentage, 1},
    };
    const Font small = Visuals::preferencesFontOfSize(10.5f);
    // The bar is 303 points wide because it holds 101 steps, 0 to 100 inclusive, each 3 points
    // wide.
    const float labelWidth = 150, barX = kMargin + labelWidth, barWidth = 303;
    for (int marker = 0; marker <= 2; ++marker) {
        // Labels 0, 50 and 100, each 43 points wide and starting 20 points left of its step, so
        // each is centred on the middle of its 3-point step: label 50 centres at barX + 151.5.
        root.addSublayer(text(std::to_string(marker * 50), {barX + marker * 150 - 20, top + 28, 43, 14},
                              Visuals::preferencesFontOfSize(9), Visuals::unitsTableCellTextColor(),
                              TextAlignment::Center));
    }
    for (size_t r = 0; r < std::size(ramps); ++r) {
        // Ramps are 28 points apart below the marker labels; the six of them end 204 points below
        // top.
        const float y = top + 44 + static_cast<float>(r) * 28;
        root.addSublayer(
            text(ramps[r].name, {kMargin, y + 3, labelWidth, 16}, small, Visuals::unitsTableCellTextColor()));
        ImageContext bar({barWidth, 20});
        // Each step is filled as its own rectangle, so the bar shows the ramp as 101 flat bands
        // rather than a smooth blend.
        for (int step = 0; step <= 100; ++step) {
            // Step 50 asks an energy ramp for 50 and a temperature ramp for 0.5.
            bar.setFillColor(ramps[r].color(static_cast<float>(step) / 100 * ramps[r].scale));
            bar.fillRect({static_cast<float>(step) * 3, 0, 3, 20});
        }
        auto barLayer = Layer::create();
        barLayer->setFrame({barX, y, barWidth, 20});
        barLayer->setContents(bar.image());
        root.addSublayer(barLayer);
        for (int marker = 0; marker <= 2; ++marker) {
            // Markers 0, 1 and 2 ask for none, half and all of scale, the same colours as steps 0,
            // 50 and 100 of the bar.
            const Color c = ramps[r].color(static_cast<float>(marker) / 2 * ramps[r].scale);
            // Three swatches start 14 points right of the bar and are 34 apart; the last ends at x
            // 587.
            auto mark = swatch({barX + barWidth + 14 + static_cast<float>(marker) * 34, y, 28, 20}, c);
            root.addSublayer(mark);
        }
    }
}

void drawFramedPicture(Layer& root, float top) {
    // This section shares its top with the ramps and starts at x 640, to the right of the ramps'
    // swatches.
    const float x = 640;
    root.addSublayer(text("Framed picture", {x, top + 28, 320, 16}, Visuals::preferencesFontOfSize(10.5f),
                          Visuals::unitsTableCellTextColor()));
    auto panel = box({x, top + 48, 150, 150}, Visuals::preferencesTableViewCellBackgroundColor());
    panel->setCornerRadius(8);
    root.addSublayer(panel);
    // The same picture is shown twice, framed on the left and plain on the right, so the two can
    // be compared.
    const auto person = QVImageLoader::sharedImageLoader().resourceImageNamed("contact-unknown", "png", true);
    // The picture layer below is 120 x 130, the size passed here, and sits 15 points in from the
    // left of its 150-point panel, which centres it across.
    auto framed = Visuals::framedImageFromUIImage(person, {96, 96}, {120, 130}, 5, true);
    auto picture = Layer::create();
    picture->setFrame({15, 10, 120, 130});
    picture->setContents(framed);
    panel->addSublayer(picture);

    auto plain = box({x + 170, top + 48, 150, 150}, Visuals::currencyPhotoColor());
    plain->setCornerRadius(8);
    root.addSublayer(plain);
    auto unframed = Layer::create();
    // Unframed, the picture is shown at 80 x 80 in the middle of its 150-point panel.
    unframed->setFrame({35, 35, 80, 80});
    unframed->setContents(person);
    plain->addSublayer(unframed);
}

void drawGradients(Layer& root, float top) {
    heading(root, "Gradient layers", top);
    struct Gradient {
        const char* name;
        std::shared_ptr<GradientLayer> (*make)(const Rect&);
    };
    const Gradient gradients[] = {
        {"preferencesGradientBackground", Visuals::preferencesGradientBackgroundLayerWithFrame},
        {"rulerPopupBgGradient", Visuals::rulerPopupBgGradientWithRect},
        {"decimalsGradient", Visuals::decimalsGradientWithRect},
        {"unitsCellGradient", Visuals::unitsCellGradientWithRect},
        {"unitsSelectedCellGradient", Visuals::unitsSelectedCellGradientWithRect},
    };
    // Five equal columns with four 16-point gaps: (952 - 64) / 5 = 177.6 points each.
    const float width = (kWidth - 2 * kMargin - 4 * 16) / 5;
    for (size_t i = 0; i < std::size(gradients); ++i) {
        const float x = kMargin + static_cast<float>(i) * (width + 16);
        // Each factory makes its gradient layer with the rect it is given as frame; the border and
        // the label are then added to it here.
        auto layer = gradients[i].make({x, top + 32, width, 56});
        layer->setBorderWidth(1);
        layer->setBorderColor(Color::white(0.4f));
        root.addSublayer(layer);
        root.addSublayer(text(gradients[i].name, {x, top + 94, width, 14}, Visuals::preferencesFontOfSize(10),
                              Visuals::unitsTableCellTextColor(), TextAlignment::Center));
    }
}

void drawIcons(Layer& root, float top) {
    heading(root, "Category icons, tinted", top);
    // One strip of icons: style and tint go to the icon manager, ground colours the strip, and a
    // fraction above zero makes the row tint the plain resource picture instead.
    struct Row {
        const char* name;
        const char* style;
        Color tint;
        Color ground;
        float fraction;
    };
    const Row rows[] = {
        {"menu, normal", "WN", Visuals::menuViewIconNormalColor(), Color::white(0.86f), 0},
        {"menu, selected", "WS", Visuals::menuViewIconSelectedColor(), Color::white(0.86f), 0},
        {"preferences, shown", "PS", Visuals::preferencesNormalIconColor(),
         Visuals::preferencesTableViewCellBackgroundColor(), 0},
        {"preferences, hidden", "PD", Visuals::preferencesDisabledIconColor(),
         Visuals::preferencesTableViewCellBackgroundColor(), 0},
        {"fraction 0.5", "", Visuals::lengthLightColor(), Visuals::preferencesTableViewCellBackgroundColor(),
         0.5f},
    };
    auto& icons = QVIconImageManager::sharedManager();
    const auto& loader = QVImageLoader::sharedImageLoader();
    // One slot per collection entry across the width right of the labels: 822 points divided by
    // kEntryCount.
    const float labelWidth = 130, step = (kWidth - 2 * kMargin - labelWidth) / QVImageCollection::kEntryCount;
    for (size_t r = 0; r < std::size(rows); ++r) {
        // Strips are 40 high and 44 apart, so the five end 248 points below top, at 1088 when the
        // section starts at 840, before the evaluators at 1098.
        const float y = top + 32 + static_cast<float>(r) * 44;
        root.addSublayer(text(rows[r].name, {kMargin, y + 13, labelWidth, 16},
                              Visuals::preferencesFontOfSize(10.5f), Visuals::unitsTableCellTextColor()));
        auto strip =
            box({kMargin + labelWidth - 6, y, kWidth - 2 * kMargin - labelWidth + 6, 40}, rows[r].ground);
        strip->setCornerRadius(6);
        root.addSublayer(strip);
        for (size_t i = 0; i < QVImageCollection::kEntryCount; ++i) {
            // Each resource is named "icon_" followed by the collection's entry name.
            const std::string name = "icon_" + std::string(QVImageCollection::entryNames()[i]);
            std::shared_ptr<const Image> image;
            // The fraction row tints the loader's picture with imageTintedWithColor; every other
            // row asks the icon manager for its style and tint.
            if (rows[r].fraction > 0) {
                image = imageTintedWithColor(loader.resourceImageNamed(name, "png", true), rows[r].tint,
                                             rows[r].fraction);
            } else {
                image = icons.imageForIconNamed(name, rows[r].style, rows[r].tint, true);
            }
            auto icon = Layer::create();
            icon->setFrame({6 + static_cast<float>(i) * step, 4, 32, 32});
            icon->setContents(image);
            strip->addSublayer(icon);
        }
    }
}

// A curve to plot; evaluator points to an evaluator that must stay alive while plot runs, as the
// locals of drawEvaluators do.
struct Curve {
    std::string title;
    const QVAnimationEvaluator* evaluator;
    Color color;
};

// f over x in [0, 1], y from −0.2 to 1.6, with its keyframes for 8 interstitial steps as dots.
std::shared_ptr<Layer> plot(const Curve& curve, const Rect& frame) {
    auto panel = box(frame, Visuals::unitsTableBackgroundColor());
    panel->setCornerRadius(6);
    // The plot area inside the panel: 14 points in at the sides and the bottom, 26 at the top to
    // leave room for the title.
    const float left = 14, right = frame.width() - 14, top = 26, bottom = frame.height() - 14;
    // Maps a value into the panel: x from 0 to 1 across, y from -0.2 at the bottom to 1.6 at the
    // top. In a 200-high panel y 0 lands at 168.2 and y 1 at 79.3.
    auto toPoint = [&](double x, double y) {
        return Point{left + static_cast<float>(x) * (right - left),
                     bottom - static_cast<float>((y + 0.2) / 1.8) * (bottom - top)};
    };
    // Guide lines across the whole width at the start value 0 and the end value 1, the line at 0 a
    // little brighter.
    for (double level : {0.0, 1.0}) {
        auto line = ShapeLayer::create();
        line->setFrame({0, 0, frame.width(), frame.height()});
        line->setPath(PathBuilder().moveTo(toPoint(0, level)).lineTo(toPoint(1, level)).build());
        line->setFillColor(Color::clear());
        line->setStrokeColor(Color::white(level == 0 ? 0.45f : 0.35f));
        panel->addSublayer(line);
    }
    PathBuilder path;
    // 201 samples from x 0 to x 1; the first begins the path and each following sample is joined
    // to the previous one by a straight segment.
    for (int i = 0; i <= 200; ++i) {
        const double x = i / 200.0;
        const Point p = toPoint(x, curve.evaluator->evaluateAt(x));
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    auto line = ShapeLayer::create();
    line->setFrame({0, 0, frame.width(), frame.height()});
    line->setPath(path.build());
    line->setFillColor(Color::clear());
    line->setStrokeColor(curve.color);
    line->setLineWidth(2);
    panel->addSublayer(line);

    // The keyframes for 8 interstitial steps between 0 and 1; dot i is put at x = i / 9, the
    // spacing of ten values, the two ends and eight between.
    const auto frames = QVKeyframeAnimation::getKeyFramesWithEvaluator(*curve.evaluator, 0, 1, 8);
    for (size_t i = 0; i < frames.size(); ++i) {
        const Point p = toPoint(static_cast<double>(i) / 9, frames[i]);
        // A 6-point white square centred on the value, made round by its corner radius of 3.
        auto dot = box({p.x - 3, p.y - 3, 6, 6}, Color::white(1));
        dot->setCornerRadius(3);
        panel->addSublayer(dot);
    }
    // Added last, the title is drawn above the guide lines and the curve.
    panel->addSublayer(text(curve.title, {10, 6, frame.width() - 20, 16},
                            Visuals::preferencesFontOfSize(10.5f), Visuals::unitsTableCellTextColor()));
    return panel;
}

void drawEvaluators(Layer& root, float top) {
    heading(root, "Animation evaluators, with the keyframes of 8 interstitial steps", top);
    // The three evaluators are locals that the curves point to; each plot call has finished
    // sampling them and reading their keyframes before they go out of scope.
    const QVAnimationBezierEvaluator bezier(0.05, 1.25);
    const QVAnimationExponentialDecayEvaluator decay(5);
    const QVAnimationSecondOrderResponseEvaluator spring(10, 0.5);
    const Curve curves[] = {
        {"Bezier, control points 0.05 and 1.25", &bezier, Visuals::forceSpringColor()},
        {"Exponential decay, coefficient 5", &decay, Visuals::dataRateGreenTextColor()},
        {"Spring, omega 10, zeta 0.5", &spring, Visuals::lengthLightColor()},
    };
    // Three plots with two 16-point gaps: (952 - 32) / 3, about 306.7 points each.
    const float width = (kWidth - 2 * kMargin - 2 * 16) / 3;
    for (size_t i = 0; i < std::size(curves); ++i) {
        root.addSublayer(
            plot(curves[i], {kMargin + static_cast<float>(i) * (width + 16), top + 32, width, 200}));
    }
}

std::shared_ptr<Layer> scene() {
    // The background gradient is itself the root and spans the whole picture; every section is
    // added on top of it.
    auto root = Visuals::preferencesGradientBackgroundLayerWithFrame({0, 0, kWidth, kHeight});
    root->addSublayer(text("Interface toolkit: palette, pictures and animation curves",
                           {kMargin, 16, 900, 28}, Visuals::preferencesBoldFontOfSize(20),
                           Visuals::preferencesTableViewCellTextColor()));
    // Fixed section tops: palette 56, ramps and framed picture side by side at 480, gradients 712,
    // icons 840 and evaluators 1098, whose 200-point plots end at 1330, inside the 1350-point
    // height.
    drawPalette(*root, 56);
    drawRamps(*root, 480);
    drawFramedPicture(*root, 480);
    drawGradients(*root, 712);
    drawIcons(*root, 840);
    drawEvaluators(*root, 1098);
    return root;
}

constexpr programs::Option kOptions[] = {
    programs::decimal("scale", "N", 1, 4, "pixels a point (default 1)"),
};

constexpr programs::CommandLine kCommandLine{
    .name = "toolkitdemo",
    .description = R"(Draws one picture of the interface toolkit's visuals (1000 x 1350 points) into
OUT.png: every palette colour, the fluid ramps at 0, 50 and 100 %, the gradient
layers, the category icons tinted as the menus and the preferences show them,
the framed person picture, and the curves of the three animation evaluators
with the keyframes they give.)",
    .options = kOptions,
    .operands = "OUT.png",
    .epilogue = R"(Exit status:
  0  written
  1  the picture cannot be written
  2  usage error)",
};

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = kCommandLine.parse(argc, argv);
    const programs::Program program("toolkitdemo");
    // The single operand, the PNG file to write.
    const std::string out(arguments.operands()[0]);
    // The --scale value when given, otherwise 1 pixel a point.
    const auto scale = static_cast<float>(arguments.decimal("scale").value_or(1));
    // Drawing takes a while: find out first whether the file can be written at all, without touching
    // what stands there (nor waiting on a FIFO).
    if (std::string error; !platform::AtomicFileWriter::create(out, &error, 0644)) return program.fail(error);
    // Tinted pictures are made at the screen's scale: the picture's.
    DeviceProfile::current().setScreenScale(scale);
    // The whole scene is built here, after the screen scale is set, and rendered at scale pixels a
    // point.
    const Bitmap bitmap = render(*scene(), 0, scale);
    // The file is written only once drawing has finished; a failure goes through program.fail like
    // the check before drawing.
    if (std::string error; !bitmap.writePNG(out, &error)) return program.fail(error);
    return 0;
}
