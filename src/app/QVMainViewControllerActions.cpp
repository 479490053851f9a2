// The main screen's actions and sharing, the keyboard bar's keys, the locator, the settings and the
// sound switch (QVMainViewController.h).
#include "app/QVMainViewController.h"

#include "app/QVLocalized.h"
#include "app/QVMailNotice.h"
#include "app/QVScreen.h"
#include "http/Reachability.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVAppServices.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/Bundle.h"
#include "platform/Locale.h"
#include "platform/RunLoop.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"
#include "speech/SpeechSDK.h"
#include "toolkit/device/iOSUtils.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "ui/controls/Pasteboard.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewAnimation.h"
#include "views/QVBaseConversionView.h"

#include <chrono>
#include <iterator>
#include <string>
#include <string_view>

using platform::UserDefaults;

namespace {

// The settings flip in and out on a phone; their sound follows a moment after they open.
constexpr double kPreferencesFlipDuration = 0.4;
constexpr double kPreferencesSoundDelay = 0.2;

// The strip's text with ordinary spaces where it sets amounts and units apart or groups digits with
// spaces a shell, a spreadsheet or a mail reader's search does not take for spaces (four-per-em, thin,
// narrow no-break, no-break): copied and mailed, it reads as the number shown.
std::string withOrdinarySpaces(std::string text) {
    for (std::string_view space : {"\u2005", "\u2009", "\u202F", "\u00A0"}) {
        for (size_t at = text.find(space); at != std::string::npos; at = text.find(space, at + 1))
            text.replace(at, space.size(), " ");
    }
    return text;
}

// A text of the strip to act on: none when it gives none or gives it empty.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The screen around a sheet (mail, post): it turns as the main screen does, so that a tablet still
// turns while a sheet shows, and the sheet is laid out for the new shape.
class SheetScreen : public platform::ui::ViewController {
public:
    explicit SheetScreen(QVMainViewController& main) : main_(main) {}
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        return main_.shouldAutorotateToInterfaceOrientation(orientation);
    }

private:
    QVMainViewController& main_;  // presents the sheet, and outlives it
};

}  // namespace

// ---------------------------------------------------------------- actions, keys, locator, preferences

std::vector<QVMainViewController::ActionChoice> QVMainViewController::availableActions() const {
    const bool hasResult = nonEmpty(visualizerView_->resultString()).has_value();
    std::vector<ActionChoice> choices;
    if (hasResult && QVConversionDataManager::sharedManager().commandConversion())
        choices.push_back(kActionCopy);
    if (hasResult) choices.push_back(kActionMail);
    if (nonEmpty(visualizerView_->voiceString())) choices.push_back(kActionSpeak);
    if (hasResult && platform::ui::TweetComposeViewController::isAvailable()) choices.push_back(kActionTweet);
    return choices;
}

void QVMainViewController::actionTapped() {
    static constexpr std::string_view kTitles[] = {"COPYTOCLIPBOARD_ACTION", "COPYTOMAIL_ACTION",
                                                   "SPEAK_ACTION", "TWEET_ACTION"};
    // Only what would act on the strip's answer is offered; with no answer to act on (a query not
    // understood) the sheet says so, and offers only its Cancel.
    actionChoices_ = availableActions();
    std::vector<std::string> buttons;
    for (const ActionChoice choice : actionChoices_) buttons.push_back(localized(kTitles[choice]));
    actionActionSheet_ = platform::ui::ActionSheet::create(
        localized(actionChoices_.empty() ? "SHARE_NOTHING_TO_SHARE" : "BUTTON_ACTION"), this,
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
    if (index < 0 || index >= static_cast<int>(actionChoices_.size())) return;
    switch (actionChoices_[static_cast<size_t>(index)]) {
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
    }
}

void QVMainViewController::copyResult() {
    // A computation in the strip is not a conversion: nothing is copied then.
    if (!QVConversionDataManager::sharedManager().commandConversion()) return;
    const std::optional<std::string> result = nonEmpty(visualizerView_->resultString());
    // With no answer the clipboard keeps what it holds (another program's copy), rather than nothing.
    if (!result) return;
    platform::ui::Pasteboard::general()->setString(withOrdinarySpaces(*result));
}

void QVMainViewController::mailResult() {
    if (!platform::ui::MailComposeViewController::canSendMail()) {
        showNotice("SHARE_INFORMATION", "SHARE_NO_EMAIL", "BUTTON_OK");
        return;
    }
    const std::optional<std::string> result = nonEmpty(visualizerView_->resultString());
    if (!result) return;
    // The body is HTML: a unit's "<" or "&" must show as written.
    displayComposerSheetWithSubject(
        localized("COPYBYEMAIL_TITLE"),
        platform::formatStringsTableText(localized("COPYBYEMAIL_BODY"),
                                         {platform::escapedMarkupText(withOrdinarySpaces(*result))}),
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
    if (const std::optional<std::string> text = nonEmpty(visualizerView_->voiceString()))
        speech_->SpeechSpeak(*text);
}

void QVMainViewController::tweetResult() {
    using platform::ui::TweetComposeViewController;
    if (!TweetComposeViewController::isAvailable()) return;
    if (!TweetComposeViewController::canSendTweet()) {
        showNotice("ALERT_TWEET_CONFIG_TITLE", "ALERT_TWEET_CONFIG_MESSAGE", "ALERT_TWEET_CONFIG_CLOSE");
        return;
    }
    const std::optional<std::string> result = nonEmpty(visualizerView_->resultString());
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
    sheetController_ = std::make_shared<SheetScreen>(*this);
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
    composer->setPurpose(kMailPurposeResult);
    composer->setSubject(subject);
    composer->setMessageBody(body, true);
    if (to) composer->setToRecipients({*to});
    // A result mailed before and left unsent comes back as a draft: in place of this mail when it was
    // begun from it, else offered beside it.
    composer->takeUpOrOfferDraft();
    if (!presentSheet(composer->view(), platform::ui::ModalTransitionStyle::CrossDissolve)) return;
    mailComposer_ = std::move(composer);
}

void QVMainViewController::mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller,
                                                          platform::ui::MailComposeResult result,
                                                          const platform::Error*) {
    showMailResultNotice(controller, result);
    if (&controller == mailComposer_.get()) dismissSheet(mailComposer_);
}

void QVMainViewController::mailComposeControllerDidCloseWhileHandingOver(
    platform::ui::MailComposeViewController& controller) {
    if (&controller != mailComposer_.get()) return;
    showMailNoticeWhenHandedOver(mailComposer_);
    dismissSheet(mailComposer_);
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
    const bool on = !defaults.boolForKey(kQVSoundsKey);
    defaults.setBool(on, kQVSoundsKey);
    defaults.synchronize();
    // Only a category view on screen listens.
    if (!categoryExplorerView_->isHidden()) QVPostSoundOnOff(on);
}
