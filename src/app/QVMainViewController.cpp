/*
 * Runs the main screen. At construction it takes the rate sources and quote store; when its view
 * loads it hands them on, builds its views, observers and accelerometer link, and restores the
 * last unit type and, when it was left open, the category view. Notifications redraw the strip
 * through updateVisualizer, which shows the current conversion and marks the strip as showing it,
 * or refreshVisualizer, which redraws whatever stripContent_ says it shows. Usage counts in the
 * user defaults decide when help and the rating prompt appear. The destructor detaches the
 * delegates, observers, queued calls and handlers still pointing here.
 */
#include "app/QVMainViewController.h"
#include "app/QVLocalized.h"

#include "app/AppNotifications.h"
#include "app/QVScreen.h"
#include "audio/AudioSession.h"
#include "model/ModelNotifications.h"
#include "model/commands/QVCommandConvert.h"
#include "model/commands/QVCommandNode.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/currency/CurrencyNotifications.h"
#include "model/currency/QVCurrencyConversionInfo.h"
#include "model/currency/QVCurrencyConversionManager.h"
#include "model/services/QVAppPreferences.h"
#include "model/services/QVErrorReporter.h"
#include "model/services/QVPreferenceKeys.h"
#include "model/services/QVServiceSettings.h"
#include "platform/Languages.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "speech/SpeechSDK.h"
#include "startup/rates/RateSources.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/present/Application.h"
#include "ui/present/Transition.h"

#include <utility>

using platform::NotificationCenter;
using platform::UserDefaults;
using Subtype = platform::ui::Transition::Subtype;

namespace {

// The command the strip shows for the current conversion: its error when it has one, else the
// conversion itself; none without either.
std::shared_ptr<QVCommandNode> currentConversionCommand() {
    const QVConversionDataManager& manager = QVConversionDataManager::sharedManager();
    if (!manager.commandConversion() && !manager.commandConversionError()) return nullptr;
    // A new command is made on each call; an error wins over a conversion when both are set.
    auto command = std::make_shared<QVCommandConvert>();
    if (manager.commandConversionError()) {
        command->setResolvedValue(*manager.commandConversionError());
    } else {
        command->setResolvedValue(manager.commandConversion());
    }
    return command;
}

}  // namespace

// The rate sources are owned here; the quote store is kept as a plain pointer and is not deleted
// by this class. Both are used only when the view loads.
QVMainViewController::QVMainViewController(std::unique_ptr<programs::RateSources> rateSources,
                                           platform::ManagedObjectContext* quoteStore)
    : rateSources_(std::move(rateSources)), quoteStore_(quoteStore) {}

QVMainViewController::~QVMainViewController() {
    // Removes at once every observer that viewDidLoad added with this as its token.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The accelerometer is shared, so its delegate is cleared only while it is still this screen.
    if (accelerometer_ && accelerometer_->delegate() == this) accelerometer_->setDelegate(nullptr);
    // A sheet keeps itself while it shows: it goes with the screen.
    for (const auto& sheet : {iTunesEvalActionSheet_, actionActionSheet_}) {
        if (!sheet) continue;
        sheet->setDelegate(nullptr);
        // The delegate is cleared first and the sheet then dismissed at its cancel index without
        // animation, so no button callback reaches this object.
        if (sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    if (newUnitsAlertView_) newUnitsAlertView_->setDelegate(nullptr);
    if (theLocatorView_) theLocatorView_->setDelegate(nullptr);
    if (mailComposer_) mailComposer_->setMailComposeDelegate(nullptr);
    // The settings screen may outlive the screen in its pop-over or navigation controller.
    const auto forgetPreferences = [this](platform::ui::ViewController& holder) {
        // Only navigation controllers are searched, and a settings screen is detached only while
        // its delegate is still this one.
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
    // Drops the calls queued on the main loop for this object, which would otherwise run after it
    // is gone.
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    // Alerts shown by this screen may still be up; their delegate is cleared so a later tap
    // reaches nothing.
    for (const auto& alert : platform::Alert::visibleAlerts()) {
        if (alert->delegate() == this) alert->setDelegate(nullptr);
    }
    // An empty handler replaces one that may still point at this screen.
    if (tweetComposer_) tweetComposer_->setCompletionHandler({});
}

// ---------------------------------------------------------------- start-up, appearance, lifecycle

void QVMainViewController::viewDidLoad() {
    openAudioSession();
    view().setBackgroundColor(platform::ui::Color::black());
    // Registered before any setting is read below, so keys never set read their registered values.
    QVAppPreferences::registerPreferences();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    editorFirstLaunch_ = defaults.boolForKey(kQVEditorFirstLaunchKey);
    isEditing_ = false;
    isExploring_ = false;
    newUnitsAlertView_ = nullptr;

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Wraps a member handler in a block; each is registered with this as its token, which the
    // destructor uses to remove them all.
    auto observe = [&](const char* name,
                       void (QVMainViewController::*handler)(const platform::Notification&)) {
        center.addObserver(
            name, nullptr, [this, handler](const platform::Notification& note) { (this->*handler)(note); },
            this);
    };
    observe(kKeyboardDidShowNotification, &QVMainViewController::keyboardDidShow);

    // The rate file and the web quotes the delegate made, the quotes kept in its store.
    if (rateSources_) rateSources_->handToRegistry(quoteStore_);

    observe(kQVCurrencyConversionSourceDidChangeNotification, &QVMainViewController::currencySourceDidUpdate);
    observe(kQVNumberOfDigitsDidChangeNotification, &QVMainViewController::numberOfDigitsDidChange);
    observe(kQVDataDidChangeNotification, &QVMainViewController::conversionDataDidChange);
    observe(kQVDataSourceValueDidChangeNotification,
            &QVMainViewController::conversionDataSourceValueDidChangeWithinBounds);
    observe(kQVDataDidLoadFromPreferencesNotification,
            &QVMainViewController::conversionDataDidLoadFromPreferences);
    center.addObserver(
        platform::kPreferredLanguagesDidChangeNotification, nullptr,
        [this](const platform::Notification&) { languageDidChange(); }, this);

    // Runs after the source observer is registered.
    QVCurrencyConversionManager::sharedManager().updateSources();

    accelerometer_ = &platform::ui::Accelerometer::shared();
    // A reading every 0.1 seconds, ten a second, until setAccelerationUpdateInterval changes it.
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
    // The units table starts hidden, matching showingUnits_ set to false.
    unitsView_->setHidden(true);
    showingUnits_ = false;
    editorHelpView_ = QVAttachedView::create();
    grammarHelpView_ = QVGrammarHelpView::create();
    grammarHelpView_->setDelegate(this);
    editorHelpView_->setBorderColor(platform::ui::Color::white(1));
    editorHelpView_->setAttachedViewArrowDirection(QVAttachedView::ArrowTop);
    editorHelpView_->setContentView(grammarHelpView_);
    // The examples start hidden; the escape action below closes them only while
    // showingEditorHelpView_ is set.
    editorHelpView_->setHidden(true);
    // Escape closes the examples as their close button does.
    editorHelpView_->setEscapeAction([this] {
        if (showingEditorHelpView_) didEndGrammarHelp();
    });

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

    // Runs after every view is added, so all of them are sized for the current orientation.
    sizeFrameAndLayersToOrientation();

    const bool lastLaunchMenu = defaults.boolForKey(kQVLastLaunchMenuKey);
    const int lastType = static_cast<int>(defaults.integerForKey(kQVLastLaunchUnitTypeKey));
    // Loads the saved conversion for the last unit type; a type of 0 leaves the menu wheel's flag
    // where it is.
    QVConversionDataManager::sharedManager().loadFromPreferencesForType(lastType);
    if (lastType != 0) menuView_->setWheelFlagPositionOnUnitType(lastType);
    // A tablet in landscape shows the category view beside the menu: when it starts that way, no turn
    // opens the view afterwards, so it opens now, as after a turn.
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    // Example: a phone closed with the category view open saved false, so the view opens again
    // without animation for the saved type; a phone closed in the menu stays in the menu.
    if (!lastLaunchMenu || sideBySide) didSelectSliceTypeFlipAnimation(lastType, false);

    speech_ = SpeechSDK::Speech(QVServiceSettings::stringForKey("SpeechAPIKey", "QV_SPEECH_API_KEY", ""),
                                "org.qax", "tarimo", true);
}

void QVMainViewController::viewDidAppear(bool) {
    // Shown again as a sheet over it closes, the strip keeps a query's own answer.
    if (stripContent_ == StripContent::Conversion) {
        // With no conversion and no error yet, the strip shows the welcome text.
        if (currentConversionCommand()) {
            updateVisualizer();
        } else {
            displayVisualizerTextMessage(localized("APPLICATION_WELCOME"));
        }
    }
    // A count of 0 means the screen has never appeared before, so help opens.
    if (usageCount() == 0) showHelp();
    // The prompt appears only when the count equals the threshold exactly: with a threshold of 10
    // it shows on the eleventh appearance, while the count still reads 10. The count grows after
    // this check on every appearance, not only once per launch.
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
    // Each failure is reported on its own and the next step still runs.
    if (session.setCategory(platform::audio::kAudioSessionCategory_AmbientSound) != 0) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString("Failed to set audio session category.");
    }
    if (session.setActive(true) != 0) {
        QVErrorReporter::sharedErrorReporter().reportErrorWithString("Failed to activate audio session.");
    }
}

int QVMainViewController::usageCount() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(kQVUsageCountKey));
}

int QVMainViewController::rateAfterNUsage() const {
    return static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(kQVRateAfterNUsageKey));
}

void QVMainViewController::incrementUsageCount() {
    // Counted from what the file holds when saved, so that launches at once each count. A launch never
    // waits for the settings folder: while another process holds it, the count is saved later.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.addToInteger(1, kQVUsageCountKey);
    defaults.trySynchronize();
}

void QVMainViewController::incrementRateAfterNUsage() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Later pushes the threshold 5 further: a prompt at count 10 raises it to 15 while the count
    // already reads 11, so the prompt comes again on the sixteenth appearance.
    defaults.addToInteger(5, kQVRateAfterNUsageKey);
    defaults.synchronize();
}

void QVMainViewController::applicationDidEnterBackground() {
    // A tablet in landscape shows the category view beside the menu: it never counts as in the menu.
    const bool sideBySide = QVScreen::isTablet() && !QVScreen::isPortrait();
    // Saved so the next launch knows whether to reopen the category view; a phone left exploring
    // saves false.
    const bool inMenu = !sideBySide && !isExploring_;
    QVConversionDataManager::sharedManager().saveToPreferences();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(inMenu, kQVLastLaunchMenuKey);
    defaults.synchronize();
    // Animations and sounds stop while the screen is away; applicationWillEnterForeground restarts
    // them under the same condition that the category view shows.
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
    // A non-null object is read as the new rate for one currency pair; with none, only the strip
    // is drawn again.
    if (const auto* info = static_cast<const QVCurrencyConversionInfo*>(notification.object)) {
        // reloadingConversion_ is set around the update, so a data change posted during it redraws
        // the strip as it stands instead of switching it back to the conversion. The old value is
        // put back afterwards, which keeps nested calls right.
        const bool reloading = std::exchange(reloadingConversion_, true);
        manager.updateCurrencyForSourceIso(info->sourceIsoCode(), info->targetIsoCode(), info->value(),
                                           info->date());
        reloadingConversion_ = reloading;
    } else {
        refreshVisualizer();
    }
}

void QVMainViewController::numberOfDigitsDidChange(const platform::Notification&) {
    refreshVisualizer();
}

// A change someone made to the conversion (in the category view, the units table, by a swap) is what the
// strip shows from then on; new rates only show again what it shows.
void QVMainViewController::conversionDataDidChange(const platform::Notification&) {
    if (reloadingConversion_) {
        refreshVisualizer();
    } else {
        updateVisualizer();
    }
    // The category view follows without animation in both cases.
    updateExplorerWithAnimation(false);
}

void QVMainViewController::conversionDataSourceValueDidChangeWithinBounds(const platform::Notification&) {
    updateVisualizer();
}

void QVMainViewController::conversionDataDidLoadFromPreferences(const platform::Notification&) {
    refreshVisualizer();
}

void QVMainViewController::updateVisualizer() {
    // Rates may come in while start-up has yet to make the strip.
    if (!visualizerView_) return;
    auto command = currentConversionCommand();
    // With no conversion and no error, the strip and stripContent_ stay as they were.
    if (!command) return;
    // From here the strip counts as showing the conversion, so a query answer shown before is
    // replaced.
    stripContent_ = StripContent::Conversion;
    visualizerView_->updateViewWithCommand(command);
}

void QVMainViewController::refreshVisualizer() {
    if (!visualizerView_) return;
    // Draws the strip again without changing what it shows, as when the number of digits or the
    // language changes.
    switch (stripContent_) {
        case StripContent::Conversion:
            updateVisualizer();
            return;
        case StripContent::QueryAnswer:
            // A query's answer is drawn again from the strip's own command, not from the
            // conversion.
            visualizerView_->updateViewWithCommand(visualizerView_->command());
            return;
        case StripContent::NotUnderstood:
            visualizerView_->showMessage(localized("QUERY_NOT_UNDERSTOOD"));
            return;
    }
}

void QVMainViewController::displayVisualizerTextMessage(const std::string& message) {
    if (!visualizerView_) return;
    // Marked as Conversion, so a later update replaces the message once a conversion exists; while
    // none does, updateVisualizer leaves the message.
    stripContent_ = StripContent::Conversion;
    auto note = std::make_shared<QVCommandNote>();
    auto text = std::make_shared<QVCommandText>();
    text->setTextValue(message);
    note->addChildNode(text);
    // The note holding the text is contextualized and its first child shown; a tree without
    // children shows nothing.
    auto tree = QVCommandProcessor().contextualize(note);
    if (tree && tree->children() && !tree->children()->empty()) {
        visualizerView_->updateViewWithCommand(tree->children()->front());
    }
}

void QVMainViewController::updateExplorerWithAnimation(bool animated) {
    if (!isExploring_ || !categoryExplorerView_) return;
    // On a phone nothing is updated while the editor is open; on a tablet the update goes on.
    if (!QVScreen::isTablet() && isEditing_) return;
    categoryExplorerView_->updateExplorerViewWithConversionDataManagerWithAnimation(animated);
}

void QVMainViewController::didAccelerate(const platform::ui::Acceleration& acceleration) {
    if (!categoryExplorerView_) return;
    // Each reading goes on with the current interface orientation.
    categoryExplorerView_->didAccelerate(acceleration, QVScreen::interfaceOrientation());
}

void QVMainViewController::setAccelerationUpdateInterval(double seconds) {
    if (accelerometer_) accelerometer_->setUpdateInterval(seconds);
}

void QVMainViewController::addPushTransition(platform::ui::Layer& layer, Subtype from, double duration,
                                             std::optional<platform::ui::TimingFunction> timing) {
    platform::ui::Transition transition(platform::ui::Transition::Type::Push, from);
    transition.setDuration(duration);
    // Without a timing function, the transition keeps its own.
    if (timing) transition.setTimingFunction(*timing);
    layer.addAnimation(transition, "transition");
}

void QVMainViewController::ratingPromptClickedButtonAtIndex(int index) {
    constexpr int kNow = 0;
    constexpr int kLater = 1;
    // Now opens the store page named in the strings table; Later raises the threshold; any other
    // index does nothing.
    if (index == kNow) {
        if (auto* application = platform::ui::Application::shared())
            application->openURL(localized("TARIMO_ITUNES_URL"));
    } else if (index == kLater) {
        incrementRateAfterNUsage();
    }
}
