// What the drawing benchmarks share: the device their goals are stated for.
#pragma once

#include "ui/DeviceProfile.h"

namespace bench {

// A phone drawing at scale 2.
inline void usePhoneAtScale2() {
    platform::ui::DeviceProfile phone;
    phone.setScreenScale(2);
    platform::ui::DeviceProfile::current() = phone;
}

}  // namespace bench
