/*
 * Keeps a stack of controllers, one bar and one content view, and only the top controller's view
 * sits in the content view. Push and pop change the stack at once but touch the bar and views only
 * once the view is loaded; until then loadView catches up by giving the bar every item and showing
 * the top. show moves between top screens, sending appearance calls only while this controller is
 * on screen, and tells the delegate what will show and what did. Back-button pops arrive from the
 * bar through shouldPopItem, and barPopping_ keeps the two pop paths from popping twice.
 */
#include "ui/present/NavigationController.h"

#include "ui/InterfaceOrientation.h"
#include "ui/present/ViewAnimation.h"

namespace platform::ui {
namespace {

// A view that keeps its bar at the top and its content below it whatever its size.
class StackView : public View {
public:
    // Set by loadView to run layOut, so the bar and content follow every change of the stack
    // view's size.
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

}  // namespace

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root) {
    auto navigation = std::shared_ptr<NavigationController>(new NavigationController());
    // Before the view exists the root only joins the stack; a null root leaves the stack empty.
    if (root) navigation->pushViewController(std::move(root), false);
    return navigation;
}

NavigationController::~NavigationController() {
    // Clears the bar's pointer back here and the children's parent_, so they can be pushed into
    // another stack.
    if (bar_) bar_->setDelegate(nullptr);
    for (auto& controller : stack_) controller->parent_ = nullptr;
}

NavigationBar& NavigationController::navigationBar() {
    // view() loads the view on first use, and that is what makes bar_.
    view();
    return *bar_;
}

void NavigationController::loadView() {
    auto stack = std::make_shared<StackView>();
    stack->setFrame({{0, 0}, interfaceScreenSize()});
    stack->setBackgroundColor(Color::white(1));
    stack->setClipsToBounds(true);
    stack->onLayout = [this] { layOut(); };
    content_ = View::create();
    bar_ = NavigationBar::create();
    bar_->setDelegate(this);
    stack->addSubview(content_);
    stack->addSubview(bar_);
    setView(stack);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& controller : stack_) items.push_back(controller->navigationItemPtr());
    bar_->setItems(std::move(items));
    // Only the top screen's view goes in; a lower one is added again when show brings it back.
    if (!stack_.empty()) content_->addSubview(stack_.back()->view().shared_from_this());
    layOut();
}

Rect NavigationController::contentFrame() {
    const Rect b = view().bounds();
    // For bounds 320×460 the content is 0,44,320,416 below a 44-high bar.
    return {0, kBarHeight, b.width(), b.height() - kBarHeight};
}

void NavigationController::layOut() {
    const Rect b = view().bounds();
    bar_->setFrame({0, 0, b.width(), kBarHeight});
    content_->setFrame(contentFrame());
    // Checked so laying out never forces the top screen to load its view.
    if (!stack_.empty() && stack_.back()->isViewLoaded()) {
        stack_.back()->view().setFrame({{0, 0}, content_->bounds().size});
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // A null controller, or one already with a parent (including this stack's own), is ignored.
    if (!controller || controller->parent_ != nullptr) return;
    controller->parent_ = this;
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    stack_.push_back(controller);
    if (!isViewLoaded()) return;
    bar_->pushNavigationItem(controller->navigationItemPtr(), animated);
    show(from, controller, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    return pop(animated, true);
}

bool NavigationController::shouldPopItem(NavigationBar&, NavigationItem& item) {
    // The back button was tapped only when the item is the top's, more than one screen is stacked
    // and the pop did not start here.
    if (barPopping_ || stack_.size() < 2 || &stack_.back()->navigationItem() != &item) return true;
    // The back button: the bar takes its item off itself.
    pop(true, false);
    return true;
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated, bool popBarItem) {
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    if (isViewLoaded()) {
        if (popBarItem) {
            // Set while the bar pops, because the bar calls shouldPopItem back and would otherwise
            // pop the stack a second time.
            barPopping_ = true;
            bar_->popNavigationItem(animated);
            barPopping_ = false;
        }
        show(popped, stack_.back(), false, animated);
    }
    // Cleared after show, so the returned controller can be pushed again.
    popped->parent_ = nullptr;
    return popped;
}

void NavigationController::show(const std::shared_ptr<ViewController>& from,
                                const std::shared_ptr<ViewController>& to, bool forward, bool animated) {
    const Rect place{{0, 0}, content_->bounds().size};
    // Taken now so the finish step uses the same answer even if the screen leaves during the
    // slide.
    const bool appearing = onScreen_;
    View& next = to->view();
    if (delegate_) delegate_->willShowViewController(*this, *to, animated);
    if (appearing) {
        if (from) from->viewWillDisappear(animated);
        to->viewWillAppear(animated);
    }
    content_->addSubview(next.shared_from_this());
    // Holding from and to by shared pointer keeps both alive until the slide ends.
    auto finish = [this, from, to, animated, appearing](bool) {
        if (from) from->view().removeFromSuperview();
        if (appearing) {
            if (from) from->viewDidDisappear(animated);
            to->viewDidAppear(animated);
        }
        shown_ = to.get();
        if (delegate_) delegate_->didShowViewController(*this, *to, animated);
    };
    // With no screen to leave or no animation, the new screen is placed and finish runs at once.
    if (!animated || !from) {
        next.setFrame(place);
        return finish(true);
    }
    const float w = place.width();
    // Width 320 forward: the new screen starts at x 320 and ends at 0 while the old one goes to
    // −320; backward the signs swap.
    next.setFrame(place.offsetBy(forward ? w : -w, 0));
    View& previous = from->view();
    ViewAnimation::animate(
        kSlideDuration, 0, AnimationCurve::EaseInOut,
        [&] {
            next.setFrame(place);
            previous.setFrame(place.offsetBy(forward ? -w : w, 0));
        },
        finish);
}

void NavigationController::viewWillAppear(bool animated) {
    auto* top = topViewController();
    if (top == nullptr) return;
    // Skipped when the delegate already heard of this top screen, as after a push shown while on
    // screen.
    if (delegate_ && top != shown_) delegate_->willShowViewController(*this, *top, animated);
    top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
    // Set only here, so pushes made before the screen has appeared send no appearance calls of
    // their own.
    onScreen_ = true;
    auto* top = topViewController();
    if (top == nullptr) return;
    top->viewDidAppear(animated);
    if (top == shown_) return;
    shown_ = top;
    if (delegate_) delegate_->didShowViewController(*this, *top, animated);
}

void NavigationController::viewWillDisappear(bool animated) {
    onScreen_ = false;
    if (auto* top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    if (auto* top = topViewController()) top->viewDidDisappear(animated);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(int orientation) {
    auto* top = topViewController();
    // An empty stack falls back to the base controller's rule.
    return top != nullptr ? top->shouldAutorotateToInterfaceOrientation(orientation)
                          : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
    if (auto* top = topViewController()) return {top};
    return {};
}

}  // namespace platform::ui
