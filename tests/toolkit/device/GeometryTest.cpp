// Plane geometry of dials and the menu wheel, and the orientation queries.
#include "toolkit/device/QVGeometryUtil.h"
#include "toolkit/device/iOSUtils.h"
#include "ui/DeviceProfile.h"
#include "ui/View.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::Point;
using platform::ui::Rect;
using G = QVGeometryUtil;

// directionBetween is expected to give 1, -1 or 0. A quarter turn from (1,0) to (0,1) gives 1, the
// reverse gives -1, and a half turn gives -1. Moving straight outwards gives 1, moving inwards
// gives 0, and staying put gives 0.
TEST(GeometryUtil, TurningDirectionAboutACentre) {
    struct Case {
        Point p1, p2, center;
        int expected;
    };
    const Case cases[] = {
        {{1, 0}, {0, 1}, {0, 0}, 1},          {{0, 1}, {1, 0}, {0, 0}, -1},
        {{1, 0}, {-1, 0}, {0, 0}, -1},        {{0, 3}, {0, -2}, {0, 0}, -1},  // opposite sides
        {{1, 0}, {2, 0}, {0, 0}, 1},          {{2, 0}, {1, 0}, {0, 0}, 0},    // outwards, inwards
        {{1, 0}, {1, 0}, {0, 0}, 0},          {{11.9f, 10}, {10, 11.9f}, {10, 10}, 1},
        {{10.9f, 10}, {10, 12}, {10, 10}, 1},  // truncated: (0, 0) then (0, 2), outwards
    };
    // The trace shows both points, since the centre alone does not identify a failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1.x << "," << c.p1.y << " to " << c.p2.x << "," << c.p2.y);
        EXPECT_EQ(G::directionBetween(c.p1, c.p2, c.center), c.expected);
    }
}

// The distance case is the 3-4-5 triangle. Angles are in degrees between the two direction
// vectors, so perpendicular lines give 90, opposite ones 180 and parallel ones 0. The parallel
// case is checked more loosely, and a line of zero length gives exactly 0.
TEST(GeometryUtil, AnglesAndDistances) {
    EXPECT_FLOAT_EQ(G::distanceBetweenPoint({1, 1}, {4, 5}), 5);
    EXPECT_NEAR(G::angleBetweenLinesLine1Start({0, 0}, {1, 0}, {5, 5}, {5, 9}), 90, 1e-4);
    EXPECT_NEAR(G::angleBetweenLinesLine1Start({0, 0}, {1, 0}, {0, 0}, {-3, 0}), 180, 1e-4);
    EXPECT_NEAR(G::angleBetweenLinesLine1Start({0, 0}, {1, 1}, {0, 0}, {2, 2}), 0, 1e-2);
    EXPECT_EQ(G::angleBetweenLinesLine1Start({0, 0}, {0, 0}, {0, 0}, {1, 0}), 0);  // no length

    struct Sector {
        float a, a1, a2;
        bool inside;
    };
    // When a1 is greater than a2 the sector wraps through 0, so 300..20 holds 350 and 10 but not
    // 100. Both bounds are excluded. Equal bounds 0..0 are expected to exclude 0 yet contain 1.
    const Sector sectors[] = {
        {350, 300, 20, true},  {10, 300, 20, true}, {100, 300, 20, false}, {300, 300, 20, false},
        {20, 300, 20, false},  {50, 20, 100, true}, {20, 20, 100, false},  {100, 20, 100, false},
        {150, 20, 100, false}, {0, 0, 0, false},    {1, 0, 0, true},
    };
    for (const Sector& s : sectors) {
        EXPECT_EQ(G::angleInBetweenAngle(s.a, s.a1, s.a2), s.inside) << s.a << " in " << s.a1 << ".." << s.a2;
    }
}

// The rect spans x 10..40 and y 20..60. Points on any edge or corner count as outside, and only
// points strictly between the bounds are inside.
TEST(GeometryUtil, PointsStrictlyInsideRectsAndViews) {
    const Rect rect{10, 20, 30, 40};
    EXPECT_TRUE(G::pointInsideRect({11, 21}, rect));
    EXPECT_TRUE(G::pointInsideRect({39.9f, 59.9f}, rect));
    for (Point border : {Point{10, 30}, Point{40, 30}, Point{20, 20}, Point{20, 60}, Point{10, 20}}) {
        EXPECT_FALSE(G::pointInsideRect(border, rect)) << border.x << "," << border.y;
    }
    EXPECT_FALSE(G::pointInsideRect({5, 30}, rect));

    // A view answers for its own frame, and a null view gives false instead of failing.
    const auto view = platform::ui::View::create(rect);
    EXPECT_TRUE(G::pointInsideView({25, 45}, view.get()));
    EXPECT_FALSE(G::pointInsideView({10, 45}, view.get()));
    EXPECT_FALSE(G::pointInsideView({0, 0}, nullptr));
}

// The queries are expected to read the current profile at every call, since the loop changes the
// orientation in place under a single scope. Code 2 is both portrait and upside down; 3 is
// landscape right and 4 landscape left.
TEST(OrientationQueries, FollowTheDeviceProfileAtEachCall) {
    struct Case {
        int orientation;
        bool portrait, landscape, upsideDown, right, left;
    };
    const Case cases[] = {
        {1, true, false, false, false, false},
        {2, true, false, true, false, false},
        {3, false, true, false, true, false},
        {4, false, true, false, false, true},
    };
    platform::ui::DeviceProfileScope scope{platform::ui::DeviceProfile()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        platform::ui::DeviceProfile::current().setOrientation(c.orientation);
        EXPECT_EQ(iOSUtils::interfaceOrientation(), c.orientation);
        EXPECT_EQ(iOSUtils::isInterfaceOrientationPortrait(), c.portrait);
        EXPECT_EQ(iOSUtils::isInterfaceOrientationLandscape(), c.landscape);
        EXPECT_EQ(iOSUtils::isInterfaceOrientationUpsideDown(), c.upsideDown);
        EXPECT_EQ(iOSUtils::isInterfaceOrientationLandscapeRight(), c.right);
        EXPECT_EQ(iOSUtils::isInterfaceOrientationLandscapeLeft(), c.left);
    }
}

}  // namespace
