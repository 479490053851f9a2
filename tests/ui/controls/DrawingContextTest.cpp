// The drawing context's fills beyond plain colours: gradients and their extension flags, shadows,
// clips to an image's alpha, transparency layers, dashes, caps, joins and stretchable images, each
// checked at chosen pixels of a small render (kept under test-output/ui/ to look at).
#include "support/ui/UiTestSupport.h"
#include "ui/Image.h"

#include <cmath>
#include <numbers>

using namespace platform::ui;
using uitest::near;
using uitest::show;

namespace {

const Rgba kNone{};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

class DrawingContextTest : public uitest::UiTest {
protected:
    // Keeps the picture under the test's name (and a suffix) and returns it.
    std::shared_ptr<Image> keep(ImageContext& ctx, const std::string& suffix = {}) {
        auto image = ctx.image();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        image->writePNG(uitest::outputPath("controls-" + std::string(info->name()) + suffix + ".png"));
        return image;
    }
    static void expectAt(const Image& image, int x, int y, Rgba expected, int tolerance = 3) {
        EXPECT_TRUE(near(image.pixel(x, y), expected, tolerance))
            << "at (" << x << ", " << y << "): " << show(image.pixel(x, y)) << " instead of "
            << show(expected);
    }
};

Path line(Point a, Point b) {
    return PathBuilder().moveTo(a).lineTo(b).build();
}

}  // namespace

TEST_F(DrawingContextTest, LinearGradientPaintsBeyondItsEndsOnlyWhereAsked) {
    struct Case {
        unsigned options;
        Rgba before, after;
    };
    const Case cases[] = {
        {0, kNone, kNone},
        {kGradientDrawsBeforeStartLocation, kRed, kNone},
        {kGradientDrawsAfterEndLocation, kNone, kBlue},
        {kGradientDrawsBeforeStartLocation | kGradientDrawsAfterEndLocation, kRed, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options " + std::to_string(c.options));
        ImageContext ctx({100, 10}, 1);
        ctx.drawLinearGradient(Gradient({Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)}), {25, 0}, {75, 0},
                               c.options);
        const auto image = keep(ctx, "-" + std::to_string(c.options));
        expectAt(*image, 10, 5, c.before);
        expectAt(*image, 50, 5, {128, 0, 127, 255}, 4);
        expectAt(*image, 90, 5, c.after);
    }
}

TEST_F(DrawingContextTest, GradientStopsAtTheirLocations) {
    ImageContext ctx({100, 10}, 1);
    // Black until 0.8, then to white at the end: the middle is still black.
    ctx.drawLinearGradient(Gradient({Color::black(), Color::black(), Color::white(1)}, {0, 0.8f, 1}), {0, 0},
                           {100, 0});
    const auto image = keep(ctx);
    expectAt(*image, 50, 5, {0, 0, 0, 255});
    expectAt(*image, 90, 5, {128, 128, 128, 255}, 6);
}

TEST_F(DrawingContextTest, RadialGradientBetweenTwoCircles) {
    const Gradient whiteToBlack({Color::white(1), Color::black()});
    ImageContext plain({60, 60}, 1);
    plain.drawRadialGradient(whiteToBlack, {30, 30}, 0, {30, 30}, 20);
    auto image = keep(plain, "-plain");
    expectAt(*image, 30, 30, {255, 255, 255, 255}, 12);  // a pixel's centre is half a point out
    expectAt(*image, 40, 30, {128, 128, 128, 255}, 12);
    expectAt(*image, 55, 30, kNone);

    // A start circle of 10: inside it the first colour only when asked, past the end the last one.
    ImageContext ring({60, 60}, 1);
    ring.drawRadialGradient(whiteToBlack, {30, 30}, 10, {30, 30}, 20, kGradientDrawsAfterEndLocation);
    image = keep(ring, "-ring");
    expectAt(*image, 30, 30, kNone);
    expectAt(*image, 55, 30, {0, 0, 0, 255});
    ImageContext filled({60, 60}, 1);
    filled.drawRadialGradient(whiteToBlack, {30, 30}, 10, {30, 30}, 20, kGradientDrawsBeforeStartLocation);
    image = keep(filled, "-filled");
    expectAt(*image, 30, 30, {255, 255, 255, 255});
    expectAt(*image, 55, 30, kNone);
}

TEST_F(DrawingContextTest, ShadowFallsUnderFillsAndStrokes) {
    ImageContext sharp({60, 60}, 1);
    sharp.setShadow({10, 10}, 0, Color::rgba(0, 0, 1));
    sharp.setFillColor(Color::rgba(1, 0, 0));
    sharp.fillRect({10, 10, 20, 20});
    auto image = keep(sharp, "-sharp");
    expectAt(*image, 15, 15, kRed);
    expectAt(*image, 35, 35, kBlue);
    expectAt(*image, 5, 5, kNone);
    expectAt(*image, 42, 35, kNone);

    ImageContext blurred({60, 60}, 1);
    blurred.setShadow({10, 10}, 8, Color::rgba(0, 0, 1));
    blurred.setStrokeColor(Color::rgba(1, 0, 0));
    blurred.setLineWidth(4);
    blurred.strokePath(Path::rect({10, 10, 20, 20}));
    image = keep(blurred, "-blurred");
    // The blur spreads past the sharp outline of the stroke's shadow and fades.
    const Rgba spread = image->pixel(44, 35);
    EXPECT_GT(spread.a, 0) << show(spread);
    EXPECT_LT(spread.a, 200) << show(spread);
    expectAt(*image, 10, 20, kRed);
}

TEST_F(DrawingContextTest, NonFiniteGradientOrShadowDrawsNothing) {
    ImageContext ctx({20, 20}, 1);
    ctx.drawLinearGradient(Gradient({Color::white(1), Color::black()}, {0, NAN}), {0, 0}, {20, 0});
    ctx.drawRadialGradient(Gradient({Color::white(1)}), {10, 10}, 0, {10, 10}, INFINITY);
    ctx.drawLinearGradient(Gradient({Color::white(1), Color::black()}), {5, 5}, {5, 5});
    auto image = keep(ctx);
    expectAt(*image, 10, 10, kNone);

    // A shadow of NaN blur is no shadow: the fill draws alone.
    ctx.setShadow({5, 5}, NAN, Color::rgba(0, 0, 1));
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect({0, 0, 10, 10});
    image = ctx.image();
    expectAt(*image, 5, 5, kRed);
    expectAt(*image, 12, 12, kNone);
}

TEST_F(DrawingContextTest, ClipToMaskKeepsDrawingWhereTheImageHasAlpha) {
    // Opaque on the left, clear on the right.
    ImageContext maskCtx({2, 1}, 1);
    maskCtx.setFillColor(Color::black());
    maskCtx.fillRect({0, 0, 1, 1});
    const auto mask = maskCtx.image();

    ImageContext ctx({60, 20}, 1);
    ctx.saveState();
    ctx.clipToMask({0, 0, 40, 20}, *mask);
    ctx.setFillColor(Color::rgba(0, 1, 0));
    ctx.fillRect({0, 0, 60, 20});
    auto image = keep(ctx);
    expectAt(*image, 5, 10, kGreen);
    expectAt(*image, 35, 10, kNone);
    expectAt(*image, 50, 10, kNone);  // outside the mask's rectangle

    // Restoring the state lifts the mask.
    ctx.restoreState();
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect({30, 0, 30, 20});
    image = ctx.image();
    expectAt(*image, 35, 10, kBlue);
    expectAt(*image, 5, 10, kGreen);
}

TEST_F(DrawingContextTest, TransparencyLayerComposesItsContentOnce) {
    auto overlapping = [](ImageContext& ctx) {
        ctx.setFillColor(Color::rgba(1, 0, 0));
        ctx.fillRect({0, 0, 30, 30});
        ctx.fillRect({20, 20, 30, 30});
    };
    ImageContext direct({60, 60}, 1);
    direct.setAlpha(0.5f);
    overlapping(direct);
    ImageContext layered({60, 60}, 1);
    layered.setAlpha(0.5f);
    layered.beginTransparencyLayer();
    overlapping(layered);
    layered.endTransparencyLayer();
    const auto twice = keep(direct, "-direct");
    const auto once = keep(layered, "-layered");
    // Drawn one by one, the overlap darkens; in a layer it is as strong as the rest.
    EXPECT_GT(twice->pixel(25, 25).a, twice->pixel(5, 5).a + 40);
    expectAt(*once, 25, 25, {255, 0, 0, 128});
    expectAt(*once, 5, 5, {255, 0, 0, 128});

    // A shadow set before the layer falls once under the whole, at the alpha of the beginning.
    ImageContext shadowed({60, 60}, 1);
    shadowed.setAlpha(0.5f);
    shadowed.setShadow({0, 8}, 0, Color::rgba(0, 0, 1));
    shadowed.beginTransparencyLayer();
    overlapping(shadowed);
    shadowed.endTransparencyLayer();
    const auto shadow = keep(shadowed, "-shadowed");
    expectAt(*shadow, 45, 55, {0, 0, 255, 128});
    expectAt(*shadow, 25, 25, shadow->pixel(5, 15), 1);
}

TEST_F(DrawingContextTest, DashesCapsAndJoins) {
    ImageContext dashed({100, 10}, 1);
    dashed.setStrokeColor(Color::black());
    dashed.setLineWidth(4);
    dashed.setLineDash(0, {10, 10});
    dashed.strokePath(line({10, 5}, {90, 5}));
    auto image = keep(dashed, "-dash");
    expectAt(*image, 15, 5, {0, 0, 0, 255});
    expectAt(*image, 25, 5, kNone);
    expectAt(*image, 35, 5, {0, 0, 0, 255});

    struct CapCase {
        LineCap cap;
        bool pastTheEnd;
    };
    for (const CapCase c : {CapCase{LineCap::Butt, false}, {LineCap::Square, true}, {LineCap::Round, true}}) {
        ImageContext ctx({40, 20}, 1);
        ctx.setStrokeColor(Color::black());
        ctx.setLineWidth(8);
        ctx.setLineCap(c.cap);
        ctx.strokePath(line({10, 10}, {30, 10}));
        EXPECT_EQ(ctx.image()->pixel(8, 10).a > 128, c.pastTheEnd) << "cap " << static_cast<int>(c.cap);
    }

    struct JoinCase {
        LineJoin join;
        bool sharpCorner;
    };
    for (const JoinCase c :
         {JoinCase{LineJoin::Miter, true}, {LineJoin::Bevel, false}, {LineJoin::Round, false}}) {
        ImageContext ctx({40, 40}, 1);
        ctx.setStrokeColor(Color::black());
        ctx.setLineWidth(10);
        ctx.setLineJoin(c.join);
        ctx.strokePath(PathBuilder().moveTo({10, 30}).lineTo({10, 10}).lineTo({30, 10}).build());
        // The outer corner of the right angle is covered only by a mitre.
        EXPECT_EQ(ctx.image()->pixel(5, 5).a > 128, c.sharpCorner) << "join " << static_cast<int>(c.join);
    }
}

TEST_F(DrawingContextTest, StretchableImageKeepsItsCaps) {
    // Blue with a green centre pixel: stretched whole the green stays a blur in the middle; with
    // caps of 4 the middle pixel fills everything between the blue caps.
    ImageContext source({9, 9}, 1);
    source.setFillColor(Color::rgba(0, 0, 1));
    source.fillRect({0, 0, 9, 9});
    source.setFillColor(Color::rgba(0, 1, 0));
    source.fillRect({4, 4, 1, 1});
    const auto picture = source.image();
    const auto capped = picture->stretchable(4, 4);
    EXPECT_EQ(capped->leftCapWidth(), 4);
    EXPECT_EQ(picture->leftCapWidth(), 0);

    ImageContext ctx({80, 40}, 1);
    ctx.drawImage(*picture, {0, 0, 40, 40});
    ctx.drawImage(*capped, {40, 0, 40, 40});
    const auto image = keep(ctx);
    expectAt(*image, 10, 20, kBlue);
    expectAt(*image, 40 + 2, 2, kBlue);
    expectAt(*image, 40 + 10, 20, kGreen);
    expectAt(*image, 40 + 30, 30, kGreen);
    expectAt(*image, 40 + 38, 20, kBlue);
}
