#include "app/menu/QVMenuView.h"

using platform::ui::Rect;

QVMenuView::QVMenuView(const Rect& frame) : View(frame) {}

QVMenuView::~QVMenuView() = default;

void QVMenuView::layoutSubviews() {}

void QVMenuView::didChangePreferences() {
    setNeedsLayout();
}

void QVMenuView::transitionOut() {}

void QVMenuView::transitionIn() {}

void QVMenuView::setWheelFlagPositionOnUnitType(int type) {
    lastSelectedType_ = type;
}

void QVMenuView::setWheelPositionOnUnitType(int type) {
    lastSelectedType_ = type;
}

int QVMenuView::selectedType() const {
    return lastSelectedType_;
}

void QVMenuView::updateSoundButton() {}
