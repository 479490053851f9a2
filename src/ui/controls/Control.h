// Controls: views that turn touches into actions. A Control tracks one touch from touch-down to lift,
// is highlighted while the finger is on it (or within 70 points of it), and sends its actions for each
// event: touch down, touch up inside (released on it or within 70 points) or outside (farther),
// cancelled, and value changed (a switch or slider moved by the user). It has the platform's states:
// normal, highlighted, disabled, selected. Button, Switch and Slider (this folder) are controls.
#pragma once

#include "ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class Touch;

enum ControlEvents : unsigned {
    kControlEventTouchDown = 1u << 0,
    kControlEventTouchUpInside = 1u << 6,
    kControlEventTouchUpOutside = 1u << 7,
    kControlEventTouchCancel = 1u << 8,
    kControlEventValueChanged = 1u << 12,
    kControlEventAllEvents = 0xFFFFFFFFu,
};

// A control's state as bits; per-state settings (a button's titles) are keyed by these values.
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1u << 0,
    kControlStateDisabled = 1u << 1,
    kControlStateSelected = 1u << 2,
};

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    // A release (or move) farther than this from the bounds counts as outside.
    static constexpr float kTouchOutsideDistance = 70;

    explicit Control(const Rect& frame = {});

    // Runs action for each of events. owner tags the registration for removeTarget (may be null).
    // Actions run in the order they were added.
    void addTarget(const void* owner, unsigned events, Action action);
    // Removes owner's actions for those events.
    void removeTarget(const void* owner, unsigned events = kControlEventAllEvents);
    unsigned allControlEvents() const;
    // Runs the actions registered for any of events, as a touch would.
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    unsigned state() const;
    // While a touch that began on it is down.
    bool isTracking() const { return tracking_; }
    // The tracked touch is within the bounds grown by kTouchOutsideDistance.
    bool isTouchInside() const { return touchInside_; }

    std::uint64_t accessibilityTraits() const override;

    void touchesBegan(const std::vector<Touch*>& touches) final;
    void touchesMoved(const std::vector<Touch*>& touches) final;
    void touchesEnded(const std::vector<Touch*>& touches) final;
    void touchesCancelled(const std::vector<Touch*>& touches) final;

protected:
    // The tracking steps of subclasses; false from begin or continue stops the tracking (the touch
    // still ends with its up event).
    virtual bool beginTracking(const Touch&) { return true; }
    virtual bool continueTracking(const Touch&) { return true; }
    virtual void endTracking(const Touch&) {}
    virtual void cancelTracking() {}
    // The state changed (highlighted, selected, enabled): redraw by default.
    virtual void stateDidChange() { setNeedsDisplay(); }

private:
    struct Target {
        const void* owner;
        unsigned events;
        Action action;
    };
    Touch* tracked(const std::vector<Touch*>& touches) const;
    bool inside(const Touch& touch) const;

    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;   // the subclass still follows the touch
    bool touchDown_ = false;  // a touch that began here is down
    bool touchInside_ = false;
    int touchId_ = 0;
};

}  // namespace platform::ui
