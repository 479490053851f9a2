#include "app/input/QVKeyboardLongTapUIButton.h"

#include "platform/RunLoop.h"

#include <chrono>

QVKeyboardLongTapUIButton::QVKeyboardLongTapUIButton() = default;

QVKeyboardLongTapUIButton::~QVKeyboardLongTapUIButton() {
    cancelScheduledLongTap();
}

void QVKeyboardLongTapUIButton::cancelScheduledLongTap() {
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
}

bool QVKeyboardLongTapUIButton::beginTracking(const platform::ui::Touch& touch) {
    consumedTap_ = false;
    pressed_ = touch;
    cancelScheduledLongTap();
    // The weak reference keeps a button released during the press from being called.
    std::weak_ptr<platform::ui::View> weak = weak_from_this();
    platform::RunLoop::main().performAfterDelay(
        std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(kLongTapDelay)),
        [weak] {
            if (auto self = std::static_pointer_cast<QVKeyboardLongTapUIButton>(weak.lock()))
                self->longTapDetected();
        },
        this);
    return true;
}

void QVKeyboardLongTapUIButton::longTapDetected() {
    if (consumedTap_) return;
    consumedTap_ = true;
    auto keep = shared_from_this();
    // Ending the press here takes the highlight off and leaves its lift without a touch-up action, so
    // the press that became a long tap types nothing.
    if (pressed_ && isTracking()) {
        platform::ui::Touch touch = *pressed_;
        endingLongTap_ = true;
        touchesCancelled({&touch});
        endingLongTap_ = false;
    }
    setHighlighted(false);
    if (delegate_) delegate_->buttonDidLongTap(tag_);
}

void QVKeyboardLongTapUIButton::endTracking(const platform::ui::Touch&) {
    cancelScheduledLongTap();
    consumedTap_ = false;
    pressed_.reset();
}

void QVKeyboardLongTapUIButton::cancelTracking() {
    if (endingLongTap_) return;
    // A press the system takes away never toggles later.
    cancelScheduledLongTap();
    consumedTap_ = false;
    pressed_.reset();
}
