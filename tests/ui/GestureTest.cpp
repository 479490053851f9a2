/*
 * Drives a touch synthesizer through a window to check how tap, pan, pinch and swipe recognisers
 * on one view claim touches, report states, positions and velocities, and how hit testing picks
 * the view under a point. The fixture builds a root view, a window over it, a synthesizer over the
 * window and a 200 × 200 pad at (50, 50). SetUp adds the pad to the root and attaches all four
 * recognisers, each logging the states its targets see into its own vector. Each test then
 * synthesises gestures in window points and compares those logs, the pad's recorded touch phases
 * and values read by extra targets.
 */
#include "support/ui/UiTestSupport.h"
#include "ui/GestureRecognizer.h"
#include "ui/TouchSynthesizer.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <numbers>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// A view that writes down the touch phases it gets.
class PhaseView : public View {
public:
    explicit PhaseView(const Rect& frame) : View(frame) {}
    std::vector<std::string> phases;
    void touchesBegan(const std::vector<Touch*>&) override { phases.push_back("began"); }
    void touchesMoved(const std::vector<Touch*>&) override {
        // A run of move callbacks collapses into one entry, so a pan logs a single "moved" however
        // many steps the synthesizer sends, and the expected phase lists do not depend on that
        // step count.
        if (phases.empty() || phases.back() != "moved") phases.push_back("moved");
    }
    void touchesEnded(const std::vector<Touch*>&) override { phases.push_back("ended"); }
    void touchesCancelled(const std::vector<Touch*>&) override { phases.push_back("cancelled"); }
};

// The states a recogniser's targets saw, without repeated Changed.
template <class R>
std::shared_ptr<R> watch(View& view, std::vector<int>& states) {
    auto recognizer = std::make_shared<R>();
    // The target captures the vector by reference, so the vector must outlive every call the
    // recogniser makes to this target.
    recognizer->addTarget([&states](GestureRecognizer& r) {
        const int s = static_cast<int>(r.state());
        // An entry is dropped only when it repeats the last one and equals 2, so only runs of that
        // state collapse; this is why a pan logs {1, 2, 3} however many changed callbacks fire.
        if (states.empty() || states.back() != s || s != 2) states.push_back(s);
    });
    view.addGestureRecognizer(recognizer);
    return recognizer;
}

class GestureTest : public uitest::UiTest {
protected:
    // Members are built in declaration order: the window is made from the root, and the
    // synthesizer from the window. Reordering these declarations would hand each one an unbuilt
    // object.
    std::shared_ptr<View> root_ = View::create();
    Window window_{root_};
    TouchSynthesizer finger_{window_};
    // The pad covers window points 50 to 250 on each axis, so window (100, 120) is pad (50, 70).
    std::shared_ptr<PhaseView> pad_ = std::make_shared<PhaseView>(Rect{50, 50, 200, 200});
    std::vector<int> taps_, pans_, pinches_, swipes_;

    // The pad must be in the root's tree before any gesture is sent. Tests may add more targets to
    // these recognisers or detach one, as the swipe test detaches the pan.
    void SetUp() override {
        root_->addSubview(pad_);
        tap_ = watch<TapGestureRecognizer>(*pad_, taps_);
        pan_ = watch<PanGestureRecognizer>(*pad_, pans_);
        pinch_ = watch<PinchGestureRecognizer>(*pad_, pinches_);
        swipe_ = watch<SwipeGestureRecognizer>(*pad_, swipes_);
    }

    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<SwipeGestureRecognizer> swipe_;
};

}  // namespace

TEST_F(GestureTest, TapRecognisesOnceWhereTheFingerLifts) {
    Point where;
    // This extra target reads the location in pad coordinates: window (100, 120) minus the pad
    // origin (50, 50) gives (50, 70).
    tap_->addTarget([&](GestureRecognizer& r) { where = r.locationInView(pad_.get()); });
    finger_.tap({100, 120});
    // A tap logs one state, the same value that ends the pan's {1, 2, 3} log, with none before it.
    EXPECT_EQ(taps_, std::vector<int>{3});
    EXPECT_EQ(where, (Point{50, 70}));
    EXPECT_TRUE(pans_.empty());
    EXPECT_TRUE(pinches_.empty());
    // The pad sees the touch begin and then be cancelled rather than ended, once the tap
    // recognises.
    EXPECT_EQ(pad_->phases, (std::vector<std::string>{"began", "cancelled"})) << "the tap takes the touch";

    // (10, 10) lies above and left of the pad's corner at (50, 50), so no pad recogniser sees it
    // and the tap log keeps one entry.
    finger_.tap({10, 10});  // outside the pad
    EXPECT_EQ(taps_, std::vector<int>{3});
}

TEST_F(GestureTest, PanTracksTranslationAndVelocity) {
    Point translation, velocity;
    pan_->addTarget([&](GestureRecognizer&) {
        translation = pan_->translationInView(pad_.get());
        // Velocity is sampled only on Changed callbacks, so the value kept is the last one seen
        // while the finger moved.
        if (pan_->state() == GestureState::Changed) velocity = pan_->velocityInView(pad_.get());
    });
    // Moving by (100, 50) in 0.5 s gives the expected velocity of (200, 100) points per second,
    // checked within 1.
    finger_.pan({100, 100}, {200, 150}, 0.5);
    EXPECT_EQ(pans_, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(taps_.empty());
    EXPECT_TRUE(swipes_.empty()) << "the pan took the touch first";
    EXPECT_NEAR(translation.x, 100, 1e-3);
    EXPECT_NEAR(translation.y, 50, 1e-3);
    EXPECT_NEAR(velocity.x, 200, 1);
    EXPECT_NEAR(velocity.y, 100, 1);
    EXPECT_EQ(pad_->phases, (std::vector<std::string>{"began", "moved", "cancelled"}));

    // setTranslation overwrites the accumulated offset, and reading it back in the same view
    // returns the value set.
    pan_->setTranslation({0, 0}, pad_.get());
    EXPECT_EQ(pan_->translationInView(pad_.get()), (Point{0, 0}));
}

TEST_F(GestureTest, PinchScalesWithTheFingersDistance) {
    double scale = 0, velocity = 0;
    pinch_->addTarget([&](GestureRecognizer&) {
        scale = pinch_->scale();
        if (pinch_->state() == GestureState::Changed) velocity = pinch_->velocity();
    });
    // Two fingers centred on (150, 150) spread from 100 to 200 apart in 0.5 s. The scale is 200 /
    // 100 = 2, and the expected velocity of 2 matches (2 − 1) / 0.5.
    finger_.pinch({150, 150}, 100, 200, 0.5);
    EXPECT_EQ(pinches_, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(pans_.empty()) << "the fingers' centre stays put";
    EXPECT_NEAR(scale, 2, 1e-6);
    EXPECT_NEAR(velocity, 2, 0.05);
}

TEST_F(GestureTest, SwipeNeedsSpeedDistanceAndDirection) {
    pad_->removeGestureRecognizer(pan_.get());  // a pan would take the touch after 10 points
    // Directions combine as bit flags; only rightward and downward swipes are accepted from here
    // on.
    swipe_->setDirection(SwipeGestureRecognizer::kRight | SwipeGestureRecognizer::kDown);
    // From (60, 150) to (200, 160): 140 points right with only 10 down, all in 0.1 s, so it counts
    // as a rightward swipe.
    finger_.swipe({60, 150}, {200, 160}, 0.1);
    EXPECT_EQ(swipes_, std::vector<int>{3});

    finger_.swipe({200, 150}, {60, 150}, 0.1);  // leftwards: not asked for
    EXPECT_EQ(swipes_, std::vector<int>{3});
    finger_.swipe({100, 60}, {110, 240}, 0.1);  // downwards
    EXPECT_EQ(swipes_, (std::vector<int>{3, 3}));
    // (60, 60) to (200, 200) moves as far down as across, 140 each way, so neither axis dominates
    // and the log is unchanged.
    finger_.swipe({60, 60}, {200, 200}, 0.1);  // diagonal: strays too far across
    EXPECT_EQ(swipes_, (std::vector<int>{3, 3}));
}

TEST_F(GestureTest, DelegateCanRefuseTouches) {
    struct OnlyLeftHalf : GestureRecognizerDelegate {
        bool shouldReceiveTouch(GestureRecognizer& r, const Touch& t) override {
            // The point is taken in the recogniser's view, the pad, so x < 100 is its left half.
            // Window x 160 is pad x 110 and is refused; window x 60 is pad x 10 and is accepted.
            return t.locationInView(r.view()).x < 100;
        }
    } filter;
    pan_->setDelegate(&filter);
    finger_.pan({160, 100}, {240, 100}, 0.3);
    EXPECT_TRUE(pans_.empty());
    finger_.pan({60, 100}, {140, 100}, 0.3);
    EXPECT_EQ(pans_, (std::vector<int>{1, 2, 3}));
    // Clears the pointer to the stack-local filter before the filter is destroyed at the end of
    // the test.
    pan_->setDelegate(nullptr);
}

TEST_F(GestureTest, TouchPhasesReachTheViewWhenNoRecogniserTakesThem) {
    // With the tap disabled and the pan no longer cancelling touches, nothing takes the touch
    // away, so the pad sees it end normally instead of being cancelled.
    tap_->setEnabled(false);
    pan_->setCancelsTouchesInView(false);
    finger_.pan({100, 100}, {150, 100}, 0.2);
    EXPECT_EQ(pans_, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pad_->phases, (std::vector<std::string>{"began", "moved", "ended"}));
}

TEST_F(GestureTest, HitTestingFindsTheDeepestInteractiveView) {
    auto inner = View::create({20, 20, 50, 50});
    auto hidden = View::create({100, 20, 50, 50});
    hidden->setHidden(true);
    auto inert = View::create({20, 100, 50, 50});
    inert->setUserInteractionEnabled(false);
    auto turned = View::create({100, 100, 40, 20});
    turned->layer()->setTransform(LayerTransform::rotationBy(std::numbers::pi / 2));  // now 20 wide, 40 tall
    auto overhang = View::create({180, 180, 60, 60});                                 // sticks out of the pad
    // Every child is placed in pad coordinates, so window positions are these frames plus (50,
    // 50).
    for (auto& v : {inner, hidden, inert, turned, overhang}) pad_->addSubview(v);
    struct Case {
        Point at;  // window points
        View* expected;
    };
    // Traced: (80, 80) is pad (30, 30), inside inner. (160, 80) falls on the hidden view and (80,
    // 160) on the inert one, so the pad answers both. (170, 150) is pad (120, 100), inside the
    // turned view's 110–130 by 90–130 footprint, but (158, 165) is pad x 108, left of it. (270,
    // 270) is inside overhang yet outside the pad, so the root answers. (−1, 10) is outside the
    // root, so the result is null.
    const Case cases[] = {
        {{80, 80}, inner.get()},    {{160, 80}, pad_.get()},   {{80, 160}, pad_.get()},
        {{170, 150}, turned.get()}, {{158, 165}, pad_.get()},  {{240, 240}, overhang.get()},
        {{270, 270}, root_.get()},  {{300, 470}, root_.get()}, {{-1, 10}, nullptr},
    };
    for (const Case& c : cases) {
        // Converting from nullptr treats the point as window coordinates and maps it into the root
        // before hit testing.
        EXPECT_EQ(root_->hitTest(root_->convertPointFrom(c.at, nullptr)), c.expected)
            << c.at.x << ", " << c.at.y;
    }
    EXPECT_EQ(inner->convertPointFrom({80, 80}, nullptr), (Point{10, 10}));
    EXPECT_EQ(inner->convertPointTo({10, 10}, root_.get()), (Point{80, 80}));
    // Window (170, 150) is pad (120, 100), 10 above the turned view's centre (120, 110). Undoing
    // the quarter turn maps that offset to 10 left of the local centre (20, 10), which gives (10,
    // 10).
    const Point inTurned = turned->convertPointFrom({170, 150}, nullptr);
    EXPECT_NEAR(inTurned.x, 10, 1e-4);
    EXPECT_NEAR(inTurned.y, 10, 1e-4);
}
