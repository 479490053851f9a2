#include "app/input/QVKeyboardBar.h"

#include "app/QVScreen.h"

QVKeyboardBar::QVKeyboardBar(const platform::ui::Rect& frame) : View(frame) {}

QVKeyboardBar::~QVKeyboardBar() = default;

void QVKeyboardBar::layoutSubviews() {}

float QVKeyboardBar::desiredHeight() const {
    return QVScreen::isTablet() ? 74 : 52;
}

float QVKeyboardBar::keyboardHeight() const {
    const bool portrait = QVScreen::isPortrait();
    if (QVScreen::isTablet()) return portrait ? 264 : 352;
    return portrait ? 214 : 162;
}

void QVKeyboardBar::buttonDidLongTap(int) {}
