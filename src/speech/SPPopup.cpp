#include "speech/SPPopup.h"

#include "platform/Bundle.h"

#include <chrono>

namespace {

platform::Clock::duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(value));
}

std::string localized(std::string_view key) {
    return platform::Bundle::mainBundle().localizedString(key, key);
}

}  // namespace

std::shared_ptr<SPPopup> SPPopup::make() {
    return std::make_shared<SPPopup>(Key{});
}

SPPopup::SPPopup(Key) {
    button_.title = localized("Cancel");
}

SPPopup::~SPPopup() {
    if (animation_) animation_->invalidate();
}

void SPPopup::show() {
    if (showing_) return;
    self_ = shared_from_this();
    showing_ = true;
    dismissing_ = false;
    if (delegate_) delegate_->willPresentPopup(this);
    std::weak_ptr<SPPopup> weak = self_;
    animation_ = platform::RunLoop::current().performAfterDelay(
        seconds(kAppearSeconds),
        [weak] {
            const std::shared_ptr<SPPopup> popup = weak.lock();
            if (!popup) return;
            popup->animation_.reset();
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
    const std::shared_ptr<SPPopup> keep = std::move(self_);
    animation_.reset();
    showing_ = false;
    dismissing_ = false;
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

void SPLoadingPopup::pressButton(SPPopupButton*) {
    if (auto* loadingDelegate = dynamic_cast<SPLoadingPopupDelegate*>(delegate()))
        loadingDelegate->popupDidCancel(this);
}
