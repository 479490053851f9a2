// What the drawing benchmarks share: the device their goals are stated for, in a process that keeps its
// picture memory as the application's does.
#pragma once

#include "ui/DeviceProfile.h"
#include "ui/PixelMemory.h"

namespace bench {

// A phone drawing at scale 2, in a process keeping its picture memory as the application does.
inline void usePhoneAtScale2() {
    platform::ui::DeviceProfile phone;
    phone.setScreenScale(2);
    platform::ui::DeviceProfile::current() = phone;
    platform::ui::keepPixelMemory();
}

}  // namespace bench
