// Names of the notifications the interface layer posts on platform::NotificationCenter's default
// center (the platform's own strings).
#pragma once

#include <string_view>

namespace platform::ui {

// The device turned (DeviceProfile::setOrientation on the current profile); no user info.
inline constexpr std::string_view kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

}  // namespace platform::ui
