#include "app/QVMainViewController.h"

#include "app/AppDelegate.h"
#include "model/commands/QVCommandNode.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>
#include "speech/SpeechSDK.h"

using platform::ui::Color;
using platform::ui::Rect;
using Subtype = platform::ui::Transition::Subtype;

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

void QVMainViewController::commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) {
    if (!command) {
        const Color error = QVAppVisuals::editorErrorTextColor();
        editorView_->setTextColor(&error);
        return;
    }
    const Color normal = QVAppVisuals::editorNormalTextColor();
    editorView_->setTextColor(&normal);
    if (command->commandType() == QVCommandNode::Computation) {
        visualizerView_->updateViewWithCommand(command);
        return;
    }
    if (command->commandType() != QVCommandNode::Convert) return;
    const auto& value = command->resolvedValue();
    if (const auto* conversion = std::get_if<std::shared_ptr<QVCommandConversion>>(&value)) {
        if (*conversion) showConversionCommand(command, *conversion);
    } else if (const auto* category = std::get_if<QVCommandConversionType>(&value)) {
        if (category->conversionType() != 0) openBareCategory(category->conversionType());
    } else if (std::holds_alternative<QVCommandConversionError>(value)) {
        visualizerView_->updateViewWithCommand(command);
    }
}

void QVMainViewController::showConversionCommand(const std::shared_ptr<QVCommandNode>& command,
                                                 const std::shared_ptr<QVCommandConversion>& conversion) {
    auto& data = QVConversionDataManager::sharedManager();
    const int type = conversion->conversionType();
    // The conversion that showed until now keeps its latest changes when another category takes over.
    if (data.commandConversion() && data.conversionType() != type) data.saveToPreferences();
    menuView_->setWheelPositionOnUnitType(type);
    didSelectSliceTypeFlipAnimation(type, true);
    data.setCommandConversion(conversion);
    data.computeAutoBounds();
    visualizerView_->updateViewWithCommand(command);
    updateExplorerWithAnimation(true);
    showNewStandardUnitsAlertIfNeeded();
}

void QVMainViewController::showNewStandardUnitsAlertIfNeeded() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey("qax.NewStandardUnitAlreadyUsed") || newUnitsAlertView_) return;
    const auto& conversion = QVConversionDataManager::sharedManager().commandConversion();
    if (!conversion) return;
    const auto& units = QVConversionManager::sharedManager();
    const auto anySubject = [&units](const std::vector<QVConversionItem>& items) {
        return std::any_of(items.begin(), items.end(), [&units](const QVConversionItem& item) {
            return units.isUnitSubjetToNewStandard(item.itemUnit());
        });
    };
    if (!anySubject(conversion->sourceArray()) && !anySubject(conversion->targetArray())) return;
    auto& bundle = platform::Bundle::mainBundle();
    newUnitsAlertView_ =
        platform::Alert::create(bundle.localizedString("ALERT_NEW_STANDARD_UNITS_TITLE"),
                                bundle.localizedString("ALERT_NEW_STANDARD_UNITS_TEXT"), this,
                                bundle.localizedString("ALERT_NEW_STANDARD_UNITS_BUTTON"));
    newUnitsAlertView_->show();
}

void QVMainViewController::openBareCategory(int type) {
    currentConversionUnitType_ = type;
    toggleMenuMode();
    menuView_->setWheelPositionOnUnitType(type);
    didSelectSliceTypeFlipAnimation(type, false);
    if (isEditing_) toggleEditMode();
}

void QVMainViewController::alertClickedButtonAtIndex(platform::Alert& alert, int) {
    if (!newUnitsAlertView_ || &alert != newUnitsAlertView_.get()) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, "qax.NewStandardUnitAlreadyUsed");
    defaults.synchronize();
    newUnitsAlertView_.reset();
}

void QVMainViewController::didSelectSliceType(int type) {
    didSelectSliceTypeFlipAnimation(type, false);
}

void QVMainViewController::didSelectSliceTypeFlipAnimation(int type, bool flip) {
    currentConversionUnitType_ = type;
    const bool sideBySide =
        platform::ui::DeviceProfile::current().isTablet() && iOSUtils::isInterfaceOrientationLandscape();
    if (isExploring_ && !sideBySide) return;
    isExploring_ = true;
    if (iOSUtils::isInterfaceOrientationPortrait() && !flip) {
        menuView_->transitionOut();
        menuView_->setHidden(true);
        addPushTransition(*categoryExplorerView_->layer(), Subtype::FromBottom,
                          changeOrientation_ ? 0.01 : 0.35);
        changeOrientation_ = false;
    }
    categoryExplorerView_->setHidden(false);
    auto& data = QVConversionDataManager::sharedManager();
    data.saveToPreferences();
    data.loadFromPreferencesForType(type);
    categoryExplorerView_->loadExplorerViewWithConversionDataManagerForUnitType(type, !changeOrientation_);
    changeOrientation_ = false;
}

void QVMainViewController::didReconfigureOnUnitType(int type) {
    auto& data = QVConversionDataManager::sharedManager();
    data.saveToPreferences();
    data.loadFromPreferencesForType(type);
    categoryExplorerView_->loadExplorerViewWithConversionDataManagerForUnitType(menuView_->selectedType(),
                                                                                true);
}

void QVMainViewController::didSelectPreferences() {
    showPreferences();
}

void QVMainViewController::toggleMenuMode() {
    QVAppAudio::playTickSound();
    categoryExplorerView_->setHidden(true);
    if (isExploring_) addPushTransition(*menuView_->layer(), Subtype::FromBottom, 0.35);
    isExploring_ = false;
    menuView_->transitionIn();
    menuView_->setHidden(false);
}

void QVMainViewController::didHitMenuButton() {
    QVConversionDataManager::sharedManager().saveToPreferences();
    toggleMenuMode();
}

void QVMainViewController::didTapVisualizer() {
    QVConversionDataManager::sharedManager().saveToPreferences();
    if (showingUnits_) {
        didTapOnUnit();
    } else {
        toggleEditMode();
    }
}

void QVMainViewController::didTapOnSourceUnit() {
    didTapOnUnit();
}

void QVMainViewController::didTapOnTargetUnit() {
    didTapOnUnit();
}

void QVMainViewController::didSwapSourceAndTargetUnits() {
    if (showingUnits_) {
        didTapOnUnit();
    } else {
        QVConversionDataManager::sharedManager().swapSourceAndTargetUnits();
    }
}

void QVMainViewController::didTapOnUnit() {
    const bool opening = !showingUnits_;
    if (opening && isEditing_) {
        wasEditing_ = true;
        editorView_->resignFirstResponder();
    } else if (!opening && wasEditing_) {
        wasEditing_ = false;
        toggleEditMode();
    }
    addPushTransition(*unitsView_->layer(), opening ? Subtype::FromBottom : Subtype::FromTop,
                      changeOrientation_ ? 0.01 : 0.5);
    changeOrientation_ = false;
    const auto& conversion = QVConversionDataManager::sharedManager().commandConversion();
    if (opening && conversion) {
        unitsView_->setUnitsArray(QVConversionManager::sharedManager()
                                      .unitsForType(conversion->conversionType())
                                      .value_or(std::vector<int>{}));
        unitsView_->reloadData();
    }
    unitsView_->setHidden(!opening);
    visualizerView_->showSwap(!opening);
    showingUnits_ = opening;
    unitsView_->hideKeyboard();
}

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

void QVMainViewController::toggleEditMode() {
    QVAppAudio::playTickSound();
    if (editorFirstLaunch_) {
        didHitEditorHelp();
        editorFirstLaunch_ = false;
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(false, "qax.EditorFirstLaunch");
        defaults.synchronize();
    }
    if (isEditing_ && showingEditorHelpView_) didHitEditorHelp();
    const float h = editorView_->frame().height();
    isEditing_ = !isEditing_;
    const float move = isEditing_ && !editingLock_ ? h / 2 : 0;
    const bool editing = isEditing_;
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, move] { moveSubViewsWithHeight(move); });
    platform::ui::ViewAnimation::animate(
        kEditMoveDuration, [this, move] { moveSubViewsWithHeight(move); },
        [this, editing](bool) {
            if (editing) {
                editorView_->becomeFirstResponder();
            } else {
                editorView_->resignFirstResponder();
            }
        });
    visualizerView_->setNeedsLayout();
    visualizerView_->setNeedsDisplay();
    platform::ui::Accessibility::post(platform::ui::AccessibilityNotification::LayoutChanged);
    if (isEditing_) editingLock_ = true;
    if (AppDelegate* app = AppDelegate::shared()) app->setEditorOffset(isEditing_ ? 44 : 0);
    visualizerView_->showInfo(!isEditing_);
}

void QVMainViewController::didSwipeUp() {
    if (isEditing_) toggleEditMode();
}

void QVMainViewController::didSwipeDown() {
    if (!isEditing_) toggleEditMode();
}

QVMainViewController::KeyboardBarColours QVMainViewController::keyboardBarColours(bool tablet,
                                                                                  bool freshStyle) {
    if (tablet) {
        return {Color::rgba(0.749f, 0.749f, 0.749f, 1), Color::rgba(0.616f, 0.612f, 0.655f, 1),
                Color::rgba(0.525f, 0.522f, 0.561f, 1)};
    }
    if (!freshStyle) {
        return {Color::rgba(0.756f, 0.780f, 0.807f, 1), Color::rgba(0.628f, 0.658f, 0.702f, 1),
                Color::rgba(0.506f, 0.537f, 0.587f, 1)};
    }
    return {Color::rgba(1, 1, 1, 0.25f), Color::rgba(0, 0, 0, 0.85f), Color::rgba(0, 0, 0, 0.75f)};
}

void QVMainViewController::showingKeyboard() {
    const auto colours = keyboardBarColours(
        platform::ui::DeviceProfile::current().isTablet(),
        platform::UserDefaults::standardUserDefaults().boolForKey("qax.FreshKeyboardStyle"));
    if (const auto& gradient = keyboardBar_->gradientLayer()) {
        gradient->setColors({colours[0], colours[1], colours[2]});
        gradient->setLocations({0, 0.025f, 1});
    }
}

void QVMainViewController::didHitKeyboardKey() {
    auto& data = QVConversionDataManager::sharedManager();
    data.saveToPreferences();
    const float h = editorView_->frame().height() / 2;
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, h] { moveSubViewsWithHeight(-h); });
    platform::ui::ViewAnimation::animate(kEditMoveDuration, [this, h] { moveSubViewsWithHeight(-h); });
    editingLock_ = false;
    addPushTransition(*keyboardBar_->layer(), Subtype::FromBottom, 0.05,
                      platform::ui::TimingFunction::easeOut());
    keyboardBar_->setHidden(true);
    isEditing_ = false;
    if (showingEditorHelpView_) didHitEditorHelp();
    if (!platform::ui::DeviceProfile::current().isTablet() && isExploring_) updateExplorerWithAnimation(true);
    data.saveToPreferences();
    visualizerView_->showInfo(true);
}

void QVMainViewController::didHitEditorHelp() {
    QVAppAudio::playTickSound();
    const bool hiding = showingEditorHelpView_;
    addPushTransition(*editorHelpView_->layer(), hiding ? Subtype::FromBottom : Subtype::FromTop, 0.15);
    editorHelpView_->setHidden(hiding);
    showingEditorHelpView_ = !showingEditorHelpView_;
}

void QVMainViewController::hidingKeyboard() {}

void QVMainViewController::keyboardDidShow(const platform::Notification&) {
    const bool extended = platform::UserDefaults::standardUserDefaults().boolForKey("qax.ExtendedKeyboard");
    if (extended && (!isEditing_ || keyboardBar_->isHidden())) {
        if (isEditing_) {
            addPushTransition(*keyboardBar_->layer(), Subtype::FromTop, 0.12,
                              platform::ui::TimingFunction::easeOut());
        } else {
            addPushTransition(*keyboardBar_->layer(), Subtype::FromBottom, 0.12,
                              platform::ui::TimingFunction::easeIn());
        }
    }
    keyboardBar_->setHidden(!(isEditing_ && extended));
}

void QVMainViewController::moveSubViewsWithHeight(float height) {
    for (platform::ui::View* view : {static_cast<platform::ui::View*>(visualizerView_.get()),
                                     static_cast<platform::ui::View*>(unitsView_.get()),
                                     static_cast<platform::ui::View*>(menuView_.get()),
                                     static_cast<platform::ui::View*>(categoryExplorerView_.get())}) {
        if (!view) continue;
        const platform::ui::Point c = view->center();
        view->setCenter({c.x, c.y + height});
    }
}

void QVMainViewController::didEndGrammarHelp() {
    didHitEditorHelp();
}

std::vector<QVMainViewController::HelpFlash> QVMainViewController::helpFlashes() const {
    const auto& device = platform::ui::DeviceProfile::current();
    const platform::ui::Size screen = device.orientedScreenSize();
    const int mode = visualizerView_->currentMode();
    std::vector<HelpFlash> flashes{{mode == 3 || mode == 4 ? "VISUALIZER_ALL_HELP" : "VISUALIZER_HELP",
                                    frameWithFrame(visualizerView_->frame(), 10), 0.5f}};
    if (isExploring_) {
        if (device.isTablet() && device.isLandscape()) {
            Rect menu = menuView_->frame();
            menu.size.width = screen.width / 2 - 64;
            flashes.push_back({"MENU_HELP", frameWithFrame(menu, 3), 0.4f});
        }
        flashes.push_back({"CATEGORY_HELP", frameWithFrame(categoryExplorerView_->frame(), 3), 0.2f});
    } else {
        flashes.push_back({"MENU_HELP", frameWithFrame(menuView_->frame(), 5), 0.4f});
    }
    return flashes;
}

void QVMainViewController::showHelp() {
    QVAppAudio::playTickSound();
    QVConversionDataManager::sharedManager().saveToPreferences();
    const platform::ui::Size screen = platform::ui::DeviceProfile::current().orientedScreenSize();
    helpView_ = QVHelpView::create(Rect(0, 0, screen.width, screen.height));
    helpView_->setIdentifier("helpView");
    helpView_->setDelegate(this);
    view().addSubview(helpView_);
    for (const HelpFlash& flash : helpFlashes()) {
        helpView_->addFlashTransitionName(flash.name, Color::white(1), flash.frame, 1.0f, flash.appearance);
    }
    helpView_->startTransitions();
}

void QVMainViewController::helpViewControllerDidFinish(QVHelpView& help) {
    addPushTransition(*help.layer(), Subtype::FromTop, 0.5);
    help.removeFromSuperview();
    helpView_.reset();
}

void QVMainViewController::addPushTransition(platform::ui::Layer& layer, Subtype from, double duration,
                                             std::optional<platform::ui::TimingFunction> timing) {
    platform::ui::Transition transition(platform::ui::Transition::Type::Push, from);
    transition.setDuration(duration);
    if (timing) transition.setTimingFunction(*timing);
    layer.addAnimation(transition, "transition");
}

Rect QVMainViewController::frameWithFrame(const Rect& frame, float margin) {
    return {frame.origin.x + margin, frame.origin.y + margin, frame.size.width - 2 * margin,
            frame.size.height - 2 * margin};
}
