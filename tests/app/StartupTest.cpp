// Start-up of the application and its main screen, the usage count and the rating prompt, the
// notifications the screen follows, and what it keeps across launches.
#include "app/AppNotifications.h"
#include "app/explorer/QVCategoryExplorerView.h"
#include "model/services/QVPreferenceKeys.h"
#include "support/app/LaunchTestSupport.h"

#include "http/HttpRequest.h"
#include "model/ModelNotifications.h"
#include "model/commands/QVCommandNode.h"
#include "model/currency/CurrencyNotifications.h"
#include "model/currency/QVCurrencyConversionInfo.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "model/units/QVConversionManager.h"
#include "platform/Alert.h"
#include "platform/NotificationCenter.h"
#include "rates/QVApplicationStore.h"
#include "ui/services/Location.h"

#include <filesystem>

using namespace apptest;
using platform::NotificationCenter;
using platform::UserDefaults;

namespace {

class StartupTest : public LaunchTest {
protected:
    platform::ui::DeviceProfileScope phone_{device(platform::ui::Idiom::Phone)};

    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    // The current conversion of a category as stored, loaded by the data manager.
    static void loadConversion(int type) {
        QVConversionDataManager::sharedManager().loadFromPreferencesForType(type);
    }
};

// A first launch, a quit, then removing the defaults file and resetting both the defaults and the
// audio session. The second launch therefore starts with no registered keys and a session with no
// category set. The assertion checks that the rating threshold key is empty before that launch.
TEST_F(StartupTest, LaunchSetsUpSoundSettingsRatesObserversTiltAndTheScreenBottomToTop) {
    // The speech session, made at the first launch of the process, takes a category of its own.
    launch();
    quit();
    std::filesystem::remove(UserDefaults::defaultFilePath());
    defaults().resetForTesting();
    platform::audio::AudioSession::shared().resetForTesting();
    ASSERT_TRUE(defaults().objectForKey(kQVRateAfterNUsageKey).isNull());
    QVMainViewController& main = launch();

    const auto& session = platform::audio::AudioSession::shared();
    EXPECT_EQ(session.category(), platform::audio::kAudioSessionCategory_AmbientSound);
    EXPECT_TRUE(session.isActive());
    // Nothing in the test writes the threshold. Reading 23 after launch shows that launch
    // registers default values in the shared defaults.
    EXPECT_EQ(defaults().integerForKey(kQVRateAfterNUsageKey), 23) << "defaults registered";
    const auto& registry = QVCurrencyConversionManager::sharedManager();
    EXPECT_NE(registry.fileProvider(), nullptr);
    EXPECT_NE(registry.webQuoteProvider(), nullptr);
    auto& accelerometer = platform::ui::Accelerometer::shared();
    // 0.1 at launch, then the interval the shown category view asks for.
    const auto& shown = main.categoryExplorerView()->categoryView();
    EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), shown ? shown->accelerationUpdateInterval() : 0.1);
    // The main controller is the accelerometer's delegate, so tilt readings go to it rather than
    // to the category views.
    EXPECT_EQ(accelerometer.delegate(), &main);
    EXPECT_TRUE(application().isStatusBarHidden());
    EXPECT_EQ(delegate().editorOffset(), 0);
    EXPECT_EQ(application().rootViewController(), &main);

    // Subviews are listed back to front, so the last identifier is the view drawn over all the
    // others.
    std::vector<std::string> order;
    for (const auto& view : main.view().subviews()) order.push_back(view->identifier());
    const std::vector<std::string> expected{
        "menuView",       "categoryExplorerView", "unitsView",      "editorView",
        "visualizerView", "keyboardBar",          "editorHelpView", "helpView"};
    EXPECT_EQ(order, expected) << "the help overlay of the first launch on top";
    EXPECT_TRUE(main.unitsView()->isHidden());
    EXPECT_TRUE(main.editorHelpView()->isHidden());
    // The editor help overlay holds the grammar help view as its content, and both start hidden.
    EXPECT_EQ(main.editorHelpView()->contentView(), main.grammarHelpView());
    EXPECT_NE(main.speech(), nullptr);
}

TEST_F(StartupTest, FirstLaunchShowsTheMenuWithTheFlagOnTemperatureAndHelpAndCountsOneUse) {
    QVMainViewController& main = launch();
    EXPECT_FALSE(main.isExploring());
    EXPECT_FALSE(main.menuView()->isHidden());
    EXPECT_TRUE(main.categoryExplorerView()->isHidden());
    EXPECT_EQ(main.menuView()->lastSelectedType(), 17);
    EXPECT_NE(main.helpView(), nullptr);
    // Launch ends in one viewDidAppear, which takes the count from nothing stored to 1. That is
    // far below the threshold of 23, so no rating sheet exists yet.
    EXPECT_EQ(defaults().integerForKey(kQVUsageCountKey), 1);
    EXPECT_EQ(main.iTunesEvalActionSheet(), nullptr);

    // The count follows appearances, not launches; help only comes with the first.
    main.viewDidAppear(false);
    // Two more appearances make 1 + 2 = 3. The relaunch adds its own appearance for 4, and no help
    // view is made, because the count is already past the first use.
    main.viewDidAppear(false);
    EXPECT_EQ(defaults().integerForKey(kQVUsageCountKey), 3);
    quit();
    QVMainViewController& again = launch();
    EXPECT_EQ(again.helpView(), nullptr);
    EXPECT_EQ(defaults().integerForKey(kQVUsageCountKey), 4);
}

TEST_F(StartupTest, TheStripShowsTheStoredConversionOrTheWelcomeText) {
    QVMainViewController& main = launch();
    ASSERT_NE(main.visualizerView()->command(), nullptr);
    EXPECT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeConversion)
        << "the first launch loads the last category's stored conversion";

    // With the stored conversion cleared, the next appearance falls back to text mode with the
    // welcome text.
    QVConversionDataManager::sharedManager().setCommandConversion(nullptr);
    main.viewDidAppear(false);
    ASSERT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeText);
    // The cast relies on the ModeText assertion just above. If that assertion fails, the test
    // stops before the command is read as a QVCommandText.
    const auto& text = static_cast<const QVCommandText&>(*main.visualizerView()->command());
    EXPECT_EQ(text.textValue(), "Tap here to convert");
}

TEST_F(StartupTest, TheRatingPromptComesAtTheThresholdAndEachChoiceDoesItsPart) {
    // choice is the sheet button index tapped. thresholdAfter is the stored threshold expected
    // afterwards. opensPage says whether the rating page is opened.
    struct Case {
        int choice;  // 0 now, 1 later, 2 no thanks
        int thresholdAfter;
        bool opensPage;
    };
    // "Now" and "no thanks" leave the threshold at 23. "Later" moves it five appearances on, to
    // 28.
    for (const Case& c : {Case{0, 23, true}, Case{1, 28, false}, Case{2, 23, false}}) {
        SCOPED_TRACE(c.choice);
        // Each case removes the defaults file and resets the defaults, so one case's threshold and
        // count do not reach the next.
        std::filesystem::remove(UserDefaults::defaultFilePath());
        defaults().resetForTesting();
        // Seeded at 22, the launch's own appearance brings no sheet, and the next appearance
        // brings it.
        defaults().setInteger(22, kQVUsageCountKey);
        QVMainViewController& main = launch();
        EXPECT_EQ(main.iTunesEvalActionSheet(), nullptr) << "22 appearances: not yet";
        main.viewDidAppear(false);
        const auto sheet = main.iTunesEvalActionSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->title(), "Do you like QAX? A rating helps others find it.");
        EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Rate it now", "Later", "No, thanks"}));
        ASSERT_TRUE(tapButton("sheet.button." + std::to_string(c.choice)));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(defaults().integerForKey(kQVRateAfterNUsageKey), c.thresholdAfter);
        EXPECT_EQ(application().openedURLs().size(), c.opensPage ? 1u : 0u);
        if (c.opensPage) {
            EXPECT_EQ(application().openedURLs()[0], "https://qax.example.org/rate/");
        }

        // Five appearances later the prompt returns only after "later".
        int prompts = 0;
        // A new prompt is detected when the controller's sheet pointer changes across an
        // appearance. A sheet left from the first prompt keeps the same pointer and is not counted
        // again.
        for (int i = 0; i < 6; ++i) {
            const auto before = main.iTunesEvalActionSheet();
            main.viewDidAppear(false);
            if (main.iTunesEvalActionSheet() == before) continue;
            ++prompts;
            // Answering with button 2 keeps the threshold where it is, so a prompt found here does
            // not come back within the remaining appearances.
            ASSERT_TRUE(tapButton("sheet.button.2"));
        }
        EXPECT_EQ(prompts, c.choice == 1 ? 1 : 0);
        // Quitting lets the next case launch with a fresh controller.
        quit();
    }
}

TEST_F(StartupTest, NotificationsRedrawTheStripAndARateNoticeTouchesOnlyACurrencyConversion) {
    QVMainViewController& main = launch();
    // Each of these five notifications, posted with no object, turns the strip from a text message
    // back to the conversion.
    const char* redrawing[] = {kQVNumberOfDigitsDidChangeNotification, kQVDataDidChangeNotification,
                               kQVDataSourceValueDidChangeNotification,
                               kQVDataDidLoadFromPreferencesNotification,
                               kQVCurrencyConversionSourceDidChangeNotification};
    // The currency category is loaded so that a currency conversion exists for the rate checks
    // further down.
    loadConversion(QVConversionUnitTypeCurrency);
    for (const char* name : redrawing) {
        SCOPED_TRACE(name);
        // A text message is shown before each post so that a switch back to the conversion can be
        // seen.
        main.displayVisualizerTextMessage("message");
        ASSERT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeText);
        NotificationCenter::defaultCenter().post(name);
        EXPECT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeConversion);
    }
    // A query's own answer is no stand-in: what shows the conversion again (new digits, its category
    // loaded again, new rates) leaves it; an edit of the conversion (in the category view, the units
    // table) shows the conversion in its place.
    const struct {
        const char* name;
        bool shows;
    } afterAQuery[] = {{kQVNumberOfDigitsDidChangeNotification, false},
                       {kQVDataDidLoadFromPreferencesNotification, false},
                       {kQVCurrencyConversionSourceDidChangeNotification, false},
                       {kQVDataDidChangeNotification, true},
                       {kQVDataSourceValueDidChangeNotification, true}};
    for (const auto& row : afterAQuery) {
        SCOPED_TRACE(row.name);
        // A null command is what a query not understood gives. It puts the strip in text mode with
        // no result string before each post.
        main.commandForTextDidChange(nullptr);
        NotificationCenter::defaultCenter().post(row.name);
        EXPECT_EQ(main.visualizerView()->currentMode(),
                  row.shows ? QVVisualizerView::ModeConversion : QVVisualizerView::ModeText);
        // A result string exists only while the strip shows the conversion.
        EXPECT_EQ(main.visualizerView()->resultString().has_value(), row.shows);
    }

    // A new rate for the pair converted changes its amount; the same news with a length shown does
    // nothing.
    auto& manager = QVConversionDataManager::sharedManager();
    const auto conversion = manager.commandConversion();
    ASSERT_NE(conversion, nullptr);
    ASSERT_FALSE(conversion->sourceArray().empty());
    ASSERT_FALSE(conversion->targetArray().empty());
    // The first unit on each side gives the currency pair for the rate notice. isoCodeFor is
    // dereferenced, so both units must map to a code.
    const int source = conversion->sourceArray()[0].itemUnit();
    const int target = conversion->targetArray()[0].itemUnit();
    QVCurrencyConversionInfo info;
    info.setSourceIsoCode(*QVCurrencyConversionManager::isoCodeFor(source));
    info.setTargetIsoCode(*QVCurrencyConversionManager::isoCodeFor(target));
    // With rate 3 the target amount becomes the source amount times 3; a source of 100 gives a
    // target of 300.
    info.setValue(platform::Decimal::fromString("3"));
    // Posting with an info object carries a rate for one pair. The conversion is changed only when
    // that pair matches its units.
    NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification, &info);
    // changed refers to the conversion as read here. The check after rate 4 reads through this
    // same reference, so it assumes the manager keeps the same object.
    const auto& changed = *manager.commandConversion();
    ASSERT_TRUE(changed.sourceArray()[0].itemValue() && changed.targetArray()[0].itemValue());
    EXPECT_EQ(*changed.targetArray()[0].itemValue(),
              changed.sourceArray()[0].itemValue()->multiply(platform::Decimal::fromInteger(3)));
    EXPECT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeConversion);
    // Over a query not understood the new rate goes into the conversion, and the strip still says so.
    main.commandForTextDidChange(nullptr);
    info.setValue(platform::Decimal::fromString("4"));
    NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification, &info);
    EXPECT_EQ(*changed.targetArray()[0].itemValue(),
              changed.sourceArray()[0].itemValue()->multiply(platform::Decimal::fromInteger(4)));
    // The rate reached the conversion, but the strip keeps the not-understood text and still has
    // no result string.
    EXPECT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeText);
    EXPECT_EQ(main.visualizerView()->resultString(), std::nullopt);

    loadConversion(QVConversionUnitTypeLength);
    // The length conversion's text is compared before and after, so any recomputation caused by
    // either rate post would show.
    const std::string before = *manager.stringRepresentation();
    main.displayVisualizerTextMessage("message");
    NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification, &info);
    NotificationCenter::defaultCenter().post(kQVCurrencyConversionSourceDidChangeNotification);
    EXPECT_EQ(*manager.stringRepresentation(), before);
    EXPECT_EQ(main.visualizerView()->currentMode(), QVVisualizerView::ModeText);
}

TEST_F(StartupTest, LeavingInACategoryReopensItWithoutTheMenuAndLeavingInTheMenuKeepsTheMenu) {
    QVMainViewController& main = launch();
    // Selecting a category slice switches the screen from the menu to exploring.
    main.didSelectSliceType(QVConversionUnitTypeLength);
    EXPECT_TRUE(main.isExploring());
    quit();  // through the background, as closing the window does
    // Leaving while exploring stores the menu flag as false and keeps the category's type for the
    // next launch.
    EXPECT_FALSE(defaults().boolForKey(kQVLastLaunchMenuKey));
    EXPECT_EQ(defaults().integerForKey(kQVLastLaunchUnitTypeKey), QVConversionUnitTypeLength);

    QVMainViewController& again = launch();
    EXPECT_TRUE(again.isExploring());
    EXPECT_EQ(again.currentConversionUnitType(), QVConversionUnitTypeLength);
    EXPECT_TRUE(again.menuView()->isHidden());
    EXPECT_FALSE(again.categoryExplorerView()->isHidden());
    // The menu button goes back to the menu, so the quit that follows stores the menu flag as
    // true.
    again.didHitMenuButton();
    quit();
    EXPECT_TRUE(defaults().boolForKey(kQVLastLaunchMenuKey));

    QVMainViewController& third = launch();
    EXPECT_FALSE(third.isExploring());
    EXPECT_FALSE(third.menuView()->isHidden());
    EXPECT_EQ(third.menuView()->lastSelectedType(), QVConversionUnitTypeLength);
    // The wheel turns to the remembered category over time, so the selected type is read only
    // after a second has run.
    runFor(1);
    EXPECT_EQ(third.menuView()->selectedType(), QVConversionUnitTypeLength) << "the wheel turned to it";
    EXPECT_FALSE(third.menuView()->isSettingLastSelectedType());
    // The invisible button under the wheel carries the selected category's label as its
    // accessibility value.
    EXPECT_EQ(third.menuView()->invisibleNameWheelSelectionButton()->accessibilityValue(),
              QVConversionManager::sharedManager().labelForType(QVConversionUnitTypeLength));
}

TEST_F(StartupTest, AChosenCategoryOpensOnlyWhenItsSpinEnds) {
    // A count of 5 skips the help overlay of the first launch, which would cover the menu.
    defaults().setInteger(5, kQVUsageCountKey);
    QVMainViewController& main = launch();
    runFor(1);
    const int shown = main.menuView()->selectedType();
    ASSERT_EQ(shown, 17);

    // The name under the wheel is the menu's button for the selected category.
    auto* choose = dynamic_cast<platform::ui::Control*>(find("invisibleNameWheelSelectionButton"));
    ASSERT_NE(choose, nullptr);
    // Touch-up starts the icon's spin. The screen is still on the menu after 0.2 s and exploring
    // after 0.4 s, so the category opens only when the spin ends.
    choose->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    runFor(0.2);
    EXPECT_FALSE(main.isExploring()) << "the icon still spins";
    EXPECT_TRUE(main.categoryExplorerView()->isHidden());
    runFor(0.2);
    EXPECT_TRUE(main.isExploring());
    EXPECT_EQ(main.currentConversionUnitType(), shown);
    EXPECT_TRUE(main.menuView()->isHidden());
    EXPECT_FALSE(main.categoryExplorerView()->isHidden());
    // The category opened is recorded as the menu's last selection, which the menu button later
    // returns to.
    EXPECT_EQ(main.menuView()->lastSelectedType(), shown);
    EXPECT_TRUE(main.menuView()->nameWheelView()->isHidden()) << "the menu went out";

    // The menu button brings the menu back whole, on the category just left.
    main.didHitMenuButton();
    // A second lets the menu come back in full, wheel included, on the category just left.
    runFor(1);
    EXPECT_FALSE(main.isExploring());
    EXPECT_FALSE(main.menuView()->isHidden());
    EXPECT_FALSE(main.menuView()->nameWheelView()->isHidden());
    EXPECT_EQ(main.menuView()->selectedType(), shown);
}

TEST_F(StartupTest, ASessionThatCannotPlayIsLoggedAndStartUpGoesOn) {
    using Operation = platform::audio::AudioSession::Operation;
    for (Operation failing : {Operation::SetCategory, Operation::SetActive}) {
        platform::audio::AudioSession::shared().resetForTesting();
        // Each case makes exactly one session operation fail with status -50, so each log line can
        // be checked on its own.
        platform::audio::AudioSession::shared().setFailureForTesting(failing, -50);
        // The log is cleared so that logged() sees only this launch's messages.
        log_.clear();
        QVMainViewController& main = launch();
        // The launch still builds the screen even though the session could not be set up.
        EXPECT_NE(main.visualizerView(), nullptr);
        EXPECT_TRUE(logged(failing == Operation::SetCategory ? "Failed to set audio session category."
                                                             : "Failed to activate audio session."));
        quit();
    }
}

TEST_F(StartupTest, LaunchInstallsTheDrawnAlertsTheSettingsLocationAndTheActivityFlag) {
    // The location comes from these variables, which are read during launch. They are removed
    // right after so that later launches do not see them.
    setenv("QV_LOCATION", "46.2,6.15", 1);
    setenv("QV_LOCATION_COUNTRY", "CH", 1);
    launch();
    unsetenv("QV_LOCATION");
    unsetenv("QV_LOCATION_COUNTRY");

    // The installed source answers for the same coordinates with the country code given at launch.
    const auto placemark = platform::ui::LocationSource::installed()->placemark({46.2, 6.15});
    ASSERT_TRUE(std::holds_alternative<platform::ui::Placemark>(placemark));
    EXPECT_EQ(std::get<platform::ui::Placemark>(placemark).countryCode, "CH");

    // The alert has a single OK button. Tapping button 0 dismisses it, so no alert stays on for
    // later steps.
    platform::Alert::create("Title", "Message", nullptr, std::string("OK"))->show();
    EXPECT_NE(find("alert.title"), nullptr) << "alerts are drawn in the window";
    ASSERT_TRUE(tapButton("alert.button.0"));

    HttpRequest::showNetworkActivityIndicator();
    // The indicator changes only after the run loop turns, which is why there is a short run after
    // each call.
    runFor(0.1);
    EXPECT_TRUE(application().isNetworkActivityIndicatorVisible());
    HttpRequest::hideNetworkActivityIndicator();
    runFor(0.1);
    EXPECT_FALSE(application().isNetworkActivityIndicatorVisible());
    // Uninstalling the location source keeps it from answering in the tests that follow.
    platform::ui::LocationSource::install(nullptr);
}

TEST_F(StartupTest, TheQuoteStoreIsTheConvertersFileOpenedOnFirstRequest) {
    launch();
    // After launch the quote store's file exists on disk, created when the quote source first
    // asked for it.
    EXPECT_TRUE(std::filesystem::exists(QVApplicationStore::defaultPath()))
        << "the quote source asked for it";
    EXPECT_EQ(delegate().applicationDocumentsDirectory() / "Tarimo.sqlite",
              QVApplicationStore::defaultPath());
    platform::ManagedObjectContext* context = delegate().managedObjectContext();
    ASSERT_NE(context, nullptr);
    // A second call returns the same context, so it is made only once and then kept.
    EXPECT_EQ(delegate().managedObjectContext(), context) << "made once";
}

}  // namespace
