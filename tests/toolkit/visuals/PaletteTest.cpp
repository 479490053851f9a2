// The palette's computed colours (ramps, brightening, darkening), the framed picture and icon tinting,
// read back pixel by pixel, and a gradient layer as it renders.
#include "support/ui/UiTestSupport.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "toolkit/visuals/QVExtensions.h"
#include "ui/Render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ui::Color;
using platform::ui::Image;
using platform::ui::ImageContext;
using platform::ui::Rgba;
using uitest::near;
using uitest::show;

struct Rgb {
    double red, green, blue;
};

// Compares each channel within 1e-6, so the expected values are rounded decimals rather than exact
// byte levels; alpha defaults to fully opaque.
void expectComponents(const Color& c, Rgb expected, float alpha = 1) {
    EXPECT_NEAR(c.red, expected.red, 1e-6);
    EXPECT_NEAR(c.green, expected.green, 1e-6);
    EXPECT_NEAR(c.blue, expected.blue, 1e-6);
    EXPECT_NEAR(c.alpha, alpha, 1e-6);
}

// The percentage is not clamped: the energy ramps take 0 to 100, and values at 0 fall below 0 or
// above 1. The top base channels move linearly, so red goes 1.52, 0.82, 0.12 at 0, 50 and 100.
TEST(Palette, RampsFollowThePercentageUnclamped) {
    struct Case {
        const char* name;
        // Every ramp has the same signature, so one table covers the energy and temperature ramps.
        Color (*ramp)(float);
        float p;
        Rgb expected;
    };
    // The temperature ramps take a 0 to 1 fraction, not a percentage; the meniscus at 0.5 equals
    // the midpoint of the two temperature base cases, (0.9647 + 0.3333) / 2 = 0.6490.
    const Case cases[] = {
        {"energy top base 50", QVAppVisuals::energyTopBaseColorWithPercentage, 50, {0.82, 0.82, 0.12}},
        {"energy top base 100", QVAppVisuals::energyTopBaseColorWithPercentage, 100, {0.12, 0.82, 0.43}},
        {"energy top base 0", QVAppVisuals::energyTopBaseColorWithPercentage, 0, {1.52, 0.82, -0.19}},
        {"energy top meniscus 100",
         QVAppVisuals::energyTopMeniscusColorWithPercentage,
         100,
         {0.22, 0.92, 0.43}},
        {"energy bottom base 100",
         QVAppVisuals::energyBottomBaseColorWithPercentage,
         100,
         {0.82, 1.52, 0.12}},
        {"energy bottom base 0", QVAppVisuals::energyBottomBaseColorWithPercentage, 0, {0.82, 0.12, 0.12}},
        {"energy bottom meniscus 50",
         QVAppVisuals::energyBottomMeniscusColorWithPercentage,
         50,
         {0.92, 0.82, 0.12}},
        {"temperature 0", QVAppVisuals::temperatureBaseColorWithPercentage, 0, {0.9647, 0.0588, 0.1647}},
        {"temperature 1", QVAppVisuals::temperatureBaseColorWithPercentage, 1, {0.3333, 0.0588, 0.7882}},
        {"temperature meniscus 0.5",
         QVAppVisuals::temperatureMeniscusColorWithPercentage,
         0.5f,
         {0.6490, 0.0588, 0.47645}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectComponents(c.ramp(c.p), c.expected);
    }
}

// The fraction is clamped to 0..1 (2 acts as 1, -1 as 0). Brightening values fit c + p·c·(1 − c):
// 0.2 at p = 1 gives 0.36, and 0 and 1 stay put. Darkening values fit c·(1 − p): 0.5 by a quarter
// gives 0.375.
TEST(Palette, BrighteningAndDarkeningClampTheFractionAndKeepAlpha) {
    const Color some = Color::rgba(0.5f, 0.2f, 1, 0.7f);
    struct Case {
        const char* name;
        Color color;
        Color (*change)(const Color&, float);
        float p;
        Rgb expected;
        float alpha;
    };
    const Case cases[] = {
        {"brighten by 1", some, colorByBrighteningByPercentage, 1, {0.75, 0.36, 1}, 0.7f},
        {"brighten by 2 is by 1", some, colorByBrighteningByPercentage, 2, {0.75, 0.36, 1}, 0.7f},
        {"brighten by -1 keeps it", some, colorByBrighteningByPercentage, -1, {0.5, 0.2, 1}, 0.7f},
        {"brighten by half", some, colorByBrighteningByPercentage, 0.5f, {0.625, 0.28, 1}, 0.7f},
        {"white stays white", Color::white(1), colorByBrighteningByPercentage, 0.5f, {1, 1, 1}, 1},
        {"black stays black", Color::black(), colorByBrighteningByPercentage, 1, {0, 0, 0}, 1},
        {"a grey with alpha",
         Color::white(0.4f, 0.5f),
         colorByBrighteningByPercentage,
         0.5f,
         {0.52, 0.52, 0.52},
         0.5f},
        {"darken by a quarter", some, colorByDarkeningByPercentage, 0.25f, {0.375, 0.15, 0.75}, 0.7f},
        {"darken by 2 is black", some, colorByDarkeningByPercentage, 2, {0, 0, 0}, 0.7f},
        {"darken by -1 keeps it", some, colorByDarkeningByPercentage, -1, {0.5, 0.2, 1}, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Color result = c.change(c.color, c.p);
        expectComponents(result, c.expected, c.alpha);
        // The result must be a plain colour, not a pattern colour.
        EXPECT_FALSE(result.isPattern());
    }
}

// Fixture that supplies the UI test environment for tests that draw and read back images.
class Pictures : public uitest::UiTest {
protected:
    // A picture of w x h points at scale 1 in one colour.
    static std::shared_ptr<const Image> solid(float w, float h, const Color& color) {
        // Scale 1 makes the pixel size equal the point size, so the probes below address points
        // directly.
        ImageContext ctx({w, h}, 1);
        ctx.setFillColor(color);
        ctx.fillRect({0, 0, w, h});
        return ctx.image();
    }
};

// The last argument turns the curled shadow on; its shadow shows beyond the frame's lower corners
// and not below its middle.
TEST_F(Pictures, FramedPictureSitsInAWhiteFrameAboveItsCurledShadow) {
    const auto red = solid(10, 10, Color::rgba(1, 0, 0));
    // Inner 60 x 40 centred in 100 x 100: x 20..80, y 30..70; the picture inset by 5.
    const auto framed = QVAppVisuals::framedImageFromUIImage(red, {60, 40}, {100, 100}, 5, true);
    ASSERT_TRUE(framed);
    framed->writePNG(uitest::outputPath("toolkit-framed.png"));
    EXPECT_EQ(framed->pixelWidth(), 100);
    EXPECT_EQ(framed->pixelHeight(), 100);
    struct Probe {
        const char* what;
        int x, y;
        Rgba expected;
    };
    // Frame spans x 20..80 and y 30..70; with the inset of 5 the red picture spans x 25..75 and y
    // 35..65, so (22, 32) is frame and (26, 36) is picture.
    const Probe probes[] = {
        {"outside", 5, 5, {0, 0, 0, 0}},
        {"frame, top left", 22, 32, {255, 255, 255, 255}},
        {"frame, bottom right", 77, 67, {255, 255, 255, 255}},
        {"picture, inside the inset", 26, 36, {255, 0, 0, 255}},
        {"picture, middle", 50, 50, {255, 0, 0, 255}},
        {"shadow below the left corner", 21, 72, {0, 0, 0, 51}},
        {"shadow below the right corner", 78, 72, {0, 0, 0, 51}},
        {"no shadow below the middle", 50, 72, {0, 0, 0, 0}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        const Rgba got = framed->pixel(p.x, p.y);
        EXPECT_TRUE(near(got, p.expected)) << show(got);
    }

    // With the shadow off, the same spot below the left corner is clear.
    const auto flat = QVAppVisuals::framedImageFromUIImage(red, {60, 40}, {100, 100}, 5, false);
    EXPECT_EQ(flat->pixel(21, 72).a, 0);
}

// The input image itself comes back when either inner dimension is larger than the canvas, even by
// one point; an exactly equal size still builds a new framed image.
TEST_F(Pictures, FramedPictureLargerThanItsCanvasIsThePictureItself) {
    const auto picture = solid(10, 10, Color::rgba(0, 1, 0));
    EXPECT_EQ(QVAppVisuals::framedImageFromUIImage(picture, {120, 100}, {100, 100}, 4, true), picture);
    EXPECT_EQ(QVAppVisuals::framedImageFromUIImage(picture, {100, 101}, {100, 100}, 4, true), picture);
    EXPECT_NE(QVAppVisuals::framedImageFromUIImage(picture, {100, 100}, {100, 100}, 4, true), picture);
}

TEST_F(Pictures, TintKeepsTheShapeAndShowsThePictureByTheFraction) {
    // Left column opaque blue, top right pixel half-transparent green, the rest clear.
    ImageContext ctx({2, 2}, 1);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect({0, 0, 1, 2});
    ctx.setFillColor(Color::rgba(0, 1, 0, 0.5f));
    ctx.fillRect({1, 0, 1, 1});
    const std::shared_ptr<const Image> picture = ctx.image();
    const Color red = Color::rgba(1, 0, 0);

    // Without a fraction the colour replaces every pixel's colour while keeping its alpha: opaque
    // blue becomes opaque red, half-transparent green becomes red at 128.
    const auto flat = imageTintedWithColor(picture, red);
    EXPECT_TRUE(near(flat->pixel(0, 0), {255, 0, 0, 255})) << show(flat->pixel(0, 0));
    EXPECT_TRUE(near(flat->pixel(0, 1), {255, 0, 0, 255}));
    EXPECT_TRUE(near(flat->pixel(1, 0), {255, 0, 0, 128})) << show(flat->pixel(1, 0));
    EXPECT_EQ(flat->pixel(1, 1).a, 0);

    // At 0.5 the picture shows through by half: blue mixed with red gives 128, 0, 128.
    const auto half = imageTintedWithColor(picture, red, 0.5f);
    EXPECT_TRUE(near(half->pixel(0, 0), {128, 0, 128, 255})) << show(half->pixel(0, 0));
    EXPECT_EQ(half->pixel(1, 1).a, 0);

    // No colour returns the same image, and no image returns none.
    EXPECT_EQ(imageTintedWithColor(picture, std::nullopt), picture);
    EXPECT_EQ(imageTintedWithColor(nullptr, red), nullptr);
}

// A 4 x 4 picture at scale 1 tinted under a scale-2 profile comes out at scale 2, 8 pixels wide,
// with its last pixel still filled.
TEST_F(Pictures, TintIsMadeAtTheScreenScale) {
    const auto picture = solid(4, 4, Color::rgba(0, 0, 1));
    platform::ui::DeviceProfileScope retina(uitest::phone(2));
    const auto tinted = imageTintedWithColor(picture, Color::rgba(1, 0, 0));
    EXPECT_EQ(tinted->scale(), 2);
    EXPECT_EQ(tinted->pixelWidth(), 8);
    EXPECT_TRUE(near(tinted->pixel(7, 7), {255, 0, 0, 255}));
}

TEST_F(Pictures, GradientRunsFromItsStartToItsEndPoint) {
    // decimals: black at the bottom (start point y 1) to a 0.25 grey at the top.
    const auto layer = QVAppVisuals::decimalsGradientWithRect({5, 6, 10, 100});
    EXPECT_EQ(layer->frame(), platform::ui::Rect(5, 6, 10, 100));
    const auto bitmap = platform::ui::render(*layer, 0, 1);
    EXPECT_TRUE(near(bitmap.pixel(5, 0), {64, 64, 64, 255}, 3)) << show(bitmap.pixel(5, 0));
    EXPECT_TRUE(near(bitmap.pixel(5, 99), {0, 0, 0, 255}, 3)) << show(bitmap.pixel(5, 99));

    // The ruler pop-up's ends at 60 % of the height; below that it keeps its end colour.
    const auto popup = QVAppVisuals::rulerPopupBgGradientWithRect({0, 0, 10, 100});
    const auto popupBitmap = platform::ui::render(*popup, 0, 1);
    EXPECT_TRUE(near(popupBitmap.pixel(5, 80), popupBitmap.pixel(5, 95), 1));
    EXPECT_GT(popupBitmap.pixel(5, 0).r, popupBitmap.pixel(5, 59).r);
}

}  // namespace
