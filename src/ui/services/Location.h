// Where the device is: a LocationSource the program installs answers positions and placemarks on this
// machine (there is no positioning hardware and nothing is looked up elsewhere). UserLocationTracker
// follows the position (an update a second while started) and ReverseGeocoder turns a coordinate into
// a placemark; both call back on the main loop, and neither calls back once stopped or cancelled.
#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::ui {

struct Coordinate {
    double latitude = 0;   // degrees, -90..90
    double longitude = 0;  // degrees, -180..180
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct Placemark {
    Coordinate coordinate;
    std::string countryCode;  // ISO 3166 alpha-2, "FR"; empty when unknown
};

inline constexpr const char* kLocationErrorDomain = "LocationErrorDomain";
inline constexpr long kLocationErrorLocationUnknown = 0;
inline constexpr long kLocationErrorGeocodeFailed = 8;

// The error of a position that cannot be found.
Error locationUnknownError();

// One answer of a source: a position or a failure, due `after` the one before it (the first after the
// start).
struct LocationUpdate {
    Clock::duration after{};
    std::variant<Coordinate, Error> result;
};

class LocationSource {
public:
    virtual ~LocationSource() = default;

    // The index-th answer of a tracking run (0 first); nullopt when the source says nothing more.
    virtual std::optional<LocationUpdate> update(size_t index) const = 0;
    // The placemark of a coordinate, or why there is none, due geocodingDelay() after the request.
    virtual Clock::duration geocodingDelay() const { return {}; }
    virtual std::variant<Placemark, Error> placemark(Coordinate coordinate) const = 0;

    // The source trackers and geocoders use; without one installed, the current locale's country at
    // (0, 0). Main thread.
    static std::shared_ptr<const LocationSource> installed();
    static void install(std::shared_ptr<const LocationSource> source);

    // A source from a setting: "off", or "lat,lon CC" (a fixed position and its country code, such as
    // "46.2,6.15 CH"). Empty (and *error) for anything else.
    static std::shared_ptr<const LocationSource> fromSetting(std::string_view text,
                                                             std::string* error = nullptr);
};

// Always at one place in one country, an update a second.
class FixedLocationSource : public LocationSource {
public:
    FixedLocationSource(Coordinate coordinate, std::string countryCode);
    std::optional<LocationUpdate> update(size_t index) const override;
    std::variant<Placemark, Error> placemark(Coordinate coordinate) const override;

private:
    Coordinate coordinate_;
    std::string countryCode_;
};

// Location switched off: the first update fails with the location-unknown error.
class OffLocationSource : public LocationSource {
public:
    std::optional<LocationUpdate> update(size_t index) const override;
    std::variant<Placemark, Error> placemark(Coordinate coordinate) const override;
};

// Answers given in advance (tests): the updates in order, then silence; geocoding answers its one
// result (a placemark's coordinate becomes the one asked about) after its delay.
class ScriptedLocationSource : public LocationSource {
public:
    ScriptedLocationSource(std::vector<LocationUpdate> updates, std::variant<Placemark, Error> geocoding,
                           Clock::duration geocodingDelay = {});
    std::optional<LocationUpdate> update(size_t index) const override;
    Clock::duration geocodingDelay() const override { return geocodingDelay_; }
    std::variant<Placemark, Error> placemark(Coordinate coordinate) const override;

private:
    std::vector<LocationUpdate> updates_;
    std::variant<Placemark, Error> geocoding_;
    Clock::duration geocodingDelay_;
};

class UserLocationTracker {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void didUpdateUserLocation(UserLocationTracker&, Coordinate) {}
        virtual void didFailToLocateUser(UserLocationTracker&, const Error&) {}
    };

    explicit UserLocationTracker(std::shared_ptr<const LocationSource> source = LocationSource::installed());
    ~UserLocationTracker();
    UserLocationTracker(const UserLocationTracker&) = delete;
    UserLocationTracker& operator=(const UserLocationTracker&) = delete;

    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    // Starts following the position from the source's first answer; a running tracker starts over.
    void start();
    // No callback arrives after this.
    void stop();
    bool isUpdating() const { return timer_ != nullptr; }
    // The last position found, nullopt before the first.
    const std::optional<Coordinate>& location() const { return location_; }

private:
    void schedule();
    void deliver();

    std::shared_ptr<const LocationSource> source_;
    Delegate* delegate_ = nullptr;
    std::shared_ptr<Timer> timer_;
    size_t next_ = 0;
    std::optional<Coordinate> location_;
};

class ReverseGeocoder {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void didFindPlacemark(ReverseGeocoder&, const Placemark&) = 0;
        virtual void didFail(ReverseGeocoder&, const Error&) = 0;
    };

    explicit ReverseGeocoder(Coordinate coordinate,
                             std::shared_ptr<const LocationSource> source = LocationSource::installed());
    ~ReverseGeocoder();
    ReverseGeocoder(const ReverseGeocoder&) = delete;
    ReverseGeocoder& operator=(const ReverseGeocoder&) = delete;

    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    Coordinate coordinate() const { return coordinate_; }
    // Answers once, later on the main loop.
    void start();
    // The delegate hears nothing more.
    void cancel();
    bool isQuerying() const { return timer_ != nullptr; }

private:
    Coordinate coordinate_;
    std::shared_ptr<const LocationSource> source_;
    Delegate* delegate_ = nullptr;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform::ui
