// The drawn body of alerts and action sheets (internal to the presentation): a rounded panel in one of
// the three styles, with a title, a message and a column (or, for an alert of two, a row) of buttons,
// laid over a dimming view that takes every touch outside it. AlertPresenter.h and ActionSheet.h
// place it on the window's overlay level.
#pragma once

#include "ui/View.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// The look of alerts and sheets: the platform's default (blue-grey), black and opaque, black and
// translucent.
enum class PanelStyle { Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

namespace detail {

class PanelView : public View {
public:
    enum class Kind { Alert, Sheet };
    enum class Role { Plain, Cancel, Destructive };
    struct ButtonSpec {
        std::string title;
        Role role = Role::Plain;
    };

    PanelView(Kind kind, PanelStyle style, const std::string& title, const std::string& message,
              const std::vector<ButtonSpec>& buttons, const std::string& idPrefix);

    // Called with the button's index when one is tapped.
    void setOnButton(std::function<void(int)> onButton) { onButton_ = std::move(onButton); }
    // The panel's size for a window of width wide (the sheet keeps room for the title's lines and
    // the views added to it).
    Size sizeForWidth(float width) const;
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    Label* titleLabel() const { return title_.get(); }
    void layoutSubviews() override;

private:
    float headerHeight(float width) const;
    void styleButton(Button& button, Role role) const;

    Kind kind_;
    PanelStyle style_;
    std::shared_ptr<Label> title_, message_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<Role> roles_;
    std::function<void(int)> onButton_;
};

// A full-window view that swallows touches (under an alert or a sheet), optionally tinted.
std::shared_ptr<View> makeDimmingView(const Rect& frame, float alpha);

}  // namespace detail
}  // namespace platform::ui
