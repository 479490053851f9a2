/*
 * Implements the location sources and the two main-loop clients that read them. installed()
 * returns the installed source, or else a new fixed source at (0, 0) in the locale's country;
 * fromSetting parses a setting string into a source. UserLocationTracker walks a source's answers
 * by index: schedule reads update(next_) to learn its delay, and deliver asks again for the same
 * index, advances it, and either reschedules on a coordinate or ends the run on an error.
 * ReverseGeocoder arms one timer for the source's geocoding delay, then reports the placemark or
 * the error. Both keep their timer in timer_ so that stop, cancel and the destructors can
 * invalidate it.
 */
#include "ui/services/Location.h"

#include "platform/Locale.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

namespace platform::ui {

namespace {

// The spacing between a fixed source's updates after the first.
constexpr Clock::duration kUpdateInterval = std::chrono::seconds(1);

std::shared_ptr<const LocationSource>& installedSource() {
    static std::shared_ptr<const LocationSource> source;
    return source;
}

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse to a finite number: "46.2x", "" and "inf" all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool isCountryCode(std::string_view code) {
    // Exactly two uppercase letters: "CH" passes, "ch" and "CHE" fail.
    return code.size() == 2 && std::isupper(static_cast<unsigned char>(code[0])) &&
           std::isupper(static_cast<unsigned char>(code[1]));
}

}  // namespace

Error locationUnknownError() {
    return Error(kLocationErrorDomain, kLocationErrorLocationUnknown, "The location is unknown.");
}

std::shared_ptr<const LocationSource> LocationSource::installed() {
    if (auto& source = installedSource()) return source;
    // A new source is made on each call while none is installed.
    return std::make_shared<FixedLocationSource>(Coordinate{}, Locale::current().countryCode());
}

void LocationSource::install(std::shared_ptr<const LocationSource> source) {
    installedSource() = std::move(source);
}

std::shared_ptr<const LocationSource> LocationSource::fromSetting(std::string_view text, std::string* error) {
    if (text == "off") return std::make_shared<OffLocationSource>();
    auto fail = [&] {
        if (error)
            *error = "a location is \"off\" or \"latitude,longitude CC\", not \"" + std::string(text) + "\"";
        return nullptr;
    };
    const size_t comma = text.find(',');
    const size_t space = text.find(' ');
    // The comma must come before the first space. In "46.2,6.15 CH" the comma is at 4 and the
    // space at 9, so the latitude is "46.2", the longitude is substr(5, 4) = "6.15", and the
    // country is "CH".
    if (comma == std::string_view::npos || space == std::string_view::npos || space < comma) return fail();
    auto latitude = parseNumber(text.substr(0, comma));
    auto longitude = parseNumber(text.substr(comma + 1, space - comma - 1));
    std::string_view country = text.substr(space + 1);
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180 ||
        !isCountryCode(country))
        return fail();
    return std::make_shared<FixedLocationSource>(Coordinate{*latitude, *longitude}, std::string(country));
}

FixedLocationSource::FixedLocationSource(Coordinate coordinate, std::string countryCode)
    : coordinate_(coordinate), countryCode_(std::move(countryCode)) {}

std::optional<LocationUpdate> FixedLocationSource::update(size_t index) const {
    // The first answer comes at once and each later one a second after the one before. It is never
    // nullopt, so tracking runs until stopped.
    return LocationUpdate{index == 0 ? Clock::duration{} : kUpdateInterval, coordinate_};
}

std::variant<Placemark, Error> FixedLocationSource::placemark(Coordinate coordinate) const {
    // An empty country makes every geocoding request fail.
    if (countryCode_.empty())
        return Error(kLocationErrorDomain, kLocationErrorGeocodeFailed,
                     "No country is known for this place.");
    return Placemark{coordinate, countryCode_};
}

std::optional<LocationUpdate> OffLocationSource::update(size_t index) const {
    // Gives one failing answer, at once, and then nothing more.
    if (index > 0) return std::nullopt;
    return LocationUpdate{{}, locationUnknownError()};
}

std::variant<Placemark, Error> OffLocationSource::placemark(Coordinate) const {
    return Error(kLocationErrorDomain, kLocationErrorGeocodeFailed, "Location services are off.");
}

ScriptedLocationSource::ScriptedLocationSource(std::vector<LocationUpdate> updates,
                                               std::variant<Placemark, Error> geocoding,
                                               Clock::duration geocodingDelay)
    : updates_(std::move(updates)), geocoding_(std::move(geocoding)), geocodingDelay_(geocodingDelay) {}

std::optional<LocationUpdate> ScriptedLocationSource::update(size_t index) const {
    if (index >= updates_.size()) return std::nullopt;
    return updates_[index];
}

std::variant<Placemark, Error> ScriptedLocationSource::placemark(Coordinate coordinate) const {
    // The scripted placemark's country is kept, but its coordinate becomes the one asked about.
    if (auto* found = std::get_if<Placemark>(&geocoding_)) return Placemark{coordinate, found->countryCode};
    return geocoding_;
}

UserLocationTracker::UserLocationTracker(std::shared_ptr<const LocationSource> source)
    : source_(std::move(source)) {}

UserLocationTracker::~UserLocationTracker() {
    stop();
}

void UserLocationTracker::start() {
    // Any pending timer is invalidated first, so a restart cannot deliver two answers.
    stop();
    next_ = 0;
    schedule();
}

void UserLocationTracker::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void UserLocationTracker::schedule() {
    // Only the delay is used here; deliver fetches the same index again, so a source must answer
    // an index the same way each time. nullopt ends the run.
    auto update = source_->update(next_);
    if (!update) {
        timer_.reset();
        return;
    }
    timer_ = RunLoop::main().performAfterDelay(
        update->after, [this] { deliver(); }, this);
}

void UserLocationTracker::deliver() {
    auto update = source_->update(next_++);
    if (!update) return;
    if (auto* coordinate = std::get_if<Coordinate>(&update->result)) {
        location_ = *coordinate;
        // The next update is scheduled before the delegate hears this one, so a stop() from inside
        // the callback cancels it.
        schedule();
        if (delegate_) delegate_->didUpdateUserLocation(*this, *coordinate);
        return;
    }
    // A failure ends the run; the owner starts again if it wants to.
    timer_.reset();
    if (delegate_) delegate_->didFailToLocateUser(*this, std::get<Error>(update->result));
}

ReverseGeocoder::ReverseGeocoder(Coordinate coordinate, std::shared_ptr<const LocationSource> source)
    : coordinate_(coordinate), source_(std::move(source)) {}

ReverseGeocoder::~ReverseGeocoder() {
    cancel();
}

void ReverseGeocoder::start() {
    // A query already pending is not restarted. Once it has answered, timer_ is reset and start
    // may query again.
    if (timer_) return;
    timer_ = RunLoop::main().performAfterDelay(
        source_->geocodingDelay(),
        [this] {
            // Resetting the timer before the delegate runs makes isQuerying false inside the
            // callback.
            timer_.reset();
            auto result = source_->placemark(coordinate_);
            if (!delegate_) return;
            if (auto* placemark = std::get_if<Placemark>(&result))
                delegate_->didFindPlacemark(*this, *placemark);
            else
                delegate_->didFail(*this, std::get<Error>(result));
        },
        this);
}

void ReverseGeocoder::cancel() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace platform::ui
