// The device kind and the interface's orientation as the main screen's elements read them: a tablet
// is a device of the tablet idiom (one that does not say counts as a phone), and portrait or landscape
// is the orientation the interface has taken (ui/InterfaceOrientation.h, the one place every element
// reads it from: a phone's interface stays in portrait however the device turns).
#pragma once

#include "ui/Geometry.h"

class QVScreen {
public:
    QVScreen() = delete;

    static bool isTablet();
    static int interfaceOrientation();
    static bool isPortrait();
    // The main screen's bounds arranged for the interface: in portrait the shorter side is the width.
    static platform::ui::Size orientedScreenSize();
};
