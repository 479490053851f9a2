/*
 * Keeps the process-wide alert state and moves each alert through it. That state is one mutex, the
 * installed presenter and the list of shown alerts. create fills the button list, show records the
 * alert and calls the presenter, and dismissWithClickedButtonIndex takes it off the list and then
 * tells the delegate and the dismiss handler. The mutex is held only while the list or presenter
 * is touched, never while a presenter, delegate or handler runs, so these callbacks may show or
 * dismiss alerts themselves.
 */
#include "platform/Alert.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Function-local statics are built on first call, so the shared state exists whenever any alert
// method runs.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
Alert::Presenter& presenter() {
    static Alert::Presenter p;
    return p;
}
std::vector<std::shared_ptr<Alert>>& visible() {
    static std::vector<std::shared_ptr<Alert>> v;
    return v;
}

}  // namespace

std::shared_ptr<Alert> Alert::create(std::string title, std::string message, AlertDelegate* delegate,
                                     std::optional<std::string> cancelButtonTitle,
                                     std::vector<std::string> otherButtonTitles) {
    // The constructor is private, which std::make_shared cannot reach, so the alert is made with
    // new inside this member.
    std::shared_ptr<Alert> alert(new Alert());
    alert->title_ = std::move(title);
    alert->message_ = std::move(message);
    alert->delegate_ = delegate;
    if (cancelButtonTitle) {
        // The cancel button goes in first; e.g. cancel "No" with others {"Yes", "Later"} gives No,
        // Yes, Later with cancelIndex_ 0.
        alert->cancelIndex_ = 0;
        alert->buttons_.push_back(std::move(*cancelButtonTitle));
    }
    for (auto& button : otherButtonTitles) alert->buttons_.push_back(std::move(button));
    return alert;
}

Alert::Presenter Alert::setPresenter(Presenter newPresenter) {
    std::lock_guard<std::mutex> lock(mutex());
    return std::exchange(presenter(), std::move(newPresenter));
}

std::vector<std::shared_ptr<Alert>> Alert::visibleAlerts() {
    std::lock_guard<std::mutex> lock(mutex());
    return visible();
}

void Alert::show() {
    Presenter current;
    {
        std::lock_guard<std::mutex> lock(mutex());
        // The list's shared_ptr keeps the alert alive while shown, even after the caller drops its
        // own.
        visible().push_back(shared_from_this());
        current = presenter();
    }
    if (current) current(shared_from_this());
}

void Alert::dismissWithClickedButtonIndex(int index) {
    auto self = shared_from_this();  // the delegate may let go of it
    {
        std::lock_guard<std::mutex> lock(mutex());
        auto& list = visible();
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
    }
    if (delegate_) delegate_->alertClickedButtonAtIndex(*this, index);
    // exchange empties the handler before it runs, so a second dismissal cannot run it again.
    if (auto onDismiss = std::exchange(onDismiss_, nullptr)) onDismiss();
    if (delegate_) delegate_->alertDidDismissWithButtonIndex(*this, index);
}

}  // namespace platform
