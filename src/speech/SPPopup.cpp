/*
 * Runs pop-up showing and dismissal as timers on the current run loop, with no drawing of its own.
 * show() makes the pop-up own itself through self_, tells the installed presenter and the
 * delegate, and schedules the end of the appear animation. dismiss() cancels that timer, then
 * either ends at once or schedules endDismiss, which drops self_. Every timer callback holds only
 * a weak pointer, so a pop-up that nobody keeps dies rather than being revived.
 */
#include "speech/SPPopup.h"

#include "platform/Bundle.h"

#include <chrono>
#include <cmath>

namespace {

// Converts fractional seconds to the clock's tick type, truncating. For example, kAppearSeconds is
// 0.2 + 1/15 + 2/15 = 0.4, so it becomes 400 ms worth of ticks.
platform::Clock::duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(value));
}

// The key doubles as the fallback, so an untranslated key shows as written.
std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key, key);
}

// One presenter serves every pop-up and is read at each call. It is not owned, so whoever installs
// it must clear it before destroying it.
SPPopupPresenter* installedPresenter = nullptr;

}  // namespace

std::shared_ptr<SPPopup> SPPopup::make() {
    return std::make_shared<SPPopup>(Key{});
}

SPPopup::SPPopup(Key) {
    button_.title = localized("Cancel");
}

void SPPopup::setPresenter(SPPopupPresenter* presenter) {
    installedPresenter = presenter;
}

SPPopupPresenter* SPPopup::presenter() {
    return installedPresenter;
}

// While the pop-up is hidden, edits reach the presenter only through the next popupShown, which
// passes the whole pop-up.
void SPPopup::changed() {
    if (installedPresenter && showing_) installedPresenter->popupChanged(*this);
}

SPPopup::~SPPopup() {
    if (animation_) animation_->invalidate();
}

// A second show() while showing is ignored. From here until endDismiss, self_ keeps the pop-up
// alive even if every caller drops its pointer.
void SPPopup::show() {
    if (showing_) return;
    self_ = shared_from_this();
    showing_ = true;
    dismissing_ = false;
    if (installedPresenter) installedPresenter->popupShown(*this);
    if (delegate_) delegate_->willPresentPopup(this);
    std::weak_ptr<SPPopup> weak = self_;
    animation_ = platform::RunLoop::current().performAfterDelay(
        seconds(kAppearSeconds),
        [weak] {
            const std::shared_ptr<SPPopup> popup = weak.lock();
            if (!popup) return;
            // The timer is cleared first, so a dismiss made from inside the callbacks below finds
            // no timer to cancel.
            popup->animation_.reset();
            if (installedPresenter) installedPresenter->popupPresented(*popup);
            if (popup->delegate_) popup->delegate_->didPresentPopup(popup.get());
        },
        this, platform::RunLoop::kCommonModes);
}

void SPPopup::dismiss(bool animated) {
    if (!showing_ || dismissing_) return;
    dismissing_ = true;
    if (delegate_) delegate_->willDismissPopup(this);
    // A pop-up going away before it finished appearing never reports that it appeared.
    if (animation_) animation_->invalidate();
    animation_.reset();
    if (installedPresenter) installedPresenter->popupDismissing(*this, animated);
    if (!animated) {
        endDismiss();
        return;
    }
    std::weak_ptr<SPPopup> weak = self_;
    animation_ = platform::RunLoop::current().performAfterDelay(
        seconds(kDismissSeconds),
        [weak] {
            if (const std::shared_ptr<SPPopup> popup = weak.lock()) popup->endDismiss();
        },
        this, platform::RunLoop::kCommonModes);
}

void SPPopup::endDismiss() {
    // Moving self_ into a local ends the self-ownership but keeps the pop-up alive until this
    // returns. That way the presenter and delegate calls below never run on a destroyed object.
    const std::shared_ptr<SPPopup> keep = std::move(self_);
    animation_.reset();
    showing_ = false;
    dismissing_ = false;
    if (installedPresenter) installedPresenter->popupDismissed(*this);
    if (delegate_) delegate_->didDismissPopup(this);
}

void SPPopup::pressButton(SPPopupButton* sender) {
    if (delegate_) delegate_->popupDidPressButton(this, sender);
}

std::shared_ptr<SPLoadingPopup> SPLoadingPopup::make() {
    return std::make_shared<SPLoadingPopup>(Key{});
}

SPLoadingPopup::SPLoadingPopup(Key key) : SPPopup(key) {
    setTitle(localized("Loading..."));
}

void SPLoadingPopup::cancel() {
    dismiss();
}

// Whatever button was pressed, a loading delegate hears a cancel, and any other delegate hears
// nothing.
void SPLoadingPopup::pressButton(SPPopupButton*) {
    if (auto* loadingDelegate = dynamic_cast<SPLoadingPopupDelegate*>(delegate()))
        loadingDelegate->popupDidCancel(this);
}

SPPopupButton* SPLoadingPopup::cancellingButton() {
    return button().enabled ? &button() : nullptr;
}

std::shared_ptr<SPRecordPopup> SPRecordPopup::make() {
    return std::make_shared<SPRecordPopup>(Key{});
}

SPRecordPopup::SPRecordPopup(Key key) : SPLoadingPopup(key) {
    setTitle(localized("Record your message."));
    layoutButtons();
}

SPRecordPopup::~SPRecordPopup() {
    if (closing_) closing_->invalidate();
}

void SPRecordPopup::setShowsDoneButton(bool shows) {
    showsDoneButton_ = shows;
    if (state_ == 0 && !markVisible_) layoutButtons();
    changed();
}

void SPRecordPopup::layoutButtons() {
    if (!showsDoneButton_) {
        singleButtonRow(localized("Cancel"));
        return;
    }
    // Cancel on the left, Done on the right, half the row each.
    const double width = std::floor((kWidth - 2 * kButtonInset) / 2) - 2;
    cancelButton_.title = localized("Cancel");
    cancelButton_.x = kButtonInset;
    cancelButton_.width = width;
    cancelButton_.alpha = 1;
    button().title = localized("Done");
    button().x = kWidth - kButtonInset - width;
    button().width = width;
}

void SPRecordPopup::singleButtonRow(std::string title) {
    button().title = std::move(title);
    button().x = kButtonInset;
    button().width = kWidth - 2 * kButtonInset;
    cancelButton_.alpha = 0;
}

void SPRecordPopup::pressButton(SPPopupButton* sender) {
    if (sender && !sender->enabled) return;
    if (state_ == 1) {
        cancelPath();
        return;
    }
    if (state_ != 0) return;
    // With one button, that button cancels; with two, Cancel cancels and the main button is Done.
    // A press from the session (null) while recording always reaches donePath.
    SPPopupButton* cancelling = showsDoneButton_ ? &cancelButton_ : &button();
    if (sender && sender == cancelling) {
        cancelPath();
        return;
    }
    if (!sender || (showsDoneButton_ && sender == &button())) donePath(sender);
}

SPPopupButton* SPRecordPopup::cancellingButton() {
    // Examples: while recording with Done shown and no mark, this is Cancel if enabled. While
    // processing or in the one-button layout, it is the main button. Once the mark is visible, it
    // is null.
    SPPopupButton* cancelling = state_ == 0 && showsDoneButton_ && !markVisible_ ? &cancelButton_ : &button();
    return cancelling->enabled && !markVisible_ ? cancelling : nullptr;
}

void SPRecordPopup::cancelPath() {
    if (auto* loadingDelegate = dynamic_cast<SPLoadingPopupDelegate*>(delegate()))
        loadingDelegate->popupDidCancel(this);
    else
        cancel();
}

void SPRecordPopup::donePath(SPPopupButton* sender) {
    state_ = 1;
    if (showsDoneButton_) singleButtonRow(localized("Cancel"));
    microphoneVisible_ = false;
    spinnerAnimating_ = true;
    setTitle(localized("Loading..."));
    height_ = kHeight;
    changed();
    // Told last: the delegate may close the pop-up or let go of it.
    const std::shared_ptr<SPPopup> keep = shared_from_this();
    if (delegate()) delegate()->popupDidPressButton(this, sender);
}

void SPRecordPopup::dismissWithSuccess(bool success) {
    dismissWithTitle(localized(success ? "Finished" : "Failed"), success ? "\u2714" : "\u2718");
}

void SPRecordPopup::cancel() {
    dismissWithTitle(localized("Cancelled"), "\u2718");
}

// From processing, only the spinner stops, because donePath already set the one-button row and the
// height; from recording, those are set here. The main button is disabled so that no press acts
// during the mark.
void SPRecordPopup::dismissWithTitle(const std::string& title, const std::string& mark) {
    setTitle(title);
    mark_ = mark;
    if (state_ == 1) {
        spinnerAnimating_ = false;
    } else {
        microphoneVisible_ = false;
        singleButtonRow(localized("Cancel"));
        height_ = kHeight;
    }
    markVisible_ = true;
    button().enabled = false;
    changed();
    // A second result replaces the pending close instead of adding another. The weak pointer lets
    // an unkept pop-up die first, and dismiss() on a hidden pop-up does nothing.
    if (closing_) closing_->invalidate();
    std::weak_ptr<SPPopup> weak = weak_from_this();
    closing_ = platform::RunLoop::current().performAfterDelay(
        seconds(kMarkSeconds),
        [weak] {
            if (const std::shared_ptr<SPPopup> popup = weak.lock()) popup->dismiss();
        },
        this, platform::RunLoop::kCommonModes);
}
