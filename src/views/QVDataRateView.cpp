/*
 * Shows scrolling rows of random bits through a QVAutoScrollerView that pulls its row height, row
 * count, row layers and step speed from this view through the data-source methods at the end.
 * sizeFrameAndLayersToOrientation() rebuilds the rows and restarts the scroller. A percentage or a
 * touch only changes speed_, which the scroller reads back.
 */
#include "views/QVDataRateView.h"

#include "toolkit/device/iOSUtils.h"
#include "toolkit/sounds/QVAppAudio.h"
#include "toolkit/visuals/QVAppVisuals.h"
#include "ui/DeviceProfile.h"
#include "views/QVTouchRules.h"

#include <cmath>
#include <cstdlib>
#include <string>

using platform::ui::GestureRecognizer;
using platform::ui::TextLayer;

QVDataRateView::QVDataRateView(const Rect& frame)
    : QVBaseConversionView(frame),
      customFont_(platform::ui::Font::named(kFontFamily, 20)),
      autoscrollerView_(QVAutoScrollerView::create()) {
    autoscrollerView_->setDelegate(this);
    addSubview(autoscrollerView_);
}

// The scroller is stopped and its delegate cleared so it keeps no pointer to this view once the
// view is gone.
QVDataRateView::~QVDataRateView() {
    autoscrollerView_->stopAnimating();
    autoscrollerView_->setDelegate(nullptr);
}

float QVDataRateView::rowHeight() const {
    return isTablet() ? 40 : 20;
}

void QVDataRateView::sizeFrameAndLayersToOrientation() {
    // Thirty rows on a portrait tablet, 22 otherwise.
    numberOfLayers_ = isTablet() && iOSUtils::isInterfaceOrientationPortrait() ? 30 : 22;
    autoscrollerView_->setFrame(bounds());
    autoscrollerView_->setBackgroundColor(platform::ui::Color::clear());
    autoscrollerView_->setClipsToBounds(true);
    // A view taller than the rows would fill (a resized window) gets as many as the scroller needs.
    const int needed = static_cast<int>(std::ceil(bounds().height() / rowHeight())) + 1;
    numberOfLayers_ = std::max(numberOfLayers_, needed);
    // Each layout makes fresh rows with new random bits and resets speed_ to 0.2 s, whatever the
    // percentage.
    numberLayers_.clear();
    for (int i = 0; i < numberOfLayers_; ++i) numberLayers_.push_back(numberLayer());
    speed_ = 0.2f;
    autoscrollerView_->stopAnimating();
    // Stopping before the reload and starting after it makes the scroller take the new count and
    // layers.
    autoscrollerView_->reloadData();
    autoscrollerView_->startAnimating();
}

std::shared_ptr<TextLayer> QVDataRateView::numberLayer() const {
    auto byte = [] {
        const long value = ::random();
        std::string digits;
        // Uses the low eight bits of one random() value, most significant first; each byte comes
        // from its own call.
        for (int k = 1; k <= 8; ++k) digits += ((value >> (8 - k)) & 1) != 0 ? '1' : '0';
        return digits;
    };
    const std::string first = byte();
    auto row = TextLayer::create();
    row->setString(first + " " + byte());
    row->setForegroundColor(QVAppVisuals::dataRateGreenTextColor());
    row->setBackgroundColor(platform::ui::Color::clear());
    row->setAlignment(platform::ui::TextAlignment::Center);
    const bool tablet = isTablet();
    row->setFont(customFont_.withSize(tablet ? 36 : 18));
    // The font size and frame match rowHeight(): 18 pt in 256 x 20 on the phone, 36 pt in 512 x 40
    // on the tablet.
    row->setFrame(tablet ? Rect{0, 0, 512, 40} : Rect{0, 0, 256, 20});
    row->setContentsScale(platform::ui::DeviceProfile::current().screenScale());
    return row;
}

void QVDataRateView::updateAnimationToPercentage(float percentage) {
    // 0 percent gives 0.7 s a step, 50 gives 0.4 and 100 gives 0.1.
    speed_ = (1 - percentage / 100) * 0.6f + 0.1f;
}

void QVDataRateView::moveToLocation(Point location) {
    const std::optional<float> ratio = qvtouch::ratioFromTop(location, frame(), isTablet() ? 512 : 256);
    if (!ratio) return;
    // The percentage is the touch's ratio from the top times 100, and the speed follows the same
    // rule as updateAnimationToPercentage(): a ratio of 0.25 gives 25 percent and 0.55 s.
    const float f = 1 - *ratio;
    speed_ = f * 0.6f + 0.1f;
    animatePercentage((1 - f) * 100);
    QVAppAudio::playDataRateSoundWithPitch(speed_, false);
}

void QVDataRateView::handleTap(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
}

void QVDataRateView::handlePan(GestureRecognizer& recognizer) {
    moveToLocation(recognizer.locationInView(this));
}

void QVDataRateView::stopAnimation() {
    autoscrollerView_->stopAnimating();
}

float QVDataRateView::autoScrollerRowHeight(QVAutoScrollerView& /*scroller*/) {
    return rowHeight();
}

int QVDataRateView::autoScrollerNumberOfRow(QVAutoScrollerView& /*scroller*/) {
    return numberOfLayers_;
}

std::shared_ptr<platform::ui::Layer> QVDataRateView::autoScrollerLayerAtIndex(
    QVAutoScrollerView& /*scroller*/, int index) {
    // at() throws for an index outside the rows; before the first layout there are none, and the
    // count reported is 0.
    return numberLayers_.at(static_cast<size_t>(index));
}

float QVDataRateView::autoScrollerSpeed(QVAutoScrollerView& /*scroller*/) {
    return speed_;
}
