// The interface orientation, read from the one place that holds it (ui/InterfaceOrientation.h) at
// each call, so a turn changes the next answer; and whether the hardware is recent enough for the faster
// timings. Class methods only.
#pragma once

class iOSUtils {
public:
    iOSUtils() = delete;

    // 1 portrait, 2 portrait upside down, 3 landscape right, 4 landscape left.
    static int interfaceOrientation();
    static bool isInterfaceOrientationPortrait();
    static bool isInterfaceOrientationLandscape();
    static bool isInterfaceOrientationUpsideDown();
    static bool isInterfaceOrientationLandscapeRight();
    static bool isInterfaceOrientationLandscapeLeft();
    // The model code (UIDeviceHardware::platformType) is a simulator or one of the recent models.
    static bool isModernHardware();
};
