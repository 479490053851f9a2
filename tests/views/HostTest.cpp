// The view host as the explorer behaves: which view it makes and where it puts it, what it hands the
// accelerometer, when it reloads, and what it forwards.
#include "ViewsTesting.h"
#include "ui/Accelerometer.h"
#include "views/QVAngleView.h"
#include "views/QVCategoryViews.h"
#include "views/QVForceView.h"
#include "views/QVPressureView.h"

namespace {

using platform::ui::Accelerometer;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;
using platform::ui::Rect;
using viewstest::dec;
using viewstest::device;

class Host : public viewstest::ViewsTest {};

TEST_F(Host, MakesTheViewsThatAreBuiltAndNothingElse) {
    // The built types run 1 to 21 without 19, twenty in all, matching the twenty rows; each
    // created view reports its own type and has an empty frame until a host places it, while 0,
    // 19, 22 and -1 make no view.
    EXPECT_EQ(QVCategoryViews::builtTypes(),
              (std::vector<QVConversionUnitType>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 16, 17, 18, 20, 21}));
    EXPECT_EQ(QVCategoryViews::rows().size(), 20u);
    for (QVConversionUnitType type : QVCategoryViews::builtTypes()) {
        auto view = QVCategoryViews::create(type);
        ASSERT_TRUE(view) << type;
        EXPECT_EQ(view->conversionType(), type);
        EXPECT_EQ(view->frame(), Rect());
    }
    for (QVConversionUnitType type : {0, 19, 22, -1}) EXPECT_FALSE(QVCategoryViews::create(type)) << type;
}

TEST_F(Host, FramesTheViewAtItsOriginForTheDevice) {
    struct Case {
        Idiom idiom;
        QVConversionUnitType type;
        Rect frame;
    };
    // Phones and an unspecified idiom get a 256-point square, tablets 512, and on a tablet the
    // force view takes the host's whole height of 1024.
    const Case cases[] = {
        {Idiom::Phone, QVConversionUnitTypePressure, {0, 0, 256, 256}},
        {Idiom::None, QVConversionUnitTypeForce, {0, 0, 256, 256}},
        {Idiom::Tablet, QVConversionUnitTypePressure, {0, 0, 512, 512}},
        {Idiom::Tablet, QVConversionUnitTypeForce, {0, 0, 512, 1024}},  // the host's whole height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case sets its own device profile for just that iteration.
        DeviceProfileScope scope(device(c.idiom));
        useConversion(c.type, "1", "0", "10");
        QVCategoryViewHost& host = showHost();
        ASSERT_TRUE(host.categoryView());
        EXPECT_EQ(host.categoryView()->frame(), c.frame);
        EXPECT_EQ(host.categoryView()->superview(), &host);
        EXPECT_EQ(host.categoryView()->unitExplorerDelegate(), &host);
    }
}

TEST_F(Host, HandsTheViewsTiltIntervalToTheAccelerometer) {
    useConversion(QVConversionUnitTypeForce, "1", "0", "10");
    QVCategoryViewHost& host = showHost();
    // The force view asks for ticks every 0.05 seconds with the host as delegate; the angle view
    // loaded next sets the interval to 0 and clears the delegate.
    EXPECT_DOUBLE_EQ(Accelerometer::shared().updateInterval(), 0.05f);
    EXPECT_EQ(Accelerometer::shared().delegate(), &host);

    useConversion(QVConversionUnitTypeAngle, "1", "0", "10");
    host.updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_EQ(Accelerometer::shared().updateInterval(), 0);
    EXPECT_EQ(Accelerometer::shared().delegate(), nullptr);

    // A delegate that only records the interval it is handed, showing the host passes the force
    // view's 0.05 seconds on when it reloads.
    struct Recorder : QVCategoryViewHostDelegate {
        double interval = -1;
        void setAccelerationUpdateInterval(double seconds) override { interval = seconds; }
    } recorder;
    host.setDelegate(&recorder);
    useConversion(QVConversionUnitTypeForce, "1", "0", "10");
    host.updateExplorerViewWithConversionDataManagerWithAnimation(false);
    EXPECT_FLOAT_EQ(recorder.interval, 0.05f);
    // Clears the delegate before the recorder, a local, goes out of scope, so the host is not left
    // pointing at it.
    host.setDelegate(nullptr);
}

TEST_F(Host, KeepsTheViewForACategoryWithoutOne) {
    useConversion(QVConversionUnitTypePressure, "1", "0", "10");
    QVCategoryViewHost& host = showHost();
    const auto pressure = host.categoryView();
    // Types 0 and 19 have no view, so loading them leaves the pressure view and the host's single
    // subview in place.
    for (QVConversionUnitType type : {0, 19})
        host.loadExplorerViewWithConversionDataManagerForUnitType(type, false);
    EXPECT_EQ(host.categoryView(), pressure);
    EXPECT_EQ(host.subviews().size(), 1u);
}

TEST_F(Host, ReloadsWhenTheConversionChangesButNotForItsOwnValue) {
    useConversion(QVConversionUnitTypePressure, "1", "0", "10");
    QVCategoryViewHost& host = showHost();
    const auto pressure = host.categoryView();
    // A value of 1 within bounds 0 to 10 shows as 10 %.
    EXPECT_FLOAT_EQ(pressure->currentPercentage(), 10);

    model().changeSourceValue(dec("4"), true);  // what a view writes: no reload
    EXPECT_FLOAT_EQ(pressure->currentPercentage(), 10);
    // Lowering the maximum to 8 and editing the value to 2 reloads the same view with the new
    // bound, so the expectation reads that view's own maximum.
    model().setSourceMaxBound(dec("8"));
    model().changeSourceValue(dec("2"), false);  // an edit: new bounds, reloaded
    EXPECT_EQ(host.categoryView(), pressure);
    EXPECT_FLOAT_EQ(pressure->currentPercentage(), 2 * 100 / pressure->sourceMaxValue()->toFloat());

    model().loadFromPreferencesForType(QVConversionUnitTypeAngle);  // another category: another view
    ASSERT_TRUE(host.categoryView());
    EXPECT_EQ(host.categoryView()->conversionType(), QVConversionUnitTypeAngle);
    EXPECT_EQ(host.subviews().size(), 1u);
    // The replaced view is detached: no superview, and no delegate still pointing at the host.
    EXPECT_EQ(pressure->superview(), nullptr);
    EXPECT_EQ(pressure->unitExplorerDelegate(), nullptr);
}

TEST_F(Host, LaysTheViewOutAgainOnRestartAndOnATurn) {
    useConversion(QVConversionUnitTypeAngle, "1", "0", "10");
    QVCategoryViewHost& host = showHost();
    auto& angle = shownView<QVAngleView>();
    // Kept to compare identities: restarting builds a new rotating layer, and so does the layout
    // the flush runs after the turn to landscape.
    const auto disc = angle.rotatingLayer();
    host.stopAnimationsAndSounds();
    host.restartAnimationsAndSounds();
    EXPECT_NE(angle.rotatingLayer(), disc);  // the protractor is made anew at each layout

    platform::ui::DeviceProfile::current().setOrientation(platform::ui::kOrientationLandscapeRight);
    window_->updateOrientation();
    const auto turned = angle.rotatingLayer();
    platform::ui::Transaction::flush();
    EXPECT_NE(angle.rotatingLayer(), turned);
    // After the turn the host is laid out 480 wide and 320 high.
    EXPECT_EQ(host.bounds().size, (platform::ui::Size{480, 320}));
}

TEST_F(Host, ForwardsTiltWithTheInterfaceOrientation) {
    useConversion(QVConversionUnitTypeForce, "1", "0", "10");
    showHost();
    auto& force = shownView<QVForceView>();
    // A sideways pull of 0.2, smoothed over three seconds, holds the pendulum at -15 degrees.
    Accelerometer::shared().setCurrentAcceleration(0.2, -0.98, 0);
    runFor(3);
    EXPECT_NEAR(force.currentAngle(), -15, 0.01);
    // Turned upside down, the device's axes report the lean reversed and the view turns it back: the
    // same lean as the person sees it swings the pendulum the same way, as far.
    platform::ui::DeviceProfile::current().setOrientation(platform::ui::kOrientationPortraitUpsideDown);
    runFor(3);
    EXPECT_NEAR(force.currentAngle(), -15, 0.01);
    // A view handed the device's reading as it is swings by it.
    host_->didAccelerate({0.2, 0.98, 0, 0}, platform::ui::kOrientationPortraitUpsideDown);
    // One sample moves the angle only part way from -15: the expectation works out to -12 + 3 = -9
    // degrees.
    EXPECT_NEAR(force.currentAngle(), 0.8f * -15 - 15 * -0.2f, 0.01);
    // Puts the shared accelerometer back at rest so the next test does not start tilted.
    Accelerometer::shared().setCurrentAcceleration(0, -1, 0);
}

}  // namespace
