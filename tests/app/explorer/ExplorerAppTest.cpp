// The main screen drives the real explorer: a chosen category opens its view, the view's tilt interval
// reaches the accelerometer and the samples reach the view, the background stops it and the foreground
// restarts it.
#include "app/explorer/QVCategoryExplorerView.h"
#include "support/app/LaunchTestSupport.h"
#include "views/QVDataRateView.h"
#include "views/QVForceView.h"

namespace {

class ExplorerAppTest : public apptest::LaunchTest {
protected:
    platform::VirtualTimeScope virtualTime_;
    platform::ui::DeviceProfileScope device_{apptest::device(platform::ui::Idiom::Phone)};
};

TEST_F(ExplorerAppTest, AChosenCategoryOpensItsViewAndTakesTheTilt) {
    QVMainViewController& controller = launch();
    controller.didSelectSliceType(QVConversionUnitTypeForce);
    runFor(1);
    const auto& explorer = controller.categoryExplorerView();
    ASSERT_TRUE(explorer);
    EXPECT_FALSE(explorer->isHidden());
    auto* force = dynamic_cast<QVForceView*>(explorer->categoryView().get());
    ASSERT_NE(force, nullptr);
    EXPECT_GT(force->accelerationUpdateInterval(), 0);
    EXPECT_EQ(platform::ui::Accelerometer::shared().updateInterval(), force->accelerationUpdateInterval());
    // Portrait on a phone: no flip of the gesture area.
    EXPECT_TRUE(explorer->gestureArea()->layer()->animationKeys().empty());

    controller.didAccelerate({0.5, 0, -0.8, 0});
    EXPECT_NE(force->currentAngle(), 0);
}

TEST_F(ExplorerAppTest, BackgroundStopsTheViewAndForegroundRestartsIt) {
    QVMainViewController& controller = launch();
    controller.didSelectSliceType(QVConversionUnitTypeDataRate);
    runFor(1);
    auto* rate = dynamic_cast<QVDataRateView*>(controller.categoryExplorerView()->categoryView().get());
    ASSERT_NE(rate, nullptr);
    EXPECT_TRUE(rate->autoscrollerView()->animating());
    application().enterBackground();
    EXPECT_FALSE(rate->autoscrollerView()->animating());
    application().enterForeground();
    runFor(1);
    EXPECT_TRUE(rate->autoscrollerView()->animating());
}

// A tablet started in landscape shows the menu and, beside it, the last category's view, as after a
// turn to landscape; in portrait a first launch shows the menu alone.
TEST_F(ExplorerAppTest, ATabletStartedInLandscapeOpensTheCategoryBesideTheMenu) {
    struct Case {
        const char* name;
        int orientation;
        bool opened;
    };
    // Portrait first: leaving a tablet in landscape saves it as out of the menu.
    const Case cases[] = {{"portrait", platform::ui::kOrientationPortrait, false},
                          {"landscape", platform::ui::kOrientationLandscapeLeft, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::DeviceProfileScope tablet(apptest::device(platform::ui::Idiom::Tablet, c.orientation));
        QVMainViewController& controller = launch();
        runFor(1);
        const auto& explorer = controller.categoryExplorerView();
        EXPECT_FALSE(controller.menuView()->isHidden());
        EXPECT_EQ(controller.isExploring(), c.opened);
        EXPECT_EQ(explorer->isHidden(), !c.opened);
        if (c.opened) {
            ASSERT_TRUE(explorer->categoryView());
            EXPECT_EQ(explorer->categoryView()->conversionType(), QVConversionUnitTypeTemperature);
            EXPECT_FALSE(explorer->boundButtons()[0]->currentTitle().empty());
        }
        quit();
    }
}

}  // namespace
