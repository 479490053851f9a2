// The main screen drives the real explorer: a chosen category opens its view, the view's tilt interval
// reaches the accelerometer and the samples reach the view, the background stops it and the foreground
// restarts it.
#include "app/AppTesting.h"
#include "app/explorer/QVCategoryExplorerView.h"
#include "views/QVDataRateView.h"
#include "views/QVForceView.h"

namespace {

class ExplorerAppTest : public apptest::AppTest {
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

}  // namespace
