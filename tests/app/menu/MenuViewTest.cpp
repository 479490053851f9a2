// The category menu on a phone: its wheels and their settings, the slices and their pictures, the
// name wheel following the icon wheel, lists longer and shorter than the ten slices, positioning on a
// category, choosing one (the spin, the tick, the report) and the buttons.
#include "MenuTesting.h"

#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "toolkit/images/QVImageLoader.h"
#include "ui/Accessibility.h"

#include <algorithm>
#include <set>

using menutest::Device;
using platform::ui::Rect;

namespace {

class MenuViewTest : public menutest::MenuTest {
protected:
    // The category of the name wheel's selected slice.
    int selectedName() const {
        const auto slice = menu_->nameSlice(menu_->nameWheelView()->selectedSliceIndex());
        return slice ? slice->unitType() : 0;
    }
};

TEST_F(MenuViewTest, BothWheelsTakeTheirSettingsForThePhoneInPortrait) {
    auto& menu = showMenu(Device::Phone);
    const QVWheelView& icons = *menu.iconWheelView();
    const QVWheelView& names = *menu.nameWheelView();
    EXPECT_EQ(icons.frame(), Rect(32, -16, 256, 256));
    EXPECT_EQ(names.frame(), Rect(-30, -78, 380, 380));
    EXPECT_EQ(icons.selectionAngle(), 270);
    EXPECT_EQ(std::pair(icons.deadZoneStart(), icons.deadZoneEnd()), std::pair(53.0, 127.0));
    EXPECT_EQ(std::pair(icons.forbiddenInteractionZoneStart(), icons.forbiddenInteractionZoneEnd()),
              std::pair(36.0, 144.0));
    EXPECT_EQ(icons.firstSliceInitAngle(), 18);
    EXPECT_TRUE(icons.tapToSelect());
    EXPECT_EQ(icons.fillMode(), 1);
    EXPECT_EQ(names.selectionAngle(), 90);
    EXPECT_EQ(std::pair(names.deadZoneStart(), names.deadZoneEnd()), std::pair(233.0, 307.0));
    EXPECT_EQ(names.firstSliceInitAngle(), -18);
    EXPECT_EQ(names.fillMode(), 0);
    EXPECT_TRUE(names.gestureRecognizers().empty());
    EXPECT_FALSE(icons.gestureRecognizers().empty());
    // Bottom to top: the name wheel, the background with its window, the icon wheel, the hood.
    const auto& layers = menu.layer()->sublayers();
    ASSERT_GE(layers.size(), 4u);
    EXPECT_EQ(layers[0], names.layer());
    EXPECT_EQ(layers[1], menu.menuBackgroundLayer());
    EXPECT_EQ(layers[2], icons.layer());
    EXPECT_EQ(layers[3], menu.menuOverlayLayer());
    EXPECT_EQ(icons.accessibilityLabel(),
              platform::Bundle::mainBundle().localizedString("WHEEL_ACCESSIBILITY_LABEL"));
    EXPECT_EQ(menu.invisibleNameWheelSelectionButton()->frame(), Rect(100, 265, 120, 40));
    EXPECT_FALSE(menu.invisibleNameWheelSelectionButton()->isHidden());
    // With no category to show, the search at the end of the layout went once round the list of
    // twenty and one step more from slice 3.
    EXPECT_EQ(menu.selectedType(), menu.favoriteUnits()[4]);
}

TEST_F(MenuViewTest, SlicesShowTheListInOrderWithTheirPictures) {
    auto& menu = showMenu(Device::Phone, 1);
    ASSERT_EQ(menu.favoriteUnits(), QVAppPreferences::allUnits());
    QVWheelView& icons = *menu.iconWheelView();
    QVWheelView& names = *menu.nameWheelView();
    for (int i = 0; i < 10; ++i) {
        const auto icon =
            std::static_pointer_cast<QVMenuIconSliceLayer>(menu.wheelViewSliceAtIndex(icons, i));
        const auto name =
            std::static_pointer_cast<QVMenuIconSliceLayer>(menu.wheelViewSliceAtIndex(names, i));
        const int want = menu.favoriteUnits()[static_cast<size_t>(i)];
        EXPECT_EQ(icon->unitType(), want);
        EXPECT_EQ(name->unitType(), want);
        EXPECT_EQ(icon->favoriteIndex(), i);
        EXPECT_EQ(name->favoriteIndex(), i);
        EXPECT_EQ(icon->rotationAngle(), QVReducedAngle(18 - 36 * i));
        EXPECT_EQ(name->rotationAngle(), QVReducedAngle(-18 + 36 * i));
        EXPECT_EQ(icon->iconImage(), QVMenuView::iconForUnitType(want, 0));
        EXPECT_EQ(name->iconImage(), QVMenuView::sliceIconForUnitType(want));
        EXPECT_TRUE(icon->iconImage() && name->iconImage()) << i;
        EXPECT_EQ(icon->contents(), QVImageLoader::sharedImageLoader().resourceImageNamed(
                                        i % 2 ? "slice-light" : "slice-dark", "png", true));
        EXPECT_EQ(icon->frame(), Rect(0, 128 - 128 * 0.618f / 2, 128, 128 * 0.618f));
        EXPECT_EQ(icon->iconLayer()->frame(), Rect(12, 128 * 0.618f / 2 - 16, 32, 32));
        EXPECT_EQ(name->iconLayer()->frame(), Rect(190 - 58 - 19, (190 * 0.618f - 38) / 2, 116, 38));
    }
    // Positioned on the angle (category 1): its icon and name are at the selection.
    EXPECT_EQ(menu.selectedType(), 1);
    EXPECT_EQ(selectedName(), 1);
    EXPECT_FALSE(menu.isSettingLastSelectedType());
    // The selected icon is tinted and pulses; the others are not.
    const QVMenuIconSliceLayer& selected = *menu.iconSlice(menu.iconWheelView()->selectedSliceIndex());
    EXPECT_EQ(selected.iconImage(), QVMenuView::iconForUnitType(1, 1));
    EXPECT_TRUE(selected.iconLayer()->animationForKey("opacity"));
    int pulsing = 0;
    for (int i = 0; i < 10; ++i)
        pulsing += menu.iconSlice(i)->iconLayer()->animationForKey("opacity") != nullptr;
    EXPECT_EQ(pulsing, 1);
}

TEST_F(MenuViewTest, PicturesOfACategory) {
    showMenu(Device::Phone);
    EXPECT_TRUE(QVMenuView::iconForUnitType(17, 0));
    EXPECT_NE(QVMenuView::iconForUnitType(17, 0), QVMenuView::iconForUnitType(17, 1));
    EXPECT_FALSE(QVMenuView::iconForUnitType(19, 0));
    EXPECT_FALSE(QVMenuView::sliceIconForUnitType(19));
    const auto& loader = QVImageLoader::sharedImageLoader();
    EXPECT_EQ(QVMenuView::sliceIconForUnitType(17),
              loader.resourceImageExactlyNamed("en_slice_temperature.png"));
    platform::setPreferredLanguages({"fr"});
    EXPECT_EQ(QVMenuView::sliceIconForUnitType(17),
              loader.resourceImageExactlyNamed("fr_slice_temperature.png"));
    EXPECT_NE(QVMenuView::sliceIconForUnitType(17),
              loader.resourceImageExactlyNamed("en_slice_temperature.png"));
}

// Turning the icon wheel a slice at a time walks the list in order, whatever its length and the way
// it turns, wrapping from the last entry to the first: slices take their entries as they come out of
// the hidden sector. The name wheel follows the other way and names the same category.
TEST_F(MenuViewTest, ListsLongerThanTheWheelRecycleThroughTheHiddenSector) {
    for (int n : {10, 12, 20}) {
        for (int direction : {1, -1}) {
            showFirst(n);
            auto& menu = showMenu(Device::Phone, QVAppPreferences::allUnits()[0]);
            const auto list = menu.favoriteUnits();
            ASSERT_EQ(list.size(), static_cast<size_t>(n));
            ASSERT_EQ(menu.selectedType(), list[0]);
            for (int step = 1; step <= 2 * n + 3; ++step) {
                const double before = menu.nameWheelView()->wheelAngle();
                menu.iconWheelView()->rotateWheelWithAngle(36 * direction, 0);
                const int want = list[static_cast<size_t>(((step * direction) % n + n) % n)];
                ASSERT_EQ(menu.selectedType(), want) << n << " " << direction << " " << step;
                ASSERT_EQ(selectedName(), want) << n << " " << direction << " " << step;
                EXPECT_EQ(QVReducedAngle(menu.nameWheelView()->wheelAngle() - before),
                          QVReducedAngle(-36 * direction));
            }
        }
    }
}

// A store with fewer than ten categories shown (damaged, or written by hand) fills the wheel up with
// the first hidden ones of the menu order: ten different categories, none twice.
TEST_F(MenuViewTest, ShortListsAreFilledUpToTenDifferentCategories) {
    struct Case {
        int shown;
        size_t listSize;
    } cases[] = {{3, 10}, {0, 10}, {9, 10}, {12, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        showFirst(c.shown);
        auto& menu = showMenu(Device::Phone);
        ASSERT_EQ(menu.favoriteUnits().size(), c.listSize);
        const auto all = QVAppPreferences::allUnits();
        EXPECT_TRUE(std::equal(menu.favoriteUnits().begin(), menu.favoriteUnits().end(), all.begin()))
            << "the first of the menu order";
        std::set<int> onTheWheel;
        for (int i = 0; i < 10; ++i) {
            const int want = menu.favoriteUnits()[static_cast<size_t>(i) % c.listSize];
            onTheWheel.insert(std::static_pointer_cast<QVMenuIconSliceLayer>(
                                  menu.wheelViewSliceAtIndex(*menu.iconWheelView(), i))
                                  ->unitType());
            for (const auto& wheel : {menu.iconWheelView(), menu.nameWheelView()}) {
                const auto slice =
                    std::static_pointer_cast<QVMenuIconSliceLayer>(menu.wheelViewSliceAtIndex(*wheel, i));
                EXPECT_EQ(slice->unitType(), want);
                EXPECT_EQ(slice->favoriteIndex(), i % static_cast<int>(c.listSize));
            }
        }
        EXPECT_EQ(onTheWheel.size(), 10u) << "no category twice";
        EXPECT_EQ(menu.selectedType(), selectedName());
        for (int step = 0; step < 7; ++step) {
            menu.iconWheelView()->rotateWheelWithAngle(-36, 0);
            EXPECT_EQ(menu.selectedType(), selectedName());
        }
    }
}

TEST_F(MenuViewTest, PositioningStepsUntilTheCategoryOrOnceRoundTheList) {
    showFirst(12);
    auto& menu = showMenu(Device::Phone);
    const auto list = menu.favoriteUnits();

    // A category of the list: found, the search ends there.
    menu.setWheelPositionOnUnitType(list[8]);
    EXPECT_EQ(menu.selectedType(), list[8]);
    EXPECT_FALSE(menu.isSettingLastSelectedType());
    EXPECT_EQ(menu.lastSelectedTypeCounter(), 0);
    // Its name is what the invisible button reads out.
    EXPECT_EQ(menu.invisibleNameWheelSelectionButton()->accessibilityValue(),
              QVConversionManager::sharedManager().labelForType(list[8]));

    // One that is not (the thirteenth category): the first turn and one more step per entry, then it
    // gives up; every turn of the icon wheel tells the screen reader the layout changed.
    platform::ui::Accessibility::clearPosted();
    menu.setWheelPositionOnUnitType(QVAppPreferences::allUnits()[12]);
    EXPECT_FALSE(menu.isSettingLastSelectedType());
    EXPECT_EQ(menu.lastSelectedTypeCounter(), 0);
    EXPECT_EQ(platform::ui::Accessibility::posted().size(), list.size() + 1);
}

TEST_F(MenuViewTest, TappingTheSelectedIconSpinsItAndThenReportsTheCategory) {
    auto& menu = showMenu(Device::Phone, 11);
    menu.setAnimatingOnSelection(true);
    runFor(2);
    render(2);  // the start's sounds are over
    touches().tap(iconAt(270));
    const auto& spin = *menu.iconSlice(menu.iconWheelView()->selectedSliceIndex())->iconLayer();
    ASSERT_TRUE(spin.animationForKey("transform.rotation.z"));
    EXPECT_DOUBLE_EQ(spin.animationForKey("transform.rotation.z")->duration(), 0.3);
    EXPECT_GT(loudness(0.2), 0.01f);  // the tick
    runFor(0.1);
    EXPECT_TRUE(delegate_.log.empty());  // not before the spin ends
    runFor(0.3);
    EXPECT_EQ(delegate_.log, std::vector<std::string>{"select 11"});
    EXPECT_EQ(menu.lastSelectedType(), 11);

    // The name under the selection chooses as well.
    delegate_.log.clear();
    touches().tap({160, 285});
    runFor(0.4);
    EXPECT_EQ(delegate_.log, std::vector<std::string>{"select 11"});
}

TEST_F(MenuViewTest, WithoutSelectionSpinsATapNeitherSpinsNorReports) {
    auto& menu = showMenu(Device::Phone, 11);
    menu.setAnimatingOnSelection(false);
    runFor(2);
    render(2);
    touches().tap(iconAt(270));
    EXPECT_FALSE(menu.iconSlice(menu.iconWheelView()->selectedSliceIndex())
                     ->iconLayer()
                     ->animationForKey("transform.rotation.z"));
    EXPECT_LT(loudness(0.5), 0.001f);
    EXPECT_TRUE(delegate_.log.empty());
}

TEST_F(MenuViewTest, ButtonsTellTheDelegateAndTheSoundPicturesFollowTheSetting) {
    auto& menu = showMenu(Device::Phone);
    const auto& loader = QVImageLoader::sharedImageLoader();
    const auto pictureOf = [&](const char* name) { return loader.resourceImageNamed(name, "png", true); };
    ASSERT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey));
    EXPECT_EQ(menu.soundButton()->imageForState(platform::ui::kControlStateNormal),
              pictureOf("menu-sound-on-normal"));

    const auto centreOf = [](const platform::ui::Button& b) { return b.frame().center(); };
    for (const auto& button :
         {menu.preferencesButton(), menu.helpButton(), menu.actionButton(), menu.soundButton()})
        touches().tap(centreOf(*button));
    EXPECT_EQ(delegate_.log, (std::vector<std::string>{"preferences", "help", "action", "sound"}));
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(kQVSoundsKey));
    EXPECT_EQ(menu.soundButton()->imageForState(platform::ui::kControlStateNormal),
              pictureOf("menu-sound-off-normal"));
    EXPECT_EQ(menu.soundButton()->imageForState(platform::ui::kControlStateHighlighted),
              pictureOf("menu-sound-off-highlight"));
    touches().tap(centreOf(*menu.soundButton()));
    EXPECT_EQ(menu.soundButton()->imageForState(platform::ui::kControlStateNormal),
              pictureOf("menu-sound-on-normal"));

    // Leaving hides the name wheel; coming back shows it.
    menu.transitionOut();
    EXPECT_TRUE(menu.nameWheelView()->isHidden());
    menu.transitionIn();
    EXPECT_FALSE(menu.nameWheelView()->isHidden());
}

TEST_F(MenuViewTest, ALayoutKeepsTheMenuAsItsOwnerLeftIt) {
    auto& menu = showMenu(Device::Phone, 11);
    for (const bool hidden : {true, false}) {
        menu.setHidden(hidden);
        menu.setNeedsLayout();
        platform::ui::Transaction::flush();
        EXPECT_EQ(menu.isHidden(), hidden);
        EXPECT_EQ(menu.selectedType(), 11) << "laid out all the same";
    }
}

TEST_F(MenuViewTest, NoCategoryIsSelectedBeforeTheFirstLayout) {
    device_.emplace(menutest::profile(Device::Phone));
    auto menu = QVMenuView::create({0, 0, 320, 480});
    EXPECT_EQ(menu->selectedType(), 0);
    EXPECT_EQ(menu->iconWheelView()->sliceCount(), 0);
}

}  // namespace
