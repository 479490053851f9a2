/*
 * Builds the locator panel and runs its attempts. The constructor creates Retry and Cancel with
 * gradient backgrounds inserted beneath them, plus a spinner and a status label. startLocating
 * replaces any locator with a fresh one that reports to this view. Locator callbacks are forwarded
 * to the view's delegate. A placemark or an error ends the attempt, and an error also enables
 * Retry and turns it green. The Retry background is kept as the layer's first sublayer, and both
 * layoutSubviews and replaceRetryGradient find it there.
 */
#include "app/locator/QVLocatorView.h"
#include "app/QVLocalized.h"

#include "platform/Bundle.h"
#include "platform/RunLoop.h"
#include "ui/Transaction.h"

using platform::ui::Color;
using platform::ui::GradientLayer;
using platform::ui::Rect;

namespace {

// Serves the coloured variants: the generic rounded layer with bottom as its first colour and top
// as its second, so bottom is painted at the foot.
std::shared_ptr<GradientLayer> gradientFor(const Rect& rect, Color bottom, Color top) {
    auto gradient = QVLocatorView::genericGradientLayerForRect(rect);
    gradient->setColors({bottom, top});
    return gradient;
}

}  // namespace

QVLocatorView::QVLocatorView(const Rect& frame) : View(frame) {
    using namespace platform::ui;
    // Black at 85% opacity, so the panel darkens the screen behind it without hiding it.
    setBackgroundColor(Color::white(0, 0.85f));

    retryButton_ = Button::create(ButtonType::Custom);
    retryButton_->setIdentifier("locator.retry");
    retryButton_->setTitle(localized("BUTTON_RETRY"));
    retryButton_->setTitleColor(Color::white(1));
    retryButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { didRetry(); });
    // Retry stays disabled, on a dark background, until an attempt fails.
    retryButton_->setEnabled(false);
    addSubview(retryButton_);
    // At this point it is the first sublayer and so lands at index 0, the place where
    // layoutSubviews and replaceRetryGradient look for it.
    layer()->insertSublayerBelow(darkGenericGradientLayerForRect(retryButton_->frame()),
                                 retryButton_->layer().get());

    cancelButton_ = Button::create(ButtonType::Custom);
    cancelButton_->setIdentifier("locator.cancel");
    cancelButton_->setTitle(localized("BUTTON_CANCEL"));
    cancelButton_->setTitleColor(Color::white(1));
    cancelButton_->addTarget(this, kControlEventTouchUpInside, [this](Control&) { didCancel(); });
    addSubview(cancelButton_);
    // Escape is its Cancel.
    setEscapeAction([this] { didCancel(); });
    // Kept in a member, unlike the Retry gradient, which is found by its position.
    cancelGradient_ = redGenericGradientLayerForRect(cancelButton_->frame());
    layer()->insertSublayerBelow(cancelGradient_, cancelButton_->layer().get());

    activityIndicator_ = ActivityIndicatorView::create(ActivityIndicatorViewStyle::White);
    addSubview(activityIndicator_);

    statusLabel_ = Label::create();
    statusLabel_->setText(localized("GETTING_LOCATION"));
    statusLabel_->setTextColor(Color::white(1));
    statusLabel_->setNumberOfLines(2);
    statusLabel_->setFont(Font::systemFont(18));
    statusLabel_->setBackgroundColor(Color::clear());
    statusLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(statusLabel_);
    // Frames everything once now, because the gradients were made from the buttons' frames before
    // any layout.
    layoutSubviews();
}

void QVLocatorView::layoutSubviews() {
    // The parts stand around the middle of the panel, which covers the screen in its orientation.
    const Rect b = bounds();
    const float midX = b.midX(), midY = b.midY();
    // With bounds 320×480, midX is 160 and midY is 240. Retry then spans x 172–292 and Cancel x
    // 28–148, both at y 196–240, leaving a 24-point gap across the middle.
    retryButton_->setFrame(Rect(midX + 12, midY - 44, 120, 44));
    cancelButton_->setFrame(Rect(midX - 120 - 12, midY - 44, 120, 44));
    // The spinner sits 74 points above the buttons' top and the label 44 points above that: for
    // midY 240 the spinner is at y 122 and the label at y 78.
    activityIndicator_->setFrame(Rect(midX - 18, midY - 74 - 44, 37, 37));
    statusLabel_->setFrame(Rect(0, midY - 74 - 88, b.width(), 44));
    // The gradient frames follow the buttons inside a transaction with actions disabled, so they
    // jump into place instead of animating.
    platform::ui::Transaction::begin();
    platform::ui::Transaction::setDisableActions(true);
    // Index 0 is the Retry gradient; the emptiness check guards a layer with no sublayers.
    if (!layer()->sublayers().empty()) layer()->sublayers().front()->setFrame(retryButton_->frame());
    cancelGradient_->setFrame(cancelButton_->frame());
    platform::ui::Transaction::commit();
}

QVLocatorView::~QVLocatorView() {
    // Detaches so that a locator still alive, such as one parked by stopLocating, has no delegate
    // left to call.
    if (locator_) locator_->setDelegate(nullptr);
}

std::shared_ptr<GradientLayer> QVLocatorView::genericGradientLayerForRect(const Rect& rect) {
    auto gradient = GradientLayer::create();
    gradient->setFrame(rect);
    // The 8-point corners and the 2-point, quarter-opaque black border are shared by all three
    // colour variants.
    gradient->setCornerRadius(8);
    gradient->setBorderWidth(2);
    gradient->setBorderColor(Color::white(0, 0.25f));
    gradient->setStartPoint({0.5f, 1});
    gradient->setEndPoint({0.5f, 0});
    return gradient;
}

std::shared_ptr<GradientLayer> QVLocatorView::darkGenericGradientLayerForRect(const Rect& rect) {
    return gradientFor(rect, Color::white(0.3f), Color::white(0.1f));
}

std::shared_ptr<GradientLayer> QVLocatorView::redGenericGradientLayerForRect(const Rect& rect) {
    return gradientFor(rect, Color::rgba(0.4f, 0, 0), Color::rgba(0.9f, 0, 0));
}

std::shared_ptr<GradientLayer> QVLocatorView::greenGenericGradientLayerForRect(const Rect& rect) {
    return gradientFor(rect, Color::rgba(0, 0.4f, 0), Color::rgba(0, 0.9f, 0));
}

void QVLocatorView::startLocating() {
    // Guarded so that a spinner already running is not restarted.
    if (!activityIndicator_->isAnimating()) activityIndicator_->startAnimating();
    if (locator_) {
        // The old locator is detached before it is stopped, so it cannot report into the new
        // attempt.
        locator_->setDelegate(nullptr);
        locator_->stopLocating();
    }
    // Replacing locator_ releases any previous locator right here, unlike stopLocating, which
    // defers the release.
    locator_ = std::make_shared<QVLocator>();
    locator_->setDelegate(this);
    locator_->startLocating();
}

void QVLocatorView::stopLocating() {
    if (activityIndicator_->isAnimating()) activityIndicator_->stopAnimating();
    if (!locator_) return;
    locator_->setDelegate(nullptr);
    locator_->stopLocating();
    // This may run inside the locator's own callback: it goes at the loop's next pass.
    platform::RunLoop::main().perform([parked = std::move(locator_)] {});
}

void QVLocatorView::didRetry() {
    // Retry goes back to dark and disabled before the new attempt, the reverse of what a failure
    // does.
    replaceRetryGradient(darkGenericGradientLayerForRect(retryButton_->frame()));
    retryButton_->setEnabled(false);
    // stopLocating drops the current locator, so startLocating finds none to stop and only creates
    // the new one.
    stopLocating();
    startLocating();
}

void QVLocatorView::didCancel() {
    stopLocating();
    // The delegate is told only after the attempt has been stopped.
    if (delegate_) delegate_->locatorViewdidClose(*this);
}

void QVLocatorView::replaceRetryGradient(std::shared_ptr<GradientLayer> gradient) {
    // Removes the current first sublayer, the old Retry gradient, and puts the new one at index 0
    // so it keeps that place.
    if (!layer()->sublayers().empty()) layer()->sublayers().front()->removeFromSuperlayer();
    layer()->insertSublayer(std::move(gradient), 0);
}

void QVLocatorView::locatorDidFindUserLocation(QVLocator&, platform::ui::Coordinate location) {
    if (delegate_) delegate_->locatorDidFindUserLocation(*this, location);
}

void QVLocatorView::locatorDidFindPlacemark(QVLocator&, const platform::ui::Placemark& placemark) {
    // Stopped before the delegate is told, so the attempt is over and locator() is null when the
    // delegate hears of the placemark.
    stopLocating();
    if (delegate_) delegate_->locatorDidFindPlacemark(*this, placemark);
}

void QVLocatorView::locatorDidFailedWithError(QVLocator&, const platform::Error& error) {
    stopLocating();
    // On failure, the status line changes to the error text and Retry becomes usable and green
    // before the delegate is told.
    statusLabel_->setText(localized("LOCATION_ERROR"));
    retryButton_->setEnabled(true);
    replaceRetryGradient(greenGenericGradientLayerForRect(retryButton_->frame()));
    if (delegate_) delegate_->locatorDidFailedWithError(*this, error);
}
