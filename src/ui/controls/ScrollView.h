// ScrollView: a view that shows part of a larger content, its subviews placed in content
// coordinates; the content offset is its bounds' origin. A finger drags the content (past an edge it
// follows at half speed when the view bounces); let go, it coasts and slows by the deceleration
// rate each millisecond, and springs back from past an edge, frame by frame on a display link (so on
// the virtual clock in tests). Setting the offset from code may animate (0.3 s). Thin indicators show
// where the view is while it moves. A drag that starts on a control (a switch in a row) is left to the
// control. TableView.h and PickerView.h scroll with it.
#pragma once

#include "ui/GestureRecognizer.h"
#include "ui/View.h"

#include <memory>

namespace platform::ui {

class DisplayLink;
class ScrollView;

// Space around the content, in points.
struct EdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Told as a scroll view moves. Not owned; every method optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // Each change of the content offset.
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The finger lifted; decelerate: the content goes on moving (coasting or springing back).
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    // An animated setContentOffset reached its end.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The view the zoom scale applies to; none: the content does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    // Each change of the zoom scale.
    virtual void scrollViewDidZoom(ScrollView&) {}
};

class ScrollView : public View, private GestureRecognizerDelegate {
public:
    // The share of the speed kept after each millisecond of coasting.
    static constexpr float kDecelerationRateNormal = 0.998f;
    static constexpr float kDecelerationRateFast = 0.99f;
    static constexpr double kAnimationDuration = 0.3;

    static std::shared_ptr<ScrollView> create(const Rect& frame = {}) {
        return std::make_shared<ScrollView>(frame);
    }
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Stops any motion; animated, the content moves there over 0.3 s. From code the offset may lie
    // past the edges.
    void setContentOffset(Point offset, bool animated = false);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    const EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& inset);

    // The offsets the content rests between (the insets included).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    // Drags along an axis even when the content does not exceed the view on it.
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounces) { alwaysBounceVertical_ = bounces; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounces) { alwaysBounceHorizontal_ = bounces; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    float decelerationRate() const { return decelerationRate_; }
    // Kept within (0, 1).
    void setDecelerationRate(float rate);
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }

    // --- Zooming: the delegate's view for zooming is scaled by the zoom scale (kept within the
    // limits) about its top left, and the content size is its scaled size. Animated, the view grows or
    // shrinks to it over 0.3 s.
    float minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(float scale) { minimumZoomScale_ = scale; }
    float maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(float scale) { maximumZoomScale_ = scale; }
    float zoomScale() const { return zoomScale_; }
    void setZoomScale(float scale, bool animated = false);

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    // A finger is dragging the content; the content moves on its own after one; an animated offset runs.
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return motion_ == Motion::Decelerating; }
    bool isScrollAnimating() const { return motion_ == Motion::Animating; }
    // How many scroll views move on their own now (coasting or animating), for those who wait until
    // the screen is still.
    static int movingCount();
    const PanGestureRecognizer& panGestureRecognizer() const;

protected:
    // Whether a touch may drag the content: not one that began on a control inside.
    virtual bool touchShouldScroll(const Touch& touch) const;
    // Where a coast that would come to rest at proposed (within the edges) should rest instead.
    virtual Point targetContentOffset(Point proposed) const { return proposed; }
    void layoutSubviews() override;

private:
    class Pan;
    enum class Motion { None, Animating, Decelerating };
    // One axis of a coast: slowing from its speed, then (past an edge) a spring back to the edge.
    struct Axis {
        bool moving = false;
        bool spring = false;
        double origin = 0;    // where the coast or spring started (the spring's: the edge)
        double velocity = 0;  // points per second at the start
        double start = 0;     // media time of the start
        double end = 0;       // the coast's resting place
        double excess = 0;    // the spring's starting distance past its edge
    };

    bool shouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) override;
    void panned();
    void touchedDown();
    void setOffset(Point offset);
    void startMotion(Motion motion);
    void stopMotion();
    void step();
    // Per second: how fast a coast slows (from the deceleration rate per millisecond).
    double decay() const;
    // Where a coast from offset at velocity (points per second) comes to rest.
    Point coastEnd(Point offset, Point velocity) const;
    // Starts the coast (or spring) of an axis at offset with velocity towards target; false when it
    // has nothing to do.
    bool launch(Axis& axis, double offset, double velocity, double minimum, double maximum, double target);
    // The axis's offset now; false once it came to rest.
    bool advance(Axis& axis, double now, double minimum, double maximum, double& offset);
    bool scrollsVertically() const;
    bool scrollsHorizontally() const;
    void showIndicators(bool shown);
    void placeIndicators();

    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool scrollEnabled_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    float decelerationRate_ = kDecelerationRateNormal;
    float minimumZoomScale_ = 1;
    float maximumZoomScale_ = 1;
    float zoomScale_ = 1;
    ScrollViewDelegate* delegate_ = nullptr;

    std::shared_ptr<Pan> pan_;
    bool dragging_ = false;
    Point dragStart_;  // the offset when the drag began

    Motion motion_ = Motion::None;
    std::shared_ptr<DisplayLink> link_;
    Axis x_, y_;
    Point animateFrom_, animateTo_;
    double animateStart_ = 0;

    std::shared_ptr<Layer> verticalIndicator_, horizontalIndicator_;
};

}  // namespace platform::ui
