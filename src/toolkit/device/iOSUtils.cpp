/*
 * Reads the interface orientation from the platform at each call and classifies it, and sorts
 * model codes into recent and older hardware.
 */
#include "toolkit/device/iOSUtils.h"

#include "toolkit/device/UIDeviceHardware.h"
#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"

int iOSUtils::interfaceOrientation() {
    return platform::ui::interfaceOrientation();
}

bool iOSUtils::isInterfaceOrientationPortrait() {
    const int o = interfaceOrientation();
    // Portrait and upside-down both count as portrait and the two landscape values as landscape;
    // any other value is neither.
    return o == platform::ui::kOrientationPortrait || o == platform::ui::kOrientationPortraitUpsideDown;
}

bool iOSUtils::isInterfaceOrientationLandscape() {
    const int o = interfaceOrientation();
    return o == platform::ui::kOrientationLandscapeLeft || o == platform::ui::kOrientationLandscapeRight;
}

bool iOSUtils::isInterfaceOrientationUpsideDown() {
    return interfaceOrientation() == platform::ui::kOrientationPortraitUpsideDown;
}

bool iOSUtils::isInterfaceOrientationLandscapeRight() {
    return interfaceOrientation() == platform::ui::kOrientationLandscapeRight;
}

bool iOSUtils::isInterfaceOrientationLandscapeLeft() {
    return interfaceOrientation() == platform::ui::kOrientationLandscapeLeft;
}

bool iOSUtils::isModernHardware() {
    // Codes 1 to 3, 7, 8 and 12 to 15 count as modern; 0, the unknown model, and every other code
    // do not.
    switch (UIDeviceHardware::platformType()) {
        case 1:
        case 2:
        case 3:
        case 7:
        case 8:
        case 12:
        case 13:
        case 14:
        case 15:
            return true;
        default:
            return false;
    }
}
