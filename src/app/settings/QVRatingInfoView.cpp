/*
 * Hands a close request to the delegate, if one is set; layout adds nothing.
 */
#include "app/settings/QVRatingInfoView.h"

QVRatingInfoView::QVRatingInfoView(const platform::ui::Rect& frame) : View(frame) {}

void QVRatingInfoView::layoutSubviews() {}

void QVRatingInfoView::closeAction() {
    if (delegate_) delegate_->dismissRatingView();
}
