#include "app/locator/QVLocatorView.h"

QVLocatorView::QVLocatorView(const platform::ui::Rect& frame) : View(frame) {}

QVLocatorView::~QVLocatorView() = default;

void QVLocatorView::startLocating() {}

void QVLocatorView::stopLocating() {}

void QVLocatorView::didRetry() {}

void QVLocatorView::didCancel() {
    if (delegate_) delegate_->locatorViewdidClose(*this);
}
