// A stack of screens under a navigation bar (controls/NavigationBar.h): the bar shows the top
// controller's navigation item, with a back button titled after the one below it that pops the top
// screen. Pushing slides the new screen in from the right and the old one out to the left (popping the
// reverse), 0.35 s when animated; the delegate hears which screen will show and which did.
#pragma once

#include "ui/present/ViewController.h"

namespace platform::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController, private NavigationBarDelegate {
public:
    static constexpr double kSlideDuration = 0.35;
    static constexpr float kBarHeight = 44;

    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The controller popped; null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    NavigationBar& navigationBar();
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    std::vector<ViewController*> visibleChildren() const override;

private:
    bool shouldPopItem(NavigationBar&, NavigationItem&) override;
    void layOut();
    Rect contentFrame();
    // Moves from one top screen to the next; forward slides from the right.
    void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
              bool forward, bool animated);
    std::shared_ptr<ViewController> pop(bool animated, bool popBarItem);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> content_;
    NavigationControllerDelegate* delegate_ = nullptr;
    ViewController* shown_ = nullptr;  // the screen the delegate last heard of
    bool onScreen_ = false;            // between did-appear and will-disappear
    bool barPopping_ = false;          // the bar's back button pops: the bar takes its own item off
};

}  // namespace platform::ui
