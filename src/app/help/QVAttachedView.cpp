/*
 * Keeps the bubble's settings and one content view. redraw runs updateGeometry, then
 * updateBackground.
 */
#include "app/help/QVAttachedView.h"

QVAttachedView::QVAttachedView(const platform::ui::Rect& frame) : View(frame) {}

void QVAttachedView::redraw() {
    updateGeometry();
    updateBackground();
}

void QVAttachedView::updateGeometry() {}

void QVAttachedView::updateBackground() {}

// Setting the same view again does nothing; passing null removes the old view and leaves none.
void QVAttachedView::setContentView(std::shared_ptr<platform::ui::View> view) {
    if (view == contentView_) return;
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    if (contentView_) addSubview(contentView_);
}
