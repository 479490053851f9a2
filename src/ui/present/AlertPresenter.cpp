#include "ui/present/AlertPresenter.h"

#include <algorithm>

namespace platform::ui {

AlertPresenter::AlertPresenter(View& overlay, PanelStyle style)
    : overlay_(overlay), style_(style), self_(std::make_shared<AlertPresenter*>(this)) {}

AlertPresenter::~AlertPresenter() {
    *self_ = nullptr;
    if (installed_) Alert::setPresenter(std::move(previous_));
    for (auto& shown : shown_) {
        if (auto alert = shown.alert.lock()) alert->setOnDismiss(nullptr);
        shown.dim->removeFromSuperview();
        shown.panel->removeFromSuperview();
    }
}

Alert::Presenter AlertPresenter::presenter() {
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
    std::vector<detail::PanelView::ButtonSpec> buttons;
    for (size_t i = 0; i < alert->buttonTitles().size(); ++i) {
        const bool cancel = static_cast<int>(i) == alert->cancelButtonIndex();
        buttons.push_back({alert->buttonTitles()[i],
                           cancel ? detail::PanelView::Role::Cancel : detail::PanelView::Role::Plain});
    }
    const Rect all = overlay_.bounds();
    auto dim = detail::makeDimmingView(all, 0.4f);
    auto panel = std::make_shared<detail::PanelView>(detail::PanelView::Kind::Alert, style_, alert->title(),
                                                     alert->message(), buttons, "alert");
    const Size size = panel->sizeForWidth(all.width());
    panel->setFrame({all.midX() - size.width / 2, all.midY() - size.height / 2, size.width, size.height});
    std::weak_ptr<Alert> weak = alert;
    panel->setOnButton([weak](int index) {
        if (auto alert = weak.lock()) alert->dismissWithClickedButtonIndex(index);
    });
    alert->setOnDismiss([self = self_, raw = alert.get()] {
        if (*self != nullptr) (*self)->remove(raw);
    });
    overlay_.addSubview(dim);
    overlay_.addSubview(panel);
    shown_.push_back({alert, std::move(dim), std::move(panel)});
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
    if (it == shown_.end()) return;
    it->dim->removeFromSuperview();
    it->panel->removeFromSuperview();
    shown_.erase(it);
}

}  // namespace platform::ui
