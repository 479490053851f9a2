/*
 * Builds the rating notice's content: a four-line white label showing the localized usage message
 * on a clear background, and a close button whose touch-up calls closeAction. closeAction passes
 * the dismissal on to the delegate. layoutSubviews places only the close button and pins it to the
 * top-right corner.
 */
#include "app/QVRatingInfoView.h"

#include "platform/Bundle.h"
#include "toolkit/images/QVImageLoader.h"
#include "toolkit/visuals/QVAppVisuals.h"

using platform::ui::Color;

QVRatingInfoView::QVRatingInfoView(const platform::ui::Rect& frame) : View(frame) {
    setBackgroundColor(QVAppVisuals::ratingBackgroundColor());

    messageLabel_ = platform::ui::Label::create({50, 200, 200, 100});
    messageLabel_->setNumberOfLines(4);
    messageLabel_->setText(platform::Bundle::mainBundle().localizedString("USAGE_MESSAGE"));
    messageLabel_->setTextColor(Color::white(1));
    messageLabel_->setBackgroundColor(Color::clear());

    closeButton_ = platform::ui::Button::create(platform::ui::ButtonType::Custom);
    closeButton_->setIdentifier("ratingInfo.close");
    closeButton_->setImage(QVImageLoader::sharedImageLoader().resourceImageNamed("closeButton", "png", true));
    closeButton_->addTarget(this, platform::ui::kControlEventTouchUpInside,
                            [this](platform::ui::Control&) { closeAction(); });

    addSubview(closeButton_);
    addSubview(messageLabel_);
}

void QVRatingInfoView::layoutSubviews() {
    // A 44-point square flush with the right edge, recomputed on each layout so it follows width
    // changes; in a 320-wide view it starts at x 276.
    closeButton_->setFrame({bounds().width() - 44, 0, 44, 44});
}

void QVRatingInfoView::closeAction() {
    // With no delegate set the tap does nothing, because the view never removes itself.
    if (delegate_) delegate_->dismissRatingView();
}
