/*
 * Keeps a list of the alerts handed to it, each waiting for a modal turn before its dimming view
 * and panel go on the overlay. present records the alert and asks for a turn, display builds its
 * views when the turn comes, and remove takes them down and releases the turn. A shared pointer to
 * this presenter, cleared when it is destroyed, lets every callback handed out check that the
 * presenter still lives. Keyboard and orientation notifications place the shown panels again.
 */
#include "ui/present/AlertPresenter.h"

#include "platform/NotificationCenter.h"
#include "platform/PlatformNotifications.h"
#include "ui/Window.h"
#include "ui/controls/Keyboard.h"

#include <algorithm>

namespace platform::ui {

// self_ is made here, before any closure below or handed out later captures it.
AlertPresenter::AlertPresenter(View& overlay, PanelStyle style)
    : overlay_(overlay), style_(style), self_(std::make_shared<AlertPresenter*>(this)) {
    // A keyboard that comes or goes moves the alerts to the middle of what it leaves.
    observeKeyboardSlides(this, [this](const Notification& n, bool up) { keyboardMoved(n, up); });
    // Out of sight while the interface turns, where the window's old shape would leave them half across
    // the new one; placed for the new shape once the turn is over.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(
        kApplicationWillChangeStatusBarOrientationNotification, nullptr,
        [this](const Notification&) {
            for (const Shown& shown : shown_)
                if (shown.panel) shown.panel->setHidden(true);
        },
        this);
    center.addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [this](const Notification&) { interfaceDidTurn(); }, this);
}

AlertPresenter::~AlertPresenter() {
    // Observers go first so no notification reaches a presenter being torn down; clearing *self_
    // next silences the presenter functions, dismiss hooks and turn callbacks still held
    // elsewhere.
    NotificationCenter::defaultCenter().removeObserver(this);
    *self_ = nullptr;
    // The previous presenter is put back only when install replaced it.
    if (installed_) Alert::setPresenter(std::move(previous_));
    for (auto& shown : shown_) {
        // Alerts can outlive the presenter, so their dismiss hook is dropped.
        if (auto alert = shown.alert.lock()) alert->setOnDismiss(nullptr);
        if (shown.dim) shown.dim->removeFromSuperview();
        if (shown.panel) shown.panel->removeFromSuperview();
    }
}

Alert::Presenter AlertPresenter::presenter() {
    // The lambda holds the shared pointer by value, so it stays callable after the presenter goes
    // and then does nothing.
    return [self = self_](const std::shared_ptr<Alert>& alert) {
        if (*self != nullptr) (*self)->present(alert);
    };
}

void AlertPresenter::install() {
    if (installed_) return;
    previous_ = Alert::setPresenter(presenter());
    installed_ = true;
}

void AlertPresenter::present(const std::shared_ptr<Alert>& alert) {
    // raw is used only to find the entry in remove and is never dereferenced there.
    alert->setOnDismiss([self = self_, raw = alert.get()] {
        if (*self != nullptr) (*self)->remove(raw);
    });
    // The entry exists before the turn is requested, so a turn granted at once finds it in
    // display.
    shown_.push_back({alert, nullptr, nullptr, nullptr});
    std::weak_ptr<Alert> weak = alert;
    // Holding the alert weakly keeps a waiting turn from keeping the alert alive.
    auto turn = ModalTurn::request([self = self_, weak] {
        auto alert = weak.lock();
        if (alert && *self != nullptr) (*self)->display(alert);
    });
    // The turn may have come, and the alert gone, already.
    for (auto& shown : shown_)
        if (shown.alert.lock() == alert) shown.turn = std::move(turn);
}

void AlertPresenter::display(const std::shared_ptr<Alert>& alert) {
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](auto& s) { return s.alert.lock() == alert; });
    // An alert already dismissed while waiting gets no panel.
    if (it == shown_.end()) return;
    std::vector<detail::PanelView::ButtonSpec> buttons;
    for (size_t i = 0; i < alert->buttonTitles().size(); ++i) {
        // A cancel index of -1 matches no button, so every button is plain.
        const bool cancel = static_cast<int>(i) == alert->cancelButtonIndex();
        buttons.push_back({alert->buttonTitles()[i],
                           cancel ? detail::PanelView::Role::Cancel : detail::PanelView::Role::Plain});
    }
    const Rect all = overlay_.bounds();
    auto dim = detail::makeDimmingView(all, 0.4f);
    auto panel = std::make_shared<detail::PanelView>(detail::PanelView::Kind::Alert, style_, alert->title(),
                                                     alert->message(), buttons, "alert");
    std::optional<float> keyboardTop;
    // The keyboard is read now, since the turn may come long after its last notification.
    if (const Window* window = overlay_.window(); window && window->keyboard() && window->keyboard()->isUp())
        keyboardTop = window->keyboard()->frame().minY();
    place(*panel, keyboardTop);
    std::weak_ptr<Alert> weak = alert;
    panel->setOnButton([weak](int index) {
        if (auto alert = weak.lock()) alert->dismissWithClickedButtonIndex(index);
    });
    panel->setEscapeAction([weak] {
        auto alert = weak.lock();
        if (alert && alert->cancelButtonIndex() >= 0)
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    });
    // The dimming view goes in first so the panel lies above it.
    overlay_.addSubview(dim);
    overlay_.addSubview(panel);
    it->dim = std::move(dim);
    it->panel = std::move(panel);
}

void AlertPresenter::place(detail::PanelView& panel, std::optional<float> keyboardTop) {
    const Rect all = overlay_.bounds();
    // Centred in what the keyboard leaves of the window, so that no button lies under it.
    Rect room = all;
    if (keyboardTop) {
        // keyboardTop is in window points; e.g. overlay bounds 0–480 tall with a keyboard top at
        // 264 give a room 264 tall, centred at 132.
        const float top = overlay_.convertPointFrom({0, *keyboardTop}, nullptr).y;
        // A top outside the overlay leaves the whole overlay as room.
        if (top > all.minY() && top < all.maxY())
            room = Rect{all.minX(), all.minY(), all.width(), top - all.minY()};
    }
    const Size size = panel.sizeForWidth(all.width());
    // std::max keeps a tall panel's top inside the overlay: a 300-point panel in that 264 room
    // would start at -18 and starts at 0.
    panel.setFrame({room.midX() - size.width / 2, std::max(all.minY(), room.midY() - size.height / 2),
                    size.width, size.height});
}

void AlertPresenter::keyboardMoved(const Notification& notification, bool up) {
    std::optional<float> top;
    // When the keyboard goes down top stays empty, so panels centre in the whole overlay.
    if (up) top = static_cast<float>(notification.userInfo[kKeyboardFrameEndUserInfoKey][1].toDouble());
    for (const Shown& shown : shown_)
        if (shown.panel) place(*shown.panel, top);
}

void AlertPresenter::interfaceDidTurn() {
    std::optional<float> keyboardTop;
    if (const Window* window = overlay_.window(); window && window->keyboard() && window->keyboard()->isUp())
        keyboardTop = window->keyboard()->frame().minY();
    for (const Shown& shown : shown_) {
        if (shown.dim) shown.dim->setFrame(overlay_.bounds());
        if (!shown.panel) continue;
        place(*shown.panel, keyboardTop);
        // Shown again only after placing, undoing the hiding done when the turn began.
        shown.panel->setHidden(false);
    }
}

detail::PanelView* AlertPresenter::panelFor(const Alert& alert) const {
    for (const auto& shown : shown_) {
        if (shown.alert.lock().get() == &alert) return shown.panel.get();
    }
    return nullptr;
}

void AlertPresenter::remove(const Alert* alert) {
    auto it =
        std::find_if(shown_.begin(), shown_.end(), [&](auto& s) { return s.alert.lock().get() == alert; });
    // An unknown or already removed alert is ignored, so a second dismissal does nothing.
    if (it == shown_.end()) return;
    if (it->dim) it->dim->removeFromSuperview();
    if (it->panel) it->panel->removeFromSuperview();
    // Its turn ends with it: the next alert or sheet waiting shows.
    const auto turn = std::move(it->turn);
    // The moved turn ends when this function returns, after the erase, so whatever the next turn
    // starts sees shown_ without this entry.
    shown_.erase(it);
}

}  // namespace platform::ui
