/*
 * Implements begin/commit view animation on top of transactions. Each beginAnimations opens a
 * transaction and pushes a block onto a process-wide stack; the setters change the innermost block
 * and reapply its settings to the transaction, so later property changes animate with them.
 * commitAnimations pops the block, adds a flip Transition from the snapshot setAnimationTransition
 * took, installs the did-stop callback and commits. Blocks nest, and every setter needs an open
 * block.
 */
#include "ui/present/ViewAnimation.h"

#include "platform/Assert.h"
#include "ui/AnimationClock.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/present/Transition.h"

#include <vector>

namespace platform::ui {
namespace {

constexpr double kDefaultDuration = 0.2;

// One open block; the name goes back to didStop, while flip, flipped and oldLook are only used at
// commit.
struct Block {
    std::string name;
    double duration = kDefaultDuration;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    std::function<void(const std::string&, bool)> didStop;
    ViewTransition flip = ViewTransition::None;
    std::weak_ptr<View> flipped;
    std::shared_ptr<Layer> oldLook;
    // What the transaction's completion runs: set at the commit, waits for every animation of the block.
    std::shared_ptr<std::function<void()>> done = std::make_shared<std::function<void()>>();
};

std::vector<Block>& blocks() {
    static std::vector<Block> open;
    return open;
}

// EaseInOut, and any value outside the listed ones, gets ease-in-ease-out.
TimingFunction timingOf(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn:
            return TimingFunction::easeIn();
        case AnimationCurve::EaseOut:
            return TimingFunction::easeOut();
        case AnimationCurve::Linear:
            return TimingFunction::linear();
        case AnimationCurve::EaseInOut:
            break;
    }
    return TimingFunction::easeInEaseOut();
}

// Hands the innermost block's settings to its transaction (the changes that follow use them).
void applySettings() {
    const Block& block = blocks().back();
    // No duration: the changes land at once (the transaction's own 0 would mean its default).
    Transaction::setDisableActions(!(block.duration > 0));
    if (block.duration > 0) Transaction::setAnimationDuration(block.duration);
    Transaction::setAnimationDelay(block.delay);
    Transaction::setAnimationTimingFunction(timingOf(block.curve));
}

Block& innermost() {
    QV_ASSERT(!blocks().empty(), "view animation setting outside an animation block");
    return blocks().back();
}

}  // namespace

namespace detail {
bool viewAnimationsOpen() {
    return !blocks().empty();
}
}  // namespace detail

void ViewAnimation::beginAnimations(std::string name) {
    Transaction::begin();
    Block block;
    block.name = std::move(name);
    // The completion captures the shared done slot, still empty here; commitAnimations fills it,
    // so the callback runs whatever was set at commit.
    Transaction::setCompletionBlock([done = block.done] {
        if (*done) (*done)();
    });
    blocks().push_back(std::move(block));
    applySettings();
}

void ViewAnimation::setAnimationDuration(double seconds) {
    innermost().duration = seconds;
    applySettings();
}

void ViewAnimation::setAnimationDelay(double seconds) {
    innermost().delay = seconds;
    applySettings();
}

void ViewAnimation::setAnimationCurve(AnimationCurve curve) {
    innermost().curve = curve;
    applySettings();
}

void ViewAnimation::setAnimationDidStop(std::function<void(const std::string&, bool)> didStop) {
    innermost().didStop = std::move(didStop);
}

void ViewAnimation::setAnimationTransition(ViewTransition transition, View& view, bool /*cache*/) {
    Block& block = innermost();
    block.flip = transition;
    block.flipped = view.weak_from_this();
    // The snapshot is the layer's look as the current transaction began, so changes made later in
    // this block make up the new look.
    block.oldLook = transition == ViewTransition::None ? nullptr : view.layer()->lookAtTransactionStart();
}

void ViewAnimation::commitAnimations() {
    // Moved out before popping, since pop_back destroys the element.
    Block block = std::move(innermost());
    blocks().pop_back();
    // No flip when the view is gone or the transition was None, which left oldLook null.
    if (auto view = block.flipped.lock(); view && block.oldLook) {
        // Any transition other than FlipFromLeft becomes FlipFromRight.
        Transition flip(block.flip == ViewTransition::FlipFromLeft ? Transition::Type::FlipFromLeft
                                                                   : Transition::Type::FlipFromRight,
                        Transition::Subtype::FromLeft);
        flip.setDuration(block.duration > 0 ? block.duration : 0);
        flip.setTimingFunction(timingOf(block.curve));
        // With a delay, Backwards fill holds the transition's start before it begins.
        if (block.delay > 0) flip.setFillMode(FillMode::Backwards);
        flip.setOldLook(block.oldLook);
        view->layer()->addAnimation(flip, "transition");
    }
    // Set before commit so the transaction's completion finds it; finished is always reported
    // true.
    if (block.didStop) {
        *block.done = [didStop = std::move(block.didStop), name = block.name] { didStop(name, true); };
    }
    Transaction::commit();
}

void ViewAnimation::animate(double duration, double delay, AnimationCurve curve,
                            const std::function<void()>& changes, std::function<void(bool)> completion) {
    beginAnimations();
    Block& block = innermost();
    block.duration = duration;
    block.delay = delay;
    block.curve = curve;
    // Reapplied because the fields were changed directly rather than through the setters.
    applySettings();
    if (completion) {
        block.didStop = [completion = std::move(completion)](const std::string&, bool finished) {
            completion(finished);
        };
    }
    changes();
    commitAnimations();
}

}  // namespace platform::ui
