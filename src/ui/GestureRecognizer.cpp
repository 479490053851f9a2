/*
 * Implements the coordinate queries of touches and recognisers, and the state machines of the tap,
 * pan, pinch and swipe recognisers. Each touch hook reads numberOfTouches and centroid in window
 * points and moves the state through setState, which calls the targets for every state except
 * Possible and Failed. Pan and pinch append timed samples of the centroid or the scale. Their
 * velocities come from rateOver, and addSample keeps that list short. Positions stay in window
 * points inside the recognisers and are converted to a view only when queried.
 */
#include "ui/GestureRecognizer.h"

#include "ui/View.h"

#include <cmath>

namespace platform::ui {
namespace {

constexpr float kMovementTolerance = 10;  // points a tap may wander, a pan must travel
constexpr double kVelocityWindow = 0.1;   // seconds of movement a velocity is measured over
constexpr double kPinchHysteresis = 4;    // points the fingers' distance must change to begin
constexpr float kSwipeDistance = 50;
constexpr double kSwipeTime = 0.5;

float distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A null view leaves window points unchanged. Otherwise the point is converted from the window by
// passing a null source view.
Point toView(Point window, const View* view) {
    return view ? view->convertPointFrom(window, nullptr) : window;
}

// A window-space vector in view's space.
Point vectorToView(Point v, const View* view) {
    // Converting both ends and subtracting them cancels the view's offset, so only its scaling and
    // rotation act on the vector.
    const Point origin = toView({0, 0}, view);
    const Point end = toView(v, view);
    return {end.x - origin.x, end.y - origin.y};
}

// Change per second of value over the samples (time first) of the last kVelocityWindow seconds.
template <class Sample, class Value>
double rateOver(const std::vector<Sample>& samples, Value value) {
    // Walks back from the newest sample to the oldest one still within kVelocityWindow of it. With
    // times 0, 0.05, 0.12 and 0.2 and x values 0, 5, 12 and 20, it stops at 0.12: (20 − 12) / 0.08
    // = 100 per second. Samples that share a time give 0.
    if (samples.size() < 2) return 0;
    const double last = samples.back().first;
    size_t i = samples.size() - 1;
    while (i > 0 && samples[i - 1].first >= last - kVelocityWindow) --i;
    // When the previous sample is already older than the window, it is used anyway, so a slow last
    // move still gives a rate instead of 0. With samples at 0 and 0.5, dt is 0.5.
    if (i == samples.size() - 1) i = samples.size() - 2;
    const double dt = last - samples[i].first;
    return dt > 0 ? (value(samples.back()) - value(samples[i])) / dt : 0;
}

// Adds a sample, forgetting those well outside the velocity window.
template <class Sample>
void addSample(std::vector<Sample>& samples, Sample sample) {
    samples.push_back(std::move(sample));
    // Drops samples more than ten windows (1 s) older than the newest one, but always keeps at
    // least two.
    size_t stale = 0;
    while (stale + 2 < samples.size() && samples[stale].first < samples.back().first - 10 * kVelocityWindow)
        ++stale;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(stale));
}

}  // namespace

Point Touch::locationInView(const View* view) const {
    return toView(location_, view);
}
Point Touch::previousLocationInView(const View* view) const {
    return toView(previous_, view);
}

Point GestureRecognizer::locationInView(const View* view) const {
    // With no touches left, the result is lastCentroid_ converted to the view.
    return toView(touches_.empty() ? lastCentroid_ : centroid(), view);
}

Point GestureRecognizer::centroid() const {
    if (touches_.empty()) return lastCentroid_;
    double x = 0, y = 0;
    for (const Touch* t : touches_) {
        x += t->locationInWindow().x;
        y += t->locationInWindow().y;
    }
    const double n = static_cast<double>(touches_.size());
    return {static_cast<float>(x / n), static_cast<float>(y / n)};
}

void GestureRecognizer::touchesCancelled(const std::vector<Touch*>&) {
    // A recogniser that has begun is Cancelled and its targets are told. One still Possible fails
    // silently, because setState calls no targets for Failed.
    setState(isActive() ? GestureState::Cancelled : GestureState::Failed);
}

void GestureRecognizer::setState(GestureState state) {
    state_ = state;
    if (state == GestureState::Possible || state == GestureState::Failed) return;
    // Iterates over a copy, so a target that adds another target during the call does not disturb
    // the loop.
    const auto actions = actions_;
    for (const auto& action : actions) action(*this);
}

void TapGestureRecognizer::touchesBegan(const std::vector<Touch*>&) {
    // A second finger fails the tap at once.
    if (numberOfTouches() > 1) {
        setState(GestureState::Failed);
        return;
    }
    start_ = centroid();
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch*>&) {
    // The tolerance is measured from the centroid at touch-down and is checked only while the tap
    // is still Possible.
    if (state() == GestureState::Possible && distance(centroid(), start_) > kMovementTolerance) {
        setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch*>&) {
    // Any lift while still Possible recognises the tap; there is no time limit.
    if (state() == GestureState::Possible) setState(GestureState::Ended);
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    // With no touches, locationInView(nullptr) gives the last centroid, so the translation stays
    // readable after the lift.
    const Point c = touches().empty() ? locationInView(nullptr) : centroid();
    return vectorToView({c.x - origin_.x, c.y - origin_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    const Point c = touches().empty() ? locationInView(nullptr) : centroid();
    const Point inView = toView(c, view);
    // Solves translation = centroid − origin for the origin in view space, then maps it back to
    // the window. A following translationInView(view) then returns the translation that was set.
    const Point originInView{inView.x - translation.x, inView.y - translation.y};
    origin_ = view ? view->convertPointTo(originInView, nullptr) : originInView;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    const double vx = rateOver(samples_, [](auto& s) { return static_cast<double>(s.second.x); });
    const double vy = rateOver(samples_, [](auto& s) { return static_cast<double>(s.second.y); });
    return vectorToView({static_cast<float>(vx), static_cast<float>(vy)}, view);
}

// When the finger count changes, the centroid jumps. Shifting the origin by that jump keeps the
// translation. With origin (0,0), a last sampled centroid of (30,0) and a new centroid of (60,0),
// the origin becomes (30,0) and the translation stays 30.
void PanGestureRecognizer::rebase(Point before) {
    const Point now = centroid();
    origin_ = {origin_.x + now.x - before.x, origin_.y + now.y - before.y};
}

void PanGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches) {
    // The first finger sets the zero point. A finger that joins later rebases against the last
    // sampled centroid.
    if (samples_.empty()) {
        origin_ = centroid();
    } else {
        rebase(samples_.back().second);
    }
    count_ = static_cast<size_t>(numberOfTouches());
    addSample(samples_, std::pair{touches.front()->timestamp(), centroid()});
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches) {
    // touchesEnded returns early while fingers remain, so a lifted finger shows up here as a
    // changed count on the next move.
    if (!samples_.empty() && static_cast<size_t>(numberOfTouches()) != count_) rebase(samples_.back().second);
    count_ = static_cast<size_t>(numberOfTouches());
    addSample(samples_, std::pair{touches.front()->timestamp(), centroid()});
    if (state() == GestureState::Possible) {
        // Moves past the 10-point tolerance are not subtracted: the translation at Began already
        // includes them.
        if (distance(centroid(), origin_) > kMovementTolerance) setState(GestureState::Began);
    } else if (isActive()) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch*>& touches) {
    // Only the lift of every followed touch at once ends or fails the pan.
    if (touches.size() < static_cast<size_t>(numberOfTouches())) return;  // fingers remain
    // The lift is a sample too: fingers held still before lifting leave at no speed.
    addSample(samples_, std::pair{touches.front()->timestamp(), centroid()});
    if (isActive()) {
        setState(GestureState::Ended);
    } else if (state() == GestureState::Possible) {
        // Lifting before the centroid travelled 10 points fails the pan.
        setState(GestureState::Failed);
    }
}

void PanGestureRecognizer::reset() {
    origin_ = {};
    count_ = 0;
    samples_.clear();
}

void PinchGestureRecognizer::setScale(double scale) {
    baseScale_ = scale;
    scale_ = scale;
    // Sets a new baseline: later scales are the given scale × current distance / distance now.
    // With fewer than two fingers, the old start distance stays.
    if (numberOfTouches() >= 2) startDistance_ = distance();
}

double PinchGestureRecognizer::velocity() const {
    return rateOver(samples_, [](auto& s) { return s.second; });
}

double PinchGestureRecognizer::distance() const {
    // Only the first two touches count; a third finger is ignored.
    if (touches().size() < 2) return 0;
    return platform::ui::distance(touches()[0]->locationInWindow(), touches()[1]->locationInWindow());
}

void PinchGestureRecognizer::touchesBegan(const std::vector<Touch*>&) {
    // The start distance is taken only when exactly two fingers are down and nothing has been
    // recognised yet.
    if (numberOfTouches() == 2 && state() == GestureState::Possible) startDistance_ = distance();
}

void PinchGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches) {
    // The negated test also rejects a NaN start distance. Nothing happens until two fingers have
    // come down.
    if (numberOfTouches() < 2 || !(startDistance_ > 0)) return;
    const double d = distance();
    if (state() == GestureState::Possible) {
        // Hysteresis: with a start distance of 100, a distance of 103 does nothing, while 110
        // begins the pinch with scale 1.1.
        if (std::fabs(d - startDistance_) <= kPinchHysteresis) return;
        scale_ = baseScale_ * d / startDistance_;
        addSample(samples_, std::pair{touches.front()->timestamp(), scale_});
        setState(GestureState::Began);
    } else if (isActive()) {
        scale_ = baseScale_ * d / startDistance_;
        addSample(samples_, std::pair{touches.front()->timestamp(), scale_});
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const std::vector<Touch*>& touches) {
    // Once active, the first lift ends the pinch, even while another finger stays down.
    if (isActive()) {
        setState(GestureState::Ended);
    } else if (state() == GestureState::Possible &&
               touches.size() >= static_cast<size_t>(numberOfTouches())) {
        setState(GestureState::Failed);
    }
}

void PinchGestureRecognizer::reset() {
    startDistance_ = 0;
    baseScale_ = 1;
    scale_ = 1;
    samples_.clear();
}

void SwipeGestureRecognizer::touchesBegan(const std::vector<Touch*>& touches) {
    if (numberOfTouches() > 1) {
        setState(GestureState::Failed);
        return;
    }
    start_ = centroid();
    startTime_ = touches.front()->timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<Touch*>& touches) {
    // After Ended or Failed, further moves are ignored.
    if (state() != GestureState::Possible) return;
    // Time is counted from touch-down; a movement that takes longer than 0.5 s fails.
    if (touches.front()->timestamp() - startTime_ > kSwipeTime) {
        setState(GestureState::Failed);
        return;
    }
    const Point c = centroid();
    const float dx = c.x - start_.x, dy = c.y - start_.y;
    // Each entry projects the movement onto one direction: along the direction and across it. With
    // dx = 60 and dy = −20, the right entry has along 60 ≥ 50 and |across| 20 ≤ 30, so it
    // recognises. Entries are tried in the order right, left, up, down, for the directions set in
    // direction_.
    const struct {
        int direction;
        float along, across;
    } moves[] = {{kRight, dx, dy}, {kLeft, -dx, dy}, {kUp, -dy, dx}, {kDown, dy, dx}};
    for (const auto& move : moves) {
        if ((direction_ & move.direction) && move.along >= kSwipeDistance &&
            std::fabs(move.across) <= move.along / 2) {
            setState(GestureState::Ended);
            return;
        }
    }
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<Touch*>&) {
    // Lifting before the movement qualifies fails the swipe.
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::reset() {
    start_ = {};
    startTime_ = 0;
}

}  // namespace platform::ui
