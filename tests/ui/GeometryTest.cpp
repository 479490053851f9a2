/*
 * Checks rectangle rules, affine transforms, path bounds and finiteness, then sublayer ordering
 * and key-path values on layers. Sublayers are kept bottom to top, and re-adding a layer moves it
 * rather than duplicating it.
 */
#include "platform/Assert.h"
#include "support/ui/UiTestSupport.h"
#include "ui/Layer.h"

#include <cmath>
#include <numbers>

using namespace platform::ui;

TEST(Geometry, RectanglesTransformsAndPathBounds) {
    const Rect r{10, 10, 20, 20};
    EXPECT_TRUE(r.contains({10, 10}));
    EXPECT_FALSE(r.contains({30, 10})) << "the right edge is outside";
    // A negative size is flipped so the rectangle keeps its area with a positive size.
    EXPECT_EQ(Rect(30, 30, -20, -20).standardized(), r);
    EXPECT_EQ(r.unionWith({0, 0, 5, 5}), Rect(0, 0, 30, 30));

    const AffineTransform moveThenTurn =
        AffineTransform::translation(10, 0).concatenating(AffineTransform::rotation(std::numbers::pi / 2));
    const Point p = moveThenTurn.apply({0, 0});
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, 10, 1e-5);
    const Point back = moveThenTurn.inverted()->apply(p);
    EXPECT_NEAR(back.x, 0, 1e-5);
    // A zero scale has no inverse, so inverted() gives nothing.
    EXPECT_FALSE(AffineTransform::scale(0, 1).inverted());

    const Path quarter = PathBuilder().arc({0, 0}, 10, 0, std::numbers::pi / 2, false).build();
    const Rect bounds = quarter.boundingBox();
    EXPECT_NEAR(bounds.minX(), 0, 1e-4);
    EXPECT_NEAR(bounds.maxX(), 10, 1e-4);
    EXPECT_NEAR(bounds.maxY(), 10, 1e-4);
    EXPECT_FALSE(PathBuilder().moveTo({0, std::nanf("")}).build().isFinite());
}

TEST(LayerTree, OrderKeysAndFreeValues) {
    auto root = Layer::create();
    auto a = Layer::create(), b = Layer::create(), c = Layer::create();
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayerBelow(c, a.get());
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{c, a, b}));
    // Adding a layer already present moves it to the top instead of adding it twice.
    root->addSublayer(c);  // again: to the top
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
    root->insertSublayerAbove(c, a.get());
    // After inserting c above a the order is a, c, b; inserting b at 0 gives b, a, c.
    root->insertSublayer(b, 0);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a, c}));
    a->removeFromSuperlayer();
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_EQ(root->sublayers().size(), 2u);

    // A key with no layer property is stored as a free value; known key paths set the properties,
    // and "transform.rotation" reads the z rotation. A value of the wrong type fails an assertion.
    b->setValue("rotationangleKey", 90.0);
    EXPECT_EQ(b->value("rotationangleKey"), LayerValue(90.0));
    b->setValue("position.x", 12.0);
    b->setValue("transform.rotation.z", 1.5);
    EXPECT_EQ(b->position().x, 12);
    EXPECT_EQ(b->transform().rotation, 1.5);
    EXPECT_EQ(b->value("transform.rotation"), LayerValue(1.5));
    EXPECT_THROW(b->setValue("opacity", Point{1, 2}), platform::AssertionFailure);
}
