/*
 * Runs one location attempt. startLocating makes a fresh tracker with this locator as its
 * delegate. Each position is passed on to the delegate, and the first position since the start
 * also starts one reverse geocoder, guarded by isReverseGeocoding_. A placemark is kept and ends
 * the attempt; a tracker or geocoder failure stops everything and reports the error. The
 * destructor and a restart detach the old tracker and geocoder before they are dropped or
 * replaced.
 */
#include "app/locator/QVLocator.h"

using platform::ui::Coordinate;
using platform::ui::Placemark;
using platform::ui::ReverseGeocoder;
using platform::ui::UserLocationTracker;

QVLocator::QVLocator() = default;

QVLocator::~QVLocator() {
    if (mapView_) {
        mapView_->setDelegate(nullptr);
        mapView_->stop();
    }
    if (reverseGeocoder_) {
        reverseGeocoder_->setDelegate(nullptr);
        reverseGeocoder_->cancel();
    }
}

void QVLocator::startLocating() {
    // The old tracker is detached before it is replaced, so a late update from it is not taken for
    // the new attempt.
    if (mapView_) mapView_->setDelegate(nullptr);
    mapView_ = std::make_unique<UserLocationTracker>();
    mapView_->setDelegate(this);
    mapView_->start();
    // Cleared so that the first position of this new attempt starts a geocoder again.
    isReverseGeocoding_ = false;
    locating_ = true;
}

void QVLocator::stopLocating() {
    locating_ = false;
    isReverseGeocoding_ = false;
    // Still following the position, the next update would start a second geocoder for an attempt
    // that has ended.
    if (mapView_) mapView_->stop();
    if (reverseGeocoder_) reverseGeocoder_->cancel();
}

void QVLocator::didUpdateUserLocation(UserLocationTracker& tracker, Coordinate location) {
    if (delegate_) delegate_->locatorDidFindUserLocation(*this, location);
    // Later positions still reach the delegate but never start a second geocoder.
    if (isReverseGeocoding_) return;
    if (reverseGeocoder_) reverseGeocoder_->setDelegate(nullptr);
    // Geocodes the tracker's own current location, not the location argument, and falls back to a
    // default Coordinate when the tracker has none.
    reverseGeocoder_ = std::make_unique<ReverseGeocoder>(tracker.location().value_or(Coordinate{}));
    reverseGeocoder_->setDelegate(this);
    reverseGeocoder_->start();
    isReverseGeocoding_ = true;
}

void QVLocator::didFailToLocateUser(UserLocationTracker&, const platform::Error& error) {
    // Stops first and then reports, so the delegate already sees a stopped locator when it is told
    // of the failure.
    stopLocating();
    if (delegate_) delegate_->locatorDidFailedWithError(*this, error);
}

void QVLocator::didFindPlacemark(ReverseGeocoder&, const Placemark& placemark) {
    placemark_ = placemark;
    // Only the flag is cleared here; the tracker is stopped by whoever calls stopLocating, as
    // QVLocatorView does when it hears of a placemark.
    locating_ = false;
    if (delegate_) delegate_->locatorDidFindPlacemark(*this, placemark);
}

void QVLocator::didFail(ReverseGeocoder&, const platform::Error& error) {
    locating_ = false;
    stopLocating();
    if (delegate_) delegate_->locatorDidFailedWithError(*this, error);
}
