#include "app/QVMainViewController.h"

#include "model/commands/QVCommandNode.h"
#include "platform/NotificationCenter.h"
#include "speech/SpeechSDK.h"

using platform::ui::Rect;

QVMainViewController::QVMainViewController() = default;

QVMainViewController::~QVMainViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (accelerometer_ && accelerometer_->delegate() == this) accelerometer_->setDelegate(nullptr);
}

// ---------------------------------------------------------------- start-up, appearance, lifecycle

void QVMainViewController::viewDidLoad() {
    editorView_ = QVEditorView::create();
    editorView_->setDelegate(this);
    visualizerView_ = QVVisualizerView::create();
    visualizerView_->setDelegate(this);
    menuView_ = QVMenuView::create();
    menuView_->setAnimatingOnSelection(true);
    menuView_->setDelegate(this);
    categoryExplorerView_ = QVCategoryExplorerView::create();
    categoryExplorerView_->setDelegate(this);
    keyboardBar_ = QVKeyboardBar::create();
    keyboardBar_->setDelegate(this);
    unitsView_ = QVUnitsTableView::create();
    unitsView_->setHidden(true);
    showingUnits_ = false;
    editorHelpView_ = QVAttachedView::create();
    grammarHelpView_ = QVGrammarHelpView::create();
    grammarHelpView_->setDelegate(this);
    editorHelpView_->setContentView(grammarHelpView_);
    editorHelpView_->setHidden(true);

    // Each view is found by its field's name.
    editorView_->setIdentifier("editorView");
    visualizerView_->setIdentifier("visualizerView");
    menuView_->setIdentifier("menuView");
    categoryExplorerView_->setIdentifier("categoryExplorerView");
    keyboardBar_->setIdentifier("keyboardBar");
    unitsView_->setIdentifier("unitsView");
    editorHelpView_->setIdentifier("editorHelpView");
    grammarHelpView_->setIdentifier("grammarHelpView");

    platform::ui::View& root = view();
    root.addSubview(menuView_);
    root.addSubview(categoryExplorerView_);
    root.addSubview(unitsView_);
    root.addSubview(editorView_);
    root.addSubview(visualizerView_);
    root.addSubview(keyboardBar_);
    root.addSubview(editorHelpView_);
}

void QVMainViewController::viewDidAppear(bool) {}

void QVMainViewController::openAudioSession() {}

int QVMainViewController::usageCount() const {
    return 0;
}

int QVMainViewController::rateAfterNUsage() const {
    return 0;
}

void QVMainViewController::incrementUsageCount() {}

void QVMainViewController::incrementRateAfterNUsage() {}

void QVMainViewController::applicationDidEnterBackground() {}

void QVMainViewController::applicationWillEnterForeground() {}

// ---------------------------------------------------------------- notifications

void QVMainViewController::currencySourceDidUpdate(const platform::Notification&) {}

void QVMainViewController::numberOfDigitsDidChange(const platform::Notification&) {}

void QVMainViewController::conversionDataDidChange(const platform::Notification&) {}

void QVMainViewController::conversionDataSourceValueDidChangeWithinBounds(const platform::Notification&) {}

void QVMainViewController::conversionDataDidLoadFromPreferences(const platform::Notification&) {}

void QVMainViewController::updateVisualizer() {}

void QVMainViewController::displayVisualizerTextMessage(const std::string&) {}

void QVMainViewController::updateExplorerWithAnimation(bool) {}

void QVMainViewController::didAccelerate(const platform::ui::Acceleration&) {}

void QVMainViewController::setAccelerationUpdateInterval(double) {}

// ---------------------------------------------------------------- command dispatch, categories, units

void QVMainViewController::commandForTextDidChange(const std::shared_ptr<QVCommandNode>&) {}

void QVMainViewController::alertClickedButtonAtIndex(platform::Alert&, int) {}

void QVMainViewController::didSelectSliceType(int type) {
    didSelectSliceTypeFlipAnimation(type, false);
}

void QVMainViewController::didSelectSliceTypeFlipAnimation(int type, bool) {
    currentConversionUnitType_ = type;
}

void QVMainViewController::didReconfigureOnUnitType(int) {}

void QVMainViewController::didSelectPreferences() {
    showPreferences();
}

void QVMainViewController::toggleMenuMode() {}

void QVMainViewController::didHitMenuButton() {}

void QVMainViewController::didTapVisualizer() {}

void QVMainViewController::didTapOnSourceUnit() {
    didTapOnUnit();
}

void QVMainViewController::didTapOnTargetUnit() {
    didTapOnUnit();
}

void QVMainViewController::didSwapSourceAndTargetUnits() {}

void QVMainViewController::didTapOnUnit() {}

void QVMainViewController::dismissRatingView() {
    if (ratingView_) ratingView_->removeFromSuperview();
}

void QVMainViewController::showMinmaxPopup() {}

void QVMainViewController::minmaxPopupDidClose() {}

// ---------------------------------------------------------------- actions, keys, locator, preferences

void QVMainViewController::actionTapped() {}

void QVMainViewController::actionSheetClickedButtonAtIndex(platform::ui::ActionSheet&, int) {}

void QVMainViewController::displayComposerSheetWithSubject(const std::string&, const std::string&,
                                                           const std::optional<std::string>&) {}

void QVMainViewController::mailComposeControllerDidFinish(platform::ui::MailComposeViewController&,
                                                          platform::ui::MailComposeResult,
                                                          const platform::Error*) {}

void QVMainViewController::didHitKeyboardBarKey(int) {}

void QVMainViewController::findUserLocation() {}

void QVMainViewController::locatorDidFindPlacemark(QVLocatorView&, const platform::ui::Placemark&) {}

void QVMainViewController::locatorDidFindUserLocation(QVLocatorView&, platform::ui::Coordinate) {}

void QVMainViewController::locatorDidFailedWithError(QVLocatorView&, const platform::Error&) {}

void QVMainViewController::locatorViewdidClose(QVLocatorView&) {}

void QVMainViewController::showPreferences() {}

void QVMainViewController::playPreferencesSound() {}

void QVMainViewController::preferencesViewControllerDidFinish(QVPreferencesViewController&, bool) {}

void QVMainViewController::didChangePreferences() {}

void QVMainViewController::popoverControllerDidDismissPopover(platform::ui::PopoverController&) {}

void QVMainViewController::soundOnOff() {}

// ---------------------------------------------------------------- layout and rotation

void QVMainViewController::sizeFrameAndLayersToOrientation() {}

bool QVMainViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == 1;
}

void QVMainViewController::willRotateToInterfaceOrientation(int, double) {}

void QVMainViewController::didRotateFromInterfaceOrientation(int) {}

// ---------------------------------------------------------------- edit mode, keyboard, help overlays

void QVMainViewController::toggleEditMode() {}

void QVMainViewController::didSwipeUp() {}

void QVMainViewController::didSwipeDown() {}

void QVMainViewController::showingKeyboard() {}

void QVMainViewController::didHitKeyboardKey() {}

void QVMainViewController::didHitEditorHelp() {}

void QVMainViewController::hidingKeyboard() {}

void QVMainViewController::keyboardDidShow(const platform::Notification&) {}

void QVMainViewController::moveSubViewsWithHeight(float) {}

void QVMainViewController::didEndGrammarHelp() {
    didHitEditorHelp();
}

void QVMainViewController::showHelp() {}

void QVMainViewController::helpViewControllerDidFinish(QVHelpView&) {}

Rect QVMainViewController::frameWithFrame(const Rect& frame, float margin) {
    return {frame.origin.x + margin, frame.origin.y + margin, frame.size.width - 2 * margin,
            frame.size.height - 2 * margin};
}
