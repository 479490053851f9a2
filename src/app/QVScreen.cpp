#include "app/QVScreen.h"

#include "ui/DeviceProfile.h"
#include "ui/present/Application.h"

#include <algorithm>

using platform::ui::Application;
using platform::ui::DeviceProfile;

bool QVScreen::isTablet() {
    return DeviceProfile::current().isTablet();
}

int QVScreen::interfaceOrientation() {
    const Application* application = Application::shared();
    return application ? application->interfaceOrientation() : DeviceProfile::current().orientation();
}

bool QVScreen::isPortrait() {
    const int orientation = interfaceOrientation();
    return orientation == 1 || orientation == 2;
}

platform::ui::Size QVScreen::orientedScreenSize() {
    const platform::ui::Size screen = DeviceProfile::current().screenSize();
    const float shorter = std::min(screen.width, screen.height);
    const float longer = std::max(screen.width, screen.height);
    return isPortrait() ? platform::ui::Size{shorter, longer} : platform::ui::Size{longer, shorter};
}
