/*
 * Implements a screen controller: its view is loaded on first use, and it presents and dismisses a
 * modal controller over the whole window. Presenting always runs on the top container. It records
 * in presenterPlace_ where its view stood, adds the presented view over the container's full
 * bounds, animates in the modal's style, and then takes its own view out. Dismissing reverses
 * this: the view goes back into the recorded place, resized for any change in the superview's
 * size, and the sheet animates away and is removed. modal_ owns the presented controller, and
 * presenting_ is a plain back pointer that the destructor and dismissal clear. The will-callbacks
 * run before the animation, the did-callbacks in its finish, and completions on a later main-loop
 * pass.
 */
#include "ui/present/ViewController.h"

#include "platform/Assert.h"
#include "platform/RunLoop.h"
#include "ui/InterfaceOrientation.h"
#include "ui/present/Application.h"
#include "ui/present/NavigationController.h"
#include "ui/present/ViewAnimation.h"

#include <algorithm>

namespace platform::ui {
namespace {

// The completion never runs inside the call that finishes the transition, even a non-animated one;
// it waits for the next main-loop pass. An empty function is skipped.
void later(std::function<void()> completion) {
    if (completion) RunLoop::main().perform(std::move(completion));
}

}  // namespace

ViewController::~ViewController() {
    // The presented controller may be held elsewhere too, so its back pointer is cleared and
    // cannot refer to this controller after it is gone.
    if (modal_) modal_->presenting_ = nullptr;
}

View& ViewController::view() {
    if (!view_) {
        loadView();
        // If an overriding loadView sets no view, an empty one is made, so view() always returns a
        // view. viewDidLoad runs only once, because view_ stays set afterwards.
        if (!view_) view_ = View::create();
        viewDidLoad();
    }
    return *view_;
}

void ViewController::loadView() {
    auto view = View::create({{0, 0}, interfaceScreenSize()});
    view->setBackgroundColor(Color::white(1));
    view_ = std::move(view);
}

int ViewController::interfaceOrientation() const {
    return platform::ui::interfaceOrientation();
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    if (navigationItem_) navigationItem_->setTitle(title_);
}

NavigationItem& ViewController::navigationItem() {
    return *navigationItemPtr();
}

std::shared_ptr<NavigationItem> ViewController::navigationItemPtr() {
    // Made with the title current at first use; later titles reach it through setTitle.
    if (!navigationItem_) navigationItem_ = NavigationItem::create(title_);
    return navigationItem_;
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asking about itself gets its own
    // nearest enclosing one, or null.
    for (ViewController* c = parent_; c != nullptr; c = c->parent_) {
        if (auto* navigation = dynamic_cast<NavigationController*>(c)) return navigation;
    }
    return nullptr;
}

void ViewController::didDismissModalViewController(ViewController& dismissed) {
    for (ViewController* child : visibleChildren()) child->didDismissModalViewController(dismissed);
}

ViewController& ViewController::topContainer() {
    ViewController* top = this;
    while (top->parent_ != nullptr) top = top->parent_;
    return *top;
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated,
                                                std::function<void()> completion) {
    // The sheet takes the top container's place in the window, so a controller inside a container
    // hands the request upward.
    ViewController& host = topContainer();
    if (&host != this)
        return host.presentModalViewController(std::move(controller), animated, std::move(completion));
    QV_ASSERT(controller && !modal_, "a controller presents one modal controller at a time");
    View* container = view().superview();
    QV_ASSERT(container != nullptr, "a controller presents modally only while its view is shown");
    modal_ = std::move(controller);
    modal_->presenting_ = this;
    View& shown = modal_->view();
    const Rect full = container->bounds();
    const auto& siblings = container->subviews();
    // Finds the presenter view's position among its siblings so that dismissal can put it back at
    // the same depth.
    const auto place = std::find_if(siblings.begin(), siblings.end(), [this](const std::shared_ptr<View>& v) {
        return v.get() == view_.get();
    });
    // The frame counts as filling only when it equals the container's bounds exactly. The
    // container's size is stored so that a later turn can be added to the frame.
    presenterPlace_ = {container->shared_from_this(), static_cast<size_t>(place - siblings.begin()),
                       view_->frame(), view_->frame() == full, full.size};
    shown.setFrame(full);
    shown.setAlpha(1);
    modal_->viewWillAppear(animated);
    viewWillDisappear(animated);
    // Added last, so the sheet lies above every sibling.
    container->addSubview(shown.shared_from_this());
    auto finish = [self = shared_from_this(), modal = modal_, animated,
                   completion = std::move(completion)](bool) {
        // The presenter's view is removed only if this sheet is still the one presented. A
        // dismissal that ran before this finish has already cleared or replaced modal_ and put the
        // view back.
        if (self->modal_ == modal) self->view().removeFromSuperview();
        self->viewDidDisappear(animated);
        modal->viewDidAppear(animated);
        later(completion);
    };
    // Without animation the did-callbacks run now; only the completion waits for the main loop.
    if (!animated) return finish(true);
    switch (modal_->modalStyle_) {
        case ModalTransitionStyle::CoverVertical:
            // The sheet starts one full container height lower, then slides up to fill the
            // container.
            shown.setFrame(full.offsetBy(0, full.height()));
            ViewAnimation::animate(
                kModalDuration, 0, AnimationCurve::EaseInOut, [&] { shown.setFrame(full); }, finish);
            break;
        case ModalTransitionStyle::CrossDissolve:
            shown.setAlpha(0);
            ViewAnimation::animate(
                kModalDuration, 0, AnimationCurve::EaseInOut, [&] { shown.setAlpha(1); }, finish);
            break;
        case ModalTransitionStyle::FlipHorizontal:
            // The flip runs on the container. Its did-stop passes the finished flag on to finish.
            ViewAnimation::beginAnimations();
            ViewAnimation::setAnimationDuration(kFlipDuration);
            ViewAnimation::setAnimationTransition(ViewTransition::FlipFromRight, *container, true);
            ViewAnimation::setAnimationDidStop([finish](const std::string&, bool done) { finish(done); });
            ViewAnimation::commitAnimations();
            break;
    }
}

void ViewController::dismissModalViewController(bool animated, std::function<void()> completion) {
    if (!modal_) {
        // A screen inside a container (a navigation controller's) asks the container, which holds the
        // presentation.
        ViewController& host = topContainer();
        if (&host != this) return host.dismissModalViewController(animated, std::move(completion));
        // A presented controller with no sheet of its own asks its presenter. A controller with
        // neither has nothing to dismiss.
        if (presenting_ != nullptr) presenting_->dismissModalViewController(animated, std::move(completion));
        return;
    }
    // A sheet shown over this sheet goes first, at once.
    if (modal_->modal_) modal_->dismissModalViewController(false);
    // Moving the pointer out clears modal_ now, which is how a pending presentation's finish can
    // tell that it was dismissed.
    auto modal = std::move(modal_);
    View& shown = modal->view();
    View* container = shown.superview();
    // A sheet that is in no view tree is only unlinked. No appearance callbacks run.
    if (container == nullptr) {
        modal->presenting_ = nullptr;
        return later(std::move(completion));
    }
    const Rect full = container->bounds();
    // Back in the place it left; a superview gone meanwhile leaves the sheet's container.
    auto home = presenterPlace_.superview.lock();
    View& into = home ? *home : *container;
    // If the recorded superview has gone, the view is put back into the sheet's container and
    // fills it.
    const bool filled = presenterPlace_.filledSuperview || !home;
    Rect frame = presenterPlace_.frame;
    // The window turned while the sheet showed: the view keeps its margins in the new shape.
    frame.size.width =
        std::max(0.0f, frame.width() + into.bounds().width() - presenterPlace_.superviewSize.width);
    frame.size.height =
        std::max(0.0f, frame.height() + into.bounds().height() - presenterPlace_.superviewSize.height);
    view().setFrame(filled ? into.bounds() : frame);
    viewWillAppear(animated);
    modal->viewWillDisappear(animated);
    // The index is capped at the current number of subviews, in case siblings were removed while
    // the sheet showed.
    into.insertSubview(view().shared_from_this(), std::min(presenterPlace_.index, into.subviews().size()));
    presenterPlace_ = {};
    auto finish = [self = shared_from_this(), modal, animated, completion = std::move(completion)](bool) {
        // The alpha is restored after a cross-dissolve has taken it to 0.
        modal->view().removeFromSuperview();
        modal->view().setAlpha(1);
        modal->presenting_ = nullptr;
        modal->viewDidDisappear(animated);
        self->viewDidAppear(animated);
        // Runs once the presenter's view is back, so overrides can lay it out.
        self->didDismissModalViewController(*modal);
        later(completion);
    };
    if (!animated) return finish(true);
    switch (modal->modalStyle_) {
        case ModalTransitionStyle::CoverVertical:
            ViewAnimation::animate(
                kModalDuration, 0, AnimationCurve::EaseInOut,
                [&] { shown.setFrame(full.offsetBy(0, full.height())); }, finish);
            break;
        case ModalTransitionStyle::CrossDissolve:
            ViewAnimation::animate(
                kModalDuration, 0, AnimationCurve::EaseInOut, [&] { shown.setAlpha(0); }, finish);
            break;
        case ModalTransitionStyle::FlipHorizontal:
            ViewAnimation::beginAnimations();
            ViewAnimation::setAnimationDuration(kFlipDuration);
            ViewAnimation::setAnimationTransition(ViewTransition::FlipFromLeft, *container, true);
            // Removing the sheet inside the block makes the flip turn from the sheet to the
            // presenter's view beneath it.
            shown.removeFromSuperview();
            ViewAnimation::setAnimationDidStop([finish](const std::string&, bool done) { finish(done); });
            ViewAnimation::commitAnimations();
            break;
    }
}

}  // namespace platform::ui
