#include "app/QVMainViewController.h"
#include "app/QVLocalized.h"

#include "app/AppDelegate.h"
#include "app/QVMailNotice.h"
#include "app/QVScreen.h"
#include "audio/AudioSession.h"
#include "http/Reachability.h"
#include "model/ModelNotifications.h"
#include "model/commands/QVCommandConvert.h"
#include "model/commands/QVCommandNode.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/currency/QVCurrencyConversionInfo.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVErrorReporter.h"
#include "model/services/QVServiceSettings.h"
#include "model/units/QVConversionManager.h"
#include "platform/Bundle.h"
#include "platform/Languages.h"
#include "platform/Locale.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"
#include "programs/support/rates/RateSources.h"
#include "rates/RatesNotifications.h"
#include "speech/SpeechSDK.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "ui/Transaction.h"
#include "ui/controls/Pasteboard.h"
#include "ui/present/Application.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewAnimation.h"
#include "views/QVBaseConversionView.h"

#include <algorithm>
#include <chrono>
#include <iterator>

using platform::NotificationCenter;
using platform::UserDefaults;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::Transition;
using Subtype = platform::ui::Transition::Subtype;

namespace {

// Durations of the screen's push transitions, in seconds.
constexpr double kCategoryTransition = 0.35;
constexpr double kAfterRotationTransition = 0.01;

// The edit mode's offset: the editor's height.
constexpr float kEditorHeight = 44;

// The settings flip in and out on a phone; their sound follows a moment after they open.
constexpr double kPreferencesFlipDuration = 0.4;
constexpr double kPreferencesSoundDelay = 0.2;

// The command the strip shows for the current conversion: its error when it has one, else the
// conversion itself; none without either.
std::shared_ptr<QVCommandNode> currentConversionCommand() {
    const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    if (!manager.commandConversion() && !manager.commandConversionError()) return nullptr;
    auto command = std::make_shared<QVCommandConvert>();
    if (manager.commandConversionError()) {
        command->setResolvedValue(*manager.commandConversionError());
    } else {
        command->setResolvedValue(manager.commandConversion());
    }
    return command;
}

}  // namespace

QVMainViewController::QVMainViewController() = default;

QVMainViewController::~QVMainViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (accelerometer_ && accelerometer_->delegate() == this) accelerometer_->setDelegate(nullptr);
    // A sheet keeps itself while it shows: it goes with the screen.
    for (const auto& sheet : {iTunesEvalActionSheet_, actionActionSheet_}) {
        if (!sheet) continue;
        sheet->setDelegate(nullptr);
        if (sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    if (newUnitsAlertView_) newUnitsAlertView_->setDelegate(nullptr);
    if (theLocatorView_) theLocatorView_->setDelegate(nullptr);
    if (mailComposer_) mailComposer_->setMailComposeDelegate(nullptr);
    // The settings screen may outlive the screen in its pop-over or navigation controller.
    const auto forgetPreferences = [this](platform::ui::ViewController& holder) {
        auto* navigation = dynamic_cast<platform::ui::NavigationController*>(&holder);
        if (!navigation) return;
        for (const auto& screen : navigation->viewControllers()) {
            auto* preferences = dynamic_cast<QVPreferencesViewController*>(screen.get());
            if (preferences && preferences->delegate() == this) preferences->setDelegate(nullptr);
        }
    };
    if (preferencesNavigation_) forgetPreferences(*preferencesNavigation_);
    if (preferencesPopover_) {
        preferencesPopover_->setDelegate(nullptr);
        forgetPreferences(preferencesPopover_->contentViewController());
    }
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    for (const auto& alert : platform::Alert::visibleAlerts()) {
        if (alert->delegate() == this) alert->setDelegate(nullptr);
    }
    if (tweetComposer_) tweetComposer_->setCompletionHandler({});
}

// ---------------------------------------------------------------- start-up, appearance, lifecycle

void QVMainViewController::viewDidLoad() {
    openAudioSession();
    view().setBackgroundColor(platform::ui::Color::black());
    QVAppPreferences::registerPreferences();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    editorFirstLaunch_ = defaults.boolForKey("qax.EditorFirstLaunch");
    isEditing_ = false;
    isExploring_ = false;
    newUnitsAlertView_ = nullptr;

    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto observe = [&](const char* name,
                       void (QVMainViewController::*handler)(const platform::Notification&)) {
        center.addObserver(
            name, nullptr, [this, handler](const platform::Notification& note) { (this->*handler)(note); },
            this);
    };
    observe(kKeyboardDidShowNotification, &QVMainViewController::keyboardDidShow);

    // The rate file and the web quotes, the quotes kept in the delegate's store.
    AppDelegate* delegate = AppDelegate::shared();
    rateSources_ = std::make_unique<programs::RateSources>();
    rateSources_->handToRegistry(delegate ? delegate->managedObjectContext() : nullptr);

    observe(kQVCurrencyConversionSourceDidChangeNotification, &QVMainViewController::currencySourceDidUpdate);
    observe("qax.NumberOfDigitsDidChange", &QVMainViewController::numberOfDigitsDidChange);
    observe(kQVDataDidChangeNotification, &QVMainViewController::conversionDataDidChange);
    observe(kQVDataSourceValueDidChangeNotification,
            &QVMainViewController::conversionDataSourceValueDidChangeWithinBounds);
    observe(kQVDataDidLoadFromPreferencesNotification,
            &QVMainViewController::conversionDataDidLoadFromPreferences);
    center.addObserver(
        platform::kPreferredLanguagesDidChangeNotification, nullptr,
        [this](const platform::Notification&) { languageDidChange(); }, this);

    QVCurrencyConversionManager::sharedManager().updateSources();

    accelerometer_ = &platform::ui::Accelerometer::shared();
    accelerometer_->setUpdateInterval(0.1);
    accelerometer_->setDelegate(this);

    editorView_ = QVEditorView::create();
    editorView_->setDelegate(this);
    const platform::ui::Color normalText = QVAppVisuals::editorNormalTextColor();
    editorView_->setTextColor(&normalText);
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
    editorHelpView_->setBorderColor(platform::ui::Color::white(1));
    editorHelpView_->setAttachedViewArrowDirection(QVAttachedView::ArrowTop);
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

    sizeFrameAndLayersToOrientation();

    const bool lastLaunchMenu = defaults.boolForKey("qax.LastLaunchMenu");
    const int lastType = static_cast<int>(defaults.integerForKey("qax.LastLaunchUnitType"));
    QVConversionDataManager::sharedManager().loadFromPreferencesForType(lastType);
    if (lastType != 0) menuView_->setWheelFlagPositionOnUnitType(lastType);
    // A tablet in landscape shows the category view beside the menu: when it starts that way, no turn
    // opens the view afterwards, so it opens now, as after a turn.
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    if (!lastLaunchMenu || sideBySide) didSelectSliceTypeFlipAnimation(lastType, false);

    speech_ = SpeechSDK::Speech(QVServiceSettings::stringForKey("SpeechAPIKey", "QV_SPEECH_API_KEY", ""),
                                "org.qax", "tarimo", true);
}

void QVMainViewController::viewDidAppear(bool) {
    if (auto command = currentConversionCommand()) {
        visualizerView_->updateViewWithCommand(command);
    } else {
        displayVisualizerTextMessage(localized("APPLICATION_WELCOME"));
    }
    if (usageCount() == 0) showHelp();
    if (usageCount() == rateAfterNUsage()) {
        iTunesEvalActionSheet_ = platform::ui::ActionSheet::create(
            localized("IFYOULIKE_RATE"), this, localized("IFYOULIKE_NOTHANKS"), std::nullopt,
            {localized("IFYOULIKE_NOW"), localized("IFYOULIKE_LATER")});
        iTunesEvalActionSheet_->setActionSheetStyle(platform::ui::PanelStyle::BlackOpaque);
        iTunesEvalActionSheet_->setIdentifier("iTunesEvalActionSheet");
        iTunesEvalActionSheet_->showInView(view());
    }
    incrementUsageCount();
}

void QVMainViewController::openAudioSession() {
    // Sound is a nicety: the application goes on without it.
    auto& session = platform::audio::AudioSession::shared();
    if (session.setCategory(platform::audio::kAudioSessionCategory_AmbientSound) != 0) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString("Failed to set audio session category.");
    }
    if (session.setActive(true) != 0) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString("Failed to activate audio session.");
    }
}

int QVMainViewController::usageCount() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey("qax.UsageCount"));
}

int QVMainViewController::rateAfterNUsage() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey("qax.RateAfterNUsage"));
}

void QVMainViewController::incrementUsageCount() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(usageCount() + 1, "qax.UsageCount");
    defaults.synchronize();
}

void QVMainViewController::incrementRateAfterNUsage() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(rateAfterNUsage() + 5, "qax.RateAfterNUsage");
    defaults.synchronize();
}

void QVMainViewController::applicationDidEnterBackground() {
    // A tablet in landscape shows the category view beside the menu: it never counts as in the menu.
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    const bool inMenu = !sideBySide && !isExploring_;
    QVConversionDataManager::sharedManager().saveToPreferences();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(inMenu, "qax.LastLaunchMenu");
    defaults.synchronize();
    categoryExplorerView_->stopAnimationsAndSounds();
}

void QVMainViewController::applicationWillEnterForeground() {
    if (isExploring_ || (QVScreen::isTablet() && !QVScreen::isPortrait())) {
        categoryExplorerView_->restartAnimationsAndSounds();
    }
}

// ---------------------------------------------------------------- notifications

void QVMainViewController::currencySourceDidUpdate(const platform::Notification& notification) {
    QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    if (!manager.commandConversion() ||
        manager.commandConversion()->conversionType() != QVConversionUnitTypeCurrency)
        return;
    if (const auto* info = static_cast<const QVCurrencyConversionInfo*>(notification.object)) {
        manager.updateCurrencyForSourceIso(info->sourceIsoCode(), info->targetIsoCode(), info->value(),
                                           info->date());
    } else {
        updateVisualizer();
    }
}

void QVMainViewController::numberOfDigitsDidChange(const platform::Notification&) {
    updateVisualizer();
}

void QVMainViewController::conversionDataDidChange(const platform::Notification&) {
    updateVisualizer();
    updateExplorerWithAnimation(false);
}

void QVMainViewController::conversionDataSourceValueDidChangeWithinBounds(const platform::Notification&) {
    updateVisualizer();
}

void QVMainViewController::conversionDataDidLoadFromPreferences(const platform::Notification&) {
    updateVisualizer();
}

void QVMainViewController::updateVisualizer() {
    // Rates may come in while start-up has yet to make the strip.
    if (!visualizerView_) return;
    if (auto command = currentConversionCommand()) visualizerView_->updateViewWithCommand(command);
}

void QVMainViewController::displayVisualizerTextMessage(const std::string& message) {
    if (!visualizerView_) return;
    auto note = std::make_shared<QVCommandNote>();
    auto text = std::make_shared<QVCommandText>();
    text->setTextValue(message);
    note->addChildNode(text);
    auto tree = QVCommandProcessor().contextualize(note);
    if (tree && tree->children() && !tree->children()->empty()) {
        visualizerView_->updateViewWithCommand(tree->children()->front());
    }
}

void QVMainViewController::updateExplorerWithAnimation(bool animated) {
    if (!isExploring_ || !categoryExplorerView_) return;
    if (!QVScreen::isTablet() && isEditing_) return;
    categoryExplorerView_->updateExplorerViewWithConversionDataManagerWithAnimation(animated);
}

void QVMainViewController::didAccelerate(const platform::ui::Acceleration& acceleration) {
    if (!categoryExplorerView_) return;
    categoryExplorerView_->didAccelerate(acceleration, QVScreen::interfaceOrientation());
}

void QVMainViewController::setAccelerationUpdateInterval(double seconds) {
    if (accelerometer_) accelerometer_->setUpdateInterval(seconds);
}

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
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    if (isExploring_ && !sideBySide) return;
    isExploring_ = true;
    if (QVScreen::isPortrait() && !flip) {
        menuView_->transitionOut();
        menuView_->setHidden(true);
        addPushTransition(*categoryExplorerView_->layer(), Transition::Subtype::FromBottom,
                          changeOrientation_ ? kAfterRotationTransition : kCategoryTransition);
        changeOrientation_ = false;
    }
    categoryExplorerView_->setHidden(false);
    QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    manager.saveToPreferences();
    manager.loadFromPreferencesForType(type);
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
    if (isExploring_)
        addPushTransition(*menuView_->layer(), Transition::Subtype::FromBottom, kCategoryTransition);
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

void QVMainViewController::actionTapped() {
    std::vector<std::string> buttons{localized("COPYTOCLIPBOARD_ACTION"), localized("COPYTOMAIL_ACTION"),
                                     localized("SPEAK_ACTION")};
    if (platform::ui::TweetComposeViewController::isAvailable()) buttons.push_back(localized("TWEET_ACTION"));
    actionActionSheet_ = platform::ui::ActionSheet::create(localized("BUTTON_ACTION"), this,
                                                           localized("BUTTON_CANCEL"), std::nullopt, buttons);
    actionActionSheet_->setActionSheetStyle(platform::ui::PanelStyle::BlackOpaque);
    actionActionSheet_->setIdentifier("actionActionSheet");
    actionActionSheet_->showInView(view());
}

void QVMainViewController::actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) {
    if (&sheet == iTunesEvalActionSheet_.get()) {
        ratingPromptClickedButtonAtIndex(index);
        return;
    }
    if (&sheet != actionActionSheet_.get()) return;
    // Without the post button the cancel button takes index 3.
    if (index == sheet.cancelButtonIndex()) return;
    switch (index) {
        case kActionCopy:
            copyResult();
            break;
        case kActionMail:
            mailResult();
            break;
        case kActionSpeak:
            speakResult();
            break;
        case kActionTweet:
            tweetResult();
            break;
        default:
            break;
    }
}

void QVMainViewController::copyResult() {
    // A computation in the strip is not a conversion: nothing is copied then.
    if (!QVConversionDataManager::sharedManager().commandConversion()) return;
    const auto pasteboard = platform::ui::Pasteboard::general();
    // The strip sets its amounts apart with narrow spaces (four-per-em, thin) that a shell or a
    // spreadsheet does not take for spaces: the copy has ordinary ones.
    std::string text = visualizerView_->resultString().value_or("");
    for (std::string_view narrow : {"\u2005", "\u2009"}) {
        for (size_t at = text.find(narrow); at != std::string::npos; at = text.find(narrow, at + 1))
            text.replace(at, narrow.size(), " ");
    }
    pasteboard->setString(text);
    if (!pasteboard->string()) pasteboard->setString("");
}

void QVMainViewController::mailResult() {
    if (!platform::ui::MailComposeViewController::canSendMail()) {
        showNotice("SHARE_INFORMATION", "SHARE_NO_EMAIL", "BUTTON_OK");
        return;
    }
    const std::optional<std::string> result = visualizerView_->resultString();
    if (!result) return;
    // The body is HTML: a unit's "<" or "&" must show as written.
    displayComposerSheetWithSubject(localized("COPYBYEMAIL_TITLE"),
                                    platform::formatStringsTableText(localized("COPYBYEMAIL_BODY"),
                                                                     {platform::escapedMarkupText(*result)}),
                                    std::nullopt);
}

void QVMainViewController::speakResult() {
    // Without a speech service nothing would ever be read: said at once, rather than a "Loading..."
    // that comes to nothing.
    if (!speech_ || !speech_->SpeechServiceIsSetUp()) {
        showNotice("SPEAK_NOT_SET_UP_TITLE", "SPEAK_NOT_SET_UP_MESSAGE", "BUTTON_OK");
        return;
    }
    const auto internet = Reachability::reachabilityForInternetConnection();
    if (!internet || internet->currentReachabilityStatus() == StatusNotReachable) {
        showNotice("SPEAK_NO_INTERNET_TITLE", "SPEAK_NO_INTERNET_MESSAGE", "SPEAK_NO_INTERNET_OK_BUTTON");
        return;
    }
    speech_->SpeechSetVoice(QVAppServices::languageIsoCode() == "fr" ? "eurfrenchfemale" : "usenglishfemale");
    if (const std::optional<std::string> text = visualizerView_->voiceString()) speech_->SpeechSpeak(*text);
}

void QVMainViewController::tweetResult() {
    using platform::ui::TweetComposeViewController;
    if (!TweetComposeViewController::isAvailable()) return;
    if (!TweetComposeViewController::canSendTweet()) {
        showNotice("ALERT_TWEET_CONFIG_TITLE", "ALERT_TWEET_CONFIG_MESSAGE", "ALERT_TWEET_CONFIG_CLOSE");
        return;
    }
    const std::optional<std::string> result = visualizerView_->resultString();
    if (!result) return;
    auto composer = std::make_shared<TweetComposeViewController>();
    composer->setInitialText(platform::formatStringsTableText(localized("TWEET_CONVERSION"), {*result}));
    composer->setCompletionHandler(
        [this](platform::ui::TweetComposeResult) { dismissSheet(tweetComposer_); });
    if (!presentSheet(composer->view(), platform::ui::ModalTransitionStyle::CoverVertical)) return;
    tweetComposer_ = std::move(composer);
}

void QVMainViewController::showNotice(std::string_view title, std::string_view message,
                                      std::string_view button) {
    platform::Alert::create(localized(title), localized(message), this, localized(button))->show();
}

bool QVMainViewController::presentSheet(const std::shared_ptr<platform::ui::View>& sheetView,
                                        platform::ui::ModalTransitionStyle style) {
    // One modal screen at a time: a sheet asked for while another screen is up is not shown.
    if (modalViewController() || !view().superview()) return false;
    sheetController_ = std::make_shared<platform::ui::ViewController>();
    sheetController_->setView(sheetView);
    sheetController_->setModalTransitionStyle(style);
    presentModalViewController(sheetController_, true);
    return true;
}

void QVMainViewController::dismissSheet(std::shared_ptr<void> composer) {
    if (sheetController_ && modalViewController() == sheetController_.get()) dismissModalViewController(true);
    if (composer.get() == mailComposer_.get()) mailComposer_.reset();
    if (composer.get() == tweetComposer_.get()) tweetComposer_.reset();
    // The composer is inside its own callback: it goes, with the screen that showed it, on the next pass.
    platform::RunLoop::main().perform(
        [composer = std::move(composer), sheet = std::move(sheetController_)] {});
}

void QVMainViewController::displayComposerSheetWithSubject(const std::string& subject,
                                                           const std::string& body,
                                                           const std::optional<std::string>& to) {
    auto composer = std::make_shared<platform::ui::MailComposeViewController>();
    composer->setMailComposeDelegate(this);
    composer->setSubject(subject);
    composer->setMessageBody(body, true);
    if (to) composer->setToRecipients({*to});
    if (!presentSheet(composer->view(), platform::ui::ModalTransitionStyle::CrossDissolve)) return;
    mailComposer_ = std::move(composer);
}

void QVMainViewController::mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller,
                                                          platform::ui::MailComposeResult result,
                                                          const platform::Error*) {
    if (const auto message = mailResultMessage(controller, result))
        platform::Alert::create(localized("SHARE_RESULT"), *message, this, localized("BUTTON_OK"))->show();
    if (&controller == mailComposer_.get()) dismissSheet(mailComposer_);
}

void QVMainViewController::didHitKeyboardBarKey(int key) {
    // The bar's codes, in its own order: the characters the system keyboard hides, the local
    // currency (found through the locator) and the connective between a value and its target.
    static const char* const kInserted[] = {"$", "\u20AC", "\u00A3", nullptr,  nullptr,
                                            "/", "\u00B5", "\u00B0", "\u00B2", "\u00B3"};
    if (key < 0 || key >= static_cast<int>(std::size(kInserted))) return;
    if (key == 3) {
        findUserLocation();
        return;
    }
    if (!editorView_) return;
    if (key == 4) {
        editorView_->insertString(platform::Bundle::mainBundle().localizedString("KEYBOARD_BAR_TO_BUTTON"));
        return;
    }
    editorView_->insertString(kInserted[key]);
}

namespace {

// The currency of the first locale, in the platform's list order, that belongs to the country and
// has one; so every locale of one country gives the same answer, run after run.
std::optional<std::string> localCurrencyCode(const std::string& countryCode) {
    if (countryCode.empty()) return std::nullopt;
    for (const std::string& identifier : platform::Locale::availableLocaleIdentifiers()) {
        const platform::Locale locale(identifier);
        if (locale.countryCode() != countryCode) continue;
        std::string currency = locale.currencyCode();
        if (!currency.empty()) return currency;
    }
    return std::nullopt;
}

}  // namespace

void QVMainViewController::findUserLocation() {
    // A panel already up (the key tapped twice) gives way to the new one rather than stay behind it.
    if (theLocatorView_) dismissLocatorView();
    theLocatorView_ = QVLocatorView::create(view().bounds());
    theLocatorView_->setDelegate(this);
    theLocatorView_->startLocating();
    view().addSubview(theLocatorView_);
}

void QVMainViewController::locatorDidFindPlacemark(QVLocatorView&, const platform::ui::Placemark& placemark) {
    dismissLocatorView();
    if (auto currency = localCurrencyCode(placemark.countryCode); currency && editorView_)
        editorView_->insertString(*currency);
}

void QVMainViewController::locatorDidFindUserLocation(QVLocatorView&, platform::ui::Coordinate) {}

void QVMainViewController::locatorDidFailedWithError(QVLocatorView&, const platform::Error&) {}

void QVMainViewController::locatorViewdidClose(QVLocatorView&) {
    dismissLocatorView();
}

void QVMainViewController::dismissLocatorView() {
    if (!theLocatorView_) return;
    theLocatorView_->setDelegate(nullptr);
    theLocatorView_->stopLocating();
    theLocatorView_->removeFromSuperview();
    // Called from the panel's own callbacks: it goes at the loop's next pass.
    platform::RunLoop::main().perform([parked = std::move(theLocatorView_)] {});
}

void QVMainViewController::showPreferences() {
    QVConversionDataManager::sharedManager().saveToPreferences();
    editorView_->resignFirstResponder();
    keyboardBar_->setHidden(true);

    auto preferences = std::make_shared<QVPreferencesViewController>();
    preferences->setDelegate(this);
    preferences->setModalTransitionStyle(platform::ui::ModalTransitionStyle::FlipHorizontal);
    auto navigation = platform::ui::NavigationController::create(preferences);
    // The settings screen follows its own navigation when it listens to it.
    navigation->setDelegate(dynamic_cast<platform::ui::NavigationControllerDelegate*>(preferences.get()));

    if (QVScreen::isTablet()) {
        if (preferencesPopover_) preferencesPopover_->dismiss(false);
        preferencesPopover_ = platform::ui::PopoverController::create(navigation);
        preferencesPopover_->setDelegate(this);
        presentPreferencesPopover(true);
    } else {
        // Kept so that closing takes away this view, whatever has been added on top since.
        if (preferencesNavigation_) preferencesNavigation_->view().removeFromSuperview();
        preferencesNavigation_ = navigation;
        platform::ui::View& shown = navigation->view();
        shown.setFrame(view().bounds());
        navigation->viewWillAppear(true);
        platform::ui::ViewAnimation::beginAnimations();
        platform::ui::ViewAnimation::setAnimationDuration(kPreferencesFlipDuration);
        platform::ui::ViewAnimation::setAnimationTransition(platform::ui::ViewTransition::FlipFromRight,
                                                            view(), true);
        view().addSubview(shown.shared_from_this());
        platform::ui::ViewAnimation::setAnimationDidStop(
            [navigation](const std::string&, bool) { navigation->viewDidAppear(true); });
        platform::ui::ViewAnimation::commitAnimations();
    }

    auto& loop = platform::RunLoop::main();
    loop.cancelPreviousPerformRequests(this);
    loop.performAfterDelay(
        std::chrono::duration_cast<platform::Clock::duration>(
            std::chrono::duration<double>(kPreferencesSoundDelay)),
        [this] { playPreferencesSound(); }, this);
}

void QVMainViewController::presentPreferencesPopover(bool animated) {
    if (QVScreen::isPortrait()) {
        preferencesPopover_->setPopoverContentSize({320, 574});
        preferencesPopover_->presentFromRect({view().bounds().width() / 2, 440, 1, 1}, view(),
                                             platform::ui::kPopoverArrowDirectionUp, animated);
    } else {
        preferencesPopover_->setPopoverContentSize({320, 592});
        preferencesPopover_->presentFromRect({164, 490, 1, 1}, view(),
                                             platform::ui::kPopoverArrowDirectionAny, animated);
    }
}

void QVMainViewController::playPreferencesSound() {
    if (QVScreen::isTablet()) {
        QVAppAudio::playTickSound();
    } else {
        QVAppAudio::playPreferencesSound();
    }
}

void QVMainViewController::preferencesViewControllerDidFinish(QVPreferencesViewController&,
                                                              bool changedPreferences) {
    if (preferencesNavigation_) {
        const auto navigation = std::move(preferencesNavigation_);
        navigation->viewWillDisappear(true);
        platform::ui::ViewAnimation::beginAnimations();
        platform::ui::ViewAnimation::setAnimationDuration(kPreferencesFlipDuration);
        platform::ui::ViewAnimation::setAnimationTransition(platform::ui::ViewTransition::FlipFromLeft,
                                                            view(), true);
        navigation->view().removeFromSuperview();
        // The settings screen called from inside itself: it goes once the flip has ended.
        platform::ui::ViewAnimation::setAnimationDidStop(
            [navigation](const std::string&, bool) { navigation->viewDidDisappear(true); });
        platform::ui::ViewAnimation::commitAnimations();
    }
    if (changedPreferences) didChangePreferences();
    menuView_->updateSoundButton();
}

void QVMainViewController::didChangePreferences() {
    menuView_->didChangePreferences();
}

void QVMainViewController::popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) {
    if (&popover != preferencesPopover_.get()) return;
    QVAppAudio::playTickSound();
    menuView_->updateSoundButton();
    // The pop-over is inside its own callback: it goes on the loop's next pass.
    platform::RunLoop::main().perform([popover = std::move(preferencesPopover_)] {});
}

void QVMainViewController::soundOnOff() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const bool on = !defaults.boolForKey("qax.Sounds");
    defaults.setBool(on, "qax.Sounds");
    defaults.synchronize();
    // Only a category view on screen listens.
    if (!categoryExplorerView_->isHidden()) QVPostSoundOnOff(on);
}

// ---------------------------------------------------------------- layout and rotation

void QVMainViewController::sizeFrameAndLayersToOrientation() {
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
    const float W = screen.width;
    const float H = screen.height;
    const float y0 = isEditing_ ? kEditorHeight : 0;
    const bool portrait = QVScreen::isPortrait();
    const bool tablet = QVScreen::isTablet();

    editorView_->setFrame({0, 0, W, kEditorHeight});
    const float barHeight = keyboardBar_->desiredHeight();
    keyboardBar_->setFrame({0, H - barHeight - keyboardBar_->keyboardHeight(), W, barHeight});

    float stripHeight = 0;
    if (portrait) {
        stripHeight = tablet ? 200 : 154;
        visualizerView_->setFrame({0, y0, W, stripHeight});
        const Rect below{0, stripHeight + y0, W, H - stripHeight};
        menuView_->setFrame(below);
        categoryExplorerView_->setFrame(below);
    } else {
        stripHeight = 132;
        visualizerView_->setFrame({0, y0, W, stripHeight});
        menuView_->setFrame({0, y0 + stripHeight, W, H - y0 - stripHeight});
        categoryExplorerView_->setFrame({W / 2 - 64, y0 + stripHeight, W / 2 + 64, H - y0 - stripHeight});
    }
    unitsView_->setFrame({0, y0 + stripHeight, W, H - y0 - stripHeight});

    const Rect strip = visualizerView_->frame();
    const float margin = editorHelpView_->contentViewMargin();
    editorHelpView_->setViewPosition({0, kEditorHeight});
    editorHelpView_->setContentSize(
        {strip.size.width - 2 * margin, strip.size.height - editorHelpView_->arrowHeight() - 2 * margin});
    if (ratingView_) ratingView_->setFrame(view().frame());
    // The cover over a turning tablet and the locator's panel follow the screen's size.
    if (rotationCoverView_) rotationCoverView_->setFrame(view().bounds());
    if (theLocatorView_) theLocatorView_->setFrame(view().bounds());

    menuView_->setNeedsLayout();
    editorHelpView_->redraw();
    categoryExplorerView_->sizeFrameAndLayersToOrientation();

    menuView_->setHidden(isExploring_);
    const bool extendedKeyboard = UserDefaults::standardUserDefaults().boolForKey("qax.ExtendedKeyboard");
    keyboardBar_->setHidden(!(isEditing_ && extendedKeyboard && (tablet || portrait)));
    if (portrait) categoryExplorerView_->setHidden(!isExploring_);

    if (tablet) {
        toggleMenuMode();
        menuView_->setWheelPositionOnUnitType(menuView_->selectedType());
    }
}

bool QVMainViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return QVScreen::isTablet() || orientation == 1;
}

void QVMainViewController::willRotateToInterfaceOrientation(int orientation, double) {
    if (!QVScreen::isTablet()) return;
    if (rotationCoverView_) rotationCoverView_->removeFromSuperview();
    // The screen takes the new orientation's shape as the turn begins, and the cover with it: it
    // hides the screen laid out for the old shape until the turn is over.
    platform::ui::Size screen = platform::ui::DeviceProfile::current().screenSize();
    if (orientation == platform::ui::kOrientationLandscapeRight ||
        orientation == platform::ui::kOrientationLandscapeLeft)
        std::swap(screen.width, screen.height);
    auto cover = platform::ui::View::create({0, 0, screen.width, screen.height});
    cover->setIdentifier("rotationCoverView");
    cover->setBackgroundColor(QVAppVisuals::transitionViewBgColor());
    auto& layer = *cover->layer();
    layer.setContents(QVImageLoader::sharedImageLoader().resourceImageNamed("transition", "png", true));
    layer.setContentsGravity(platform::ui::ContentsGravity::Center);
    view().addSubview(cover);
    rotationCoverView_ = std::move(cover);
}

void QVMainViewController::willAnimateRotationToInterfaceOrientation(int, double) {
    // Laid out for the new shape as the turn begins, so that what the layout sets moving (the menu
    // coming back, the wheel turning to its category) has settled under the cover when it goes.
    changeOrientation_ = true;
    sizeFrameAndLayersToOrientation();
    if (helpView_) {
        helpView_->removeFromSuperview();
        helpView_ = nullptr;
    }
    if (!QVScreen::isPortrait()) {
        menuView_->setHidden(false);
        categoryExplorerView_->setHidden(false);
        didSelectSliceTypeFlipAnimation(menuView_->selectedType(), false);
    }
    menuView_->setAnimatingOnSelection(true);
}

void QVMainViewController::didRotateFromInterfaceOrientation(int) {
    // The settings pop-over points from where this orientation puts it.
    if (preferencesPopover_ && preferencesPopover_->isPopoverVisible()) presentPreferencesPopover(false);
    // Only the cover put up before the turn goes: another view may have come on top since.
    if (QVScreen::isTablet() && rotationCoverView_) {
        rotationCoverView_->removeFromSuperview();
        rotationCoverView_ = nullptr;
    }
}

void QVMainViewController::languageDidChange() {
    NotificationCenter::defaultCenter().post(kQVNoteLanguageDidChangeNotification);
    menuView_->didChangePreferences();
    updateVisualizer();
    updateExplorerWithAnimation(false);
}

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
        QVScreen::isTablet(),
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
    if (!QVScreen::isTablet() && isExploring_) updateExplorerWithAnimation(true);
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
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
    const int mode = visualizerView_->currentMode();
    std::vector<HelpFlash> flashes{{mode == 3 || mode == 4 ? "VISUALIZER_ALL_HELP" : "VISUALIZER_HELP",
                                    frameWithFrame(visualizerView_->frame(), 10), 0.5f}};
    if (isExploring_) {
        if (QVScreen::isTablet() && !QVScreen::isPortrait()) {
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
    const platform::ui::Size screen = QVScreen::orientedScreenSize();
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

void QVMainViewController::ratingPromptClickedButtonAtIndex(int index) {
    constexpr int kNow = 0;
    constexpr int kLater = 1;
    if (index == kNow) {
        if (auto* application = platform::ui::Application::shared())
            application->openURL(localized("TARIMO_ITUNES_URL"));
    } else if (index == kLater) {
        incrementRateAfterNUsage();
    }
}

Rect QVMainViewController::frameWithFrame(const Rect& frame, float margin) {
    return {frame.origin.x + margin, frame.origin.y + margin, frame.size.width - 2 * margin,
            frame.size.height - 2 * margin};
}
