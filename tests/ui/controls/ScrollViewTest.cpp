// Scroll views under a finger on the virtual clock: a drag, the coast after a fling and its end, the
// spring back from past an edge (and none without bouncing), the insets, an animated offset, and the
// touches a scroll view leaves to the controls inside it.
#include "support/ui/UiTestSupport.h"
#include "ui/TouchSynthesizer.h"
#include "ui/Window.h"
#include "ui/controls/Button.h"
#include "ui/controls/ScrollView.h"
#include "ui/controls/Switch.h"

#include <cmath>

using namespace platform::ui;

namespace {

// Writes down what a scroll view tells, and the furthest offsets it showed.
class Watcher : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView& view) override {
        ++scrolls;
        lowest = std::min(lowest, view.contentOffset().y);
        highest = std::max(highest, view.contentOffset().y);
    }
    void scrollViewWillBeginDragging(ScrollView&) override { note("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        note(decelerate ? "didEndDragging decelerating" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { note("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { note("didEndScrollingAnimation"); }
    void note(const std::string& line) { log += (log.empty() ? "" : "; ") + line; }

    std::string log;
    int scrolls = 0;
    float lowest = INFINITY, highest = -INFINITY;
};

class ScrollViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_ = View::create();
        window_ = std::make_unique<Window>(root_);
        scroll_ = ScrollView::create({0, 0, 320, 400});
        scroll_->setContentSize({320, 2000});
        scroll_->setDelegate(&watcher_);
        root_->addSubview(scroll_);
        Transaction::flush();
    }

    std::shared_ptr<View> root_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<ScrollView> scroll_;
    Watcher watcher_;
};

}  // namespace

TEST_F(ScrollViewTest, DragMovesTheContentAndAFlingCoastsToRest) {
    TouchSynthesizer fingers(*window_);
    // Slowly: the content follows the finger and stops with it.
    fingers.down(1, {100, 300});
    for (int i = 1; i <= 30; ++i) {
        fingers.wait(1.0 / 30);
        fingers.move(1, {100, 300.0f - 5 * i});
    }
    fingers.wait(0.2);
    fingers.up(1, {100, 150});
    EXPECT_EQ(watcher_.log, "willBeginDragging; didEndDragging");
    EXPECT_EQ(scroll_->contentOffset().y, 150);
    EXPECT_FALSE(scroll_->isDecelerating());

    // Quickly: it coasts on, slowing, and tells when it rests.
    watcher_.log.clear();
    const float before = scroll_->contentOffset().y;
    fingers.swipe({100, 300}, {100, 200}, 0.1);
    EXPECT_TRUE(scroll_->isDecelerating());
    const float released = scroll_->contentOffset().y;
    runFor(0.5);
    const float coasting = scroll_->contentOffset().y;
    EXPECT_GT(coasting, released + 100);
    runFor(5);
    EXPECT_FALSE(scroll_->isDecelerating());
    EXPECT_EQ(watcher_.log, "willBeginDragging; didEndDragging decelerating; didEndDecelerating");
    // About 0.5 s of the release speed (about 1,000 points per second) further on.
    EXPECT_GT(scroll_->contentOffset().y, before + 400);
    EXPECT_LT(scroll_->contentOffset().y, before + 700);
    EXPECT_LE(scroll_->contentOffset().y, scroll_->maximumContentOffset().y);
}

TEST_F(ScrollViewTest, PastAnEdgeItFollowsAtHalfSpeedAndSpringsBack) {
    TouchSynthesizer fingers(*window_);
    fingers.down(1, {100, 100});
    for (int i = 1; i <= 20; ++i) {
        fingers.wait(1.0 / 60);
        fingers.move(1, {100, 100.0f + 5 * i});
    }
    // Dragged 100 points down from the top: shown 50 past the edge.
    EXPECT_EQ(scroll_->contentOffset().y, -50);
    fingers.wait(0.2);
    fingers.up(1, {100, 200});
    EXPECT_EQ(watcher_.log, "willBeginDragging; didEndDragging decelerating");
    runFor(1);
    EXPECT_EQ(scroll_->contentOffset().y, 0);
    EXPECT_EQ(watcher_.log, "willBeginDragging; didEndDragging decelerating; didEndDecelerating");

    // A fling into the bottom edge overshoots and settles on it; without bouncing it stops there.
    for (bool bounces : {true, false}) {
        SCOPED_TRACE(bounces ? "bouncing" : "not bouncing");
        scroll_->setBounces(bounces);
        scroll_->setContentOffset({0, 1400});
        watcher_.highest = -INFINITY;
        fingers.swipe({100, 350}, {100, 150}, 0.1);
        runFor(4);
        EXPECT_EQ(scroll_->contentOffset().y, 1600);
        if (bounces) {
            EXPECT_GT(watcher_.highest, 1600 + 5);
        } else {
            EXPECT_EQ(watcher_.highest, 1600);
        }
    }
}

TEST_F(ScrollViewTest, InsetsWidenTheRangeAndShortContentDragsOnlyWhenAsked) {
    scroll_->setContentInset({20, 0, 50, 0});
    EXPECT_EQ(scroll_->minimumContentOffset(), (Point{0, -20}));
    EXPECT_EQ(scroll_->maximumContentOffset(), (Point{0, 1650}));
    scroll_->setContentSize({320, 300});
    EXPECT_EQ(scroll_->maximumContentOffset(), (Point{0, -20}));
    scroll_->setContentOffset({0, -20});

    TouchSynthesizer fingers(*window_);
    fingers.pan({100, 300}, {100, 200});
    EXPECT_EQ(scroll_->contentOffset().y, -20) << "content that fits does not drag";
    scroll_->setAlwaysBounceVertical(true);
    fingers.pan({100, 300}, {100, 200});
    EXPECT_GT(scroll_->contentOffset().y, -20);
    runFor(1);
    EXPECT_EQ(scroll_->contentOffset().y, -20) << "and springs back";
}

TEST_F(ScrollViewTest, AnimatedOffsetMovesOverThreeTenthsOfASecond) {
    scroll_->setContentOffset({0, 600}, true);
    EXPECT_EQ(scroll_->contentOffset().y, 0);
    EXPECT_TRUE(scroll_->isScrollAnimating());
    runFor(0.15);
    EXPECT_GT(scroll_->contentOffset().y, 150);
    EXPECT_LT(scroll_->contentOffset().y, 450);
    runFor(0.2);
    EXPECT_EQ(scroll_->contentOffset().y, 600);
    EXPECT_EQ(watcher_.log, "didEndScrollingAnimation");
    EXPECT_GT(watcher_.scrolls, 10);

    // Set again before its end: the first one never ends, the second does.
    scroll_->setContentOffset({0, 0}, true);
    runFor(0.1);
    scroll_->setContentOffset({0, 100}, true);
    runFor(0.5);
    EXPECT_EQ(scroll_->contentOffset().y, 100);
    EXPECT_EQ(watcher_.log, "didEndScrollingAnimation; didEndScrollingAnimation");
}

TEST_F(ScrollViewTest, ControlsInsideKeepTheirTouchesAndAFingerStopsACoast) {
    auto toggle = Switch::create({20, 100});
    auto button = Button::create(ButtonType::RoundedRect, {20, 200, 100, 40});
    int taps = 0;
    button->addTarget(this, kControlEventTouchUpInside, [&](Control&) { ++taps; });
    scroll_->addSubview(toggle);
    scroll_->addSubview(button);
    Transaction::flush();

    TouchSynthesizer fingers(*window_);
    fingers.pan({40, 110}, {40, 40});
    EXPECT_EQ(scroll_->contentOffset().y, 0) << "a drag from the switch is the switch's";
    fingers.tap({60, 220});
    EXPECT_EQ(taps, 1);
    fingers.pan({200, 300}, {200, 200});
    EXPECT_GT(scroll_->contentOffset().y, 50);

    fingers.swipe({200, 350}, {200, 150}, 0.1);
    runFor(0.2);
    ASSERT_TRUE(scroll_->isDecelerating());
    watcher_.log.clear();
    fingers.down(1, {200, 200});
    const float stopped = scroll_->contentOffset().y;
    EXPECT_FALSE(scroll_->isDecelerating());
    EXPECT_EQ(watcher_.log, "didEndDecelerating");
    fingers.up(1, {200, 200});
    runFor(0.5);
    EXPECT_EQ(scroll_->contentOffset().y, stopped);
    button->removeTarget(this);
}
