// The device the interface believes it runs on: interface idiom, system name and version, model
// identifier, network interface, screen size and scale, and the device's orientation (the interface
// follows it unless its screen refuses the turn; elements read the interface's, InterfaceOrientation.h). The
// current profile comes from QV_DEVICE (for example "phone@2x,landscape" or "tablet") or a test's
// DeviceProfileScope; the system values default to platform::Device's. Views ask it where the platform asks
// the device and the screen. Turning the current profile posts kDeviceOrientationDidChangeNotification
// (platform/PlatformNotifications.h); the input clicks that keys play are counted here. The per-installation
// identifier is platform::Device::installationId().
#pragma once

#include "ui/Geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// The interface idiom; None stands for a device that does not answer the question (the views then
// use the phone's sizes).
enum class Idiom { None = -1, Phone = 0, Tablet = 1 };

// Orientations of the device, and of the interface (the status bar's).
enum Orientation : int {
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeRight = 3,
    kOrientationLandscapeLeft = 4,
};

// The orientation a command line or a scenario names: "portrait", "upside-down", "landscape" (or
// "landscape-right") and "landscape-left"; none for any other word.
std::optional<int> orientationNamed(std::string_view name);

class DeviceProfile {
public:
    // A phone at scale 1 in portrait, with platform::Device's system name, version and machine.
    DeviceProfile();

    static DeviceProfile& current();
    // "<idiom>[@<n>x][,<orientation>]": idiom phone, tablet or none; orientation portrait,
    // upside-down, landscape (= landscape-right), landscape-right or landscape-left. Empty when the
    // text does not follow that form.
    static std::optional<DeviceProfile> parse(std::string_view text);

    Idiom idiom() const { return idiom_; }
    void setIdiom(Idiom idiom);
    bool isTablet() const { return idiom_ == Idiom::Tablet; }

    const std::string& systemName() const { return systemName_; }
    void setSystemName(std::string name) { systemName_ = std::move(name); }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    // The hardware model identifier: the phone's model code there, the machine's hardware name here.
    const std::string& modelIdentifier() const { return modelIdentifier_; }
    void setModelIdentifier(std::string identifier) { modelIdentifier_ = std::move(identifier); }
    // The network interface whose link-level address identifies the device; empty: the first
    // interface, loopback aside, that has one.
    const std::string& networkInterfaceName() const { return networkInterfaceName_; }
    void setNetworkInterfaceName(std::string name) { networkInterfaceName_ = std::move(name); }
    // The system version against other, numerically per dotted component ("4.10" > "4.9"); <0, 0, >0.
    int compareSystemVersion(std::string_view other) const;
    static int compareVersions(std::string_view a, std::string_view b);

    // The screen in points, in portrait (320 x 480 for the phone, 768 x 1024 for the tablet).
    Size screenSize() const { return screenSize_; }
    void setScreenSize(Size size) { screenSize_ = size; }
    float screenScale() const { return screenScale_; }
    void setScreenScale(float scale);
    // The screen as the interface sees it: width and height swapped in landscape.
    Size orientedScreenSize() const;
    // A rectangle of the interface (its oriented screen) in screen points, the screen held in portrait:
    // in landscape right (home button on the right) the interface's bottom is the screen's left edge.
    // The interface stands in the device's orientation, or in the one given.
    Rect screenRectFromInterface(const Rect& rect) const {
        return screenRectFromInterface(rect, orientation_);
    }
    Rect screenRectFromInterface(const Rect& rect, int interfaceOrientation) const;

    // The device's orientation.
    int orientation() const { return orientation_; }
    // Values outside 1-4 are ignored. A change of the current profile is posted.
    void setOrientation(int orientation);
    bool isPortrait() const { return orientation_ == 1 || orientation_ == 2; }
    bool isLandscape() const { return orientation_ == 3 || orientation_ == 4; }

    // The click that an input key makes when pressed; nothing is heard, the clicks are counted.
    void playInputClick() { ++inputClicks_; }
    int inputClickCount() const { return inputClicks_; }

private:
    Idiom idiom_ = Idiom::Phone;
    std::string systemName_;
    std::string systemVersion_;
    std::string modelIdentifier_;
    std::string networkInterfaceName_;
    Size screenSize_{320, 480};
    float screenScale_ = 1;
    int orientation_ = kOrientationPortrait;
    int inputClicks_ = 0;
};

// Replaces the current profile for a scope (a test), then puts the previous one back.
class DeviceProfileScope {
public:
    explicit DeviceProfileScope(DeviceProfile profile);
    ~DeviceProfileScope();
    DeviceProfileScope(const DeviceProfileScope&) = delete;
    DeviceProfileScope& operator=(const DeviceProfileScope&) = delete;

private:
    DeviceProfile saved_;
};

}  // namespace platform::ui
