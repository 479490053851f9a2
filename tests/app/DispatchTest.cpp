// The main screen's answer to each command: the editor's colour, the strip, the category shown and
// the stored conversion, the new-standard-units alert, the units table, and the taps on the strip.
// The menu, explorer and units table are the screen's own elements; what they do themselves is
// tested with them.
#include "model/services/QVPreferenceKeys.h"
#include "support/app/DispatchTestSupport.h"

#include <gtest/gtest.h>

using dispatchtest::Subtype;
using platform::ui::Color;

namespace {

class DispatchTest : public dispatchtest::ScreenTest {};

TEST_F(DispatchTest, EveryKindOfCommandFindsItsPlace) {
    const Color normal = QVAppVisuals::editorNormalTextColor();
    const Color error = QVAppVisuals::editorErrorTextColor();
    auto& data = QVConversionDataManager::sharedManager();
    const struct {
        const char* what;
        std::shared_ptr<QVCommandNode> command;
        Color colour;
        int mode;      // the strip's afterwards
        int category;  // shown afterwards (0: the menu)
    } rows[] = {
        // The launch put the current conversion in the strip, which says it is no answer to this query.
        {"nothing understood says so in the strip", nullptr, error, 1, 0},
        {"computation", apptest::commandFor("=2+3"), normal, 2, 0},
        {"conversion opens its category", apptest::commandFor("3 ft in cm"), normal, 3, 11},
        {"an error shows in the strip",
         striptest::convertCommandWith(
             QVCommandConversionError::conversionErrorWithErrorCode(QVCommandConversionError::ToUnknownUnit)),
         normal, 3, 11},
        {"a bare category opens without the strip", apptest::commandFor("speed"), normal, 3, 16},
        {"category 0 does nothing", striptest::convertCommandWith(QVCommandConversionType()), normal, 3, 16},
        {"another node does nothing", std::make_shared<QVCommandText>(), normal, 3, 16},
        {"a convert command without value does nothing", std::make_shared<QVCommandConvert>(), normal, 3, 16},
    };
    for (const auto& row : rows) {
        controller_.commandForTextDidChange(row.command);
        EXPECT_EQ(editorField().textColor(), row.colour) << row.what;
        if (!row.command) {
            EXPECT_EQ(controller_.visualizerView()->resultString(), std::nullopt) << "nothing to copy";
        }
        EXPECT_EQ(controller_.visualizerView()->currentMode(), row.mode) << row.what;
        EXPECT_EQ(controller_.isExploring(), row.category != 0) << row.what;
        if (row.category != 0) {
            EXPECT_EQ(controller_.currentConversionUnitType(), row.category) << row.what;
            EXPECT_EQ(controller_.menuView()->selectedType(), row.category) << row.what;
            EXPECT_FALSE(controller_.categoryExplorerView()->isHidden()) << row.what;
        }
    }
    // The conversion became its category's current one, and was stored when the category changed.
    EXPECT_EQ(data.conversionType(), 16);
    EXPECT_FALSE(
        platform::UserDefaults::standardUserDefaults().objectForKey("qax.ConversionFor:length").isNull());
}

TEST_F(DispatchTest, AConversionWhileACategoryShowsKeepsTheOldOnesChanges) {
    auto& data = QVConversionDataManager::sharedManager();
    controller_.commandForTextDidChange(apptest::commandFor("3 ft in cm"));
    ASSERT_TRUE(controller_.isExploring());
    // A change made in the category view, not yet saved.
    data.changeSourceValue(platform::Decimal::fromInteger(7), false);
    controller_.commandForTextDidChange(apptest::commandFor("2 kg in lb"));
    EXPECT_EQ(data.conversionType(), 12);
    data.loadFromPreferencesForType(11);
    ASSERT_TRUE(data.sourceValue().has_value());
    EXPECT_EQ(*data.sourceValue(), platform::Decimal::fromInteger(7));
}

TEST_F(DispatchTest, TheNewStandardUnitsAlertShowsUntilItsButtonIsPressed) {
    std::vector<std::shared_ptr<platform::Alert>> shown;
    const auto previous = platform::Alert::setPresenter([&](const auto& alert) { shown.push_back(alert); });
    controller_.commandForTextDidChange(apptest::commandFor("3 ft in cm"));
    EXPECT_TRUE(shown.empty());
    controller_.commandForTextDidChange(apptest::commandFor("2 GB in MB"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->buttonTitles().size(), 1u);
    EXPECT_NE(shown[0]->title(), "ALERT_NEW_STANDARD_UNITS_TITLE");
    EXPECT_EQ(controller_.newUnitsAlertView(), shown[0]);
    // Another alert's button changes nothing.
    auto other = platform::Alert::create("other", "", &controller_, std::string("OK"));
    controller_.alertClickedButtonAtIndex(*other, 0);
    EXPECT_NE(controller_.newUnitsAlertView(), nullptr);
    controller_.alertClickedButtonAtIndex(*shown[0], 0);
    EXPECT_EQ(controller_.newUnitsAlertView(), nullptr);
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(kQVNewStandardUnitAlreadyUsedKey));
    controller_.commandForTextDidChange(apptest::commandFor("2 GB in MB"));
    EXPECT_EQ(shown.size(), 1u);
    platform::Alert::setPresenter(previous);
}

// Answered while the person still types, the query raises the notice over the open editor no more:
// it waits until the query is done, however the editor closes, and then shows only when the conversion
// held has decimal data units still. (Answered once the editor has closed, it shows at once: above.)
TEST_F(DispatchTest, TheNewStandardUnitsAlertRaisedWhileTypingWaitsUntilTheQueryIsDone) {
    std::vector<std::shared_ptr<platform::Alert>> shown;
    const auto previous = platform::Alert::setPresenter([&](const auto& alert) { shown.push_back(alert); });
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(false, kQVNewStandardUnitAlreadyUsedKey);
    const auto& field = *controller_.editorView()->textField();
    using Close = void (*)(QVMainViewController&);
    const Close done = [](QVMainViewController& c) { c.editorView()->textField()->insertText("\n"); };
    const struct {
        const char* how;
        std::vector<const char*> answered;  // while the editor is open, in order
        Close close;
        bool shows;
    } cases[] = {
        {"Done", {"5 GB in kB", "5 GB in MB"}, done, true},
        {"the last answer has no data units", {"2 GB in MB", "3 ft in cm"}, done, false},
        {"a tap on the strip", {"1 TB in GB"}, [](QVMainViewController& c) { c.didTapVisualizer(); }, true},
        {"a tap on a unit", {"2 GB in MB"}, [](QVMainViewController& c) { c.didTapOnSourceUnit(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        controller_.toggleEditMode();
        runFor(0.3);
        ASSERT_TRUE(field.isFirstResponder());
        for (const char* query : c.answered) controller_.commandForTextDidChange(apptest::commandFor(query));
        EXPECT_TRUE(shown.empty()) << "nothing over the open editor";
        EXPECT_EQ(controller_.newUnitsAlertView(), nullptr);
        c.close(controller_);
        runFor(0.3);
        ASSERT_FALSE(field.isFirstResponder());
        ASSERT_EQ(shown.size(), c.shows ? 1u : 0u);
        EXPECT_FALSE(controller_.newUnitsAlertWaiting());
        if (c.shows) {
            EXPECT_EQ(controller_.newUnitsAlertView(), shown[0]);
            controller_.alertClickedButtonAtIndex(*shown[0], 0);
            EXPECT_TRUE(defaults.boolForKey(kQVNewStandardUnitAlreadyUsedKey));
        }
        shown.clear();
        defaults.setBool(false, kQVNewStandardUnitAlreadyUsedKey);
    }
    platform::Alert::setPresenter(previous);
}

TEST_F(DispatchTest, TheUnitsTableOpensAndClosesRestoringTheEditor) {
    controller_.commandForTextDidChange(apptest::commandFor("3 ft in cm"));
    controller_.toggleEditMode();
    runFor(0.3);
    ASSERT_TRUE(controller_.editorView()->textField()->isFirstResponder());
    ASSERT_TRUE(controller_.isEditing());

    controller_.didTapOnSourceUnit();
    EXPECT_TRUE(controller_.showingUnits());
    EXPECT_TRUE(controller_.wasEditing());
    EXPECT_FALSE(controller_.isEditing());
    EXPECT_FALSE(controller_.editorView()->textField()->isFirstResponder());
    EXPECT_FALSE(controller_.unitsView()->isHidden());
    EXPECT_FALSE(controller_.visualizerView()->showSwapButton());
    EXPECT_FALSE(controller_.unitsView()->unitsArray().empty());
    expectPush(*controller_.unitsView()->layer(), Subtype::FromBottom, 0.5);
    runFor(0.6);

    // A tap on the strip while the table shows closes it, and the editor comes back.
    controller_.didTapVisualizer();
    EXPECT_FALSE(controller_.showingUnits());
    EXPECT_FALSE(controller_.wasEditing());
    EXPECT_TRUE(controller_.isEditing());
    EXPECT_TRUE(controller_.unitsView()->isHidden());
    EXPECT_TRUE(controller_.visualizerView()->showSwapButton());
    expectPush(*controller_.unitsView()->layer(), Subtype::FromTop, 0.5);
    runFor(0.3);
    EXPECT_TRUE(controller_.editorView()->textField()->isFirstResponder());

    // Without the editor the table toggles alone; the swap tap closes it too.
    controller_.editorView()->resignFirstResponder();
    runFor(0.3);
    controller_.didTapOnTargetUnit();
    EXPECT_TRUE(controller_.showingUnits());
    EXPECT_FALSE(controller_.wasEditing());
    controller_.didSwapSourceAndTargetUnits();
    EXPECT_FALSE(controller_.showingUnits());
    EXPECT_FALSE(controller_.isEditing());
}

TEST_F(DispatchTest, SwappingUnitsGoesToTheConversion) {
    auto& data = QVConversionDataManager::sharedManager();
    controller_.commandForTextDidChange(apptest::commandFor("3 ft in cm"));
    const int source = data.sourceUnit(), target = data.targetUnit();
    controller_.didSwapSourceAndTargetUnits();
    EXPECT_EQ(data.sourceUnit(), target);
    EXPECT_EQ(data.targetUnit(), source);
}

TEST_F(DispatchTest, BackToTheMenuAndIntoACategory) {
    controller_.didSelectSliceType(14);
    EXPECT_TRUE(controller_.isExploring());
    EXPECT_TRUE(controller_.menuView()->isHidden());
    expectPush(*controller_.categoryExplorerView()->layer(), Subtype::FromBottom, 0.35);
    runFor(0.5);
    controller_.didHitMenuButton();
    EXPECT_FALSE(controller_.isExploring());
    EXPECT_FALSE(controller_.menuView()->isHidden());
    EXPECT_TRUE(controller_.categoryExplorerView()->isHidden());
    expectPush(*controller_.menuView()->layer(), Subtype::FromBottom, 0.35);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey(kQVLastLaunchUnitTypeKey), 14);
    // A category already showing takes the new one without another transition.
    controller_.didSelectSliceType(14);
    runFor(0.5);
    controller_.didSelectSliceType(17);
    EXPECT_EQ(controller_.currentConversionUnitType(), 17);
    EXPECT_EQ(controller_.categoryExplorerView()->layer()->animationForKey("transition"), nullptr);
}

}  // namespace
