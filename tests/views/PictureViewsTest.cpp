// The area, data-size, mass, fuel, illuminance and power views under synthesised touches: the
// percentage a touch gives, the picture's state for a percentage, the touches ignored, the sounds,
// and the cogs on the picture.
#include "ViewsTesting.h"
#include "ui/Render.h"
#include "views/QVAreaView.h"
#include "views/QVDataSizeView.h"
#include "views/QVFuelView.h"
#include "views/QVIlluminanceView.h"
#include "views/QVMassView.h"
#include "views/QVPowerView.h"

#include <cmath>
#include <numbers>

namespace {

using platform::ui::Bitmap;
using platform::ui::Point;
using platform::ui::Rect;

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

double shown(const platform::ui::Layer& layer, const char* keyPath) {
    return std::get<double>(layer.presentationValue(keyPath, platform::ui::mediaTime()));
}

// A point at a distance and an angle (degrees above the level, leftwards) from a pivot.
Point leftOf(Point pivot, float distance, float degrees) {
    return {static_cast<float>(pivot.x - distance * std::cos(degrees * kRadiansPerDegree)),
            static_cast<float>(pivot.y - distance * std::sin(degrees * kRadiansPerDegree))};
}

class PictureViews : public viewstest::ViewsTest {};

TEST_F(PictureViews, AreaSquareGrowsWithThePercentage) {
    useConversion(QVConversionUnitTypeArea, "0", "0", "10");
    showHost();
    auto& area = shownView<QVAreaView>();
    EXPECT_EQ(area.areaOverLayer()->frame(), Rect(64, 64, 128, 128));
    struct Case {
        float y;
        float percentage, side;
    };
    for (const Case& c :
         {Case{243.2f, 5, 12.8f}, Case{128, 50, 64}, Case{0, 100, 128}, Case{-30, 100, 128}}) {
        area.moveToLocation({128, c.y});
        EXPECT_NEAR(lastPercentage(), c.percentage, 1e-3) << c.y;
        EXPECT_NEAR(area.areaOverLayer()->path().boundingBox().width(), c.side, 1e-3) << c.y;
    }
    // Pinches from 0 %: outward to the full square, inward no further than 0.
    area.moveToLocation({128, 256});
    for (int i = 0; i < 4; ++i) touches().pinch({128, 128}, 20, 200, 0.2);
    EXPECT_FLOAT_EQ(area.currentPercentage(), 100);
    for (int i = 0; i < 4; ++i) touches().pinch({128, 128}, 200, 20, 0.2);
    EXPECT_FLOAT_EQ(area.currentPercentage(), 0);
}

TEST_F(PictureViews, DataSizeDiskAndArmFollowThePercentage) {
    EXPECT_FLOAT_EQ(QVDataSizeView::diskScale(0), 0.4f);
    EXPECT_FLOAT_EQ(QVDataSizeView::diskScale(100), 1.0f);
    EXPECT_FLOAT_EQ(QVDataSizeView::armAngle(0), 27.2f);
    EXPECT_FLOAT_EQ(QVDataSizeView::armAngle(100), 56);
    useConversion(QVConversionUnitTypeDataSize, "0", "0", "10");
    showHost();
    EXPECT_EQ(manager().soundName(), "datasize");  // played at layout
    auto& disk = shownView<QVDataSizeView>();
    for (const auto& [y, scale, arm] : {std::tuple{256.0f, 0.4, 27.2}, std::tuple{0.0f, 1.0, 56.0}}) {
        touches().tap({128, y});
        runFor(0.5);
        EXPECT_NEAR(shown(*disk.hdLayer(), "transform.scale"), scale, 1e-4) << y;
        EXPECT_NEAR(shown(*disk.headLayer(), "transform.rotation.z"), arm * kRadiansPerDegree, 1e-4) << y;
    }
    // The disk spins without end.
    const auto spin = disk.hdLayer()->animationForKey("transform.rotation.z");
    ASSERT_TRUE(spin);
    EXPECT_TRUE(std::isinf(spin->repeatCount()));
    EXPECT_EQ(disk.hdLayer()->superlayer()->sublayers()[1], disk.hdLayer());  // below the arm
    // The sound follows the switch.
    QVCategoryViewHost::setSoundsOn(false);
    EXPECT_LT(loudness(0.2), 0.01f);
    QVCategoryViewHost::setSoundsOn(true);
    EXPECT_EQ(manager().soundName(), "datasize");
    EXPECT_GT(loudness(0.2), 0.05f);
}

TEST_F(PictureViews, MassIndicatorSlidesDown) {
    useConversion(QVConversionUnitTypeMass, "0", "0", "10");
    showHost();
    auto& mass = shownView<QVMassView>();
    for (const auto& [y, percentage, top] :
         {std::tuple{0.0f, 0.0f, 20.0f}, std::tuple{256.0f, 100.0f, 108.0f},
          std::tuple{128.0f, 50.0f, 64.0f}}) {
        touches().tap({128, y});
        EXPECT_FLOAT_EQ(lastPercentage(), percentage);
        EXPECT_EQ(mass.indicatorLayer()->frame(), Rect(28, top, 200, 148)) << y;
        runFor(1);  // it slides there by its frame's own animation
        const auto position =
            std::get<Point>(mass.indicatorLayer()->presentationValue("position", platform::ui::mediaTime()));
        EXPECT_NEAR(position.y, top + 74, 1e-3) << y;
    }
    EXPECT_EQ(manager().soundName(), "mass");
}

TEST_F(PictureViews, FuelNeedleFollowsTouchesOnItsRing) {
    useConversion(QVConversionUnitTypeFuel, "0", "0", "10");
    QVCategoryViewHost& host = showHost();
    auto& fuel = shownView<QVFuelView>();
    const Point pivot = fuel.dialCenter();
    EXPECT_EQ(pivot, Point(199, 128));
    EXPECT_FLOAT_EQ(fuel.minRadius(), 17.5f);
    EXPECT_FLOAT_EQ(QVBaseConversionView::storedAngle(*fuel.fuelNeedleLayer()), -66);
    struct Case {
        Point tap;
        float percentage;  // NAN: ignored
    };
    const Case cases[] = {
        {leftOf(pivot, 60, 80), 100},         // beyond F: the full mark
        {leftOf(pivot, 60, 0), 50},           // level
        {leftOf(pivot, 60, 88), NAN},         // too steep
        {{pivot.x + 30, pivot.y - 10}, NAN},  // right of the pivot
        {leftOf(pivot, 10, 0), NAN},          // inside the hub
        {leftOf(pivot, 60, -33), 25},
    };
    for (const Case& c : cases) {
        host.clearPercentages();
        touches().tap(c.tap);
        expectHeard(c.percentage, 1e-3);
    }
    EXPECT_FLOAT_EQ(QVBaseConversionView::storedAngle(*fuel.fuelNeedleLayer()), -33);
    // A drag must grab the needle (within 10 degrees of it).
    host.clearPercentages();
    touches().pan(leftOf(pivot, 70, 20), leftOf(pivot, 70, 40));
    EXPECT_TRUE(host.percentages().empty());
    touches().pan(leftOf(pivot, 70, -28), leftOf(pivot, 70, 0));
    EXPECT_NEAR(lastPercentage(), 50, 0.5);
    EXPECT_EQ(manager().soundName(), "fuel");
}

// The needle swings on its spring, past its target between E and F but never past E or F themselves:
// it rests against them, also for a value beyond the bounds.
TEST_F(PictureViews, FuelNeedleStopsAtEmptyAndFull) {
    useConversion(QVConversionUnitTypeFuel, "5", "0", "10");
    showHost();
    auto& fuel = shownView<QVFuelView>();
    runFor(2);
    struct Case {
        const char* value;
        double target;    // degrees
        bool overshoots;  // swings beyond the target on the way
    };
    double from = 0;
    for (const Case& c : {Case{"0", -66, false}, Case{"5", 0, true}, Case{"10", 66, false},
                          Case{"0", -66, false}, Case{"12", 66, false}}) {
        SCOPED_TRACE(c.value);
        model().changeSourceValue(viewstest::dec(c.value), true);
        host_->updateExplorerViewWithConversionDataManagerWithAnimation(true);
        double lowest = 180, highest = -180;
        for (int step = 0; step < 150; ++step) {
            runFor(0.01);
            const double angle = shown(*fuel.fuelNeedleLayer(), "transform.rotation.z") / kRadiansPerDegree;
            lowest = std::min(lowest, angle);
            highest = std::max(highest, angle);
        }
        EXPECT_GE(lowest, -66 - 1e-3);
        EXPECT_LE(highest, 66 + 1e-3);
        EXPECT_NEAR(shown(*fuel.fuelNeedleLayer(), "transform.rotation.z") / kRadiansPerDegree, c.target,
                    0.05);
        EXPECT_EQ(c.target > from ? highest > c.target + 1 : lowest < c.target - 1, c.overshoots);
        from = c.target;
    }
}

TEST_F(PictureViews, IlluminanceLightsWithThePercentage) {
    useConversion(QVConversionUnitTypeIlluminance, "0", "0", "10");
    showHost();
    auto& lamp = shownView<QVIlluminanceView>();
    for (const auto& [y, opacity] : {std::pair{256.0f, 0.0}, std::pair{0.0f, 1.0}, std::pair{192.0f, 0.25}}) {
        touches().tap({128, y});
        runFor(0.5);
        EXPECT_NEAR(lamp.valueLayer()->opacity(), opacity, 1e-4) << y;
        EXPECT_NEAR(shown(*lamp.valueLayer(), "opacity"), opacity, 1e-4) << y;
    }
    EXPECT_EQ(manager().soundName(), "illuminance");
}

TEST_F(PictureViews, PowerCogsTurnNoSlowerThanAtFivePercent) {
    EXPECT_FLOAT_EQ(QVPowerView::pitchForRatio(0), 0.6f);
    EXPECT_FLOAT_EQ(QVPowerView::pitchForRatio(1), 2.2f);
    useConversion(QVConversionUnitTypePower, "0", "0", "100");
    showHost();
    auto& power = shownView<QVPowerView>();
    EXPECT_EQ(power.cogs()[1]->frame(), Rect(76, 24, 122, 122));
    for (const char* value : {"0", "3"}) {
        model().changeSourceValue(viewstest::dec(value), true);
        host_->updateExplorerViewWithConversionDataManagerWithAnimation(true);
        EXPECT_NEAR(power.degreesPerSecond(1), 18, 1e-3) << value;
    }
    EXPECT_EQ(manager().soundName(), "power");
    touches().tap({128, 0});
    EXPECT_NEAR(power.degreesPerSecond(1), 360, 1e-3);
    EXPECT_NEAR(power.degreesPerSecond(QVPowerView::factors()[1]), -360 * 11.0 / 24, 1e-3);
}

// After a second at 50 % every cog has turned 180 degrees times its factor, which the picture shows:
// the first cog's hub holes stand where the half turn puts them.
TEST_F(PictureViews, CogPositionsAfterASecond) {
    useConversion(QVConversionUnitTypePower, "50", "0", "100");
    QVCategoryViewHost& host = showHost();
    auto& power = shownView<QVPowerView>();
    std::array<double, 6> before{};
    for (size_t i = 0; i < 6; ++i) before[i] = shown(*power.cogs()[i], "transform.rotation.z");
    platform::ui::Transaction::flush();
    const Bitmap first = platform::ui::render(*host.layer(), platform::ui::mediaTime(), 1);
    runFor(1);
    for (size_t i = 0; i < 6; ++i) {
        const double turned = shown(*power.cogs()[i], "transform.rotation.z") - before[i];
        EXPECT_NEAR(turned, QVPowerView::factors()[i] * std::numbers::pi, 0.02) << i;
    }
    platform::ui::Transaction::flush();
    const Bitmap later = platform::ui::render(*host.layer(), platform::ui::mediaTime(), 1);
    later.writePNG(viewstest::outputPath("power-50.png"));
    // The first cog (factor 1, centre (55, 50)) turned half a turn: the picture about its centre is the
    // first one turned by 180 degrees (pixel x covers x..x+1, so its mirror about 55 is 54 - dx).
    int same = 0, total = 0;
    for (int dy = -20; dy <= 20; dy += 2) {
        for (int dx = -20; dx <= 20; dx += 2) {
            const auto a = first.pixel(55 + dx, 50 + dy);
            const auto b = later.pixel(54 - dx, 49 - dy);
            ++total;
            if (std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40) ++same;
        }
    }
    EXPECT_GT(same, total * 85 / 100);
}

}  // namespace
