// The battery, the thermometer and the glass under synthesised touches and scripted tilt: the level a
// touch gives, the fluid hidden when empty, the smoothed and unsmoothed tilt, the mirrored fluid, the
// colour ramps, the snow and smoke layers, the 6 % floor of the glass, the sounds, and the pictures.
#include "ViewsTesting.h"
#include "toolkit/particles/QVParticleLayer.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/Accelerometer.h"
#include "ui/Render.h"
#include "views/QVEnergyView.h"
#include "views/QVTemperatureView.h"
#include "views/QVVolumeView.h"

#include <cmath>

namespace {

using platform::ui::Accelerometer;
using platform::ui::Bitmap;
using platform::ui::Point;

class FluidViews : public viewstest::ViewsTest {
protected:
    void SetUp() override {
        viewstest::ViewsTest::SetUp();
        // The particles' frame clock is shared: a time left by another test is not this test's.
        QVParticleLayer::frameClock() = {};
    }
    void TearDown() override {
        Accelerometer::shared().setCurrentAcceleration(0, -1, 0);
        viewstest::ViewsTest::TearDown();
    }
    void setPercentage(const char* value) {
        model().changeSourceValue(viewstest::dec(value), true);
        host_->updateExplorerViewWithConversionDataManagerWithAnimation(false);
    }
    Bitmap picture() {
        platform::ui::Transaction::flush();
        return platform::ui::render(*host_->categoryView()->layer(), platform::ui::mediaTime(), 1);
    }
    // Where the surface stands in the fluid layer (y down), averaged over both ends.
    static float level(const QVFluidLayer& fluid) { return (fluid.pointA().y + fluid.pointB().y) / 2; }
};

TEST_F(FluidViews, EnergyTouchesSetTheChargeAndAnEmptyBatteryShowsNoFluid) {
    useConversion(QVConversionUnitTypeEnergy, "50", "0", "100");
    showHost();
    auto& energy = shownView<QVEnergyView>();
    struct Case {
        Point tap;
        float percentage;
        bool hidden;
    };
    const Case cases[] = {
        {{128, 0}, 100, false}, {{128, 64}, 75, false}, {{128, 300}, 0, true}, {{128, 192}, 25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tap.y);
        touches().tap(c.tap);
        expectHeard(c.percentage, 1e-4);
        EXPECT_EQ(energy.fluidLayer()->isHidden(), c.hidden);
        EXPECT_EQ(manager().soundName(), "energy");
    }
    // The ramps: green to yellow above half, yellow to red below.
    EXPECT_EQ(energy.fluidLayer()->baseLayer()->fillColor(),
              QVAppVisuals::energyBottomBaseColorWithPercentage(25));
    EXPECT_EQ(energy.fluidLayer()->meniscusLayer()->fillColor(),
              QVAppVisuals::energyBottomMeniscusColorWithPercentage(25));
    touches().tap({128, 64});
    EXPECT_EQ(energy.fluidLayer()->baseLayer()->fillColor(),
              QVAppVisuals::energyTopBaseColorWithPercentage(75));
    EXPECT_EQ(energy.fluidLayer()->meniscusLayer()->fillColor(),
              QVAppVisuals::energyTopMeniscusColorWithPercentage(75));
    // The fluid fills the window (214 points high) to the level.
    EXPECT_NEAR(level(*energy.fluidLayer()), 214 * 0.25f, 0.01);
}

// Emptied by a value from the model as by a touch, the battery and the glass show no fluid at all: a
// fluid of no height would still draw its meniscus along the bottom.
TEST_F(FluidViews, AValueAtTheLowerBoundShowsNoFluid) {
    for (QVConversionUnitType type : {QVConversionUnitTypeEnergy, QVConversionUnitTypeVolume}) {
        SCOPED_TRACE(type);
        useConversion(type, "0", "0", "100");
        showHost();
        const QVFluidLayer& fluid = type == QVConversionUnitTypeEnergy
                                        ? *shownView<QVEnergyView>().fluidLayer()
                                        : *shownView<QVVolumeView>().fluidLayer();
        EXPECT_TRUE(fluid.isHidden());
        setPercentage("30");
        EXPECT_FALSE(fluid.isHidden());
        setPercentage("0");
        EXPECT_TRUE(fluid.isHidden());
    }
}

TEST_F(FluidViews, EnergyTiltIsSmoothedTowardsThirtyTimesTheSidewaysPull) {
    useConversion(QVConversionUnitTypeEnergy, "50", "0", "100");
    showHost();
    auto& energy = shownView<QVEnergyView>();
    Accelerometer::shared().setCurrentAcceleration(0.1, -0.99, 0);
    runFor(0.08);
    EXPECT_NEAR(energy.currentAngle(), 3, 1e-4);  // the first sample: 30 x 0.1
    runFor(5);
    EXPECT_NEAR(energy.currentAngle(), 15, 1e-3);
    EXPECT_GT(energy.fluidLayer()->pointA().y, energy.fluidLayer()->pointB().y);
    // In landscape the pull comes from y.
    host_->didAccelerate({0.5, 0, 0, 0}, platform::ui::kOrientationLandscapeLeft);
    EXPECT_NEAR(energy.currentAngle(), 12, 1e-3);
}

TEST_F(FluidViews, TemperatureEffectsFollowThePercentage) {
    useConversion(QVConversionUnitTypeTemperature, "50", "0", "100");
    showHost();
    auto& thermometer = shownView<QVTemperatureView>();
    struct Case {
        const char* value;
        bool snow, smoke, hidden;
    };
    const Case cases[] = {
        {"85", false, true, false}, {"10", true, false, false},  {"50", false, false, false},
        {"0", true, false, true},   {"20", false, false, false}, {"80", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setPercentage(c.value);
        EXPECT_EQ(thermometer.snowParticleLayer() != nullptr, c.snow);
        EXPECT_EQ(thermometer.smokeParticleLayer() != nullptr, c.smoke);
        EXPECT_EQ(thermometer.fluidLayer()->isHidden(), c.hidden);
        int effects = 0;
        for (const auto& layer : thermometer.layer()->sublayers())
            effects += layer->className() == "QVParticleLayer";
        EXPECT_EQ(effects, c.snow + c.smoke);
    }
    // Snow asked for twice is one layer, running just below the thermometer.
    thermometer.startSnow();
    const auto& layers = thermometer.layer()->sublayers();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), thermometer.snowParticleLayer()), 1);
    EXPECT_EQ(layers[layers.size() - 2], thermometer.snowParticleLayer());
    EXPECT_TRUE(thermometer.snowParticleLayer()->isAnimating());
    // The ramp is read from its hot end: 80 % takes its colour at 0.2.
    EXPECT_EQ(thermometer.roundBaseLayer()->backgroundColor(),
              QVAppVisuals::temperatureBaseColorWithPercentage(1 - 80 / 100.0f));
    // The menu leaves the effects running.
    host_->stopAnimationsAndSounds();
    EXPECT_TRUE(thermometer.snowParticleLayer()->isAnimating());
    // Touches: the picture's top is 100 %, its side below it 0 %.
    touches().tap({128, 0});
    expectHeard(100, 1e-4);
    EXPECT_TRUE(thermometer.smokeParticleLayer());
    EXPECT_EQ(manager().soundName(), "temperature");
    touches().tap({128, 192});
    expectHeard(25, 1e-4);
    EXPECT_FALSE(thermometer.smokeParticleLayer());
}

TEST_F(FluidViews, UpsideDownAndLandscapeRightMirrorTheFluid) {
    useConversion(QVConversionUnitTypeTemperature, "50", "0", "100");
    showHost();
    auto& thermometer = shownView<QVTemperatureView>();
    const platform::ui::Acceleration pull{0.2, 0.2, 0, 0};
    thermometer.didAccelerate(pull, platform::ui::kOrientationPortrait);
    EXPECT_NEAR(thermometer.currentAngle(), 18, 1e-4);  // 90 x the pull, unsmoothed
    const Point a = thermometer.fluidLayer()->pointA();
    const Point b = thermometer.fluidLayer()->pointB();
    ASSERT_NE(a.y, b.y);
    for (int orientation :
         {platform::ui::kOrientationPortraitUpsideDown, platform::ui::kOrientationLandscapeRight}) {
        SCOPED_TRACE(orientation);
        platform::ui::DeviceProfile::current().setOrientation(orientation);
        thermometer.didAccelerate(pull, orientation);
        EXPECT_FLOAT_EQ(thermometer.fluidLayer()->pointA().y, a.y);
        EXPECT_NE(thermometer.fluidLayer()->pointA().x, a.x);  // the same ends, drawn the other way round
    }
    platform::ui::DeviceProfile::current().setOrientation(platform::ui::kOrientationLandscapeLeft);
    thermometer.didAccelerate(pull, platform::ui::kOrientationLandscapeLeft);
    EXPECT_EQ(thermometer.fluidLayer()->pointA(), a);
}

TEST_F(FluidViews, VolumeKeepsAThinLayerAndEmptiesOnlyAtTheBottom) {
    useConversion(QVConversionUnitTypeVolume, "3", "0", "100");
    showHost();
    auto& glass = shownView<QVVolumeView>();
    const float height = glass.fluidLayer()->bounds().height();     // 180
    EXPECT_NEAR(level(*glass.fluidLayer()), height * 0.94f, 0.01);  // 3 % drawn as 6 %
    host_->didAccelerate({0, -1, 0, 0}, platform::ui::kOrientationPortrait);
    EXPECT_NEAR(level(*glass.fluidLayer()), height * 0.97f, 0.01);  // the tilt path draws the real 3 %

    touches().tap({128, 300});
    expectHeard(0, 1e-4);
    EXPECT_TRUE(glass.fluidLayer()->isHidden());
    EXPECT_EQ(manager().soundName(), "volume");
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 0.6f);
    touches().tap({128, 64});
    expectHeard(75, 1e-4);
    EXPECT_FALSE(glass.fluidLayer()->isHidden());
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 1.35f);
    EXPECT_FALSE(manager().player()->loop());

    // A steady sideways pull of 0.5 leans the fluid towards 75 degrees (the layer draws at most its
    // own largest angle).
    Accelerometer::shared().setCurrentAcceleration(0.5, -0.85, 0);
    runFor(5);
    EXPECT_NEAR(glass.currentAngle(), 75, 1e-3);
}

TEST_F(FluidViews, PicturesShowTheLevelAndTheTilt) {
    useConversion(QVConversionUnitTypeEnergy, "50", "0", "100");
    showHost();
    // The battery's window spans x 76-180, y 28-242 of the view: fluid below the half-way line,
    // the dark cell above it.
    auto isFluid = [](platform::ui::Rgba c) { return c.r > 120 && c.g > 120 && c.b < 100; };
    Bitmap level = picture();
    level.writePNG(viewstest::outputPath("energy-50.png"));
    EXPECT_TRUE(isFluid(level.pixel(128, 200)));
    EXPECT_FALSE(isFluid(level.pixel(128, 100)));
    // Tilted, the surface stands higher on one side than on the other.
    Accelerometer::shared().setCurrentAcceleration(0.3, -0.95, 0);
    runFor(3);
    Bitmap tilted = picture();
    tilted.writePNG(viewstest::outputPath("energy-50-tilted.png"));
    auto surface = [&](int x) {
        int y = 28;
        while (y < 242 && !isFluid(tilted.pixel(x, y))) ++y;
        return y;
    };
    EXPECT_GT(std::abs(surface(90) - surface(166)), 10);

    useConversion(QVConversionUnitTypeTemperature, "85", "0", "100");
    showHost();
    runFor(2);
    Bitmap smoke = picture();
    smoke.writePNG(viewstest::outputPath("temperature-85.png"));
    // Red in the bulb, grey smoke beside the tube.
    const platform::ui::Rgba bulb = smoke.pixel(128, 215);
    EXPECT_GT(bulb.r, 150);
    EXPECT_LT(bulb.b, 120);
}

}  // namespace
