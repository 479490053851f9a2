// The pressure and speed gauges under synthesised touches: where a tap sends the needle, which touches
// are ignored, how a pan must grab the needle and stops following once it leaves the dial, how long
// the needle takes, what sounds, and where the needle shows in the picture.
#include "ViewsTesting.h"
#include "toolkit/sounds/Sound.h"
#include "ui/Render.h"
#include "views/QVPressureView.h"
#include "views/QVSpeedView.h"

#include <cmath>
#include <numbers>

namespace {

using platform::ui::Point;

// A point at a dial angle (degrees clockwise from straight up) and a distance from a centre.
Point onDial(Point center, float degrees, float distance) {
    // Degrees become radians for std::sin and std::cos; x grows with the sine and y shrinks with
    // the cosine because screen y runs downward, so 0 degrees at distance 80 from (128, 128) gives
    // (128, 48) and 90 degrees gives (208, 128).
    const double a = degrees * std::numbers::pi / 180;
    return {static_cast<float>(center.x + distance * std::sin(a)),
            static_cast<float>(center.y - distance * std::cos(a))};
}

// Takes the needle to be whichever sublayer carries a transform.rotation.z animation; if several
// do, the last one found wins, and with none it returns -1, which no expected duration matches, so
// the check fails instead of reading a null animation.
double turnDuration(const QVDialGaugeView& gauge) {
    const platform::ui::Layer* needle = nullptr;
    for (const auto& layer : gauge.layer()->sublayers()) {
        if (layer->animationForKey("transform.rotation.z")) needle = layer.get();
    }
    return needle ? needle->animationForKey("transform.rotation.z")->duration() : -1;
}

class Gauges : public viewstest::ViewsTest {};

TEST_F(Gauges, DialAnglesRunClockwiseFromStraightUp) {
    const Point c{100, 100};
    struct Case {
        Point touch;
        float angle;
    };
    // Each touch is 50 points from the centre, or about 70.7 on the diagonals; straight below
    // reads 180 rather than -180, and the whole left half reads negative.
    const Case cases[] = {{{100, 50}, 0},    {{150, 100}, 90}, {{100, 150}, 180}, {{50, 100}, -90},
                          {{150, 150}, 135}, {{50, 50}, -45},  {{50, 150}, -135}};
    for (const Case& k : cases) EXPECT_NEAR(QVDialGaugeView::dialAngle(c, k.touch), k.angle, 1e-4) << k.angle;
}

TEST_F(Gauges, PressureTapsSendTheNeedleAroundTheRing) {
    useConversion(QVConversionUnitTypePressure, "0", "0", "100");
    QVCategoryViewHost& host = showHost();
    auto& pressure = shownView<QVPressureView>();
    EXPECT_EQ(pressure.dialCenter(), (Point{128, 128}));
    EXPECT_EQ(pressure.radius(), 128);
    EXPECT_EQ(pressure.minRadius(), 16);
    struct Case {
        Point tap;
        float percentage;  // NAN: ignored
        float needle;
    };
    // Taps land 100 points out; the needle sweeps -140 to 140 degrees, so a percentage is (angle +
    // 140) / 280 x 100: right at 90 gives 82.14 %, left at -90 gives 17.86 %, and straight below
    // is clamped to the 140 end. The hub tap is 10 points out, inside minRadius 16; the last is
    // 129 out, past radius 128.
    const Case cases[] = {
        {{228, 128}, (90 + 140) * 100 / 280.0f, 90},  // right: 82.14 %
        {{128, 228}, 100, 140},                       // straight below: clamped
        {{28, 128}, 50.0f / 280 * 100, -90},          // left
        {{128, 48}, 50, 0},                           // top
        {{138, 128}, NAN, 0},                         // inside the hub
        {{128, 257}, NAN, 0},                         // beyond the ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tap.x) + "," + std::to_string(c.tap.y));
        // Each case starts with no recorded percentages, so an ignored tap is judged on its own
        // report and not on an earlier one.
        host.clearPercentages();
        touches().tap(c.tap);
        expectHeard(c.percentage, 1e-3);
        // The ignored taps leave the needle at 0, where the top tap put it.
        EXPECT_NEAR(pressure.needleAngle(), c.needle, 1e-4);
    }
    // The model keeps the 50 of the last accepted tap.
    EXPECT_NEAR(model().sourceValue()->toDouble(), 50, 1e-4);
}

TEST_F(Gauges, AJumpTakesItsShareOfTheHalfTurnAndADragATenth) {
    useConversion(QVConversionUnitTypePressure, "0", "0", "100");
    showHost();
    auto& pressure = shownView<QVPressureView>();
    // The jump covers 280 degrees, so at 2.5 seconds per 180 degrees it lasts 280 / 180 x 2.5,
    // about 3.89 seconds.
    touches().tap({128, 228});  // -140 to 140
    EXPECT_NEAR(turnDuration(pressure), 280.0 / 180 * 2.5, 1e-5);

    // The drag starts on the needle where the tap left it, at 140 degrees; each move then animates
    // for only 0.1 seconds.
    touches().down(1, onDial({128, 128}, 140, 80));
    touches().move(1, onDial({128, 128}, 120, 80));
    touches().move(1, onDial({128, 128}, 100, 80));
    EXPECT_NEAR(turnDuration(pressure), 0.1, 1e-6);
    EXPECT_NEAR(pressure.needleAngle(), 100, 0.5);
    touches().up(1, onDial({128, 128}, 100, 80));
}

TEST_F(Gauges, APanMustGrabTheNeedleAndLetsGoOutsideTheDial) {
    useConversion(QVConversionUnitTypePressure, "0", "0", "100");
    QVCategoryViewHost& host = showHost();
    auto& pressure = shownView<QVPressureView>();
    const Point c{128, 128};

    host.clearPercentages();
    // At 0 % the needle sits at -140, so a pan starting at 90 degrees misses it and reports
    // nothing.
    touches().pan(onDial(c, 90, 80), onDial(c, 0, 80));  // away from the needle at -140
    EXPECT_TRUE(host.percentages().empty());
    EXPECT_EQ(pressure.needleAngle(), -140);

    touches().pan(onDial(c, -140, 80), onDial(c, -30, 80));  // on it
    // -30 degrees is 110 of the 280-degree sweep, about 39.29 %.
    EXPECT_NEAR(lastPercentage(), (-30 + 140) * 100 / 280.0f, 0.5);

    touches().down(1, onDial(c, -30, 80));
    touches().move(1, onDial(c, -10, 80));
    touches().move(1, onDial(c, 0, 80));
    const float held = lastPercentage();
    EXPECT_NEAR(held, 50, 0.5);
    // 130 points out is past the radius of 128, so the drag leaves the dial; coming back at 60
    // degrees is not followed, and only lifting the touch lets the gauge animate again.
    touches().move(1, onDial(c, 10, 130));  // off the dial: the needle lets go
    EXPECT_FALSE(pressure.canAnimate());
    touches().move(1, onDial(c, 60, 80));  // back on the dial: still let go
    touches().up(1, onDial(c, 60, 80));
    EXPECT_EQ(lastPercentage(), held);
    EXPECT_TRUE(pressure.canAnimate());
}

TEST_F(Gauges, SpeedTapsAboveThePivotAndClampsToTheScale) {
    useConversion(QVConversionUnitTypeSpeed, "0", "0", "100");
    QVCategoryViewHost& host = showHost();
    auto& speed = shownView<QVSpeedView>();
    const Point c = speed.dialCenter();
    // The speed pivot sits below the view's middle: 128 + (256 - 0.64 x 256) / 2 = 174.08.
    EXPECT_NEAR(c.y, 128 + (256 - 0.64 * 256) / 2, 1e-4);
    struct Case {
        float angle;
        float percentage;  // NAN: ignored
    };
    // Straight up is 85 of a 165-degree scale, 51.52 %; 90 and 99 degrees clamp to 100 %, -95 to 0
    // %, while taps at 101, -110 and 180 degrees are ignored.
    const Case cases[] = {
        {0, 85 * 100 / 165.0f}, {90, 100}, {-95, 0}, {99, 100}, {180, NAN}, {-110, NAN}, {101, NAN},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        host.clearPercentages();
        touches().tap(onDial(c, k.angle, 90));
        expectHeard(k.percentage, 1e-3);
    }
}

TEST_F(Gauges, SoundsOfTapsAndPans) {
    useConversion(QVConversionUnitTypePressure, "0", "0", "100");
    showHost();
    touches().tap({228, 128});
    EXPECT_EQ(manager().soundName(), "pressure");
    EXPECT_GT(loudness(0.5), 0.1f);

    useConversion(QVConversionUnitTypeSpeed, "0", "0", "100");
    showHost();
    const Point c = shownView<QVSpeedView>().dialCenter();
    touches().tap(onDial(c, 90, 90));  // 100 %
    EXPECT_EQ(manager().soundName(), "speed");
    // A full-scale tap plays at pitch 1.7; the half-second pan back to -85 degrees, the 0 % end,
    // finishes at 0.5.
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 1.7f);
    EXPECT_GT(loudness(0.5), 0.1f);
    touches().pan(onDial(c, 80, 90), onDial(c, -85, 90),
                  0.5);  // the needle back to 0 %: a low pitch at the end
    EXPECT_FLOAT_EQ(manager().player()->pitch(), 0.5f);

    // Sounds switched off through the host's static setting leave the next tap silent.
    QVCategoryViewHost::setSoundsOn(false);
    touches().tap(onDial(c, 0, 90));
    EXPECT_EQ(loudness(0.5), 0);
}

// The needle's pixels: dark along its direction, the dial's face on the other side.
TEST_F(Gauges, TheNeedlePointsWhereTheTapWas) {
    useConversion(QVConversionUnitTypePressure, "0", "0", "100");
    QVCategoryViewHost& host = showHost();
    for (float angle : {90.0f, -90.0f, 0.0f}) {
        SCOPED_TRACE(angle);
        touches().tap(onDial({128, 128}, angle, 100));
        runFor(3);
        platform::ui::Transaction::flush();
        const auto picture = platform::ui::render(*host.layer(), platform::ui::mediaTime(), 1);
        // Darkness is 765 minus the channel sum, so black scores 765 and white 0; 50 points out
        // along the needle must score above 500, opposite and at right angles below 200.
        auto darkness = [&](float degrees) {
            const Point p = onDial({128, 128}, degrees, 50);
            const auto pixel = picture.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
            return 255 * 3 - (pixel.r + pixel.g + pixel.b);
        };
        EXPECT_GT(darkness(angle), 500);
        EXPECT_LT(darkness(angle + 180), 200);
        EXPECT_LT(darkness(angle + 90), 200);
        if (angle == 90) picture.writePNG(viewstest::outputPath("pressure-right.png"));
    }
}

}  // namespace
