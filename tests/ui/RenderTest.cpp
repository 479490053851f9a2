/*
 * Renders layer trees to bitmaps and checks chosen pixels, byte-for-byte repeatability, a text
 * dump of the presentation tree, and that incrementally redrawn frames match a tree drawn afresh.
 * Each test starts from a 100 × 100 white root layer. draw() flushes the transaction, renders at
 * the current media time and writes a PNG named after the test. Helpers build coloured boxes, a 2
 * × 2 four-colour image and an endlessly repeating opacity pulse. The later tests pair a tree
 * rendered frame after frame with an identical tree rendered once, and check the changed pixel
 * rectangles or the count of layers surveyed.
 */
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"

#include <cmath>
#include <functional>
#include <numbers>

using namespace platform::ui;
using uitest::near;
using uitest::show;

namespace {

constexpr double kPi = std::numbers::pi;
const Rgba kWhite{255, 255, 255, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

std::shared_ptr<Layer> box(const Rect& frame, const Color& color) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// A 2 x 2 picture: red, green / blue, white.
std::shared_ptr<Image> quadrants() {
    auto image = Image::create(2, 2, PixelFormat::ARGB32);
    // Colour i goes to column i % 2 and row i / 2, so indices 0–3 land top-left, top-right,
    // bottom-left and bottom-right.
    cairo_t* cr = cairo_create(image->surface());
    const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
        cairo_rectangle(cr, i % 2, i / 2, 1, 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return image;
}

// A fade from a quarter to whole and back, for ever, from begin: a selected icon's pulse.
void addPulse(Layer& layer, double begin) {
    BasicAnimation fade("opacity");
    fade.setFromValue(0.25);
    fade.setToValue(1.0);
    // With autoreverse, one cycle is 0.8 s up and 0.8 s down, 1.6 s in all. The 25 ticks at 15 a
    // second used below end at 24 / 15 = 1.6 s, one whole pulse.
    fade.setDuration(0.8);
    fade.setAutoreverses(true);
    fade.setRepeatCount(INFINITY);
    fade.setBeginTime(begin);
    layer.addAnimation(fade, "pulse");
}

class RenderTest : public uitest::UiTest {
protected:
    void SetUp() override { root_ = box({0, 0, 100, 100}, Color::white(1)); }

    // Renders now at scale 1 and keeps the picture under the test's name.
    Bitmap draw(float scale = 1) {
        // Every render in these tests follows a Transaction::flush(), and draw() keeps that order.
        Transaction::flush();
        Bitmap bitmap = render(*root_, mediaTime(), scale);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        bitmap.writePNG(uitest::outputPath(std::string("render-") + info->name() + ".png"));
        return bitmap;
    }

    void expectPixels(const Bitmap& bitmap, std::initializer_list<std::pair<Point, Rgba>> expected,
                      int tolerance = 2) {
        for (const auto& [at, colour] : expected) {
            // Coordinates are truncated, so a point such as (15.9, 15.9) would read pixel (15,
            // 15).
            const Rgba actual = bitmap.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
            EXPECT_TRUE(near(actual, colour, tolerance))
                << "at (" << at.x << ", " << at.y << "): " << show(actual) << " instead of " << show(colour);
        }
    }

    std::shared_ptr<Layer> root_;
};

}  // namespace

TEST_F(RenderTest, BackgroundsInOrderAndOpacityAsAGroup) {
    // Later sublayers paint over earlier ones, so where the two boxes overlap at (25, 25) green
    // covers blue.
    root_->addSublayer(box({10, 10, 20, 20}, Color::rgba(0, 0, 1)));
    root_->addSublayer(box({20, 20, 20, 20}, Color::rgba(0, 1, 0)));
    auto group = box({50, 50, 40, 40}, Color::clear());
    // The group's 0.5 opacity is applied to its children composited together. At (55, 55) only red
    // lies under the point: half white plus half red gives (255, 128, 128). At (70, 70) the upper
    // blue hides the red: half white plus half blue gives (128, 128, 255).
    group->setOpacity(0.5f);
    group->addSublayer(box({0, 0, 30, 30}, Color::rgba(1, 0, 0)));
    group->addSublayer(box({10, 10, 30, 30}, Color::rgba(0, 0, 1)));
    root_->addSublayer(group);
    const Bitmap bitmap = draw();
    ASSERT_EQ(bitmap.width(), 100);
    // Where the group's children overlap only the upper one shows, at half strength.
    expectPixels(bitmap, {{{15, 15}, kBlue},
                          {{25, 25}, kGreen},
                          {{35, 35}, kGreen},
                          {{5, 5}, kWhite},
                          {{45, 45}, kWhite},
                          {{55, 55}, {255, 128, 128, 255}},
                          {{70, 70}, {128, 128, 255, 255}}});
}

TEST_F(RenderTest, PatternColourTilesFromTheLayerCorner) {
    // The 2 × 2 pattern tiles from the layer's corner at (10, 10), so (12, 10) starts the next
    // tile with red and (13, 13) is that tile's white.
    root_->addSublayer(box({10, 10, 8, 8}, Color::patternImage(quadrants())));
    expectPixels(
        draw(),
        {{{10, 10}, kRed}, {{11, 10}, kGreen}, {{10, 11}, kBlue}, {{13, 13}, kWhite}, {{12, 10}, kRed}});
}

TEST_F(RenderTest, ContentsStretchOverTheBounds) {
    auto picture = box({20, 20, 40, 40}, Color::clear());
    picture->setContents(quadrants());
    root_->addSublayer(picture);
    // The 2 × 2 image is stretched to 40 × 40, so each source pixel covers 20 × 20 points. Probes
    // sit 2 points in from each corner, and the tolerance of 12 allows for smoothing.
    expectPixels(draw(), {{{22, 22}, kRed}, {{57, 22}, kGreen}, {{22, 57}, kBlue}, {{57, 57}, kWhite}}, 12);
}

TEST_F(RenderTest, MaskKeepsOnlyWhereItsAlphaIs) {
    auto layer = box({20, 20, 40, 40}, Color::rgba(1, 0, 0));
    auto mask = ShapeLayer::create();
    mask->setFrame({0, 0, 40, 40});
    // The mask's path covers the left 20 of the layer's 40 points, so window x 25 stays red and x
    // 45 shows the white root.
    mask->setPath(Path::rect({0, 0, 20, 40}));
    layer->setMask(mask);
    root_->addSublayer(layer);
    expectPixels(draw(), {{{25, 40}, kRed}, {{45, 40}, kWhite}});
}

TEST_F(RenderTest, CornerRadiusClipsAtMostHalfTheShorterSide) {
    auto clipped = box({10, 10, 40, 40}, Color::rgba(0, 1, 0));
    clipped->setCornerRadius(100);  // 20 is used: a disc
    clipped->setMasksToBounds(true);
    clipped->addSublayer(box({0, 0, 40, 40}, Color::rgba(0, 0, 1)));
    auto rounded = box({55, 10, 40, 40}, Color::rgba(0, 1, 0));
    rounded->setCornerRadius(100);  // without masksToBounds the child keeps its corners
    rounded->addSublayer(box({0, 0, 40, 40}, Color::rgba(0, 0, 1)));
    root_->addSublayer(clipped);
    root_->addSublayer(rounded);
    // Radius 100 is cut to 20 on the 40-point box, which is a disc centred at (30, 30). (11, 11)
    // lies outside the disc, so it is white. (30, 11) is 19 from the centre and shows the blue
    // child. (56, 11) is the corner of the second box, which keeps its square child.
    expectPixels(draw(), {{{11, 11}, kWhite}, {{30, 30}, kBlue}, {{30, 11}, kBlue}, {{56, 11}, kBlue}});
}

TEST_F(RenderTest, BorderIsDrawnInsideTheBoundsAboveTheSublayers) {
    auto layer = box({10, 10, 40, 40}, Color::white(1));
    layer->addSublayer(box({0, 0, 40, 40}, Color::rgba(1, 0, 0)));
    layer->setBorderWidth(4);
    layer->setBorderColor(Color::black());
    root_->addSublayer(layer);
    // The 4-point border inside the box covers window x 10–13, so (13, 30) is black and (15, 30)
    // shows the red sublayer. (9, 30) is outside the box, so it is white.
    expectPixels(draw(), {{{11, 11}, kBlack}, {{13, 30}, kBlack}, {{15, 30}, kRed}, {{9, 30}, kWhite}});
}

TEST_F(RenderTest, ShadowFallsOnTheSideOfItsOffset) {
    for (float dy : {10.0f, -10.0f}) {
        // A fresh root for each offset keeps the first round's layer out of the second picture.
        root_ = box({0, 0, 100, 100}, Color::white(1));
        auto layer = box({40, 40, 20, 20}, Color::black());
        layer->setShadowOpacity(1);
        layer->setShadowOffset({0, dy});
        layer->setShadowRadius(2);
        root_->addSublayer(layer);
        const Bitmap bitmap = draw();
        // The layer spans y 40–60. An offset of +10 moves its shadow to 50–70, so y 65 is shaded
        // and y 35 is clear, and the reverse for −10.
        const Rgba below = bitmap.pixel(50, 65), above = bitmap.pixel(50, 35);
        const Rgba shaded = dy > 0 ? below : above, clear = dy > 0 ? above : below;
        EXPECT_LT(shaded.r, 100) << "offset " << dy << ": " << show(shaded);
        EXPECT_TRUE(near(clear, kWhite)) << "offset " << dy << ": " << show(clear);
        EXPECT_TRUE(near(bitmap.pixel(50, 50), kBlack));
        // The edge of the shadow is soft: grey between the shadow and the white.
        const Rgba edge = bitmap.pixel(50, dy > 0 ? 70 : 29);
        EXPECT_GT(edge.r, 20);
        EXPECT_LT(edge.r, 235);
    }
}

TEST_F(RenderTest, PositiveRotationTurnsClockwiseOnScreen) {
    auto bar = box({0, 0, 40, 6}, Color::rgba(0, 0, 1));
    // Anchored at its left middle and placed at (50, 50), the bar pivots there. A quarter turn
    // swings it from pointing right to pointing down, covering (50, 80) and leaving (80, 50)
    // white.
    bar->setAnchorPoint({0, 0.5f});
    bar->setPosition({50, 50});
    bar->setTransform(LayerTransform::rotationBy(kPi / 2));
    root_->addSublayer(bar);
    expectPixels(draw(), {{{50, 80}, kBlue}, {{50, 20}, kWhite}, {{80, 50}, kWhite}});
}

TEST_F(RenderTest, ArcsRunTowardsDecreasingAnglesWhenFlagged) {
    struct Case {
        double end;
        bool clockwise;
        bool lowerRight, upperRight, upperLeft, lowerLeft;  // which diagonals the ring covers
    };
    const Case cases[] = {
        {kPi / 2, false, true, false, false, false},  // a quarter: from the right to the bottom
        {kPi / 2, true, false, true, true, true},     // flagged: three quarters
        {2 * kPi, true, true, true, true, true},      // a whole turn flagged: the full ring
        {4 * kPi, false, true, true, true, true},     // two turns: still one full ring
        {0, true, false, false, false, false},        // no turn: nothing
    };
    for (const Case& c : cases) {
        root_ = box({0, 0, 100, 100}, Color::white(1));
        auto ring = ShapeLayer::create();
        ring->setFrame({0, 0, 100, 100});
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::rgba(0, 0, 1));
        ring->setLineWidth(6);
        // An unflagged arc from 0 to π/2 runs from the right to the bottom through the lower-right
        // diagonal. Flagged, it goes the long way round through the other three.
        ring->setPath(PathBuilder().arc({50, 50}, 40, 0, c.end, c.clockwise).build());
        root_->addSublayer(ring);
        const Bitmap bitmap = draw();
        // 40 / √2 ≈ 28.3 along both axes puts each probe on the radius-40 ring at a 45° diagonal.
        // The tolerance of 40 allows for antialiasing.
        const float d = 40 / std::numbers::sqrt2_v<float>;
        const std::pair<Point, bool> diagonals[] = {{{50 + d, 50 + d}, c.lowerRight},
                                                    {{50 + d, 50 - d}, c.upperRight},
                                                    {{50 - d, 50 - d}, c.upperLeft},
                                                    {{50 - d, 50 + d}, c.lowerLeft}};
        for (const auto& [at, covered] : diagonals) {
            const Rgba p = bitmap.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
            EXPECT_EQ(near(p, kBlue, 40), covered) << "end " << c.end << (c.clockwise ? " flagged" : "")
                                                   << " at (" << at.x << ", " << at.y << "): " << show(p);
        }
    }
}

TEST_F(RenderTest, TextDrawsInItsFontAndAlignment) {
    root_->setBackgroundColor(Color::black());
    auto text = TextLayer::create();
    text->setFrame({0, 10, 100, 30});
    text->setString("WW");
    text->setFontSize(20);
    text->setAlignment(TextAlignment::Right);
    root_->addSublayer(text);
    // At scale 2 the 100-point root is 200 pixels wide. Rows 20–80 cover the text layer's y 10–40,
    // and the left 100 pixels are its left half.
    const Bitmap bitmap = draw(2);
    auto inkIn = [&](int x0, int x1) {
        int ink = 0;
        for (int y = 20; y < 80; ++y) {
            for (int x = x0; x < x1; ++x) ink += bitmap.pixel(x, y).r > 128;
        }
        return ink;
    };
    EXPECT_EQ(inkIn(0, 100), 0) << "right-aligned: the left half is empty";
    EXPECT_GT(inkIn(100, 200), 100);

    const Font regular = Font::systemFont(20);
    const Size size = regular.measure("WW");
    EXPECT_GT(size.width, 30);
    EXPECT_LT(size.width, 50);
    EXPECT_GT(Font::boldSystemFont(20).measure("WW").width, size.width);
    // A line break makes the measured width that of the widest line and the height more than one
    // and a half single lines.
    EXPECT_EQ(regular.measure("WW\nWW").width, size.width);
    EXPECT_GT(regular.measure("WW\nWW").height, size.height * 1.5);
}

TEST_F(RenderTest, NonFiniteNumbersLeaveTheirLayerUndrawn) {
    // NaN in a position, an opacity or a path point leaves that layer blank. An infinite shadow
    // radius drops only the shadow: the blue box at (80, 20) still paints.
    const float nan = std::nanf("");
    auto lost = box({10, 10, 20, 20}, Color::rgba(1, 0, 0));
    lost->setPosition({nan, 20});
    auto clear = box({10, 40, 20, 20}, Color::rgba(1, 0, 0));
    clear->setOpacity(nan);
    auto shape = ShapeLayer::create();
    shape->setFrame({40, 10, 20, 20});
    shape->setPath(PathBuilder().moveTo({0, 0}).lineTo({nan, 10}).lineTo({20, 20}).close().build());
    auto shadowed = box({70, 10, 20, 20}, Color::rgba(0, 0, 1));
    shadowed->setShadowOpacity(1);
    shadowed->setShadowRadius(INFINITY);
    root_->addSublayer(lost);
    root_->addSublayer(clear);
    root_->addSublayer(shape);
    root_->addSublayer(shadowed);
    expectPixels(draw(), {{{20, 20}, kWhite}, {{20, 50}, kWhite}, {{50, 15}, kWhite}, {{80, 20}, kBlue}});

    // An infinite root width makes render return an empty bitmap.
    root_->setBounds({0, 0, INFINITY, 10});
    EXPECT_TRUE(render(*root_, mediaTime(), 1).isEmpty());
}

TEST_F(RenderTest, SameTreeTimeAndScaleGiveTheSameBytes) {
    auto layer = box({10, 10, 50, 50}, Color::rgba(0.2f, 0.6f, 0.9f));
    layer->setCornerRadius(12);
    layer->setShadowOpacity(0.7f);
    layer->setBorderWidth(2);
    auto text = TextLayer::create();
    text->setFrame({0, 60, 100, 30});
    text->setString("Qax 12");
    text->setForegroundColor(Color::black());
    text->setFontSize(16);
    root_->addSublayer(layer);
    root_->addSublayer(text);
    BasicAnimation spin("transform.rotation.z");
    spin.setFromValue(0.0);
    spin.setToValue(1.0);
    spin.setDuration(1);
    layer->addAnimation(spin);
    Transaction::flush();
    // Rendering at t + 0.3, partway through the one-second spin, puts the rotation in the picture.
    // Two renders at the same time and scale match byte for byte, while 0.1 s later the angle
    // differs.
    const double t = mediaTime() + 0.3;
    const Bitmap a = render(*root_, t, 2), b = render(*root_, t, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.pngData(), b.pngData());
    EXPECT_FALSE(a == render(*root_, t + 0.1, 2));
    a.writePNG(uitest::outputPath("render-repeatable.png"));
}

TEST_F(RenderTest, DumpShowsThePresentationTree) {
    root_->setName("root");
    auto shape = ShapeLayer::create();
    shape->setName("needle");
    shape->setFrame({10, 20, 30, 40});
    shape->setPath(Path::rect({0, 0, 5, 6}));
    shape->setTransform(LayerTransform::rotationBy(0.5));
    shape->setOpacity(0.25f);
    auto text = TextLayer::create();
    text->setFrame({0, 0, 50, 10});
    text->setString("hi");
    text->setHidden(true);
    root_->addSublayer(shape);
    root_->addSublayer(text);
    auto mask = Layer::create();
    mask->setFrame({0, 0, 1, 1});
    root_->setMask(mask);
    // The dump lists layers in tree order, two spaces per level, with the mask first under its
    // owner and hidden layers marked as such.
    EXPECT_EQ(
        dumpTree(*root_, mediaTime()),
        "Layer \"root\" frame=(0.00, 0.00, 100.00, 100.00) background=(1.000 1.000 1.000 1.000)\n"
        "  mask: Layer frame=(0.00, 0.00, 1.00, 1.00)\n"
        "  ShapeLayer \"needle\" frame=(10.00, 20.00, 30.00, 40.00) transform=(0.00 0.00 0.50 1.00 1.00) "
        "opacity=0.25 path=(0.00, 0.00, 5.00, 6.00) fill=(0.000 0.000 0.000 1.000)\n"
        "  TextLayer frame=(0.00, 0.00, 50.00, 10.00) hidden text=\"hi\" font=DejaVu Sans 36.00 "
        "color=(1.000 1.000 1.000 1.000)\n");
}

namespace {

// A tree with one of each kind of drawing, built alike twice: one copy is drawn again and again, so
// that each frame reuses what did not change; the other is drawn once, afresh, for comparison.
struct RedrawScene {
    RedrawScene() {
        root = box({0, 0, 120, 100}, Color::white(1));
        moving = box({20, 15, 20, 20}, Color::rgba(0, 0, 1));
        faded = box({30, 5, 30, 30}, Color::rgba(1, 0, 0));
        faded->setOpacity(0.6f);
        faded->addSublayer(box({10, 10, 30, 10}, Color::rgba(0, 1, 0)));
        turned = box({70, 5, 30, 20}, Color::clear());
        turned->setContents(quadrants());
        turned->setTransform(LayerTransform::rotationBy(0.4));
        shadowed = box({10, 45, 25, 25}, Color::rgba(0.2f, 0.6f, 0.9f));
        shadowed->setShadowOpacity(0.8f);
        shadowed->setCornerRadius(6);
        text = TextLayer::create();
        text->setFrame({40, 45, 80, 20});
        text->setString("Qax");
        text->setForegroundColor(Color::black());
        text->setFontSize(14);
        shape = ShapeLayer::create();
        shape->setFrame({40, 70, 30, 25});
        shape->setPath(PathBuilder().moveTo({0, 0}).lineTo({30, 10}).lineTo({5, 25}).close().build());
        shape->setFillColor(Color::rgba(0.9f, 0.5f, 0.1f));
        gradient = GradientLayer::create();
        gradient->setFrame({75, 70, 40, 25});
        gradient->setColors({Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)});
        masked = box({75, 35, 40, 30}, Color::rgba(0.5f, 0, 0.5f));
        mask = box({5, 5, 20, 20}, Color::black());
        masked->setMask(mask);
        // On top, inside a bordered cover: a pulse that changes alone from frame to frame.
        cover = box({0, 0, 120, 100}, Color::clear());
        cover->setBorderWidth(1.5f);
        cover->setCornerRadius(7);
        cover->setBorderColor(Color::rgba(0.3f, 0.3f, 0.3f));
        pulse = box({25, 40, 40, 30}, Color::rgba(1, 1, 0.5f));
        pulse->setCornerRadius(5);
        cover->addSublayer(pulse);
        // cover is added last, so its border and the pulse inside it paint after every other
        // layer.
        for (const auto& layer :
             {moving, faded, turned, shadowed, std::shared_ptr<Layer>(text), std::shared_ptr<Layer>(shape),
              std::shared_ptr<Layer>(gradient), masked, cover}) {
            root->addSublayer(layer);
        }
    }

    // mask keeps its own handle so that changes can move or round it after it is attached.
    std::shared_ptr<Layer> root, moving, faded, turned, shadowed, masked, mask, cover, pulse;
    std::shared_ptr<TextLayer> text;
    std::shared_ptr<ShapeLayer> shape;
    std::shared_ptr<GradientLayer> gradient;
};

}  // namespace

TEST_F(RenderTest, RedrawingOnlyWhatChangedShowsWhatDrawingAfreshShows) {
    // Each change is applied alike to both copies of the scene. "nothing" is the control, in which
    // the picture must not change.
    const std::pair<const char*, std::function<void(RedrawScene&)>> changes[] = {
        {"nothing", [](RedrawScene&) {}},
        {"move",
         [](RedrawScene& s) {
             s.moving->setPosition({60, 50});
         }},
        {"half-pixel move",
         [](RedrawScene& s) {
             s.moving->setPosition({15.25f, 15.5f});
         }},
        {"group opacity", [](RedrawScene& s) { s.faded->setOpacity(0.3f); }},
        {"sublayer of a group",
         [](RedrawScene& s) { s.faded->sublayers()[0]->setBackgroundColor(Color::black()); }},
        {"turn", [](RedrawScene& s) { s.turned->setTransform(LayerTransform::rotationBy(-0.7)); }},
        {"shadow",
         [](RedrawScene& s) {
             s.shadowed->setShadowOffset({4, 6});
         }},
        {"under a shadow",
         [](RedrawScene& s) {
             s.root->insertSublayer(box({30, 60, 10, 10}, Color::black()), 0);
         }},
        {"text", [](RedrawScene& s) { s.text->setString("Qax 42"); }},
        {"shape", [](RedrawScene& s) { s.shape->setFillColor(Color::rgba(0, 0.5f, 0)); }},
        {"gradient",
         [](RedrawScene& s) {
             s.gradient->setEndPoint({1, 0.5f});
         }},
        {"mask",
         [](RedrawScene& s) {
             s.mask->setFrame({10, 2, 25, 16});
         }},
        {"rounded mask", [](RedrawScene& s) { s.mask->setCornerRadius(8); }},
        {"hidden", [](RedrawScene& s) { s.faded->setHidden(true); }},
        {"removed", [](RedrawScene& s) { s.turned->removeFromSuperlayer(); }},
        {"order", [](RedrawScene& s) { s.root->addSublayer(s.moving); }},
        {"clip", [](RedrawScene& s) { s.faded->setMasksToBounds(true); }},
        {"root", [](RedrawScene& s) { s.root->setBackgroundColor(Color::rgba(0.9f, 0.9f, 0.6f)); }},
        {"over kept pixels", [](RedrawScene& s) { s.pulse->setOpacity(0.9f); }},
        {"moved over kept pixels",
         [](RedrawScene& s) {
             s.pulse->setPosition({104, 88});
         }},
        {"border above kept pixels", [](RedrawScene& s) { s.cover->setBorderColor(Color::black()); }},
    };
    for (const auto& [name, change] : changes) {
        for (float scale : {1.0f, 2.0f}) {
            // Two new scenes for each change and scale, so no redraw state carries over from the
            // case before.
            RedrawScene again, afresh;
            Transaction::flush();
            double t = mediaTime();
            // The first render sets up what later frames reuse. The next three frames change only
            // the pulse, with time jumping 5 s each so every frame sees settled values.
            render(*again.root, t, scale);
            // Frames in which only the pulse changes keep the pixels painted beneath it.
            for (float opacity : {0.5f, 0.4f, 0.3f}) {
                again.pulse->setOpacity(opacity);
                Transaction::flush();
                t += 5;
                render(*again.root, t, scale);
            }
            // afresh gets directly the pulse opacity that the three frames left on again, so only
            // the change itself separates the two.
            afresh.pulse->setOpacity(0.3f);
            const Bitmap before = render(*again.root, t, scale);
            change(again);
            change(afresh);
            Transaction::flush();
            // Once the changes' implicit animations are over.
            const double later = t + 5;
            // The incremental frame must match a first render of the changed twin and a repeat
            // render of itself.
            const Bitmap after = render(*again.root, later, scale);
            EXPECT_TRUE(after == render(*afresh.root, later, scale)) << name << " at scale " << scale;
            EXPECT_TRUE(after == render(*again.root, later, scale)) << name << " drawn once more";
            // Only "nothing" keeps the picture equal to before; every other change must alter some
            // pixel at this scale.
            EXPECT_EQ(before == after, std::string_view(name) == "nothing") << name;
        }
    }
}

TEST_F(RenderTest, FramesOverNothingPaintedShowWhatDrawingAfreshShows) {
    // Nothing is painted beneath the pulse, so its frames start from cleared pixels.
    struct Scene {
        Scene() {
            // A clear root, unlike the white ones elsewhere, leaves the pulse with nothing painted
            // beneath it.
            root = box({0, 0, 60, 40}, Color::clear());
            pulse = box({5, 5, 30, 20}, Color::rgba(0, 0.5f, 1));
            pulse->setCornerRadius(4);
            root->addSublayer(pulse);
            root->addSublayer(box({25, 15, 30, 20}, Color::rgba(1, 0.5f, 0, 0.5f)));
        }
        std::shared_ptr<Layer> root, pulse;
    };
    Scene again;
    Transaction::flush();
    double t = mediaTime();
    render(*again.root, t, 2);
    // Each opacity is compared with a new scene given that opacity at the same time and scale.
    for (float opacity : {0.8f, 0.6f, 0.4f, 0.2f}) {
        again.pulse->setOpacity(opacity);
        Scene afresh;
        afresh.pulse->setOpacity(opacity);
        Transaction::flush();
        t += 5;
        EXPECT_TRUE(render(*again.root, t, 2) == render(*afresh.root, t, 2)) << "opacity " << opacity;
    }
}

TEST_F(RenderTest, APulseRedrawsItsOwnAreaOnlyAndShowsWhatDrawingAfreshShows) {
    // A pulsing tile with, painted after it, a thin turned picture whose bounding box (not its
    // outline) reaches the tile, a translucent rounded cover whose corners lie far from it, and a
    // faded group with text elsewhere.
    struct Scene {
        explicit Scene(double begin) {
            root = box({0, 0, 200, 150}, Color::white(1));
            pulse = box({40, 40, 30, 30}, Color::rgba(0.1f, 0.4f, 0.9f));
            pulse->setCornerRadius(4);
            addPulse(*pulse, begin);
            auto strip = box({96, 5, 8, 100}, Color::clear());
            strip->setContents(quadrants());
            strip->setTransform(LayerTransform::rotationBy(kPi / 4));
            auto faded = box({130, 100, 60, 40}, Color::rgba(0.9f, 0.3f, 0.1f));
            faded->setOpacity(0.5f);
            auto text = TextLayer::create();
            text->setFrame({0, 0, 60, 20});
            text->setString("Qax");
            text->setForegroundColor(Color::black());
            faded->addSublayer(text);
            auto cover = box({10, 10, 180, 130}, Color::rgba(1, 1, 1, 0.3f));
            // Corner radius 12 keeps the cover's rounded corners far from the tile at 40–70.
            cover->setCornerRadius(12);
            for (const auto& layer : {pulse, strip, faded, cover}) root->addSublayer(layer);
        }
        std::shared_ptr<Layer> root, pulse;
    };
    for (float scale : {1.0f, 2.0f}) {
        const double begin = mediaTime() + 1;
        Scene again(begin);
        Transaction::flush();
        // The tile's pixels, and the margin its smoothing may reach.
        const int x0 = static_cast<int>(40 * scale) - 3, x1 = static_cast<int>(70 * scale) + 3;
        std::vector<PixelRect> changed;
        // Ticks of a hand-driven clock through a whole pulse, at 15 frames a second.
        for (int tick = 0; tick < 25; ++tick) {
            const double t = begin + tick / 15.0;
            // Passing changed makes render fill it with the pixel rectangles it redrew for this
            // frame.
            const Bitmap frame = render(*again.root, t, scale, &changed);
            // A new scene rendered once at the same time is the reference for each tick.
            Scene afresh(begin);
            Transaction::flush();
            ASSERT_TRUE(frame == render(*afresh.root, t, scale)) << "tick " << tick << " at scale " << scale;
            if (tick < 2) continue;  // a root is remembered from its second frame, drawn whole
            EXPECT_FALSE(changed.empty()) << "tick " << tick;
            for (const PixelRect& r : changed) {
                EXPECT_TRUE(r.x >= x0 && r.y >= x0 && r.x + r.width <= x1 && r.y + r.height <= x1)
                    << "tick " << tick << " at scale " << scale << " redrew (" << r.x << ", " << r.y << ") "
                    << r.width << " x " << r.height;
            }
        }
        if (scale == 2)
            render(*again.root, begin + 0.4, scale).writePNG(uitest::outputPath("render-pulse.png"));
    }
}

TEST_F(RenderTest, TurnedPicturesOverAPulseShowWhatDrawingAfreshShows) {
    // Over a pulse: a turned picture with translucent rows across it, and a scaled one inside a
    // turned, rounded clip; their pixels are kept from frame to frame while only the pulse changes.
    auto stripes = [] {
        auto image = Image::create(32, 20, PixelFormat::ARGB32);
        cairo_t* cr = cairo_create(image->surface());
        for (int row = 0; row < 20; ++row) {
            cairo_set_source_rgba(cr, row * 0.05, 1 - row * 0.04, 0.5, row % 3 != 0 ? 1 : 0.6);
            cairo_rectangle(cr, 0, row, 32, 1);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        return image;
    }();
    struct Scene {
        Scene(double angle, const std::shared_ptr<Image>& picture) {
            root = box({0, 0, 160, 120}, Color::white(1));
            pulse = box({45, 35, 30, 30}, Color::rgba(0.1f, 0.4f, 0.9f));
            auto turned = box({40, 25, 64, 40}, Color::clear());
            turned->setContents(picture);
            turned->setTransform(LayerTransform::rotationBy(angle));
            auto clip = box({60, 50, 50, 40}, Color::clear());
            clip->setMasksToBounds(true);
            clip->setCornerRadius(9);
            clip->setTransform(LayerTransform::rotationBy(-angle / 2));
            auto scaled = box({-5, 3, 47, 29}, Color::clear());
            scaled->setContents(picture);
            clip->addSublayer(scaled);
            for (const auto& layer : {pulse, turned, clip}) root->addSublayer(layer);
        }
        std::shared_ptr<Layer> root, pulse;
    };
    // Angles span all four quadrants and more than one turn, including about π/4.
    for (double angle : {0.1, 0.4, 0.7854, 1.3, 2.0, 2.9, 3.7, 5.5}) {
        for (float scale : {1.0f, 2.0f}) {
            Scene again(angle, stripes);
            Transaction::flush();
            double t = mediaTime();
            for (float opacity : {1.0f, 0.9f, 0.7f, 0.5f, 0.3f}) {
                again.pulse->setOpacity(opacity);
                Scene afresh(angle, stripes);
                afresh.pulse->setOpacity(opacity);
                Transaction::flush();
                t += 5;
                // ASSERT stops the whole test at the first mismatch, since later frames build on
                // this one.
                ASSERT_TRUE(render(*again.root, t, scale) == render(*afresh.root, t, scale))
                    << "angle " << angle << " at scale " << scale << ", opacity " << opacity;
            }
        }
    }
}

TEST_F(RenderTest, APulseUnderLayersThatLeaveItAloneRedrawsItsOwnBoxOnly) {
    // A turned, pulsing picture with, painted after it, a turned picture whose outline covers it: a
    // wheel's icon under its neighbouring slices. Where that picture is clear over the pulse, frames
    // redraw the pulse's own box alone; where it is translucent over it, more.
    auto picture = [](bool clearOverPulse) {
        // With clearOverPulse, paint is limited to the image's far corner, 88–100 by 45–60;
        // otherwise the whole image is 0.4-alpha green.
        auto image = Image::create(100, 60, PixelFormat::ARGB32);
        cairo_t* cr = cairo_create(image->surface());
        cairo_set_source_rgba(cr, 0.2, 0.7, 0.3, 0.4);
        if (clearOverPulse) {
            cairo_rectangle(cr, 88, 45, 12, 15);  // its far corner alone
        } else {
            cairo_rectangle(cr, 0, 0, 100, 60);
        }
        cairo_fill(cr);
        cairo_destroy(cr);
        return image;
    };
    struct Scene {
        Scene(double begin, const std::shared_ptr<Image>& cover) {
            root = box({0, 0, 200, 150}, Color::white(1));
            root->addSublayer(box({30, 30, 60, 60}, Color::rgba(0.9f, 0.8f, 0.2f)));
            pulse = box({40, 40, 30, 30}, Color::clear());
            pulse->setContents(quadrants());
            pulse->setTransform(LayerTransform::rotationBy(0.3));
            addPulse(*pulse, begin);
            root->addSublayer(pulse);
            auto slice = box({20, 30, 100, 60}, Color::clear());
            slice->setContents(cover);
            slice->setTransform(LayerTransform::rotationBy(0.5));
            root->addSublayer(slice);
        }
        std::shared_ptr<Layer> root, pulse;
    };
    for (bool clearOverPulse : {true, false}) {
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(clearOverPulse ? "clear" : "translucent") + " over the pulse at scale " +
                         std::to_string(scale));
            const auto cover = picture(clearOverPulse);
            const double begin = mediaTime() + 1;
            Scene again(begin, cover);
            Transaction::flush();
            // The turned pulse's pixels, and the margin its smoothing may reach.
            const int lo = static_cast<int>(33 * scale) - 3, hi = static_cast<int>(77 * scale) + 3;
            bool beyond = false;
            std::vector<PixelRect> changed;
            for (int tick = 0; tick < 25; ++tick) {
                const double t = begin + tick / 15.0;
                const Bitmap frame = render(*again.root, t, scale, &changed);
                Scene afresh(begin, cover);
                Transaction::flush();
                ASSERT_TRUE(frame == render(*afresh.root, t, scale)) << "tick " << tick;
                if (tick < 3) continue;  // remembered from the second frame, its backdrop from the third
                EXPECT_FALSE(changed.empty()) << "tick " << tick;
                for (const PixelRect& r : changed)
                    beyond = beyond || r.x < lo || r.y < lo || r.x + r.width > hi || r.y + r.height > hi;
            }
            // beyond turns true once any redrawn rectangle leaves that box. That must happen only
            // when the slice is translucent over the pulse.
            EXPECT_EQ(beyond, !clearOverPulse);
        }
    }
}

TEST_F(RenderTest, FramesWhereOnlyPulsesChangeLookAtThePulsingLayersAlone) {
    // Rows of tiles with text, two pulses (one within a faded group), and in the second case a mask
    // whose own layer pulses: a mask's look is taken whole, so there every layer is looked at.
    struct Scene {
        Scene(double begin, bool maskPulses) {
            root = box({0, 0, 240, 160}, Color::white(1));
            for (int i = 0; i < 24; ++i) {
                auto tile = box(
                    {10.0f + static_cast<float>(i % 6) * 38, 10.0f + static_cast<float>(i / 6) * 36, 30, 28},
                    Color::rgba(0.2f, 0.3f + 0.02f * static_cast<float>(i), 0.8f));
                auto text = TextLayer::create();
                text->setFrame({2, 4, 26, 16});
                text->setFontSize(10);  // within its frame
                text->setString(std::to_string(i));
                text->setForegroundColor(Color::black());
                tile->addSublayer(text);
                root->addSublayer(tile);
                tiles.push_back(tile);
            }
            pulse = box({20, 20, 20, 20}, Color::rgba(0.9f, 0.2f, 0.1f));
            addPulse(*pulse, begin);
            root->addSublayer(pulse);
            auto group = box({150, 90, 60, 50}, Color::rgba(0.1f, 0.6f, 0.2f));
            group->setOpacity(0.7f);
            auto inner = box({10, 10, 30, 30}, Color::rgba(0.9f, 0.9f, 0.1f));
            inner->setCornerRadius(6);
            addPulse(*inner, begin + 0.3);
            group->addSublayer(inner);
            root->addSublayer(group);
            masked = box({100, 60, 50, 50}, Color::rgba(0.5f, 0.1f, 0.6f));
            auto mask = box({0, 0, 50, 50}, Color::clear());
            auto hole = box({10, 10, 30, 30}, Color::black());
            if (maskPulses) addPulse(*hole, begin);
            mask->addSublayer(hole);
            masked->setMask(mask);
            root->addSublayer(masked);
        }
        std::shared_ptr<Layer> root, pulse, masked;
        std::vector<std::shared_ptr<Layer>> tiles;
    };
    // The root, 24 tiles with a text layer each, the pulse, the group and its inner layer, and the
    // masked layer: 1 + 48 + 1 + 2 + 1 = 53.
    const int visible = 1 + 24 * 2 + 1 + 2 + 1;  // as a survey of the whole tree looks at them
    for (bool maskPulses : {false, true}) {
        SCOPED_TRACE(maskPulses ? "a pulse in a mask" : "pulses alone");
        const double begin = mediaTime() + 1;
        constexpr int kTicks = 20, kRecoloured = 12;
        auto recolour = [](Scene& scene) {
            Transaction::begin();
            Transaction::setDisableActions(true);  // at once, not in a fade
            scene.tiles[7]->setBackgroundColor(Color::rgba(1, 0.5f, 0, 1));
            Transaction::commit();
        };
        // What drawing each frame afresh shows, made first: a new tree counts as a change.
        std::vector<Bitmap> expected;
        for (int tick = 0; tick < kTicks; ++tick) {
            Scene afresh(begin, maskPulses);
            Transaction::flush();
            // The comma operator runs recolour and then flush as the single statement under the
            // if.
            if (tick >= kRecoloured) recolour(afresh), Transaction::flush();
            // References are rendered first, each from a new tree, so rendering them leaves the
            // again scene's state untouched.
            expected.push_back(render(*afresh.root, begin + tick / 15.0, 2));
        }
        Scene again(begin, maskPulses);
        Transaction::flush();
        for (int tick = 0; tick < kTicks; ++tick) {
            if (tick == kRecoloured) recolour(again), Transaction::flush();
            ASSERT_TRUE(render(*again.root, begin + tick / 15.0, 2) == expected[static_cast<size_t>(tick)])
                << "tick " << tick;
            // A root is remembered from its second frame, surveyed whole; so is the frame after a change.
            if (tick == 0) continue;
            // In steady frames only the two pulsing layers are surveyed. The whole tree is
            // surveyed at tick 1, at the recolour tick, and on every tick when the mask's own
            // layer pulses.
            const bool whole = maskPulses || tick == 1 || tick == kRecoloured;
            EXPECT_EQ(layersSurveyedForTesting(), whole ? visible : 2) << "tick " << tick;
        }
    }
}

TEST_F(RenderTest, APulseUnderAnOpaqueLayerRedrawsNothing) {
    // A pulsing tile with, painted after it, a layer over all of it: where that layer's own
    // background decides every pixel over the tile, frames redraw nothing; otherwise its box.
    auto picture = [](float alpha) {
        auto image = Image::create(3, 2, PixelFormat::ARGB32);
        cairo_t* cr = cairo_create(image->surface());
        cairo_set_source_rgba(cr, 0.2, 0.5, 0.8, alpha);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, 0.9, 0.1, 0.1, alpha);
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        return image;
    };
    struct Case {
        const char* name;
        Color background;
        float opacity = 1;
        float cornerRadius = 0;
        // When set, the clip is only 60 wide, ending before the tile's right edge at 70.
        bool clippedAbove = false;  // its superlayer clips it short of the tile's far side
        bool hides = false;
    };
    const Case cases[] = {
        {"an opaque colour", Color::rgba(0.3f, 0.5f, 0.7f), 1, 0, false, true},
        {"an opaque pattern", Color::patternImage(picture(1)), 1, 0, false, true},
        {"a translucent pattern", Color::patternImage(picture(0.6f))},
        {"a translucent colour", Color::rgba(0.3f, 0.5f, 0.7f, 0.9f)},
        {"a faded layer", Color::rgba(0.3f, 0.5f, 0.7f), 0.9f},
        {"rounded corners", Color::rgba(0.3f, 0.5f, 0.7f), 1, 6},
        {"clipped above", Color::rgba(0.3f, 0.5f, 0.7f), 1, 0, true},
    };
    struct Scene {
        Scene(double begin, const Case& c) {
            root = box({0, 0, 200, 150}, Color::white(1));
            auto pulse = box({40, 40, 30, 30}, Color::rgba(0.1f, 0.4f, 0.9f));
            pulse->setCornerRadius(4);
            addPulse(*pulse, begin);
            root->addSublayer(pulse);
            // The clip spans the whole root unless clippedAbove shrinks it to 60 wide.
            auto above = box({0, 0, c.clippedAbove ? 60.0f : 200.0f, 150}, Color::clear());
            above->setMasksToBounds(true);
            // The cover spans x 30.5–80.5 and y 30–80, over all of the 40–70 tile. The half-point
            // x offset puts its left and right edges between pixels at scale 1.
            auto cover = box({30.5f, 30, 50, 50}, c.background);
            cover->setOpacity(c.opacity);
            cover->setCornerRadius(c.cornerRadius);
            above->addSublayer(cover);
            root->addSublayer(above);
        }
        std::shared_ptr<Layer> root;
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const double begin = mediaTime() + 1;
            Scene again(begin, c);
            Transaction::flush();
            std::vector<PixelRect> changed;
            bool redrew = false;
            for (int tick = 0; tick < 12; ++tick) {
                const double t = begin + tick / 15.0;
                const Bitmap frame = render(*again.root, t, scale, &changed);
                Scene afresh(begin, c);
                Transaction::flush();
                ASSERT_TRUE(frame == render(*afresh.root, t, scale)) << "tick " << tick;
                // Ticks 0 and 1 set up the reuse; from tick 2, any non-empty changed list counts
                // as a redraw.
                if (tick >= 2) redrew = redrew || !changed.empty();  // remembered from the second frame
            }
            // Only an opaque colour or an opaque pattern, at full opacity with square corners and
            // no clip, decides every pixel over the tile; those two cases alone redraw nothing.
            EXPECT_EQ(redrew, !c.hides);
        }
    }
}
