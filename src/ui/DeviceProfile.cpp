/*
 * Reads device profiles from text such as QV_DEVICE, keeps the single process-wide current
 * profile, compares dotted version strings, and maps interface rectangles onto the portrait
 * screen. The current profile is a static built on the first call to current(). A file-level
 * pointer records that static so setOrientation can post a notification for it alone.
 */
#include "ui/DeviceProfile.h"

#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"

#include <cstdlib>

namespace platform::ui {

std::optional<int> orientationNamed(std::string_view name) {
    if (name == "portrait") return kOrientationPortrait;
    if (name == "upside-down") return kOrientationPortraitUpsideDown;
    if (name == "landscape" || name == "landscape-right") return kOrientationLandscapeRight;
    if (name == "landscape-left") return kOrientationLandscapeLeft;
    return std::nullopt;
}

namespace {

// Leading digits of a version component; 0 when there are none.
long componentValue(std::string_view part) {
    // Digits are read until the first non-digit, so "10b" gives 10. Growth stops once the value
    // passes one billion.
    long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 1'000'000'000) break;
    }
    return value;
}

std::string_view nextComponent(std::string_view& rest) {
    // For example, "4.10.1" yields "4" and leaves "10.1". With no dot, the whole text is returned
    // and rest becomes empty.
    const size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    return part;
}

// The current profile once it exists (its own making parses a profile, which must not ask for it).
const DeviceProfile* currentProfile = nullptr;

DeviceProfile initialProfile() {
    const char* text = std::getenv("QV_DEVICE");
    // An unset or empty variable gives the default phone profile. Text that does not parse logs a
    // warning and also gives the default.
    if (text == nullptr || *text == '\0') return DeviceProfile();
    if (auto profile = DeviceProfile::parse(text)) return *profile;
    log(LogLevel::Warning, std::string("QV_DEVICE is not of the form phone@2x,landscape: ") + text);
    return DeviceProfile();
}

}  // namespace

DeviceProfile::DeviceProfile()
    : systemName_(Device::systemName()),
      systemVersion_(Device::systemVersion()),
      modelIdentifier_(Device::machine()) {}

DeviceProfile& DeviceProfile::current() {
    static DeviceProfile profile = initialProfile();
    // The pointer is set only after initialProfile returns, so while it parses, setOrientation
    // sees a null pointer and posts nothing.
    currentProfile = &profile;
    return profile;
}

std::optional<DeviceProfile> DeviceProfile::parse(std::string_view text) {
    DeviceProfile profile;
    std::string_view rest = text;
    // Everything before the first comma names the device, and everything after it names the
    // orientation.
    const size_t comma = rest.find(',');
    std::string_view device = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);

    const size_t at = device.find('@');
    const std::string_view idiom = device.substr(0, at);
    if (idiom == "phone") {
        profile.setIdiom(Idiom::Phone);
    } else if (idiom == "tablet") {
        profile.setIdiom(Idiom::Tablet);
    } else if (idiom == "none") {
        profile.setIdiom(Idiom::None);
    } else {
        return std::nullopt;
    }
    if (at != std::string_view::npos) {
        const std::string_view scale = device.substr(at + 1);
        // The scale must be exactly one digit from 1 to 4 followed by 'x', so "phone@2x" gives 2
        // and "phone@10x" is rejected.
        if (scale.size() != 2 || scale[1] != 'x' || scale[0] < '1' || scale[0] > '4') return std::nullopt;
        profile.setScreenScale(static_cast<float>(scale[0] - '0'));
    }
    if (!rest.empty()) {
        const auto orientation = orientationNamed(rest);
        if (!orientation) return std::nullopt;
        profile.setOrientation(*orientation);
    }
    return profile;
}

void DeviceProfile::setIdiom(Idiom idiom) {
    idiom_ = idiom;
    // Choosing an idiom also replaces the screen size. A None idiom gets the phone's 320 x 480.
    screenSize_ = idiom == Idiom::Tablet ? Size{768, 1024} : Size{320, 480};
}

int DeviceProfile::compareSystemVersion(std::string_view other) const {
    return compareVersions(systemVersion_, other);
}

int DeviceProfile::compareVersions(std::string_view a, std::string_view b) {
    // A side that runs out of components counts as 0, so "4" equals "4.0". Components compare as
    // numbers, so "4.10" beats "4.9" because 10 > 9.
    while (!a.empty() || !b.empty()) {
        const long x = componentValue(nextComponent(a));
        const long y = componentValue(nextComponent(b));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void DeviceProfile::setScreenScale(float scale) {
    // Zero, negative and NaN scales fail this test and leave the scale unchanged.
    if (scale > 0) screenScale_ = scale;
}

Size DeviceProfile::orientedScreenSize() const {
    return isLandscape() ? Size{screenSize_.height, screenSize_.width} : screenSize_;
}

Rect DeviceProfile::screenRectFromInterface(const Rect& rect, int interfaceOrientation) const {
    const Rect r = rect.standardized();
    const float w = screenSize_.width, h = screenSize_.height;
    switch (interfaceOrientation) {
        case kOrientationPortraitUpsideDown:
            return {w - r.maxX(), h - r.maxY(), r.width(), r.height()};
        case kOrientationLandscapeRight:
            // On a 320 x 480 phone in landscape right, a 480 x 20 bar at the interface's top
            // becomes (300, 0, 20, 480), the screen's right edge.
            return {w - r.maxY(), r.minX(), r.height(), r.width()};
        case kOrientationLandscapeLeft:
            return {r.minY(), h - r.maxX(), r.height(), r.width()};
        default:
            return r;
    }
}

void DeviceProfile::setOrientation(int orientation) {
    // Unchanged values are rejected here too, so a no-op turn posts no notification.
    if (orientation < 1 || orientation > 4 || orientation == orientation_) return;
    orientation_ = orientation;
    if (this == currentProfile)
        NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

DeviceProfileScope::DeviceProfileScope(DeviceProfile profile) : saved_(DeviceProfile::current()) {
    // The scope assigns into the static itself, so its address stays what currentProfile holds.
    // Restoring by assignment later brings back the saved orientation without posting.
    DeviceProfile::current() = std::move(profile);
}

DeviceProfileScope::~DeviceProfileScope() {
    DeviceProfile::current() = saved_;
}

}  // namespace platform::ui
