/*
 * Builds the swipe field as a plain text field with the given frame; its swipe handler takes no
 * action on the gesture.
 */
#include "app/editor/QVCustomSwipeTextField.h"

QVCustomSwipeTextField::QVCustomSwipeTextField(const platform::ui::Rect& frame) : TextField(frame) {}

void QVCustomSwipeTextField::handleSwipe(platform::ui::GestureRecognizer&) {}
