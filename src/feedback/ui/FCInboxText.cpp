#include "feedback/ui/FCInboxText.h"

#include "ui/DeviceProfile.h"
#include "ui/present/Application.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace fcinbox {

namespace {
constexpr float kStatusBarHeight = 20;
}

float statusBarHeight() {
    const Application* app = Application::shared();
    return app && app->isStatusBarHidden() ? 0 : kStatusBarHeight;
}

Rect applicationFrame() {
    const Size screen = DeviceProfile::current().orientedScreenSize();
    const float bar = statusBarHeight();
    return {0, bar, screen.width, screen.height - bar};
}

Size sizeOfText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
    const Size measured = font.measure(text, constraint, mode);
    return {std::ceil(std::min(measured.width, constraint.width)),
            std::ceil(std::min(measured.height, constraint.height))};
}

}  // namespace fcinbox
