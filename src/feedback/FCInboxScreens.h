// What the facade (FC.h) asks of the inbox side of the feedback screens: the inbox list in its
// navigation controller, the new-replies banner and the pictures they show. The feedback UI library
// installs an implementation (feedback/ui/FCInboxRegistration.h); a program without screens has
// none, and the facade's screen accessors then answer none. Main thread only.
#pragma once

#include "feedback/FCCustomDataSource.h"

#include <memory>

namespace platform::ui {
class Image;
class ViewController;
}  // namespace platform::ui

class FCInboxScreens {
public:
    virtual ~FCInboxScreens() = default;
    // A new inbox list inside a navigation controller (the controller returned).
    virtual std::shared_ptr<platform::ui::ViewController> makeIssuesNavigation() = 0;
    // Makes the inbox list held by navigation load its view, then hands it the issue store.
    virtual void loadIssuesView(platform::ui::ViewController& navigation) = 0;
    // The new-replies banner between the two frames; it lives as long as the returned object.
    virtual std::shared_ptr<void> makeNotifier(const FCRect& startFrame, const FCRect& endFrame) = 0;
    // The part of the screen the application has: all of it below the status bar.
    virtual FCRect applicationFrame() = 0;
    // The bundle picture "megaphone.png".
    virtual std::shared_ptr<const platform::ui::Image> feedbackIcon() = 0;
};
