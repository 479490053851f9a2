// Where the main screen puts its elements by device, orientation and edit mode (compared with the
// golden dumps of tests/fixtures/app/layout/; QV_UPDATE_GOLDENS=1 writes them again), what a tablet
// does around a turn, and what the strip and the category view show after turns and reloads.
#include "app/AppNotifications.h"
#include "model/services/QVPreferenceKeys.h"
#include "support/Golden.h"
#include "support/app/LaunchTestSupport.h"

#include "platform/NotificationCenter.h"
#include "query/QVTextManager.h"
#include "support/TempHome.h"
#include "support/app/StripTestSupport.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/present/Transition.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

using namespace apptest;
using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;
using platform::ui::Idiom;

namespace {

constexpr int kPortrait = 1;
constexpr int kLandscape = 3;
constexpr int kLandscapeLeft = 4;

class LayoutTest : public LaunchTest {
protected:
    // A launch past the first one, so that no help overlay lies over the screen.
    QVMainViewController& launchAgain() {
        platform::UserDefaults::standardUserDefaults().setInteger(5, kQVUsageCountKey);
        return launch();
    }
    static void turnTo(int orientation) {
        DeviceProfile::current().setOrientation(orientation);
        runFor(1);
    }
    // Types the query into the editor (opened with a tap on the strip) as a person does, over what it
    // held, and waits for its answer; Return closes the editor unless it is to stay open.
    void ask(const std::string& query, bool thenReturn = true) {
        QVMainViewController& main = controller();
        if (!main.isEditing()) {
            main.didTapVisualizer();
            runFor(0.5);
        }
        platform::ui::TextField& field = *main.editorView()->textField();
        field.selectAll();
        field.deleteBackward();
        if (!query.empty()) field.insertText(query);
        runFor(0.5);
        QVTextManager::sharedManager().waitUntilAllOperationsAreFinished();
        runFor(0.01);
        if (!thenReturn) return;
        field.insertText("\n");
        runFor(0.5);
    }
    // What the strip draws and would copy, the editor's colour, the conversion held and the category
    // the category view shows, one line.
    std::string shown() {
        QVMainViewController& main = controller();
        QVVisualizerView& strip = *main.visualizerView();
        striptest::settle(strip);
        std::ostringstream out;
        out << "strip " << strip.currentMode() << ":";
        for (const auto& text : striptest::drawnTexts(strip)) out << " [" << text << "]";
        out << " copies " << strip.resultString().value_or("(none)") << "; editor "
            << (main.editorView()->textField()->textColor() == QVAppVisuals::editorErrorTextColor()
                    ? "red"
                    : "normal");
        const auto& data = QVConversionDataManager::sharedManager();
        out << "; holds " << data.stringRepresentation().value_or("(none)")
            << (data.commandConversionError() ? " in error" : "") << "; category view ";
        const auto& view = main.categoryExplorerView()->categoryView();
        out << (view ? view->conversionType() : 0);
        return out.str();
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

// What the strip and the category view show is what a person asked for: the turns of a tablet (there,
// a second one, back) and what shows the screen again without anyone asking (the digits chosen again,
// a sheet closing over the screen) leave them as they were. A query not understood stays not
// understood (the editor red, nothing to copy); an answer of the calculator, an error, or a conversion
// stays that answer; the stored conversion never comes back in their place.
TEST_F(LayoutTest, TurnsAndReloadsLeaveTheStripAndTheCategoryViewAsTheyWere) {
    DeviceProfileScope scope(device(Idiom::Tablet, kPortrait));
    QVMainViewController& main = launchAgain();
    runFor(1);
    const struct {
        const char* what;
        std::function<void()> again;
    } reloads[] = {
        {"a turn to landscape", [] { turnTo(kLandscape); }},
        {"a second turn", [] { turnTo(kLandscapeLeft); }},
        {"the turn back", [] { turnTo(kPortrait); }},
        {"the digits chosen again",
         [] {
             platform::NotificationCenter::defaultCenter().post(kQVNumberOfDigitsDidChangeNotification);
             runFor(1);
         }},
        {"a sheet closing over the screen",
         [&] {
             main.presentModalViewController(std::make_shared<platform::ui::ViewController>(), false);
             main.dismissModalViewController(false);
             runFor(1);
         }},
    };
    const struct {
        const char* what;
        const char* query;
    } states[] = {
        {"an answer", "3 ft in cm"},         {"not understood", "10 kilometers in miels"},
        {"a computation", "= 2 + 3"},        {"an emptied query: the calculator's 0", ""},
        {"too large to show", "= 10^300"},   {"not understood in another category", "5 kg in poundz"},
        {"a conversion error", "3 kg in m"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        ask(state.query);
        const std::string before = shown();
        for (const auto& reload : reloads) {
            SCOPED_TRACE(reload.what);
            reload.again();
            EXPECT_EQ(shown(), before);
            if (state.query == states[1].query && &reload == &reloads[0])
                snapshot("app-turned-not-understood.png");
        }
    }
}

// A turn while the editor is open keeps what the query being typed answered: a query not understood
// stays so while the person types on, and a conversion answered just as the turn comes opens its
// category beside the menu, the wheel on it.
TEST_F(LayoutTest, ATurnWhileTypingKeepsWhatTheQueryAnswered) {
    DeviceProfileScope scope(device(Idiom::Tablet, kPortrait));
    QVMainViewController& main = launchAgain();
    runFor(1);
    ask("10 kilometers in miels", false);
    ASSERT_TRUE(main.isEditing());
    const std::string notUnderstood = shown();
    turnTo(kLandscape);
    EXPECT_EQ(shown(), notUnderstood);
    EXPECT_TRUE(main.isEditing());
    turnTo(kPortrait);
    EXPECT_EQ(shown(), notUnderstood);

    // Typed, and turned as soon as the answer comes.
    platform::ui::TextField& field = *main.editorView()->textField();
    field.selectAll();
    field.deleteBackward();
    field.insertText("3 kg in lb");
    for (int step = 0; step < 100 && main.currentConversionUnitType() != QVConversionUnitTypeMass; ++step) {
        QVTextManager::sharedManager().waitUntilAllOperationsAreFinished();
        runFor(0.01);
    }
    const std::string answered = shown();
    ASSERT_NE(answered.find("3\u2005kg"), std::string::npos) << answered;
    turnTo(kLandscape);
    runFor(2);
    EXPECT_EQ(shown(), answered);
    EXPECT_EQ(main.currentConversionUnitType(), QVConversionUnitTypeMass);
    EXPECT_EQ(main.menuView()->selectedType(), QVConversionUnitTypeMass);
}

// A conversion typed in a category the menu does not show (taken off the wheel in the settings) leaves
// the wheel on another one: a turn shows the conversion's category beside the menu, not the wheel's
// with its stored conversion in the strip.
TEST_F(LayoutTest, ATurnKeepsTheCategoryOfAnAnswerTheMenuDoesNotShow) {
    DeviceProfileScope scope(device(Idiom::Tablet, kPortrait));
    platform::UserDefaults::standardUserDefaults().setBool(false, "length");
    QVMainViewController& main = launchAgain();
    runFor(1);
    ask("3 ft in cm");
    const std::string answered = shown();
    ASSERT_NE(main.menuView()->selectedType(), QVConversionUnitTypeLength);
    for (const int orientation : {kLandscape, kPortrait, kLandscapeLeft}) {
        SCOPED_TRACE(orientation);
        turnTo(orientation);
        EXPECT_EQ(shown(), answered);
    }
    EXPECT_EQ(main.currentConversionUnitType(), QVConversionUnitTypeLength);
    EXPECT_FALSE(main.categoryExplorerView()->isHidden());
}

}  // namespace
