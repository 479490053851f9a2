/*
 * Tests layer transitions and view-animation blocks by rendering the root layer at chosen media
 * times and sampling pixels. The fixture commits a 100×60 red view in a same-sized root;
 * transitionToBlue then turns it blue and adds a one-second linear transition in the same pass,
 * and records begin_ so that at(seconds) renders relative to the transition's start. Cases cover
 * pushes from each side and scale, fades, which tree the old look comes from, delegate start and
 * stop order, ViewAnimation blocks and flips.
 */
#include "support/ui/UiTestSupport.h"
#include "ui/Render.h"
#include "ui/View.h"
#include "ui/present/Transition.h"
#include "ui/present/ViewAnimation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::ui;

namespace {

const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

// Wraps uitest::near so EXPECT_PRED2 prints both colours when a check fails.
bool looksLike(Rgba a, Rgba b) {
    return uitest::near(a, b);
}

class TransitionTest : public uitest::UiTest {
protected:
    // A 100 x 60 view inside a 100 x 60 root, red as committed in an earlier pass.
    void SetUp() override {
        root_ = View::create({0, 0, 100, 60});
        view_ = View::create({0, 0, 100, 60});
        root_->addSubview(view_);
        view_->setBackgroundColor(Color::rgba(1, 0, 0));
        // Commits red and lets it settle, so red is what a later pass sees as the old look.
        Transaction::flush();
        runFor(0.1);
    }
    // Renders at scale 1, so one pixel is one point.
    Bitmap at(double seconds) { return render(*root_->layer(), begin_ + seconds, 1); }
    // Turns the view blue and adds transition, in the same pass, then commits.
    void transitionToBlue(Transition transition) {
        // The colour changes before the transition is added, in the same pass; the old look is
        // still the committed red.
        view_->setBackgroundColor(Color::rgba(0, 0, 1));
        transition.setDuration(1);
        transition.setTimingFunction(TimingFunction::linear());
        view_->layer()->addAnimation(transition);
        Transaction::flush();
        // Taken after the flush, so at(0) is the transition's first moment.
        begin_ = mediaTime();
    }

    std::shared_ptr<View> root_, view_;
    double begin_ = 0;
};

struct Recorder : AnimationDelegate {
    std::vector<std::string> events;
    void animationDidStart(const Animation& a) override { events.push_back("start " + key(a)); }
    void animationDidStop(const Animation& a, bool finished) override {
        events.push_back("stop " + key(a) + (finished ? " finished" : " removed"));
    }
    // Returns "?" when the animation has no string under TransitionLayerKey.
    static std::string key(const Animation& a) {
        const LayerValue v = a.value("TransitionLayerKey");
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : "?";
    }
};

}  // namespace

TEST_F(TransitionTest, PushFromEachSideMovesTheOldLookOutAndTheNewIn) {
    // Halfway, the new look (blue) fills the half it came in from, the old (red) the other.
    struct Case {
        Transition::Subtype from;
        // At the halfway point of a push from the left, blue fills x 0..50, so (25,30) is blue and
        // (75,30) still red; the other sides mirror this.
        Point newSide, oldSide;
    } cases[] = {
        {Transition::Subtype::FromLeft, {25, 30}, {75, 30}},
        {Transition::Subtype::FromRight, {75, 30}, {25, 30}},
        {Transition::Subtype::FromTop, {50, 15}, {50, 45}},
        {Transition::Subtype::FromBottom, {50, 45}, {50, 15}},
    };
    for (const Case& c : cases) {
        // Rebuilds a red view for each case; the fixture's SetUp ran only once, before the loop.
        SetUp();
        transitionToBlue(Transition(Transition::Type::Push, c.from));
        // 0.01 s is before any visible movement, and 1.5 s is past the one-second duration.
        const Bitmap start = at(0.01), half = at(0.5), done = at(1.5);
        SCOPED_TRACE(static_cast<int>(c.from));
        EXPECT_PRED2(looksLike, start.pixel(int(c.newSide.x), int(c.newSide.y)), kRed);
        EXPECT_PRED2(looksLike, half.pixel(int(c.newSide.x), int(c.newSide.y)), kBlue);
        EXPECT_PRED2(looksLike, half.pixel(int(c.oldSide.x), int(c.oldSide.y)), kRed);
        EXPECT_PRED2(looksLike, done.pixel(int(c.oldSide.x), int(c.oldSide.y)), kBlue);
        if (c.from == Transition::Subtype::FromLeft)
            half.writePNG(uitest::outputPath("present-push-left.png"));
    }
}

TEST_F(TransitionTest, PushShowsTheOldLookRightAtEachScaleAndTime) {
    // The old look is drawn once per scale and reused: frames at other scales and times still place it.
    transitionToBlue(Transition(Transition::Type::Push, Transition::Subtype::FromRight));
    const auto frame = [&](double seconds, float scale) {
        return render(*root_->layer(), begin_ + seconds, scale);
    };
    EXPECT_PRED2(looksLike, frame(0.5, 1).pixel(25, 30), kRed);
    EXPECT_PRED2(looksLike, frame(0.5, 1).pixel(75, 30), kBlue);
    // At scale 2 the frame is 200×120 pixels, so the halfway edge at x 50 points is pixel 100; 98
    // is red and 102 blue.
    const Bitmap twice = frame(0.5, 2);
    EXPECT_PRED2(looksLike, twice.pixel(98, 60), kRed);
    EXPECT_PRED2(looksLike, twice.pixel(102, 60), kBlue);
    // From the right the new look has covered a quarter at 0.25 s, putting the edge at x 75; at
    // 0.75 s it is at x 25.
    const Bitmap quarter = frame(0.25, 1);
    EXPECT_PRED2(looksLike, quarter.pixel(73, 30), kRed);
    EXPECT_PRED2(looksLike, quarter.pixel(77, 30), kBlue);
    EXPECT_PRED2(looksLike, frame(0.75, 1).pixel(23, 30), kRed);
    EXPECT_PRED2(looksLike, frame(0.75, 1).pixel(27, 30), kBlue);
}

TEST_F(TransitionTest, FadeMixesOldAndNewAtFixedTimes) {
    transitionToBlue(Transition(Transition::Type::Fade, Transition::Subtype::FromLeft));
    struct Sample {
        double t;
        Rgba expected;
    } samples[] = {{0, kRed}, {0.25, {191, 0, 64, 255}}, {0.5, {128, 0, 128, 255}}, {1.0, kBlue}};
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.t);
        EXPECT_PRED3(uitest::near, at(s.t).pixel(50, 30), s.expected, 3);
    }
    at(0.5).writePNG(uitest::outputPath("present-fade-half.png"));
}

TEST_F(TransitionTest, OldLookIsTheTreeAtTheStartOfThePass) {
    // A subview added and a text change in the same pass belong to the new look.
    auto badge = View::create({0, 0, 20, 20});
    badge->setBackgroundColor(Color::rgba(0, 1, 0));
    view_->addSubview(badge);
    transitionToBlue(Transition(Transition::Type::Push, Transition::Subtype::FromRight));
    const Bitmap half = at(0.5);
    EXPECT_PRED2(looksLike, half.pixel(10, 10), kRed);                    // the old look: no badge
    // Halfway through a push from the right, the new look's x 0..20 is drawn at 50..70, so the
    // badge shows at (60,10).
    EXPECT_PRED2(looksLike, half.pixel(60, 10), (Rgba{0, 255, 0, 255}));  // the new one has it
    EXPECT_PRED2(looksLike, at(2).pixel(10, 10), (Rgba{0, 255, 0, 255}));
}

// "slow" sits on the view and "instant" on the root. After 0.02 s both have started and the
// zero-length one has already finished; after one more second "slow" finishes and leaves no
// committed animation.
TEST_F(TransitionTest, DelegatesHearStopWithTheirKeysAndZeroDurationEndsNextPass) {
    auto recorder = std::make_shared<Recorder>();
    Transition slow(Transition::Type::Push, Transition::Subtype::FromTop);
    slow.setDuration(0.5);
    slow.setValue("TransitionLayerKey", std::string("slow"));
    slow.setDelegate(recorder);
    view_->layer()->addAnimation(slow, "slow");
    Transition instant(Transition::Type::Fade, Transition::Subtype::FromLeft);
    instant.setDuration(0);
    instant.setValue("TransitionLayerKey", std::string("instant"));
    instant.setDelegate(recorder);
    root_->layer()->addAnimation(instant);
    Transaction::flush();
    runFor(0.02);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"start slow", "start instant", "stop instant finished"}));
    runFor(1);
    EXPECT_EQ(recorder->events.back(), "stop slow finished");
    EXPECT_TRUE(view_->layer()->committedAnimations().empty());
}

TEST_F(TransitionTest, ViewAnimationsMoveExplicitlyAndCompleteInOrder) {
    std::vector<std::string> done;
    // Three blocks: a 0.4 s move, a 0.2 s fade after a 0.1 s delay, and a zero-duration block that
    // sets the centre.
    ViewAnimation::animate(
        0.4, 0, AnimationCurve::Linear,
        [&] {
            view_->setFrame({40, 0, 100, 60});
        },
        [&](bool finished) { done.push_back(finished ? "move" : "move cut"); });
    ViewAnimation::animate(
        0.2, 0.1, AnimationCurve::Linear, [&] { view_->setAlpha(0.5f); },
        [&](bool) { done.push_back("fade"); });
    ViewAnimation::beginAnimations("instant");
    ViewAnimation::setAnimationDuration(0);
    ViewAnimation::setAnimationDidStop([&](const std::string& name, bool) { done.push_back(name); });
    // The centre (50,30) differs from the moved frame's centre (90,30), so position.x 50 shows the
    // instant block replaced the move.
    view_->setCenter({50, 30});  // lands at once, no animation
    ViewAnimation::commitAnimations();
    const double t0 = mediaTime();
    // The instant block replaced the moving position; the explicit alpha waits out its delay.
    EXPECT_FLOAT_EQ(view_->layer()->presentationState(t0 + 0.05).position.x, 50);
    EXPECT_FLOAT_EQ(view_->layer()->presentationState(t0 + 0.05).opacity, 1);
    // At 0.2 s the fade is 0.1 s into 0.2 s, so opacity is halfway from 1 to 0.5, which is 0.75.
    EXPECT_NEAR(view_->layer()->presentationState(t0 + 0.2).opacity, 0.75, 0.01);
    runFor(0.01);
    EXPECT_EQ(done, std::vector<std::string>{"instant"});
    runFor(1);
    // Completion order follows end times: instant at 0, fade at 0.3 s, move at 0.4 s.
    EXPECT_EQ(done, (std::vector<std::string>{"instant", "fade", "move"}));
    // Outside a block a view's own layer does not animate.
    view_->setAlpha(1);
    // Setting alpha outside any block adds no animation key.
    EXPECT_TRUE(view_->layer()->animationKeys().empty());
}

TEST_F(TransitionTest, FlipsTurnTheOldFaceAwayAndTheNewOneIn) {
    std::vector<Bitmap> quarter;
    for (ViewTransition flip : {ViewTransition::FlipFromLeft, ViewTransition::FlipFromRight}) {
        SetUp();
        // Changed earlier in the pass: the old face is still the red one.
        view_->setBackgroundColor(Color::rgba(0, 0, 1));
        // Flips are set up inside a ViewAnimation block rather than with Transition.
        ViewAnimation::beginAnimations();
        ViewAnimation::setAnimationDuration(1);
        ViewAnimation::setAnimationCurve(AnimationCurve::Linear);
        ViewAnimation::setAnimationTransition(flip, *view_, true);
        ViewAnimation::commitAnimations();
        Transaction::flush();
        begin_ = mediaTime();
        const Bitmap early = at(0.25), late = at(0.75);
        // Edge-on halfway: a quarter in, the old face is narrowed about the centre; past half, the new.
        EXPECT_PRED2(looksLike, early.pixel(50, 30), kRed);
        // The narrowed face leaves the edges uncovered, and the root has no background, so the
        // pixel is transparent.
        EXPECT_EQ(early.pixel(5, 30).a, 0);
        EXPECT_PRED2(looksLike, late.pixel(50, 30), kBlue);
        EXPECT_EQ(late.pixel(95, 30).a, 0);
        EXPECT_PRED2(looksLike, at(1.1).pixel(5, 30), kBlue);
        quarter.push_back(early);
        early.writePNG(uitest::outputPath(flip == ViewTransition::FlipFromLeft ? "present-flip-left.png"
                                                                               : "present-flip-right.png"));
    }
    // Two distinct bitmaps a quarter in show the flips turn in opposite directions.
    EXPECT_FALSE(quarter[0] == quarter[1]);  // the two turn opposite ways
}
