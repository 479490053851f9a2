// Draws platform::Alert in a window: the presenter a program with a window installs
// (Alert::setPresenter(presenter.presenter())). Each alert shown becomes a panel in the middle of the
// window's overlay level, over a dimming view, with its title, message and buttons in the alert's
// order (the cancel button first when there is one; two buttons side by side); a tap on a button
// dismisses the alert with that button's index, and however the alert is dismissed its panel goes.
// Buttons carry the identifiers "alert.button.N" for scenarios.
#pragma once

#include "platform/Alert.h"
#include "ui/present/Panel.h"

#include <memory>
#include <vector>

namespace platform::ui {

class AlertPresenter {
public:
    // Shows alerts on overlay (Application::overlayView()), which outlives the presenter.
    explicit AlertPresenter(View& overlay, PanelStyle style = PanelStyle::Default);
    ~AlertPresenter();
    AlertPresenter(const AlertPresenter&) = delete;
    AlertPresenter& operator=(const AlertPresenter&) = delete;

    PanelStyle style() const { return style_; }
    void setStyle(PanelStyle style) { style_ = style; }
    // What Alert::setPresenter takes; it shows through this presenter while it lives.
    Alert::Presenter presenter();
    // Installs this presenter, and puts the previous one back when destroyed.
    void install();

    void present(const std::shared_ptr<Alert>& alert);
    // The panel showing alert, or null.
    detail::PanelView* panelFor(const Alert& alert) const;

private:
    struct Shown {
        std::weak_ptr<Alert> alert;
        std::shared_ptr<View> dim;
        std::shared_ptr<detail::PanelView> panel;
    };
    void remove(const Alert* alert);

    View& overlay_;
    PanelStyle style_;
    std::vector<Shown> shown_;
    std::shared_ptr<AlertPresenter*> self_;  // cleared when destroyed: presenters handed out go quiet
    bool installed_ = false;
    Alert::Presenter previous_;
};

}  // namespace platform::ui
