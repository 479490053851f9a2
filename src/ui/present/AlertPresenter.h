// Draws platform::Alert in a window: the presenter a program with a window installs
// (Alert::setPresenter(presenter.presenter())). Each alert shown becomes a panel in the middle of the
// window's overlay level, over a dimming view, with its title, message and buttons in the alert's
// order (the cancel button first when there is one; two buttons side by side); a tap on a button
// dismisses the alert with that button's index, as Escape does with the cancel button's, and however
// the alert is dismissed its panel goes. One alert shows at a time: each takes a modal turn
// (ModalTurn.h), so one shown while another (or a login sheet) is up waits for it to go. Its panel
// stands in the part of the window the keyboard leaves, and is placed again after a turn (out of sight
// while it runs). Buttons carry the identifiers
// "alert.button.N" for scenarios.
#pragma once

#include "platform/Alert.h"
#include "ui/present/ModalTurn.h"
#include "ui/present/Panel.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {
struct Notification;
}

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
    // The panel showing alert, or null (also while it waits for its turn).
    detail::PanelView* panelFor(const Alert& alert) const;

private:
    struct Shown {
        std::weak_ptr<Alert> alert;
        std::shared_ptr<View> dim;
        std::shared_ptr<detail::PanelView> panel;  // once its turn has come
        std::shared_ptr<ModalTurn> turn;
    };
    // Puts the alert's panel on the overlay.
    void display(const std::shared_ptr<Alert>& alert);
    // Centres a panel in what a keyboard whose top is there (window points) leaves of the overlay.
    void place(detail::PanelView& panel, std::optional<float> keyboardTop);
    void keyboardMoved(const Notification& notification, bool up);
    // After a turn: the dimming covers the window's new shape and the panels are centred in it.
    void interfaceDidTurn();
    void remove(const Alert* alert);

    View& overlay_;
    PanelStyle style_;
    std::vector<Shown> shown_;
    std::shared_ptr<AlertPresenter*> self_;  // cleared when destroyed: presenters handed out go quiet
    bool installed_ = false;
    Alert::Presenter previous_;
};

}  // namespace platform::ui
