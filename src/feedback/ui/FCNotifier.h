// The new-replies banner: when the reply ping brought issues with unread replies, a black translucent
// band slides up from below the screen into the application's window saying how many; tapping it
// slides the inbox (FCIssuesViewController.h, not modal) up over the application, and the inbox's
// Cancel slides it away again. A window not there yet is waited for three times, 5 seconds apart.
// Where the banner comes in from and stops depends on the window's shape: the frames are asked again
// at every turn of the interface, and the banner and the inbox it slid in are placed for the new shape.
#pragma once

#include "feedback/FCCustomDataSource.h"
#include "platform/RunLoop.h"
#include "ui/controls/Button.h"
#include "ui/controls/Label.h"
#include "ui/controls/Toolbar.h"
#include "ui/present/NavigationController.h"

#include <functional>
#include <memory>

class FCIssuesViewController;

class FCNotifier {
public:
    static constexpr double kSlideDuration = 0.4;
    static constexpr int kWindowTries = 3;
    static constexpr double kRetrySeconds = 5;

    struct Frames {
        FCRect start, end;
    };
    // Where the banner comes in from and where it stops, for the window's shape of the moment.
    using FramesSource = std::function<Frames()>;

    explicit FCNotifier(FramesSource frames);
    ~FCNotifier();
    FCNotifier(const FCNotifier&) = delete;
    FCNotifier& operator=(const FCNotifier&) = delete;

    // Shows the banner when the store has issues with new replies; triesLeft counts the waits for a
    // window still allowed.
    void notify(int triesLeft = kWindowTries);
    // The banner's button: slides the inbox in and takes the banner away.
    void displayNotifications();
    // Loads the inbox's view and gives it the issue store.
    void populateIssuesViewController();

    platform::ui::Toolbar& toolbar() const { return *toolbar_; }
    platform::ui::Label& label() const { return *label_; }
    platform::ui::Button& button() const { return *button_; }
    FCIssuesViewController& issuesViewController() const { return *issuesViewController_; }
    platform::ui::NavigationController& navigationController() const { return *viewController_; }
    // The view the banner goes into: the application window's overlay level, once there is one.
    platform::ui::View* view() const { return view_; }

private:
    // The frames for the interface's new shape; a banner or inbox on show moves to its place there.
    void interfaceDidTurn();

    platform::ui::View* view_ = nullptr;
    FramesSource frames_;
    std::shared_ptr<platform::ui::NavigationController> viewController_;
    std::shared_ptr<FCIssuesViewController> issuesViewController_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::Button> button_;
    platform::ui::Rect startFrame_, endFrame_;
    std::shared_ptr<platform::Timer> retry_;
};
