// A screen: a controller that owns a view, loaded on first use (loadView, then viewDidLoad), and hears
// when it will and did appear and disappear, including when a modal screen over it goes away. It says
// whether it turns with the device and hears the turn (Application.h follows DeviceProfile changes),
// carries the navigation item a NavigationController shows for it and its size in a pop-over, and
// presents another controller modally over the whole window (covering from the bottom, flipping or
// cross-dissolving) and dismisses it. NavigationController.h and PopoverController.h hold controllers.
// Controllers live in std::shared_ptr. Main thread only.
#pragma once

#include "ui/View.h"
#include "ui/controls/NavigationBar.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationController;

enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- The view: made by loadView on first use, then viewDidLoad.
    View& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // By default a plain white view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

    // --- Appearance. Containers (the application, a navigation or modal presentation) call these.
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // --- Turning. By default a controller keeps portrait.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    virtual void willRotateToInterfaceOrientation(int /*orientation*/, double /*duration*/) {}
    // Once the window has the new orientation's shape, at the start of the turn's duration: the place
    // to lay the screen out for it while what willRotate put up (a cover) still hides it.
    virtual void willAnimateRotationToInterfaceOrientation(int /*orientation*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(int /*fromOrientation*/) {}
    int interfaceOrientation() const;
    // The controllers inside this one that show now (a navigation controller's top one), which hear
    // turns and appearance with it.
    virtual std::vector<ViewController*> visibleChildren() const { return {}; }

    // --- What holders show of it.
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Made on first use, titled with the controller's title.
    NavigationItem& navigationItem();
    std::shared_ptr<NavigationItem> navigationItemPtr();
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return parent_; }
    Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(Size size) { popoverSize_ = size; }

    // --- Modal presentation over the whole window (the top container's place). The completion runs
    // from the main loop once the presented view is in place.
    ModalTransitionStyle modalTransitionStyle() const { return modalStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalStyle_ = style; }
    void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated,
                                    std::function<void()> completion = {});
    // On the presenting controller or the presented one: the presented one goes. A screen inside a
    // container (a navigation controller's) does it for the container.
    void dismissModalViewController(bool animated, std::function<void()> completion = {});
    ViewController* modalViewController() const { return modal_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    // Heard by the presenting controller once a sheet it presented has gone and its own view is back
    // where it was; by default passed on to the controllers that show inside it.
    virtual void didDismissModalViewController(ViewController& dismissed);

    // Seconds a modal presentation takes in each style.
    static constexpr double kModalDuration = 0.4;
    static constexpr double kFlipDuration = 0.75;

protected:
    friend class NavigationController;
    ViewController* parent_ = nullptr;

private:
    // The controller that holds this one's place in the window (itself when it has no parent).
    ViewController& topContainer();

    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    Size popoverSize_{320, 1100};
    ModalTransitionStyle modalStyle_ = ModalTransitionStyle::CoverVertical;
    std::shared_ptr<ViewController> modal_;
    ViewController* presenting_ = nullptr;
    // Where this controller's view stood while a sheet covers it, so that it comes back to the same
    // superview, among the same siblings, in the same frame (on a phone the settings are one view among
    // the main screen's, not the window's only one).
    struct Place {
        std::weak_ptr<View> superview;
        size_t index = 0;
        Rect frame;
        bool filledSuperview = true;
        Size superviewSize;  // then: a turn meanwhile grows or shrinks the frame by as much
    };
    Place presenterPlace_;
};

}  // namespace platform::ui
