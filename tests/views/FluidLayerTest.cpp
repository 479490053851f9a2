// The fluid layer's outlines: the surface's tilt and level kept inside the container, the meniscus's
// thickness, the mirrored picture, and what a tilted fluid looks like.
#include "ViewsTesting.h"
#include "ui/Render.h"
#include "views/QVFluidLayer.h"

namespace {

using platform::ui::Point;
using platform::ui::Rect;

class FluidLayer : public viewstest::ViewsTest {
protected:
    FluidLayer() { fluid->setFrame({10, 20, 100, 200}); }

    // Both outlines of a drawing.
    std::pair<platform::ui::Path, platform::ui::Path> draw(float angle, float fill, bool upsideDown = false,
                                                           float acceleration = 0) {
        fluid->drawPathWithAngle(angle, fill, upsideDown, acceleration);
        return {fluid->baseLayer()->path(), fluid->meniscusLayer()->path()};
    }

    std::shared_ptr<QVFluidLayer> fluid = QVFluidLayer::create();
};

TEST_F(FluidLayer, StartsWithItsDefaultsAndSizesItsShapesToItsFrame) {
    EXPECT_FLOAT_EQ(fluid->maxAngle(), 0.45f);
    EXPECT_FLOAT_EQ(fluid->meniscusHeightRatio(), 0.2f);
    ASSERT_EQ(fluid->sublayers().size(), 2u);
    EXPECT_EQ(fluid->sublayers()[0], fluid->baseLayer());
    EXPECT_EQ(fluid->sublayers()[1], fluid->meniscusLayer());
    EXPECT_EQ(fluid->baseLayer()->frame(), Rect(0, 0, 100, 200));
    EXPECT_EQ(fluid->meniscusLayer()->frame(), Rect(0, 0, 100, 200));
}

TEST_F(FluidLayer, TiltsNoFurtherThanItsLargestAngle) {
    EXPECT_EQ(draw(1, 0.5f), draw(0.45f, 0.5f));
    EXPECT_EQ(draw(-1, 0.5f), draw(-0.45f, 0.5f));
    EXPECT_NE(draw(0.3f, 0.5f), draw(0.45f, 0.5f));
    // Tilted one way the left end stands lower (a larger y) than the right.
    draw(0.3f, 0.5f);
    EXPECT_GT(fluid->pointA().y, fluid->pointB().y);
    EXPECT_FLOAT_EQ(fluid->pointA().y + fluid->pointB().y, 200);  // about the middle level
}

TEST_F(FluidLayer, KeepsTheSurfaceInsideTheContainer) {
    struct Case {
        float fill;
        float angle;
        float level;  // both ends
    };
    const Case cases[] = {
        {0, 0.45f, 200}, {0, -0.45f, 200},   {1, 0.45f, 0}, {1, -0.45f, 0},
        {1.5f, 0.3f, 0}, {-0.5f, 0.3f, 200},  // a level outside the bounds is drawn at the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fill) + " at " + std::to_string(c.angle));
        draw(c.angle, c.fill);
        EXPECT_FLOAT_EQ(fluid->pointA().y, c.level);
        EXPECT_FLOAT_EQ(fluid->pointB().y, c.level);
    }
    // Near the top a tilted surface pivots about its middle until the high end touches the edge.
    draw(0.45f, 0.95f);
    EXPECT_FLOAT_EQ(fluid->pointB().y, 0);
    EXPECT_FLOAT_EQ(fluid->pointA().y, 2 * (200 - 190));
}

TEST_F(FluidLayer, TheMeniscusFollowsTheAcceleration) {
    auto thickness = [&](float acceleration) {
        return draw(0, 0.5f, false, acceleration).second.boundingBox().height();
    };
    EXPECT_FLOAT_EQ(thickness(-0.1f), 0);
    EXPECT_EQ(draw(0.2f, 0.5f, false, 0.9f), draw(0.2f, 0.5f, false, -1.1f));
    EXPECT_FLOAT_EQ(thickness(0.9f), 2 * 0.2f * 200);  // control points either side of the surface
    EXPECT_FLOAT_EQ(thickness(0), 2 * 0.1f * 0.2f * 200);
}

TEST_F(FluidLayer, UpsideDownMirrorsThePicture) {
    // The body: the surface from A to B, then the bottom corners from B's side back to A's.
    auto corners = [&] {
        const auto& e = fluid->baseLayer()->path().elements();
        return std::pair<Point, Point>{{e[2].values[0], e[2].values[1]}, {e[3].values[0], e[3].values[1]}};
    };
    draw(0.3f, 0.4f);
    const Point a = fluid->pointA(), b = fluid->pointB();
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(corners(), (std::pair<Point, Point>{{100, 200}, {0, 200}}));
    draw(0.3f, 0.4f, true);
    EXPECT_EQ(fluid->pointA(), (Point{100, a.y}));
    EXPECT_EQ(fluid->pointB(), (Point{0, b.y}));
    EXPECT_EQ(corners(), (std::pair<Point, Point>{{0, 200}, {100, 200}}));
}

TEST_F(FluidLayer, DrawsABodyBelowItsSurface) {
    fluid->setFrame({0, 0, 100, 200});
    fluid->baseLayer()->setFillColor(platform::ui::Color::rgba(0, 0.67f, 0.87f, 1));
    fluid->meniscusLayer()->setFillColor(platform::ui::Color::rgba(0.6f, 0.9f, 1, 1));
    fluid->animateToAngle(0.3f, 0.5f, -0.1f, false);  // no meniscus
    platform::ui::Transaction::flush();
    const auto drawn = platform::ui::render(*fluid, platform::ui::mediaTime(), 2);
    drawn.writePNG(viewstest::outputPath("fluid-tilted.png"));
    EXPECT_EQ(drawn.pixel(100, 360).a, 255);  // low in the middle: fluid
    EXPECT_EQ(drawn.pixel(100, 40).a, 0);     // high: air
    // The right end stands higher: at the level of the left end's surface, fluid on the right only.
    const int y = static_cast<int>((fluid->pointA().y - 8) * 2);
    EXPECT_EQ(drawn.pixel(4, y).a, 0);
    EXPECT_EQ(drawn.pixel(196, y).a, 255);
}

}  // namespace
