/*
 * Adds one swipe recogniser to the field in the constructor. A reported left or right swipe
 * becomes a shouldClear call on the swipe delegate.
 */
#include "app/input/QVCustomSwipeTextField.h"

QVCustomSwipeTextField::QVCustomSwipeTextField(const platform::ui::Rect& frame) : TextField(frame) {
    // One recogniser with the default direction; a left or right swipe clears.
    auto swipe = std::make_shared<platform::ui::SwipeGestureRecognizer>();
    swipe->addTarget([this](platform::ui::GestureRecognizer& recognizer) { handleSwipe(recognizer); });
    addGestureRecognizer(swipe);
}

void QVCustomSwipeTextField::handleSwipe(platform::ui::GestureRecognizer& recognizer) {
    auto* swipe = dynamic_cast<platform::ui::SwipeGestureRecognizer*>(&recognizer);
    // Without a delegate, or from a recogniser that is not a swipe recogniser, the swipe does
    // nothing.
    if (!swipe || !swipeDelegate_) return;
    const int direction = swipe->direction();
    // The direction is a bit mask; up or down alone never clears.
    if (direction &
        (platform::ui::SwipeGestureRecognizer::kLeft | platform::ui::SwipeGestureRecognizer::kRight)) {
        swipeDelegate_->shouldClear();
    }
}
