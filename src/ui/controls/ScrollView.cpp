/*
 * Scrolls content by moving the view's bounds origin, which is the content offset. A pan drags the
 * offset, with a rubber band past the edges. On release, each axis is launched into an exponential
 * coast or a critically damped spring back to an edge, and a display link steps it every frame;
 * animated offsets ease between two points over the same link. A file-wide counter tracks how many
 * scroll views have a live link, rising in startMotion and falling wherever a link is invalidated.
 * Two indicator layers show the visible share and position, appearing while moving and fading out
 * when it ends.
 */
#include "ui/controls/ScrollView.h"

#include "platform/RunLoop.h"
#include "ui/Animation.h"
#include "ui/AnimationClock.h"
#include "ui/DisplayLink.h"
#include "ui/controls/Control.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

constexpr double kRestSpeed = 2;     // points per second below which a coast ends
constexpr double kFlingSpeed = 20;   // a release slower than this does not coast
constexpr double kSpring = 22;       // per second: how stiffly the content springs back to an edge
constexpr double kRestExcess = 0.5;  // points past the edge at which a spring ends
constexpr float kRubberBand = 0.5f;  // how far past an edge the content follows the finger
constexpr float kIndicatorWidth = 5;
constexpr float kIndicatorMargin = 2;
constexpr float kIndicatorMinimum = 9;  // the shortest indicator
constexpr double kIndicatorFade = 0.25;

// The offset a finger drags to: past an edge, it follows at half speed.
float rubberBand(float offset, float minimum, float maximum, bool bounces) {
    // Example with bounces on: minimum 0 and a dragged offset of -40 gives 0 - 40 × 0.5 = -20.
    // Without bounces the offset stops at the edge.
    if (offset < minimum) return bounces ? minimum - (minimum - offset) * kRubberBand : minimum;
    if (offset > maximum) return bounces ? maximum + (offset - maximum) * kRubberBand : maximum;
    return offset;
}

}  // namespace

// The pan that drags the content; a finger coming down also stops a coast.
class ScrollView::Pan : public PanGestureRecognizer {
public:
    // The pan keeps a reference to the scroll view that owns it, not a strong pointer.
    explicit Pan(ScrollView& owner) : owner_(owner) {}

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override {
        // The coast ends before the pan itself starts handling the touch.
        owner_.touchedDown();
        PanGestureRecognizer::touchesBegan(touches);
    }

private:
    ScrollView& owner_;
};

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Clipping hides the content that lies outside the bounds, that is, outside the current
    // offset.
    setClipsToBounds(true);
    pan_ = std::make_shared<Pan>(*this);
    // With the scroll view as the pan's delegate, shouldReceiveTouch can turn away touches that
    // land on controls.
    pan_->setDelegate(this);
    pan_->addTarget([this](GestureRecognizer&) { panned(); });
    addGestureRecognizer(pan_);
    // Both indicators start fully transparent and belong to the scroll view's own layer, not to a
    // content view.
    for (auto* indicator : {&verticalIndicator_, &horizontalIndicator_}) {
        *indicator = Layer::create();
        (*indicator)->setDelegate(this);
        (*indicator)->setBackgroundColor(Color::black().withAlpha(0.5f));
        (*indicator)->setCornerRadius(kIndicatorWidth / 2);
        (*indicator)->setOpacity(0);
        layer()->addSublayer(*indicator);
    }
}

namespace {
// The number of scroll views whose display link is running.
int moving = 0;
}  // namespace

int ScrollView::movingCount() {
    return moving;
}

ScrollView::~ScrollView() {
    // A link still alive at destruction is invalidated and removed from the count, which keeps the
    // counter balanced.
    if (link_) {
        link_->invalidate();
        --moving;
    }
    // The indicators and the pan point back at this view, so those links are cleared before it
    // goes.
    for (auto& indicator : {verticalIndicator_, horizontalIndicator_}) indicator->setDelegate(nullptr);
    pan_->setDelegate(nullptr);
}

const PanGestureRecognizer& ScrollView::panGestureRecognizer() const {
    return *pan_;
}

void ScrollView::setContentSize(Size size) {
    // Negative sizes count as zero.
    contentSize_ = {std::max(0.0f, size.width), std::max(0.0f, size.height)};
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    contentInset_ = inset;
    setNeedsLayout();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& inset) {
    indicatorInsets_ = inset;
    setNeedsLayout();
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(float rate) {
    // The rate must lie strictly between 0 and 1 because decay() takes -1000·ln(rate). At 1 the
    // decay would be 0 and a coast would never slow down. Other values leave the rate as it was.
    if (rate > 0 && rate < 1) decelerationRate_ = rate;
}

Point ScrollView::minimumContentOffset() const {
    // A top inset of 20 lets the offset reach y = -20, which shows 20 points above the content.
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    const Point minimum = minimumContentOffset();
    const Size size = bounds().size;
    // Example: content 1000 high, bottom inset 0 and bounds 400 high give a maximum y of 600.
    // Content smaller than the view makes the maximum equal the minimum, so the axis has no range.
    return {std::max(minimum.x, contentSize_.width + contentInset_.right - size.width),
            std::max(minimum.y, contentSize_.height + contentInset_.bottom - size.height)};
}

bool ScrollView::scrollsVertically() const {
    // An axis scrolls when the content plus its insets exceeds the view, or when bouncing is
    // forced on that axis.
    return alwaysBounceVertical_ ||
           contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height();
}

bool ScrollView::scrollsHorizontally() const {
    return alwaysBounceHorizontal_ ||
           contentSize_.width + contentInset_.left + contentInset_.right > bounds().width();
}

void ScrollView::setOffset(Point offset) {
    // Returning early on an unchanged offset spares the layout, the indicators and the delegate's
    // scrollViewDidScroll.
    if (offset == contentOffset()) return;
    setBounds({offset, bounds().size});
    setNeedsLayout();
    placeIndicators();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    // A non-finite offset is ignored and leaves any running motion untouched.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    // Any coast, spring or earlier animation is stopped before the new offset takes over.
    stopMotion();
    if (!animated || offset == contentOffset()) {
        setOffset(offset);
        return;
    }
    animateFrom_ = contentOffset();
    animateTo_ = offset;
    // step() then eases from animateFrom_ to animateTo_ over kAnimationDuration.
    startMotion(Motion::Animating);
}

// ---------------------------------------------------------------- Dragging

bool ScrollView::touchShouldScroll(const Touch& touch) const {
    const auto hit = touch.view();
    // Walks from the touched view up to the scroll view, stopping at null for views outside it. A
    // control anywhere on that path keeps the touch for itself, so buttons inside the content
    // still get taps.
    for (const View* view = hit.get(); view != nullptr && view != this; view = view->superview()) {
        if (dynamic_cast<const Control*>(view) != nullptr) return false;
    }
    return true;
}

bool ScrollView::shouldReceiveTouch(GestureRecognizer&, const Touch& touch) {
    return touchShouldScroll(touch);
}

void ScrollView::touchedDown() {
    // A finger stops a coast where it is (an animated offset runs on).
    if (motion_ != Motion::Decelerating) return;
    stopMotion();
    // A coast cut short this way still reports its end to the delegate.
    if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
}

void ScrollView::panned() {
    // Holding a strong reference keeps the view alive while delegate callbacks run.
    auto keep = shared_from_this();
    const Point minimum = minimumContentOffset(), maximum = maximumContentOffset();
    switch (pan_->state()) {
        case GestureState::Began:
            stopMotion();
            dragging_ = true;
            dragStart_ = contentOffset();
            showIndicators(true);
            if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
            // Falling through applies the first translation at once.
            [[fallthrough]];
        case GestureState::Changed: {
            // The offset is the drag's start minus the finger's travel, on scrolling axes only.
            // Example: a start of y 100 and a finger moved down 30 give y 70.
            const Point moved = pan_->translationInView(this);
            Point offset = contentOffset();
            if (scrollsHorizontally())
                offset.x = rubberBand(dragStart_.x - moved.x, minimum.x, maximum.x, bounces_);
            if (scrollsVertically())
                offset.y = rubberBand(dragStart_.y - moved.y, minimum.y, maximum.y, bounces_);
            setOffset(offset);
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            dragging_ = false;
            Point velocity{};
            // A cancelled pan launches with no speed, so it only springs back from an edge.
            if (pan_->state() == GestureState::Ended) {
                const Point finger = pan_->velocityInView(this);
                // The content moves opposite to the finger, so its speed is negated; an axis that
                // does not scroll gets none.
                velocity = {scrollsHorizontally() ? -finger.x : 0, scrollsVertically() ? -finger.y : 0};
            }
            const Point offset = contentOffset();
            // Where a coast would come to rest (within the edges), for a subclass to move.
            const Point free = coastEnd(offset, velocity);
            // A subclass may move the resting place, which is given already clamped to the edges.
            const Point target = targetContentOffset(
                {std::clamp(free.x, minimum.x, maximum.x), std::clamp(free.y, minimum.y, maximum.y)});
            const bool movesX = launch(x_, offset.x, velocity.x, minimum.x, maximum.x, target.x);
            const bool movesY = launch(y_, offset.y, velocity.y, minimum.y, maximum.y, target.y);
            // The delegate learns whether motion follows before it starts; with none, the
            // indicators fade at once.
            const bool decelerate = movesX || movesY;
            if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
            if (decelerate) {
                startMotion(Motion::Decelerating);
            } else {
                showIndicators(false);
            }
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------- Motion

double ScrollView::decay() const {
    // With a rate of 0.998 this is about 2.0 per second. Speed falls as e^(-decay·t), so a coast
    // travels velocity / decay in all: 1000 points a second carries about 500 points.
    return -1000.0 * std::log(static_cast<double>(decelerationRate_));
}

Point ScrollView::coastEnd(Point offset, Point velocity) const {
    auto end = [this](float at, float v) {
        // A release slower than kFlingSpeed rests where it is.
        return std::fabs(v) < kFlingSpeed ? at : static_cast<float>(at + v / decay());
    };
    return {end(offset.x, velocity.x), end(offset.y, velocity.y)};
}

bool ScrollView::launch(Axis& axis, double offset, double velocity, double minimum, double maximum,
                        double target) {
    // The axis is reset first, so an axis that returns false stays still.
    axis = {};
    const double now = mediaTime();
    if (offset < minimum || offset > maximum) {
        // Let go past an edge: spring back, carrying the finger's speed.
        const double edge = offset < minimum ? minimum : maximum;
        // The spring starts at the edge with the finger's speed, and the excess is how far past
        // the edge the release was.
        axis = {true, true, edge, velocity, now, edge, offset - edge};
        return true;
    }
    const double free = std::fabs(velocity) < kFlingSpeed ? offset : offset + velocity / decay();
    // When the target equals the clamped free coast, the finger's own speed is kept. If that speed
    // was too slow to move, there is nothing to launch.
    if (target == std::clamp(free, minimum, maximum)) {
        // The coast of the finger's speed (which past an edge springs back).
        if (free == offset) return false;
        axis = {true, false, offset, velocity, now, free, 0};
        return true;
    }
    // A coast to the place asked for: the starting speed is what carries it there.
    axis = {true, false, offset, (target - offset) * decay(), now, target, 0};
    return true;
}

bool ScrollView::advance(Axis& axis, double now, double minimum, double maximum, double& offset) {
    if (!axis.moving) return false;
    const double t = now - axis.start;
    if (axis.spring) {
        // Critically damped: x(t) = (x0 + (v + w x0) t) e^(-w t) past the edge.
        const double x0 = axis.excess, w = kSpring;
        const double x = (x0 + (axis.velocity + w * x0) * t) * std::exp(-w * t);
        const double v = (axis.velocity - w * (axis.velocity + w * x0) * t) * std::exp(-w * t);
        // t > 0 keeps a spring from ending on the instant it starts. It rests once within 0.5
        // points of the edge and slower than 20 points a second, then snaps onto the edge.
        if (t > 0 && std::fabs(x) < kRestExcess && std::fabs(v) < 10 * kRestSpeed) {
            offset = axis.origin;
            axis.moving = false;
            return false;
        }
        offset = axis.origin + x;
        return true;
    }
    const double k = decay();
    const double fade = std::exp(-k * t);
    const double v = axis.velocity * fade;
    // This is the integral of the decaying speed from the launch time.
    offset = axis.origin + axis.velocity * (1 - fade) / k;
    if (offset < minimum || offset > maximum) {
        const double edge = offset < minimum ? minimum : maximum;
        // Without bouncing, the content stops dead at the edge.
        if (!bounces_) {
            offset = edge;
            axis.moving = false;
            return false;
        }
        // Carried past the edge: the spring takes over from here.
        axis = {true, true, edge, v, now, edge, offset - edge};
        return true;
    }
    // Below 2 points a second only about v / decay, or 1 point at decay 2, remains, so it snaps to
    // the precomputed end.
    if (std::fabs(v) < kRestSpeed) {
        offset = axis.end;
        axis.moving = false;
        return false;
    }
    return true;
}

void ScrollView::startMotion(Motion motion) {
    motion_ = motion;
    // The start time and the visible indicators are reset even when a link is already running, and
    // that link is reused.
    animateStart_ = mediaTime();
    showIndicators(true);
    if (link_) return;
    ++moving;
    std::weak_ptr<View> self = weak_from_this();
    // The link holds only a weak pointer, so it does not keep the view alive; after the view is
    // gone a tick does nothing.
    link_ = DisplayLink::create([self](DisplayLink&) {
        if (auto view = self.lock()) static_cast<ScrollView&>(*view).step();
    });
    link_->addToRunLoop(RunLoop::main(), RunLoop::kCommonModes);
}

void ScrollView::stopMotion() {
    motion_ = Motion::None;
    x_ = {};
    y_ = {};
    // The count drops only when a link actually existed, which matches the increment in
    // startMotion.
    if (link_) {
        link_->invalidate();
        --moving;
    }
    link_.reset();
}

void ScrollView::step() {
    auto keep = shared_from_this();
    const double now = mediaTime();
    if (motion_ == Motion::Animating) {
        // f runs from 0 to 1 across kAnimationDuration and is eased before interpolating each
        // axis.
        const double f = std::min(1.0, (now - animateStart_) / kAnimationDuration);
        const double e = TimingFunction::easeInEaseOut().evaluate(f);
        setOffset({static_cast<float>(animateFrom_.x + (animateTo_.x - animateFrom_.x) * e),
                   static_cast<float>(animateFrom_.y + (animateTo_.y - animateFrom_.y) * e)});
        if (f < 1) return;
        // Motion stops before the delegate is told, so the delegate may start a new motion from
        // its callback.
        stopMotion();
        showIndicators(false);
        if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    if (motion_ != Motion::Decelerating) return;
    const Point minimum = minimumContentOffset(), maximum = maximumContentOffset();
    Point offset = contentOffset();
    double x = offset.x, y = offset.y;
    // Each axis steps independently; one may come to rest while the other still coasts or springs.
    const bool movingX = advance(x_, now, minimum.x, maximum.x, x);
    const bool movingY = advance(y_, now, minimum.y, maximum.y, y);
    setOffset({static_cast<float>(x), static_cast<float>(y)});
    if (movingX || movingY) return;
    stopMotion();
    showIndicators(false);
    if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
}

// ---------------------------------------------------------------- Indicators

void ScrollView::showIndicators(bool shown) {
    for (auto& indicator : {verticalIndicator_, horizontalIndicator_}) {
        // The opacity on screen is read before the model value changes, so a fade begins from
        // wherever an earlier fade had reached.
        const float from = indicator->presentationState(mediaTime()).opacity;
        indicator->setOpacity(shown ? 1 : 0);
        if (shown) {
            indicator->removeAnimation("fade");
            continue;
        }
        BasicAnimation fade("opacity");
        fade.setFromValue(LayerValue{static_cast<double>(from)});
        fade.setDuration(kIndicatorFade);
        indicator->addAnimation(fade, "fade");
    }
    placeIndicators();
}

void ScrollView::placeIndicators() {
    const Rect b = bounds();
    const EdgeInsets& in = indicatorInsets_;
    const Point minimum = minimumContentOffset(), maximum = maximumContentOffset();
    // Along one axis: the track, the visible share of the content, and how far along the view is; an
    // indicator pushed past an edge shrinks.
    auto place = [](float track, float visible, float content, float offset, float lo, float hi) {
        // Example: a 400-high view with no insets has a track of 396. Content 1000 high gives 396
        // × 0.4 = 158.4. At offset 300 of a maximum 600 it sits 0.5 × (396 - 158.4) = 118.8 down.
        // Pulled 50 past the top, it shrinks to 108.4 at the top, never below 9 points.
        const float length =
            std::max(kIndicatorMinimum, track * std::min(1.0f, visible / std::max(content, 1.0f)));
        float over = offset < lo ? lo - offset : offset > hi ? offset - hi : 0;
        const float shown = std::max(kIndicatorMinimum, length - over);
        const float f = hi > lo ? std::clamp((offset - lo) / (hi - lo), 0.0f, 1.0f) : 0;
        return std::pair{f * (track - shown), shown};
    };
    const float vTrack = b.height() - in.top - in.bottom - 2 * kIndicatorMargin;
    const auto [vAt, vLength] =
        place(vTrack, b.height(), contentSize_.height + contentInset_.top + contentInset_.bottom, b.minY(),
              minimum.y, maximum.y);
    // The frames use bounds coordinates, whose origin is the offset, so the indicators stay put on
    // screen while the content moves.
    verticalIndicator_->setFrame({b.maxX() - in.right - kIndicatorMargin - kIndicatorWidth,
                                  b.minY() + in.top + kIndicatorMargin + vAt, kIndicatorWidth, vLength});
    verticalIndicator_->setHidden(!showsVertical_ || !scrollsVertically());
    // The horizontal track leaves room for the vertical indicator's width in the corner.
    const float hTrack = b.width() - in.left - in.right - 2 * kIndicatorMargin - kIndicatorWidth;
    const auto [hAt, hLength] =
        place(hTrack, b.width(), contentSize_.width + contentInset_.left + contentInset_.right, b.minX(),
              minimum.x, maximum.x);
    horizontalIndicator_->setFrame({b.minX() + in.left + kIndicatorMargin + hAt,
                                    b.maxY() - in.bottom - kIndicatorMargin - kIndicatorWidth, hLength,
                                    kIndicatorWidth});
    // The horizontal indicator also hides when the content is no wider than the view, even if
    // horizontal bouncing is forced.
    horizontalIndicator_->setHidden(!showsHorizontal_ || !scrollsHorizontally() ||
                                    contentSize_.width <= b.width());
}

void ScrollView::layoutSubviews() {
    // The indicators stay above the content views added since.
    const auto& sublayers = layer()->sublayers();
    // Only when the last two sublayers are not already the horizontal then the vertical indicator
    // are they re-added, which moves them to the top.
    if (sublayers.size() < 2 || sublayers[sublayers.size() - 2] != horizontalIndicator_ ||
        sublayers.back() != verticalIndicator_) {
        layer()->addSublayer(horizontalIndicator_);
        layer()->addSublayer(verticalIndicator_);
    }
    placeIndicators();
}

void ScrollView::setZoomScale(float scale, bool animated) {
    if (!std::isfinite(scale)) return;
    // The upper limit is never below the lower one: a minimum of 1 with a maximum of 0.5 clamps
    // every scale to 1.
    zoomScale_ = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    View* zooming = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    // Without a view to zoom, only the scale is stored.
    if (zooming == nullptr) return;
    const Size size = zooming->bounds().size;
    Layer& layer = *zooming->layer();
    // The state on screen is captured before the new transform, so an animated zoom starts from
    // what was visible.
    const LayerState shown = layer.presentationState(mediaTime());
    layer.setTransform(LayerTransform::scaleBy(zoomScale_, zoomScale_));
    const Point anchor = layer.anchorPoint();
    // This places the scaled view's top-left corner at the content origin. Example: 200 wide,
    // scale 2 and anchor 0.5 give x = 200.
    zooming->setCenter({size.width * zoomScale_ * anchor.x, size.height * zoomScale_ * anchor.y});
    if (animated) {
        for (const auto& [key, from] : {std::pair<const char*, LayerValue>{"transform", shown.transform},
                                        std::pair<const char*, LayerValue>{"position", shown.position}}) {
            BasicAnimation animation(key);
            animation.setFromValue(from);
            animation.setDuration(kAnimationDuration);
            animation.setTimingFunction(TimingFunction::easeInEaseOut());
            layer.addAnimation(animation, std::string("zoom.") + key);
        }
    }
    // The content size becomes the zoomed view's scaled size, which sets the new scrolling range.
    setContentSize({size.width * zoomScale_, size.height * zoomScale_});
    if (delegate_) delegate_->scrollViewDidZoom(*this);
}

}  // namespace platform::ui
