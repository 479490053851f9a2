#include "app/explorer/QVMinmaxPopupView.h"

QVMinmaxPopupView::QVMinmaxPopupView(const platform::ui::Rect& frame) : View(frame) {}

void QVMinmaxPopupView::layoutSubviews() {}

void QVMinmaxPopupView::updateTextFields() {}

void QVMinmaxPopupView::closeAction() {
    if (delegate_) delegate_->minmaxPopupDidClose();
}
