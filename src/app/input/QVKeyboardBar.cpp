#include "app/input/QVKeyboardBar.h"

#include "toolkit/device/iOSUtils.h"
#include "ui/DeviceProfile.h"

using platform::ui::DeviceProfile;

QVKeyboardBar::QVKeyboardBar(const platform::ui::Rect& frame) : View(frame) {}

QVKeyboardBar::~QVKeyboardBar() = default;

void QVKeyboardBar::layoutSubviews() {}

float QVKeyboardBar::desiredHeight() const {
    return DeviceProfile::current().isTablet() ? 74 : 52;
}

float QVKeyboardBar::keyboardHeight() const {
    const bool portrait = iOSUtils::isInterfaceOrientationPortrait();
    if (DeviceProfile::current().isTablet()) return portrait ? 264 : 352;
    return portrait ? 214 : 162;
}

void QVKeyboardBar::buttonDidLongTap(int) {}
