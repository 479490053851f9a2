// One attempt at finding the user's country: follows the position with a user-location tracker and
// turns the first position into a placemark with one reverse geocoder, however many positions follow.
// QVLocatorView shows the attempt and owns one locator per attempt.
#pragma once

#include "platform/Error.h"
#include "ui/services/Location.h"

#include <memory>
#include <optional>

class QVLocator;

class QVLocatorProtocol {
public:
    virtual ~QVLocatorProtocol() = default;
    virtual void locatorDidFindUserLocation(QVLocator& locator, platform::ui::Coordinate location) = 0;
    virtual void locatorDidFindPlacemark(QVLocator& locator, const platform::ui::Placemark& placemark) = 0;
    virtual void locatorDidFailedWithError(QVLocator& locator, const platform::Error& error) = 0;
};

class QVLocator : private platform::ui::UserLocationTracker::Delegate,
                  private platform::ui::ReverseGeocoder::Delegate {
public:
    QVLocator();
    // Detaches from the tracker and the geocoder: neither calls back once the locator is gone.
    ~QVLocator() override;
    QVLocator(const QVLocator&) = delete;
    QVLocator& operator=(const QVLocator&) = delete;

    // Starts following the position (a fresh tracker each time).
    void startLocating();
    // Ends the attempt: the position is no longer followed and a placemark still being looked up is
    // not reported.
    void stopLocating();

    QVLocatorProtocol* delegate() const { return delegate_; }
    void setDelegate(QVLocatorProtocol* delegate) { delegate_ = delegate; }
    bool locating() const { return locating_; }
    // The tracker of the attempt; null before the first start.
    platform::ui::UserLocationTracker* mapView() const { return mapView_.get(); }
    // The geocoder of the attempt; null until the first position arrives.
    platform::ui::ReverseGeocoder* reverseGeocoder() const { return reverseGeocoder_.get(); }
    const std::optional<platform::ui::Placemark>& placemark() const { return placemark_; }

private:
    void didUpdateUserLocation(platform::ui::UserLocationTracker& tracker,
                               platform::ui::Coordinate location) override;
    void didFailToLocateUser(platform::ui::UserLocationTracker& tracker,
                             const platform::Error& error) override;
    void didFindPlacemark(platform::ui::ReverseGeocoder& geocoder,
                          const platform::ui::Placemark& placemark) override;
    void didFail(platform::ui::ReverseGeocoder& geocoder, const platform::Error& error) override;

    std::unique_ptr<platform::ui::UserLocationTracker> mapView_;
    bool isReverseGeocoding_ = false;  // this attempt has started its one geocoder
    bool locating_ = false;
    std::optional<platform::ui::Placemark> placemark_;  // the last one found
    QVLocatorProtocol* delegate_ = nullptr;             // not owned
    std::unique_ptr<platform::ui::ReverseGeocoder> reverseGeocoder_;
};
