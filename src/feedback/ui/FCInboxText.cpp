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

int blankLinesBelow(const Label& label) {
    const float lineHeight =
        label.font().measure(label.text(), Size{1e6f, 1e6f}, LineBreakMode::Clip, 1).height;
    if (lineHeight <= 0 || label.numberOfLines() <= 0) return 0;
    const float fullHeight = lineHeight * static_cast<float>(label.numberOfLines());
    const float textHeight =
        label.font()
            .measure(label.text(), Size{label.bounds().width(), fullHeight}, label.lineBreakMode())
            .height;
    return std::max(0, static_cast<int>((fullHeight - textHeight) / lineHeight));
}

void alignTop(Label& label) {
    std::string text = label.text();
    for (int pad = blankLinesBelow(label); pad > 0; --pad) text += "\n ";
    label.setText(std::move(text));
}

}  // namespace fcinbox
