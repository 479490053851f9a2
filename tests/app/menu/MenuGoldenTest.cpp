// The category menu as a person sees it, against golden dumps and pictures (QV_UPDATE_GOLDENS=1
// writes them again): a phone in English and in French, a tablet in portrait and in landscape, each
// settled on the length category. The tablet cases run in a process of their own (their pictures
// come from the tablet's sheets, which the image loader cuts once, for the device it starts on);
// landscape on a tablet also chooses at once.
#include "MenuTesting.h"

#include "support/Golden.h"
#include "support/TempHome.h"

#include <filesystem>

using menutest::Device;
namespace fs = std::filesystem;

namespace {

class MenuGoldenTest : public menutest::MenuTest {
protected:
    // The menu settled on the length category, compared with the goldens named name.
    void expectGolden(Device device, const std::string& name, float scale = 1) {
        showMenu(device, 11);
        // Settled, with the selected icon at the top of its pulse.
        runFor(2.4);
        platform::ui::Transaction::flush();
        const double now = platform::ui::mediaTime();
        const auto bitmap = platform::ui::render(*menu_->layer(), now, scale);
        bitmap.writePNG(uitest::outputPath("menu-" + name + ".png"));
        const std::string dump = platform::ui::dumpTree(*menu_->layer(), now);

        const fs::path dir = testsupport::fixturesDir() / "app" / "menu";
        testsupport::expectMatchesGolden(dump, dir / (name + ".txt"));
        uitest::expectMatchesReference(bitmap, dir / (name + ".png"));
    }
};

TEST_F(MenuGoldenTest, PhoneInEnglishAndFrench) {
    expectGolden(Device::Phone, "phone-en");
    platform::setPreferredLanguages({"fr"});
    expectGolden(Device::Phone, "phone-fr");
}

TEST_F(MenuGoldenTest, TabletInPortraitAndLandscape) {
    expectGolden(Device::TabletPortrait, "tablet-portrait", 0.5f);
    expectGolden(Device::TabletLandscape, "tablet-landscape", 0.5f);
}

// In landscape the selection is to the right of the wheel and a turn that ends there chooses: a tap
// on another icon turns it to 180 degrees and reports its category without a second tap.
TEST_F(MenuGoldenTest, TabletInLandscapeChoosesTheTappedIcon) {
    auto& menu = showMenu(Device::TabletLandscape, 11);
    menu.setAnimatingOnSelection(true);
    runFor(3);
    const QVWheelView& icons = *menu.iconWheelView();
    EXPECT_EQ(icons.selectionAngle(), 180);
    EXPECT_FALSE(icons.tapToSelect());
    EXPECT_TRUE(menu.invisibleNameWheelSelectionButton()->isHidden());
    EXPECT_EQ(menu.selectedType(), 11);
    // The name wheel sits right above the icon wheel, under the hood.
    const auto& layers = menu.layer()->sublayers();
    const auto at = [&](const auto& layer) {
        return std::find(layers.begin(), layers.end(), layer) - layers.begin();
    };
    EXPECT_EQ(at(menu.nameWheelView()->layer()), at(icons.layer()) + 1);
    EXPECT_EQ(at(menu.menuOverlayLayer()), at(icons.layer()) + 2);

    // The icon two slices further round (at 252 degrees, below the selection) comes to 180.
    touches().tap(iconAt(252));
    runFor(1);
    ASSERT_EQ(delegate_.log.size(), 1u);
    EXPECT_EQ(delegate_.log[0], "select " + std::to_string(menu.selectedType()));
    EXPECT_NE(menu.selectedType(), 11);
    EXPECT_EQ(menu.lastSelectedType(), menu.selectedType());
}

// Positioning in landscape turns slices onto the selection angle at every step: none of those
// choose, and nothing spins.
TEST_F(MenuGoldenTest, TabletInLandscapePositioningChoosesNothing) {
    auto& menu = showMenu(Device::TabletLandscape, 11);
    menu.setAnimatingOnSelection(true);
    runFor(1);
    menu.setWheelPositionOnUnitType(17);
    EXPECT_EQ(menu.selectedType(), 17);
    runFor(1);
    EXPECT_TRUE(delegate_.log.empty());
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(menu.iconSlice(i)->iconLayer()->animationForKey("transform.rotation.z"));
}

}  // namespace
