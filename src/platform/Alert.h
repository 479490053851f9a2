// A modal question or notice: title, message and buttons, one of which may be the cancel button.
// show() hands it to the presenter the program installed (a terminal prompt, a test, a drawn
// window); the presenter answers with dismissWithClickedButtonIndex(), which tells the delegate
// which button was clicked and then that the alert went. Without a presenter nothing is shown and
// the alert stays pending.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Alert;

class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void alertClickedButtonAtIndex(Alert&, int /*index*/) {}
    virtual void alertDidDismissWithButtonIndex(Alert&, int /*index*/) {}
};

class Alert : public std::enable_shared_from_this<Alert> {
public:
    using Presenter = std::function<void(const std::shared_ptr<Alert>&)>;

    // The delegate is not owned; the alert keeps itself alive while shown.
    static std::shared_ptr<Alert> create(std::string title, std::string message, AlertDelegate* delegate,
                                         std::optional<std::string> cancelButtonTitle,
                                         std::vector<std::string> otherButtonTitles = {});

    // Installs the program's presenter (nullptr: alerts are not shown). Returns the previous one.
    static Presenter setPresenter(Presenter presenter);
    // Alerts shown and not yet dismissed, oldest first.
    static std::vector<std::shared_ptr<Alert>> visibleAlerts();

    void show();
    void dismissWithClickedButtonIndex(int index);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    // The cancel button first (when there is one), then the others.
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    // -1 without a cancel button.
    int cancelButtonIndex() const { return cancelIndex_; }
    AlertDelegate* delegate() const { return delegate_; }
    // For the presenter that shows it: run when the alert is dismissed, after the delegate heard the
    // click and before it hears of the dismissal.
    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    void setDelegate(AlertDelegate* delegate) { delegate_ = delegate; }

private:
    Alert() = default;
    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    AlertDelegate* delegate_ = nullptr;
    std::function<void()> onDismiss_;
};

}  // namespace platform
