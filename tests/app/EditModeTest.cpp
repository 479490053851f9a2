// Edit mode: the content slides under the editor and back, once; the grammar help opens by itself
// the first time; the keyboard bar's colours; the help overlay's flashes for the screen as it is.
#include "model/services/QVPreferenceKeys.h"
#include "support/app/DispatchTestSupport.h"
#include "ui/DeviceProfile.h"

#include <gtest/gtest.h>

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// stripY and menuY read the top edges of the strip and the menu, the two positions that edit mode
// shifts.
class EditModeTest : public dispatchtest::ScreenTest {
protected:
    float stripY() const { return controller_.visualizerView()->frame().minY(); }
    float menuY() const { return controller_.menuView()->frame().minY(); }
};

TEST_F(EditModeTest, ContentMovesUnderTheEditorAndBackOnce) {
    controller_.didSwipeDown();
    EXPECT_TRUE(controller_.isEditing());
    EXPECT_TRUE(controller_.editingLock());
    EXPECT_FALSE(controller_.visualizerView()->showInfoText());
    runFor(0.2);  // the two 0.15 s moves
    // The strip moves from 0 to 44 and the menu from 154 to 198, so both shift by the same 44.
    EXPECT_FLOAT_EQ(stripY(), 44);
    EXPECT_FLOAT_EQ(menuY(), 154 + 44);
    EXPECT_TRUE(controller_.editorView()->textField()->isFirstResponder());
    // Another swipe down while editing changes nothing.
    controller_.didSwipeDown();
    runFor(0.2);
    // A second shift would have left the strip at 88.
    EXPECT_FLOAT_EQ(stripY(), 44);

    // A swipe up resigns the editor; the keyboard-closed path moves everything back, once.
    controller_.didSwipeUp();
    // The loop steps at most 30 frames of 1/60 s, half a second, and stops as soon as the field
    // gives up focus, so the test does not rest on the exact moment of resigning.
    for (int frame = 0; frame < 30 && controller_.editorView()->textField()->isFirstResponder(); ++frame) {
        runFor(1.0 / 60);
    }
    // The bar's layer must carry a transition from the bottom lasting 0.05 s.
    expectPush(*controller_.keyboardBar()->layer(), dispatchtest::Subtype::FromBottom, 0.05);
    runFor(0.2);
    EXPECT_FALSE(controller_.isEditing());
    EXPECT_FALSE(controller_.editingLock());
    EXPECT_FALSE(controller_.editorView()->textField()->isFirstResponder());
    // Leaving restores the resting positions, 0 for the strip and 154 for the menu.
    EXPECT_FLOAT_EQ(stripY(), 0);
    EXPECT_FLOAT_EQ(menuY(), 154);
    EXPECT_TRUE(controller_.visualizerView()->showInfoText());
    EXPECT_TRUE(controller_.keyboardBar()->isHidden());

    // The keyboard's Done key leaves the same way.
    controller_.didTapVisualizer();
    runFor(0.2);
    EXPECT_FLOAT_EQ(stripY(), 44);
    // A newline typed into the field acts as the Done key and leaves by the same path.
    controller_.editorView()->textField()->insertText("\n");
    runFor(0.2);
    EXPECT_FALSE(controller_.isEditing());
    EXPECT_FLOAT_EQ(stripY(), 0);
}

TEST_F(EditModeTest, TheFirstOpeningShowsTheGrammarHelpOnce) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The flag is forced on so that this opening counts as the first.
    controller_.setEditorFirstLaunch(true);
    controller_.toggleEditMode();
    EXPECT_TRUE(controller_.showingEditorHelpView());
    EXPECT_FALSE(controller_.editorHelpView()->isHidden());
    expectPush(*controller_.editorHelpView()->layer(), dispatchtest::Subtype::FromTop, 0.15);
    EXPECT_FALSE(controller_.editorFirstLaunch());
    // The flag is stored as false, not left absent, so later launches read it as already seen.
    EXPECT_FALSE(defaults.objectForKey(kQVEditorFirstLaunchKey).isNull());
    EXPECT_FALSE(defaults.boolForKey(kQVEditorFirstLaunchKey));
    runFor(0.2);

    // Leaving hides it, and the flag says so; the next opening leaves it closed.
    controller_.toggleEditMode();
    runFor(0.2);
    EXPECT_FALSE(controller_.showingEditorHelpView());
    EXPECT_TRUE(controller_.editorHelpView()->isHidden());
    // With the flag now clear, this opening leaves the help closed.
    controller_.toggleEditMode();
    runFor(0.2);
    EXPECT_FALSE(controller_.showingEditorHelpView());
    // The help button opens it; the keyboard closing hides it, leaving the flag clear.
    controller_.editorView()->didTapOnHelp();
    EXPECT_TRUE(controller_.showingEditorHelpView());
    // Losing focus closes the help that the button opened.
    controller_.editorView()->resignFirstResponder();
    runFor(0.2);
    EXPECT_FALSE(controller_.showingEditorHelpView());
    EXPECT_TRUE(controller_.editorHelpView()->isHidden());
}

TEST_F(EditModeTest, KeyboardBarColoursPerDeviceAndStyle) {
    const struct {
        bool tablet, fresh;
        Color at0, at025, at1;
    } rows[] = {
        {true, true, Color::rgba(0.749f, 0.749f, 0.749f), Color::rgba(0.616f, 0.612f, 0.655f),
         Color::rgba(0.525f, 0.522f, 0.561f)},
        {true, false, Color::rgba(0.749f, 0.749f, 0.749f), Color::rgba(0.616f, 0.612f, 0.655f),
         Color::rgba(0.525f, 0.522f, 0.561f)},
        {false, false, Color::rgba(0.756f, 0.780f, 0.807f), Color::rgba(0.628f, 0.658f, 0.702f),
         Color::rgba(0.506f, 0.537f, 0.587f)},
        {false, true, Color::rgba(1, 1, 1, 0.25f), Color::rgba(0, 0, 0, 0.85f), Color::rgba(0, 0, 0, 0.75f)},
    };
    for (const auto& row : rows) {
        const auto colours = QVMainViewController::keyboardBarColours(row.tablet, row.fresh);
        EXPECT_EQ(colours[0], row.at0);
        EXPECT_EQ(colours[1], row.at025);
        EXPECT_EQ(colours[2], row.at1);
    }
}

TEST_F(EditModeTest, TheKeyboardBarShowsOnlyInEditModeWithTheExtendedKeyboard) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Each pass sets the extended-keyboard preference, opens the editor and delivers a
    // keyboard-shown event by hand. The bar shows only when the preference is on. After leaving,
    // the same event keeps the bar hidden.
    for (const bool extended : {true, false}) {
        defaults.setBool(extended, kQVExtendedKeyboardKey);
        controller_.toggleEditMode();
        runFor(0.2);
        controller_.keyboardDidShow({});
        EXPECT_EQ(controller_.keyboardBar()->isHidden(), !extended) << extended;
        controller_.toggleEditMode();
        runFor(0.2);
        controller_.keyboardDidShow({});
        EXPECT_TRUE(controller_.keyboardBar()->isHidden());
    }
}

TEST_F(EditModeTest, EachBarKeyTypesItsTextAtTheCaret) {
    const struct {
        int code;
        const char* language;
        const char* typed;  // what follows "3 ft" once the key is hit
    } rows[] = {
        {0, "en", "$"},      {1, "en", "\u20AC"}, {2, "en", "\u00A3"}, {4, "en", " in "},
        {4, "fr", " en "},   {5, "en", "/"},      {6, "en", "\u00B5"}, {7, "en", "\u00B0"},
        {8, "en", "\u00B2"}, {9, "en", "\u00B3"}, {3, "en", ""},  // the locator's key types nothing itself
        {-1, "en", ""},      {10, "en", ""},
    };
    controller_.toggleEditMode();
    runFor(0.2);
    auto& field = *controller_.editorView()->textField();
    for (const auto& row : rows) {
        apptest::useLanguage(row.language);
        field.setText("3 ft");
        // The caret sits after the four characters of "3 ft" with nothing selected, so each key's
        // text is appended.
        field.setSelectedRange({4, 0});
        controller_.didHitKeyboardBarKey(row.code);
        EXPECT_EQ(field.text(), std::string("3 ft") + row.typed) << row.code << " " << row.language;
    }
}

TEST_F(EditModeTest, HelpOverlayFlashesWhatTheScreenShows) {
    using Flashes = std::vector<std::string>;
    const auto names = [this] {
        Flashes out;
        for (const auto& flash : controller_.helpFlashes()) out.push_back(flash.name);
        return out;
    };
    // A text in the strip (the launch's conversion would flash the whole strip's help).
    controller_.displayVisualizerTextMessage("hello");
    EXPECT_EQ(names(), (Flashes{"VISUALIZER_HELP", "MENU_HELP"}));
    const auto flashes = controller_.helpFlashes();
    EXPECT_EQ(flashes[0].frame, Rect(10, 10, 300, 134));
    EXPECT_EQ(flashes[1].frame, Rect(5, 159, 310, 316));

    // A conversion opens its category, so the second flash becomes the category's help over a
    // slightly larger frame, appearing at 0.2.
    controller_.commandForTextDidChange(apptest::commandFor("3 ft in cm"));
    EXPECT_EQ(names(), (Flashes{"VISUALIZER_ALL_HELP", "CATEGORY_HELP"}));
    EXPECT_EQ(controller_.helpFlashes()[1].frame, Rect(3, 157, 314, 320));
    EXPECT_FLOAT_EQ(controller_.helpFlashes()[1].appearance, 0.2f);

    auto tablet = uitest::phone();
    tablet.setIdiom(platform::ui::Idiom::Tablet);
    tablet.setScreenSize({768, 1024});
    tablet.setOrientation(platform::ui::kOrientationLandscapeRight);
    // While the scope lives, the screen is a landscape tablet 1024 wide. The menu and the category
    // then flash side by side, the menu's flash being 1024/2 - 64 - 6 = 442 wide.
    platform::ui::DeviceProfileScope scope(tablet);
    EXPECT_EQ(names(), (Flashes{"VISUALIZER_ALL_HELP", "MENU_HELP", "CATEGORY_HELP"}));
    EXPECT_FLOAT_EQ(controller_.helpFlashes()[1].frame.width(), 1024.f / 2 - 64 - 6);

    // The overlay covers the screen, and goes when it is done.
    controller_.showHelp();
    ASSERT_NE(controller_.helpView(), nullptr);
    // The overlay fills the landscape screen, 1024 by 768, and is the topmost subview.
    EXPECT_EQ(controller_.helpView()->frame(), Rect(0, 0, 1024, 768));
    EXPECT_EQ(controller_.view().subviews().back(), controller_.helpView());
    controller_.helpViewControllerDidFinish(*controller_.helpView());
    // Finishing removes the overlay and clears the controller's pointer to it.
    EXPECT_EQ(controller_.helpView(), nullptr);
}

}  // namespace
