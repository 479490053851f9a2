/*
 * Answers each QVScreen query by forwarding it to the platform's device profile or
 * interface-orientation functions, keeping no state of its own.
 */
#include "app/QVScreen.h"

#include "ui/DeviceProfile.h"
#include "ui/InterfaceOrientation.h"

bool QVScreen::isTablet() {
    return platform::ui::DeviceProfile::current().isTablet();
}

int QVScreen::interfaceOrientation() {
    return platform::ui::interfaceOrientation();
}

bool QVScreen::isPortrait() {
    return platform::ui::isInterfacePortrait();
}

platform::ui::Size QVScreen::orientedScreenSize() {
    return platform::ui::interfaceScreenSize();
}
