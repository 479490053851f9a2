// The protractor, the ruler and the spring under synthesised touches: the percentage a touch gives,
// the touches ignored, the drawn sector, bar and coil, what sounds, and what the pictures show.
#include "ViewsTesting.h"
#include "ui/Render.h"
#include "views/QVAngleView.h"
#include "views/QVForceView.h"
#include "views/QVLengthView.h"

#include <cmath>
#include <numbers>

namespace {

using platform::ui::Bitmap;
using platform::ui::Point;
using platform::ui::Rect;

class DrawnViews : public viewstest::ViewsTest {};

TEST_F(DrawnViews, AngleTouchesSetTheDirectionAndLightTheRestOfTheRing) {
    useConversion(QVConversionUnitTypeAngle, "0", "0", "360");
    QVCategoryViewHost& host = showHost();
    auto& angle = shownView<QVAngleView>();
    struct Case {
        Point tap;
        float percentage;  // NAN: ignored
        float disc;        // the protractor's stored angle
    };
    const Case cases[] = {
        {{228, 128}, 100, 0},    // right: the whole ring
        {{128, 228}, 75, 90},    // below
        {{128, 28}, 25, 270},    // above
        {{28, 128}, 50, 180},    // left
        {{255, 255}, NAN, 180},  // outside the disc
        {{128, 128}, NAN, 180},  // the centre has no direction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tap.x) + "," + std::to_string(c.tap.y));
        host.clearPercentages();
        touches().tap(c.tap);
        expectHeard(c.percentage, 1e-4);
        EXPECT_NEAR(QVBaseConversionView::storedAngle(*angle.rotatingLayer()), c.disc, 1e-4);
        if (c.percentage == 100) {
            EXPECT_EQ(angle.lightLayer()->path().boundingBox(), Rect(0, 0, 256, 256));
        }
    }
    // A pan that wanders off the disc moves nothing while it is off.
    host.clearPercentages();
    touches().pan({128, 228}, {128, 300});
    for (float p : host.percentages()) EXPECT_NEAR(p, 75, 2);
}

TEST_F(DrawnViews, AngleSectorsFromTheModel) {
    const Rect disc{0, 0, 256, 256};
    EXPECT_TRUE(QVAngleView::newMainPath(disc, 0).boundingBox().isEmpty() ||
                QVAngleView::newMainPath(disc, 0).boundingBox().width() <= 10);
    EXPECT_EQ(QVAngleView::newMainPath(disc, 360).boundingBox(), disc);  // the full ring

    useConversion(QVConversionUnitTypeAngle, "0", "0", "360");  // 0 %: the full ring, the disc a whole turn
    QVCategoryViewHost& host = showHost();
    auto& angle = shownView<QVAngleView>();
    EXPECT_EQ(angle.lightLayer()->path().boundingBox(), disc);
    EXPECT_EQ(QVBaseConversionView::storedAngle(*angle.rotatingLayer()), 0);

    model().changeSourceValue(viewstest::dec("360"), true);  // 100 %: no sector
    host.updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_LE(angle.lightLayer()->path().boundingBox().width(), 10);
}

// The lit share of the ring, counted between the protractor's ticks.
TEST_F(DrawnViews, TheLitShareOfTheRingIsThePercentage) {
    useConversion(QVConversionUnitTypeAngle, "0", "0", "360");
    QVCategoryViewHost& host = showHost();
    for (Point tap : {Point{128, 228}, Point{128, 28}, Point{28, 128}}) {
        touches().tap(tap);
        runFor(2);
        const Bitmap drawn = viewstest::picture(host);
        int lit = 0;
        const int samples = 72;
        for (int i = 0; i < samples; ++i) {
            const double a = (2.5 + 5 * i) * std::numbers::pi / 180;
            const auto pixel = drawn.pixel(static_cast<int>(128 + 123 * std::cos(a)),
                                           static_cast<int>(128 + 123 * std::sin(a)));
            if (pixel.a > 160) ++lit;
        }
        EXPECT_NEAR(lit * 100.0 / samples, lastPercentage(), 100.0 / samples + 0.01) << tap.x << "," << tap.y;
        if (tap.y == 228) drawn.writePNG(viewstest::outputPath("angle-75.png"));
    }
}

TEST_F(DrawnViews, RulerTouchesAcrossItsWidthAndTheBarAlongItsScale) {
    useConversion(QVConversionUnitTypeLength, "0", "0", "10");
    QVCategoryViewHost& host = showHost();
    auto& length = shownView<QVLengthView>();
    EXPECT_EQ(length.baseLayer()->frame(), Rect(0, 100, 256, 56));
    EXPECT_EQ(length.lightLayer()->frame(), Rect(22, 102, 211, 2));
    struct Case {
        float x;
        float percentage;
    };
    const Case cases[] = {{128, 50}, {300, 100}, {0, 0}, {64, 25}, {256, 100}};
    for (const Case& c : cases) {
        touches().tap({c.x, 128});
        EXPECT_FLOAT_EQ(lastPercentage(), c.percentage) << c.x;
        EXPECT_FLOAT_EQ(length.lightLayer()->path().boundingBox().width(), 211 * c.percentage / 100) << c.x;
    }
    length.moveToLocation({-20, 128});  // left of the ruler (outside the host, so not a touch)
    EXPECT_EQ(lastPercentage(), 0);
    length.moveToLocation({NAN, 128});
    EXPECT_EQ(host.percentages().size(), 1 + std::size(cases) + 1);  // the load, the taps, the move

    touches().tap({128, 128});
    runFor(2);
    const Bitmap drawn = viewstest::picture(host);
    drawn.writePNG(viewstest::outputPath("length-50.png"));
    int end = 0;  // one past the bar's last lit pixel
    for (int x = 0; x < 256; ++x) {
        if (drawn.pixel(x, 103).a > 128) end = x + 1;
    }
    EXPECT_NEAR(end, 22 + 105.5, 1.5);
}

TEST_F(DrawnViews, ForceTouchesByHeightAndTheCoilsPitch) {
    useConversion(QVConversionUnitTypeForce, "0", "0", "10");
    QVCategoryViewHost& host = showHost();
    auto& force = shownView<QVForceView>();
    struct Case {
        float y;
        float percentage;
    };
    const Case cases[] = {{0, 0}, {64, 25}, {256, 100}, {300, 100}, {128, 50}};
    for (const Case& c : cases) {
        touches().tap({128, c.y});
        EXPECT_FLOAT_EQ(lastPercentage(), c.percentage) << c.y;
    }
    const float spring = 236, n = 20, weight = 100, view = 256;
    EXPECT_FLOAT_EQ(force.pitchForPercentage(0), 0.25f * spring / n);
    EXPECT_FLOAT_EQ(force.pitchForPercentage(100), ((1 - weight / view) * 100 + 25) / 100 * spring / n);
    const platform::ui::Path coil = force.newMainPathWithValue(100);
    EXPECT_NEAR(coil.boundingBox().maxY(), n * force.pitchForPercentage(100), 1e-3);
    EXPECT_FLOAT_EQ(force.higherPoint(), (n + 1) * force.pitchForPercentage(100));
    EXPECT_EQ(coil.boundingBox().width(), 20);

    // The drawn coil at 50 %: the lowest pixel of its left bends (the last one dips to 0.63 of a turn
    // below the turn's top), above the weight.
    runFor(3);
    const Bitmap drawn = viewstest::picture(host);
    drawn.writePNG(viewstest::outputPath("force-50.png"));
    const float pitch = force.pitchForPercentage(50);
    int lowest = 0;
    for (int y = 0; y < (n + 1) * pitch; ++y) {
        for (int x = 117; x <= 121; ++x) {
            if (drawn.pixel(x, y).a > 100) lowest = y;
        }
    }
    EXPECT_NEAR(lowest, (n - 1 + 0.63f) * pitch, 1.5);
}

TEST_F(DrawnViews, SoundsOfTheDrawnViews) {
    struct Case {
        QVConversionUnitType type;
        Point tap;
        const char* sound;
    };
    const Case cases[] = {
        {QVConversionUnitTypeAngle, {128, 228}, "angle"},
        {QVConversionUnitTypeLength, {128, 128}, "length"},
        {QVConversionUnitTypeForce, {128, 128}, "force"},
    };
    for (const Case& c : cases) {
        useConversion(c.type, "0", "0", "10");
        showHost();
        touches().tap(c.tap);
        EXPECT_EQ(manager().soundName(), c.sound);
        EXPECT_GT(loudness(0.3), 0.05f) << c.sound;
    }
}

}  // namespace
