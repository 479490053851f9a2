/*
 * Hosts one category view and feeds it the model, gestures and tilt. The view is created for the
 * model's conversion type, sized for the device, given this host as its percentage delegate and
 * filled from the model; it is reloaded on each data notification. Gestures, touch filtering and
 * acceleration are passed to the current view, and the tilt sample rate follows what that view
 * asks for.
 */
#include "views/QVCategoryViewHost.h"

#include "model/ModelNotifications.h"
#include "model/commands/QVConversionDataManager.h"
#include "model/services/QVPreferenceKeys.h"
#include "platform/UserDefaults.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"
#include "views/QVCategoryViews.h"

using platform::ui::Accelerometer;
using platform::ui::GestureRecognizer;

QVCategoryViewHost::QVCategoryViewHost(const Rect& frame)
    : View(frame),
      tap_(std::make_shared<platform::ui::TapGestureRecognizer>()),
      pan_(std::make_shared<platform::ui::PanGestureRecognizer>()),
      pinch_(std::make_shared<platform::ui::PinchGestureRecognizer>()) {
    tap_->addTarget([this](GestureRecognizer& recognizer) { handleTap(recognizer); });
    pan_->addTarget([this](GestureRecognizer& recognizer) { handlePan(recognizer); });
    pinch_->addTarget([this](GestureRecognizer& recognizer) {
        handlePinch(static_cast<platform::ui::PinchGestureRecognizer&>(recognizer));
    });
    // Only a pan asks the view: a dial's needle must be grabbed to be dragged, while a tap anywhere on
    // the dial moves it.
    pan_->setDelegate(this);
    addGestureRecognizer(tap_);
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);

    // A value moved within the bounds comes from the view itself: nothing to reload then.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both notifications go through the same path: same category reloads values, another category
    // rebuilds the view.
    for (const char* name : {kQVDataDidChangeNotification, kQVDataDidLoadFromPreferencesNotification}) {
        observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
            updateExplorerViewWithConversionDataManagerWithAnimation(true);
        }));
    }
}

QVCategoryViewHost::~QVCategoryViewHost() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The shared accelerometer is released only when this host still holds it.
    if (Accelerometer::shared().delegate() == this) Accelerometer::shared().setDelegate(nullptr);
    // The old view is told to drop its pointer to this host, which it does not own.
    if (view_) view_->setUnitExplorerDelegate(nullptr);
}

platform::ui::Rect QVCategoryViewHost::frameForCategoryView(QVConversionUnitType type) const {
    if (platform::ui::DeviceProfile::current().idiom() != platform::ui::Idiom::Tablet)
        return {0, 0, 256, 256};
    // On the tablet four categories take the host's full height at 512 wide; the rest stay a 512
    // square.
    const bool tall = type == QVConversionUnitTypeDataRate || type == QVConversionUnitTypeForce ||
                      type == QVConversionUnitTypeTemperature || type == QVConversionUnitTypeVolumetricFlow;
    return {0, 0, 512, tall ? bounds().height() : 512};
}

void QVCategoryViewHost::loadExplorerViewWithConversionDataManagerForUnitType(QVConversionUnitType type,
                                                                              bool /*animated*/) {
    std::shared_ptr<QVBaseConversionView> view = QVCategoryViews::create(type);
    // A type with no view leaves the current view and its state in place.
    if (!view) return;
    if (view_) view_->stopAnimation();
    view->setFrame(frameForCategoryView(type));
    while (!subviews().empty()) subviews().front()->removeFromSuperview();
    if (view_) view_->setUnitExplorerDelegate(nullptr);
    view_ = view;
    view_->setUnitExplorerDelegate(this);
    // Each view sets its own tilt rate; a view that wants none makes the host stop listening.
    setAccelerationUpdateInterval(view_->accelerationUpdateInterval());
    insertSubview(view_, 0);
    // Forces a layout now, so layoutSubviews sizes the new view's layers before it loads values
    // and animates to them.
    setNeedsLayout();
    layoutIfNeeded();
    view_->setValuesFromConversionDataManager();
}

void QVCategoryViewHost::updateExplorerViewWithConversionDataManagerWithAnimation(bool animated) {
    const QVConversionUnitType type = QVConversionDataManager::sharedManager().conversionType();
    // The same category keeps its view and only reloads values; another category, or no view yet,
    // builds a new one.
    if (view_ && view_->conversionType() == type) {
        view_->setValuesFromConversionDataManager();
        return;
    }
    loadExplorerViewWithConversionDataManagerForUnitType(type, animated);
}

void QVCategoryViewHost::layoutSubviews() {
    if (!view_) return;
    view_->setFrame(frameForCategoryView(view_->conversionType()));
    view_->sizeFrameAndLayersToOrientation();
}

void QVCategoryViewHost::setAccelerationUpdateInterval(double seconds) {
    // With a delegate set, the rate goes to it and the shared accelerometer is left alone.
    if (delegate_ != nullptr) {
        delegate_->setAccelerationUpdateInterval(seconds);
        return;
    }
    Accelerometer& accelerometer = Accelerometer::shared();
    accelerometer.setUpdateInterval(seconds);
    // A positive rate makes this host the accelerometer's delegate; 0 releases it only if this
    // host holds it.
    if (seconds > 0) {
        accelerometer.setDelegate(this);
    } else if (accelerometer.delegate() == this) {
        accelerometer.setDelegate(nullptr);
    }
}

void QVCategoryViewHost::handleTap(GestureRecognizer& recognizer) {
    if (view_) view_->handleTap(recognizer);
}

void QVCategoryViewHost::handlePan(GestureRecognizer& recognizer) {
    if (view_) view_->handlePan(recognizer);
}

void QVCategoryViewHost::handlePinch(platform::ui::PinchGestureRecognizer& recognizer) {
    if (view_) view_->handlePinch(recognizer);
}

bool QVCategoryViewHost::shouldReceiveTouch(GestureRecognizer& recognizer, const platform::ui::Touch& touch) {
    // Without a view every touch is accepted.
    return view_ ? view_->shouldReceiveTouch(recognizer, touch) : true;
}

void QVCategoryViewHost::didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) {
    if (view_) view_->didAccelerate(acceleration, orientation);
}

void QVCategoryViewHost::didAccelerate(const platform::ui::Acceleration& acceleration) {
    // Samples from the accelerometer carry no orientation; the current interface orientation is
    // added here.
    didAccelerate(acceleration, platform::ui::interfaceOrientation());
}

void QVCategoryViewHost::stopAnimationsAndSounds() {
    if (view_) view_->stopAnimation();
}

void QVCategoryViewHost::restartAnimationsAndSounds() {
    if (view_) view_->startAnimation();
}

void QVCategoryViewHost::setSoundsOn(bool on) {
    // The choice is saved first, then posted, so every base view's observer is told of the new
    // state.
    platform::UserDefaults::standardUserDefaults().setBool(on, kQVSoundsKey);
    QVPostSoundOnOff(on);
}

void QVCategoryViewHost::animatePercentage(float percentage) {
    // Every percentage the view reports is appended in order; this host does nothing else with it.
    percentages_.push_back(percentage);
}
