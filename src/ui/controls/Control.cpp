/*
 * Stores target actions tagged with an owner and event bits, and turns one followed touch into
 * those events. touchesBegan takes the first touch, highlights the control and sends touch-down,
 * then asks beginTracking whether to keep following. Later calls find that touch by its
 * identifier, redo the inside test and drive continueTracking, endTracking or cancelTracking. The
 * final inside test picks the up event. Each touch handler holds a shared reference to the control
 * while actions and hooks run.
 */
#include "ui/controls/Control.h"

#include "ui/GestureRecognizer.h"

#include <algorithm>

namespace platform::ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::addTarget(const void* owner, unsigned events, Action action) {
    if (events == 0 || !action) return;
    targets_.push_back({owner, events, std::move(action)});
}

void Control::removeTarget(const void* owner, unsigned events) {
    for (Target& target : targets_) {
        // Only the given bits are cleared, so an owner registered for down and up-inside and then
        // removed for down keeps its up-inside action; a null owner matches only registrations
        // made with a null owner.
        if (target.owner == owner) target.events &= ~events;
    }
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

unsigned Control::allControlEvents() const {
    unsigned events = 0;
    for (const Target& target : targets_) events |= target.events;
    return events;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may add or remove targets, or release the last other owner of this control.
    auto keep = shared_from_this();
    // Looping over a copy lets actions change targets_ safely mid-loop; a target removed by an
    // earlier action still runs in this pass.
    const std::vector<Target> targets = targets_;
    for (const Target& target : targets) {
        if ((target.events & events) != 0) target.action(*this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const {
    // Normal is zero, so an enabled, unselected, unhighlighted control reports 0, and a disabled
    // selected one reports 6.
    unsigned state = kControlStateNormal;
    if (highlighted_) state |= kControlStateHighlighted;
    if (!enabled_) state |= kControlStateDisabled;
    if (selected_) state |= kControlStateSelected;
    return state;
}

std::uint64_t Control::accessibilityTraits() const {
    std::uint64_t traits = View::accessibilityTraits();
    if (!enabled_) traits |= kAccessibilityTraitNotEnabled;
    if (selected_) traits |= kAccessibilityTraitSelected;
    return traits;
}

Touch* Control::tracked(const std::vector<Touch*>& touches) const {
    auto it =
        std::find_if(touches.begin(), touches.end(), [&](Touch* t) { return t->identifier() == touchId_; });
    return it == touches.end() ? nullptr : *it;
}

bool Control::inside(const Touch& touch) const {
    // A negative inset grows the bounds on every side, so a 100-wide control accepts x from -70 to
    // 170 in its own coordinates, edges included.
    const Rect area = bounds().insetBy(-kTouchOutsideDistance, -kTouchOutsideDistance);
    const Point p = touch.locationInView(this);
    return p.x >= area.minX() && p.x <= area.maxX() && p.y >= area.minY() && p.y <= area.maxY();
}

void Control::touchesBegan(const std::vector<Touch*>& touches) {
    // Only the first touch of a batch is followed, and later touches are ignored until it lifts or
    // is cancelled; a disabled control never starts.
    if (touchDown_ || !enabled_ || touches.empty()) return;
    auto keep = shared_from_this();
    const Touch& touch = *touches.front();
    touchId_ = touch.identifier();
    touchDown_ = true;
    touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(kControlEventTouchDown);
    tracking_ = beginTracking(touch);
}

void Control::touchesMoved(const std::vector<Touch*>& touches) {
    Touch* touch = touchDown_ ? tracked(touches) : nullptr;
    if (touch == nullptr) return;
    auto keep = shared_from_this();
    touchInside_ = inside(*touch);
    setHighlighted(touchInside_);
    if (tracking_) tracking_ = continueTracking(*touch);
}

void Control::touchesEnded(const std::vector<Touch*>& touches) {
    Touch* touch = touchDown_ ? tracked(touches) : nullptr;
    if (touch == nullptr) return;
    auto keep = shared_from_this();
    touchInside_ = inside(*touch);
    touchDown_ = false;
    setHighlighted(false);
    if (tracking_) {
        tracking_ = false;
        endTracking(*touch);
    }
    // Only where the finger lifts decides the event.
    sendActionsForControlEvents(touchInside_ ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const std::vector<Touch*>& touches) {
    if (!touchDown_ || tracked(touches) == nullptr) return;
    auto keep = shared_from_this();
    touchDown_ = false;
    setHighlighted(false);
    if (tracking_) {
        tracking_ = false;
        cancelTracking();
    }
    sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace platform::ui
