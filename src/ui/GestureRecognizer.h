// Touches and the gesture recognisers that read them. A Touch is one finger from touch-down to lift,
// in window points and media time. Recognisers are attached to views; the window (Window.h) feeds
// them the touches that begin on their view or inside it. Tap and swipe recognise once (state
// Ended); pan and pinch run Began, Changed, Ended (or Cancelled); the first recognizer of a touch to
// begin or recognise makes the others of that touch fail, and (by default) cancels the touches for the
// view itself. Each state change to Began, Changed, Ended or Cancelled calls the recogniser's targets.
#pragma once

#include "ui/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    int identifier() const { return id_; }
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    // The view the touch began in (null once that view is gone).
    std::shared_ptr<View> view() const { return view_.lock(); }
    Point locationInWindow() const { return location_; }
    // In view's bounds space; a null view gives window points.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    // 1 for a touch on its own; one more for each touch that comes down near the place of the last
    // tap (a touch that lifted without moving far) soon after it: 2 for a double tap.
    int tapCount() const { return tapCount_; }

private:
    friend class Window;
    int id_ = 0;
    int tapCount_ = 1;
    Point start_;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    Point location_;
    Point previous_;
    std::weak_ptr<View> view_;
};

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizer;

// Not owned by the recogniser.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // False keeps the touch from the recogniser (it then never sees it).
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    GestureState state() const { return state_; }
    // The view it is attached to.
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // The centroid of its touches (their last place once they have lifted), in view's space.
    Point locationInView(const View* view) const;
    int numberOfTouches() const { return static_cast<int>(touches_.size()); }

protected:
    GestureRecognizer() = default;
    virtual void touchesBegan(const std::vector<Touch*>&) {}
    virtual void touchesMoved(const std::vector<Touch*>&) {}
    virtual void touchesEnded(const std::vector<Touch*>&) {}
    virtual void touchesCancelled(const std::vector<Touch*>&);
    // Back to Possible when every touch has lifted; subclasses clear their own state too.
    virtual void reset() {}
    // Calls the targets for Began, Changed, Ended and Cancelled.
    void setState(GestureState state);
    const std::vector<Touch*>& touches() const { return touches_; }
    Point centroid() const;  // window points
    bool isActive() const { return state_ == GestureState::Began || state_ == GestureState::Changed; }

private:
    friend class View;
    friend class Window;

    GestureState state_ = GestureState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<Action> actions_;
    std::vector<Touch*> touches_;  // the touches it follows, owned by the window
    Point lastCentroid_;
};

// One finger down and up again without moving more than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override { start_ = {}; }

private:
    Point start_;
};

// Begins once the touches' centroid has moved more than 10 points; translation from where they came
// down, velocity over the last 0.1 s.
class PanGestureRecognizer : public GestureRecognizer {
public:
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second.
    Point velocityInView(const View* view) const;

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    void rebase(Point before);                       // keeps the translation when fingers join or leave
    Point origin_;                                   // window point of zero translation
    size_t count_ = 0;                               // touches at the last sample
    std::vector<std::pair<double, Point>> samples_;  // time, centroid
};

// Two fingers: scale is their distance over the distance when it began; velocity is scale per second.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    double scale() const { return scale_; }
    void setScale(double scale);
    double velocity() const;

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    double distance() const;
    double startDistance_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
    std::vector<std::pair<double, double>> samples_;  // time, scale
};

// A quick straight movement: at least 50 points in an allowed direction within 0.5 s, straying at
// most half as far across it.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : int { kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };
    int direction() const { return direction_; }
    void setDirection(int directions) { direction_ = directions; }

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    int direction_ = kRight;
    Point start_;
    double startTime_ = 0;
};

}  // namespace platform::ui
