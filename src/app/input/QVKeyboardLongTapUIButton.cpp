/*
 * Defines the long-press key's default constructor and its long-tap entry point.
 */
#include "app/input/QVKeyboardLongTapUIButton.h"

QVKeyboardLongTapUIButton::QVKeyboardLongTapUIButton() = default;

void QVKeyboardLongTapUIButton::longTapDetected() {}
