// The orientation the interface stands in: the one place every element reads to lay itself out for
// portrait or landscape, and the size of the window. While an application runs it is the
// application's (the device's last turn, unless the screen in front refused it, as a phone's main
// screen refuses every turn out of portrait; see present/Application.h); without one, the device
// profile's (DeviceProfile.h). Main thread only; defined in present/Application.cpp.
#pragma once

#include "ui/Geometry.h"

namespace platform::ui {

// 1 portrait, 2 upside down, 3 landscape right, 4 landscape left (DeviceProfile.h's Orientation).
int interfaceOrientation();
bool isInterfacePortrait();
bool isInterfaceLandscape();
// The screen as the interface sees it: in portrait the shorter side is the width.
Size interfaceScreenSize();

}  // namespace platform::ui
