// The one screen of the application. It creates every element of the main screen once at start-up
// (the query editor, the result strip, the category menu, the category explorer, the keyboard bar, the
// units table, the grammar-help bubble), is the delegate of each, lays them out by device and
// orientation, carries each command from the editor to the strip, the menu and the explorer, and keeps
// the usage count, the rating prompt and the state saved across launches. The application's delegate
// (AppDelegate.h) makes it with what it needs. Its sections live in files of their own:
// QVMainViewController.cpp (start-up, lifecycle, notifications), ...Dispatch.cpp, ...Actions.cpp,
// ...Layout.cpp and ...Editing.cpp.
#pragma once

#include "app/QVRatingInfoView.h"
#include "app/editor/QVEditorView.h"
#include "app/explorer/QVCategoryExplorerView.h"
#include "app/explorer/QVMinmaxPopupView.h"
#include "app/help/QVAttachedView.h"
#include "app/help/QVGrammarHelpView.h"
#include "app/help/QVHelpView.h"
#include "app/input/QVKeyboardBar.h"
#include "app/locator/QVLocatorView.h"
#include "app/menu/QVMenuView.h"
#include "app/settings/QVPreferencesViewController.h"
#include "app/strip/QVVisualizerView.h"
#include "app/units/QVUnitsTableView.h"
#include "platform/Alert.h"
#include "platform/NotificationCenter.h"
#include "ui/Accelerometer.h"
#include "ui/present/ActionSheet.h"
#include "ui/present/NavigationController.h"
#include "ui/present/PopoverController.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewController.h"
#include "ui/services/MailComposeViewController.h"
#include "ui/services/TweetComposeViewController.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SpeechSDK;

namespace platform {
class ManagedObjectContext;
}
namespace programs {
class RateSources;
}

class QVMainViewController : public platform::ui::ViewController,
                             public platform::ui::PopoverControllerDelegate,
                             public platform::ui::AccelerometerDelegate,
                             public QVMinmaxPopupProtocol,
                             public QVKeyboardBarProtocol,
                             public QVVisualizerProtocol,
                             public QVUnitExplorerProtocol,
                             public QVEditorProtocol,
                             public QVRatingProtocol,
                             public QVLocatorViewProtocol,
                             public QVPreferencesProtocol,
                             public QVHelpProtocol,
                             public QVMenuProtocol,
                             public QVGrammarProtocol,
                             public platform::ui::ActionSheetDelegate,
                             public platform::ui::MailComposeViewControllerDelegate,
                             public platform::AlertDelegate {
public:
    // Hands the rate sources (may be null: no rates) to the currency registry when the view loads,
    // their web quotes kept in quoteStore (not owned, it outlives this screen; null: none are kept).
    QVMainViewController(std::unique_ptr<programs::RateSources> rateSources,
                         platform::ManagedObjectContext* quoteStore);
    ~QVMainViewController() override;

    // --- Start-up, appearance, lifecycle.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void openAudioSession();
    int usageCount() const;
    int rateAfterNUsage() const;
    void incrementUsageCount();
    void incrementRateAfterNUsage();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // --- Notifications.
    void currencySourceDidUpdate(const platform::Notification& notification);
    void numberOfDigitsDidChange(const platform::Notification& notification);
    void conversionDataDidChange(const platform::Notification& notification);
    void conversionDataSourceValueDidChangeWithinBounds(const platform::Notification& notification);
    void conversionDataDidLoadFromPreferences(const platform::Notification& notification);

    // Shows the current conversion in the strip (nothing without one); the strip shows the conversion
    // from then on.
    void updateVisualizer();
    // Shows again what the strip shows, in the digits and the language of now: the current conversion
    // while it shows the conversion; a query's own answer (a computation, an error typed, a query not
    // understood) stays that answer, which no reload of the conversion replaces.
    void refreshVisualizer();
    // A message standing in for the conversion (the welcome): what changes the conversion replaces it.
    void displayVisualizerTextMessage(const std::string& message);
    void updateExplorerWithAnimation(bool animated);
    // A tilt sample, passed to the explorer with the interface orientation.
    void didAccelerate(const platform::ui::Acceleration& acceleration) override;
    void setAccelerationUpdateInterval(double seconds) override;

    // --- Command dispatch, categories, the units table (QVMainViewControllerDispatch.cpp).
    void commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) override;
    void alertClickedButtonAtIndex(platform::Alert& alert, int index) override;
    void didSelectSliceType(int type) override;
    void didSelectSliceTypeFlipAnimation(int type, bool flip);
    void didReconfigureOnUnitType(int type) override;
    void didSelectPreferences() override;
    void toggleMenuMode();
    void didHitMenuButton() override;
    void didTapVisualizer() override;
    void didTapOnSourceUnit() override;
    void didTapOnTargetUnit() override;
    void didSwapSourceAndTargetUnits() override;
    void didTapOnUnit();
    void dismissRatingView() override;
    void showMinmaxPopup() override;
    void minmaxPopupDidClose() override;

    // --- Actions, sharing, keys, locator, preferences, sound (QVMainViewControllerActions.cpp).
    void actionTapped() override;
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    void displayComposerSheetWithSubject(const std::string& subject, const std::string& body,
                                         const std::optional<std::string>& to);
    void mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller,
                                        platform::ui::MailComposeResult result,
                                        const platform::Error* error) override;
    void mailComposeControllerDidCloseWhileHandingOver(
        platform::ui::MailComposeViewController& controller) override;
    void didHitKeyboardBarKey(int key) override;
    void findUserLocation();
    void locatorDidFindPlacemark(QVLocatorView& view, const platform::ui::Placemark& placemark) override;
    void locatorDidFindUserLocation(QVLocatorView& view, platform::ui::Coordinate location) override;
    void locatorDidFailedWithError(QVLocatorView& view, const platform::Error& error) override;
    void locatorViewdidClose(QVLocatorView& view) override;
    // Takes the locator panel off the screen; it reports nothing more.
    void dismissLocatorView();
    void showPreferences();
    // The tablet's settings pop-over, from where the orientation puts it (again after a turn).
    void presentPreferencesPopover(bool animated);
    void playPreferencesSound();
    void preferencesViewControllerDidFinish(QVPreferencesViewController& controller,
                                            bool didChangePreferences) override;
    void didChangePreferences() override;
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;
    void soundOnOff() override;
    // The action sheet's choices, in its order (the post only where the sharing sheet exists); each is
    // offered only while it would act on the strip's answer.
    enum ActionChoice { kActionCopy = 0, kActionMail = 1, kActionSpeak = 2, kActionTweet = 3 };
    // The choices the sheet would offer now: none while the strip shows no answer (a query not
    // understood); Copy only while there is a conversion.
    std::vector<ActionChoice> availableActions() const;
    // The sharing sheets and the settings while they show, for the application and its tests.
    const std::shared_ptr<platform::ui::MailComposeViewController>& mailComposer() const {
        return mailComposer_;
    }
    const std::shared_ptr<platform::ui::TweetComposeViewController>& tweetComposer() const {
        return tweetComposer_;
    }
    const std::shared_ptr<platform::ui::PopoverController>& preferencesPopover() const {
        return preferencesPopover_;
    }
    const std::shared_ptr<platform::ui::NavigationController>& preferencesNavigation() const {
        return preferencesNavigation_;
    }

    // --- Layout and rotation (QVMainViewControllerLayout.cpp).
    void sizeFrameAndLayersToOrientation();
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    // The interface's language changed while the application runs: the tables that depend on it
    // are loaded again and the screen shows what they now say.
    void languageDidChange();

    // --- Edit mode, keyboard, help overlays (QVMainViewControllerEditing.cpp).
    void toggleEditMode();
    void didSwipeUp() override;
    void didSwipeDown() override;
    void showingKeyboard() override;
    void didHitKeyboardKey() override;
    void didHitEditorHelp() override;
    void hidingKeyboard() override;
    void keyboardDidShow(const platform::Notification& notification);
    void moveSubViewsWithHeight(float height);
    void didEndGrammarHelp() override;
    void showHelp() override;
    void helpViewControllerDidFinish(QVHelpView& helpView) override;
    static platform::ui::Rect frameWithFrame(const platform::ui::Rect& frame, float margin);
    // The keyboard bar's gradient colours at 0, 0.025 and 1 for the device kind and keyboard style.
    using KeyboardBarColours = std::array<platform::ui::Color, 3>;
    static KeyboardBarColours keyboardBarColours(bool tablet, bool freshStyle);
    // The explanations the help overlay flashes for the screen as it is: text key, frame, the
    // seconds after the one before.
    struct HelpFlash {
        std::string name;
        platform::ui::Rect frame;
        float appearance = 0;
    };
    std::vector<HelpFlash> helpFlashes() const;
    // 0, or the editor's height while edit mode is on.
    float editorOffset() const { return editorOffset_; }
    bool editingLock() const { return editingLock_; }
    bool wasEditing() const { return wasEditing_; }
    bool editorFirstLaunch() const { return editorFirstLaunch_; }
    void setEditorFirstLaunch(bool first) { editorFirstLaunch_ = first; }
    const std::shared_ptr<platform::Alert>& newUnitsAlertView() const { return newUnitsAlertView_; }
    bool newUnitsAlertWaiting() const { return newUnitsAlertWaiting_; }

    // --- The screen's elements and modes, for the application and its tests.
    const std::shared_ptr<QVEditorView>& editorView() const { return editorView_; }
    const std::shared_ptr<QVVisualizerView>& visualizerView() const { return visualizerView_; }
    const std::shared_ptr<QVMenuView>& menuView() const { return menuView_; }
    const std::shared_ptr<QVCategoryExplorerView>& categoryExplorerView() const {
        return categoryExplorerView_;
    }
    const std::shared_ptr<QVRatingInfoView>& ratingView() const { return ratingView_; }
    const std::shared_ptr<QVHelpView>& helpView() const { return helpView_; }
    const std::shared_ptr<QVKeyboardBar>& keyboardBar() const { return keyboardBar_; }
    const std::shared_ptr<QVUnitsTableView>& unitsView() const { return unitsView_; }
    const std::shared_ptr<QVAttachedView>& editorHelpView() const { return editorHelpView_; }
    const std::shared_ptr<QVGrammarHelpView>& grammarHelpView() const { return grammarHelpView_; }
    const std::shared_ptr<QVLocatorView>& theLocatorView() const { return theLocatorView_; }
    const std::shared_ptr<platform::ui::ActionSheet>& iTunesEvalActionSheet() const {
        return iTunesEvalActionSheet_;
    }
    const std::shared_ptr<platform::ui::ActionSheet>& actionActionSheet() const { return actionActionSheet_; }
    const std::shared_ptr<SpeechSDK>& speech() const { return speech_; }
    int currentConversionUnitType() const { return currentConversionUnitType_; }
    bool isEditing() const { return isEditing_; }
    bool isExploring() const { return isExploring_; }
    bool showingUnits() const { return showingUnits_; }
    bool showingEditorHelpView() const { return showingEditorHelpView_; }
    bool changeOrientation() const { return changeOrientation_; }
    // For tests: edit mode as the layout sees it, without the editor's animations.
    void setEditingForTesting(bool editing) { isEditing_ = editing; }
    // The cover view while a tablet turns.
    const std::shared_ptr<platform::ui::View>& rotationCoverView() const { return rotationCoverView_; }

private:
    // The rating prompt's choices: now opens the rating page, later asks again five appearances on.
    void ratingPromptClickedButtonAtIndex(int index);

    static constexpr double kEditMoveDuration = 0.15;  // each of the two moves into and out of edit mode
    static constexpr float kEditorHeight = 44;         // the edit mode's offset

    // The action sheet's choices on the strip's result.
    void copyResult();
    void mailResult();
    void speakResult();
    void tweetResult();
    // A notice with one button, the controller as its delegate; texts are string keys.
    void showNotice(std::string_view title, std::string_view message, std::string_view button);
    // Shows a sharing sheet's view as a modal screen; false when another screen is already up.
    bool presentSheet(const std::shared_ptr<platform::ui::View>& sheetView,
                      platform::ui::ModalTransitionStyle style);
    // Takes the sharing sheet down; its composer, whose callback this runs in, goes at the next pass.
    void dismissSheet(std::shared_ptr<void> composer);

    // Steps of a conversion and of a bare category for commandForTextDidChange.
    void showConversionCommand(const std::shared_ptr<QVCommandNode>& command,
                               const std::shared_ptr<QVCommandConversion>& conversion);
    void showNewStandardUnitsAlertIfNeeded();
    void openBareCategory(int type);
    // The category of the conversion held, the wheel's without one: the one a tablet's wheel turns to
    // again on a turn.
    int heldCategory() const;
    // Shows the category of the conversion held beside a tablet's menu after a turn, as it was (its
    // conversion not loaded again over what the strip shows), even where the wheel cannot show it (a
    // category taken off the menu); with none held, the wheel's, as a choice of it.
    void reopenCategoryAfterTurn();
    static void addPushTransition(platform::ui::Layer& layer, platform::ui::Transition::Subtype from,
                                  double duration,
                                  std::optional<platform::ui::TimingFunction> timing = std::nullopt);

    std::shared_ptr<QVEditorView> editorView_;
    std::shared_ptr<QVVisualizerView> visualizerView_;
    std::shared_ptr<QVMenuView> menuView_;
    std::shared_ptr<QVCategoryExplorerView> categoryExplorerView_;
    std::shared_ptr<QVRatingInfoView> ratingView_;  // only removed from its superview here
    std::shared_ptr<QVHelpView> helpView_;          // while the help overlay shows
    std::shared_ptr<QVKeyboardBar> keyboardBar_;
    std::shared_ptr<QVUnitsTableView> unitsView_;
    std::shared_ptr<QVAttachedView> editorHelpView_;
    std::shared_ptr<QVGrammarHelpView> grammarHelpView_;
    std::shared_ptr<QVLocatorView> theLocatorView_;  // while the locator shows
    int currentConversionUnitType_ = 0;              // the category last selected
    // What the strip shows: the current conversion (or a message standing in for it), an answer of a
    // query's own, or that the query was not understood.
    enum class StripContent { Conversion, QueryAnswer, NotUnderstood };
    StripContent stripContent_ = StripContent::Conversion;
    bool reloadingConversion_ = false;  // new rates or settings load into the conversion: no one changed it
    std::shared_ptr<platform::ui::ActionSheet> iTunesEvalActionSheet_;
    std::shared_ptr<platform::ui::ActionSheet> actionActionSheet_;
    std::vector<ActionChoice> actionChoices_;  // what actionActionSheet_'s buttons do, in their order
    platform::ui::Accelerometer* accelerometer_ = nullptr;  // the shared one, not owned
    bool isEditing_ = false;                                // keyboard up, editor in front
    bool editingLock_ = false;                              // edit mode entered, until the keyboard closes
    bool wasEditing_ = false;         // edit mode left for the units table, to be restored
    bool isExploring_ = false;        // a category view shows (not the menu)
    bool changeOrientation_ = false;  // the next transition follows a rotation
    bool showingUnits_ = false;
    bool showingEditorHelpView_ = false;
    bool editorFirstLaunch_ = false;                                       // the editor has never been opened
    std::shared_ptr<platform::ui::PopoverController> preferencesPopover_;  // tablet, while it shows
    // Phone: the settings' navigation controller whose view lies over the screen while they show.
    std::shared_ptr<platform::ui::NavigationController> preferencesNavigation_;
    std::shared_ptr<platform::ui::MailComposeViewController> mailComposer_;    // while the mail sheet shows
    std::shared_ptr<platform::ui::TweetComposeViewController> tweetComposer_;  // while the post sheet shows
    std::shared_ptr<platform::ui::ViewController> sheetController_;  // presents the sharing sheet's view
    std::shared_ptr<platform::Alert> newUnitsAlertView_;  // the new-standard-units alert while it shows
    bool newUnitsAlertWaiting_ = false;  // raised while the editor was open: shown once it closes
    std::shared_ptr<SpeechSDK> speech_;
    std::unique_ptr<programs::RateSources> rateSources_;    // handed to the currency registry
    platform::ManagedObjectContext* quoteStore_ = nullptr;  // the delegate's, for the web quotes
    float editorOffset_ = 0;
    std::shared_ptr<platform::ui::View> rotationCoverView_;  // over the screen while a tablet turns
};
