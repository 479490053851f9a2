// Where the main screen puts its elements by device, orientation and edit mode (compared with the
// golden dumps of tests/fixtures/app/layout/; QV_UPDATE_GOLDENS=1 writes them again), and what a
// tablet does around a turn.
#include "model/services/QVPreferenceKeys.h"
#include "support/Golden.h"
#include "support/app/LaunchTestSupport.h"

#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/present/Transition.h"

#include <cmath>
#include <numbers>
#include <sstream>

using namespace apptest;
using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;

namespace {

constexpr int kPortrait = 1;
constexpr int kLandscape = 3;

class LayoutTest : public LaunchTest {
protected:
    // A launch past the first one, so that no help overlay lies over the screen.
    QVMainViewController& launchAgain() {
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        return launch();
    }
};

TEST_F(LayoutTest, ElementsByDeviceOrientationAndEditModeMatchTheGoldenDumps) {
    struct Case {
        const char* name;
        Idiom idiom;
        int orientation;
    };
    const Case cases[] = {{"phone-portrait", Idiom::Phone, kPortrait},
                          {"tablet-portrait", Idiom::Tablet, kPortrait},
                          {"tablet-landscape", Idiom::Tablet, kLandscape}};
    const std::filesystem::path goldens = testsupport::fixturesDir() / "app" / "layout";
    for (const Case& c : cases) {
        for (bool editing : {false, true}) {
            const std::string name = std::string(c.name) + (editing ? "-editing" : "");
            SCOPED_TRACE(name);
            DeviceProfileScope scope(device(c.idiom, c.orientation));
            QVMainViewController& main = launchAgain();
            main.setEditingForTesting(editing);
            main.sizeFrameAndLayersToOrientation();
            const std::string dump = layoutDump();
            testsupport::expectMatchesGolden(dump, goldens / (name + ".txt"));
            quit();
        }
    }
}

TEST_F(LayoutTest, EditModeLowersEverythingUnderTheEditorByItsHeight) {
    DeviceProfileScope scope(device(Idiom::Phone));
    QVMainViewController& main = launchAgain();
    std::vector<platform::ui::Rect> before;
    const std::vector<std::shared_ptr<platform::ui::View>> moved{
        main.visualizerView(), main.menuView(), main.categoryExplorerView(), main.unitsView()};
    for (const auto& view : moved) before.push_back(view->frame());
    main.setEditingForTesting(true);
    main.sizeFrameAndLayersToOrientation();
    for (size_t i = 0; i < moved.size(); ++i) {
        SCOPED_TRACE(moved[i]->identifier());
        EXPECT_EQ(moved[i]->frame().origin.y, before[i].origin.y + 44);
    }
    EXPECT_EQ(main.menuView()->frame(), main.categoryExplorerView()->frame())
        << "the phone's explorer covers the menu";
    EXPECT_FALSE(main.keyboardBar()->isHidden()) << "the extended keyboard is on by default";
    platform::UserDefaults::standardUserDefaults().setBool(false, kQVExtendedKeyboardKey);
    main.sizeFrameAndLayersToOrientation();
    EXPECT_TRUE(main.keyboardBar()->isHidden());
}

TEST_F(LayoutTest, OnlyATabletTurns) {
    {
        DeviceProfileScope scope(device(Idiom::Phone));
        QVMainViewController& main = launchAgain();
        for (int orientation = 1; orientation <= 4; ++orientation)
            EXPECT_EQ(main.shouldAutorotateToInterfaceOrientation(orientation), orientation == kPortrait);
        DeviceProfile::current().setOrientation(kLandscape);
        EXPECT_EQ(application().interfaceOrientation(), kPortrait);
        EXPECT_EQ(main.visualizerView()->frame().size.height, 154);
        quit();
    }
    DeviceProfileScope scope(device(Idiom::Tablet));
    QVMainViewController& main = launchAgain();
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_TRUE(main.shouldAutorotateToInterfaceOrientation(orientation));
}

TEST_F(LayoutTest, ATabletTurnCoversTheScreenThenShowsMenuAndCategorySideBySide) {
    DeviceProfileScope scope(device(Idiom::Tablet, kPortrait));
    QVMainViewController& main = launchAgain();
    main.showHelp();
    ASSERT_NE(main.helpView(), nullptr);

    DeviceProfile::current().setOrientation(kLandscape);
    ASSERT_EQ(application().interfaceOrientation(), kLandscape);
    // Laid out for landscape as the turn begins, under the cover of the new shape, which goes only
    // when the turn is over.
    const auto cover = main.rotationCoverView();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(main.view().subviews().back(), cover);
    EXPECT_EQ(cover->frame(), (platform::ui::Rect{0, 0, 1024, 768}));
    EXPECT_EQ(cover->backgroundColor(), QVAppVisuals::transitionViewBgColor());
    EXPECT_NE(cover->layer()->contents(), nullptr) << "the picture \"transition\"";
    EXPECT_EQ(main.visualizerView()->frame().size.height, 132);
    runFor(platform::ui::Application::kRotationDuration / 2);
    application().keyWindow().snapshot().writePNG(uitest::outputPath("app-rotation-cover.png"));
    EXPECT_NE(main.rotationCoverView(), nullptr);
    runFor(platform::ui::Application::kRotationDuration / 2);
    EXPECT_EQ(main.rotationCoverView(), nullptr);
    for (const auto& view : main.view().subviews()) EXPECT_NE(view->identifier(), "rotationCoverView");
    EXPECT_EQ(main.helpView(), nullptr) << "the turn takes the help overlay away";
    EXPECT_TRUE(main.isExploring());
    EXPECT_FALSE(main.menuView()->isHidden());
    EXPECT_FALSE(main.categoryExplorerView()->isHidden());
    EXPECT_EQ(main.categoryExplorerView()->frame(),
              (platform::ui::Rect{1024 / 2 - 64, 132, 1024 / 2 + 64, 768 - 132}));
    EXPECT_TRUE(main.menuView()->animatingOnSelection());
    runFor(1);
    EXPECT_EQ(main.currentConversionUnitType(), 17) << "the category the menu shows opens beside it";
    EXPECT_EQ(main.menuView()->selectedType(), 17) << "the wheel is on it again after the new layout";

    // Back in portrait the next category opens with the short transition of a turn, then the normal one.
    DeviceProfile::current().setOrientation(kPortrait);
    ASSERT_EQ(application().interfaceOrientation(), kPortrait);
    runFor(platform::ui::Application::kRotationDuration);
    EXPECT_TRUE(main.changeOrientation());
    main.didSelectSliceType(QVConversionUnitTypeLength);
    auto transition = main.categoryExplorerView()->layer()->animationForKey("transition");
    ASSERT_NE(transition, nullptr);
    EXPECT_DOUBLE_EQ(transition->duration(), 0.01);
    EXPECT_FALSE(main.changeOrientation());
    main.didHitMenuButton();
    main.didSelectSliceType(QVConversionUnitTypeMass);
    transition = main.categoryExplorerView()->layer()->animationForKey("transition");
    ASSERT_NE(transition, nullptr);
    EXPECT_DOUBLE_EQ(transition->duration(), 0.35);
}

TEST_F(LayoutTest, BesideATabletsCategoryAnotherIconOpensAsItReachesTheSelection) {
    DeviceProfileScope scope(device(Idiom::Tablet, kLandscape));
    QVMainViewController& main = launchAgain();
    runFor(1);
    QVMenuView& menu = *main.menuView();
    ASSERT_EQ(menu.selectedType(), 17);
    main.didSelectSliceType(17);
    ASSERT_TRUE(main.isExploring());

    // The icon one slice above the selected one, on the right of the wheel's centre.
    const float angle = 36 * std::numbers::pi_v<float> / 180;
    menu.iconWheelView()->moveToLocation({256 + 200 * std::cos(angle), 256 - 200 * std::sin(angle)});
    runFor(1);
    const int reached = menu.selectedType();
    EXPECT_NE(reached, 17);
    EXPECT_EQ(main.currentConversionUnitType(), reached) << "opened without a second tap";
    EXPECT_EQ(menu.lastSelectedType(), reached);
    EXPECT_FALSE(menu.isHidden());
    EXPECT_FALSE(main.categoryExplorerView()->isHidden());
}

}  // namespace
