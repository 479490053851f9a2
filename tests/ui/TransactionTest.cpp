/*
 * Tests how transactions group layer changes: completion blocks, delegate callbacks arriving on
 * run loop passes, implicit animations, layout and display at commit, frame geometry and a display
 * link timed by `runFor`. A `Journal` stamps each event with the milliseconds since it was made. A
 * `Recorder` forwards animation delegate calls to it under each animation's "name" value, and
 * `fade` builds named opacity animations wired to a `Recorder`. The fixture commits a root and a
 * sublayer in `SetUp`, so each test starts from committed layers whose later changes can animate.
 */
#include "platform/Assert.h"
#include "support/ui/UiTestSupport.h"
#include "ui/AnimationClock.h"
#include "ui/DisplayLink.h"
#include "ui/Layer.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/View.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace platform::ui;
using platform::RunLoop;

namespace {

// Records what delegates and completions hear, with the time since start.
struct Journal {
    // Taken when the fixture is constructed, before `SetUp`, so the `SetUp` flush counts as time
    // zero.
    double start = mediaTime();
    std::vector<std::string> events;
    void note(const std::string& what) {
        // Seconds are rounded to whole milliseconds, so a callback 0.5 s after start reads "done
        // short@500".
        events.push_back(what + "@" +
                         std::to_string(static_cast<int>(std::lround((mediaTime() - start) * 1000))));
    }
};

class Recorder : public AnimationDelegate {
public:
    explicit Recorder(Journal& journal) : journal_(journal) {}
    void animationDidStart(const Animation& a) override { journal_.note("start " + name(a)); }
    // An animation cut short by removal or replacement reports false and is written as "cut".
    void animationDidStop(const Animation& a, bool finished) override {
        journal_.note((finished ? "done " : "cut ") + name(a));
    }

private:
    // `std::get` throws if "name" holds anything other than a string; every animation here gets
    // its name from `fade`.
    static std::string name(const Animation& a) { return std::get<std::string>(a.value("name")); }
    // A reference: the fixture declares `journal_` before `recorder_`, so the journal is built
    // first and destroyed last.
    Journal& journal_;
};

// Opacity 0 to 1 over `duration` seconds, reporting to `to` under `name`.
std::unique_ptr<BasicAnimation> fade(const std::string& name, double duration,
                                     const std::shared_ptr<Recorder>& to) {
    auto a = std::make_unique<BasicAnimation>("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(duration);
    a->setValue("name", name);
    a->setDelegate(to);
    return a;
}

class TransactionTest : public uitest::UiTest {
protected:
    void SetUp() override {
        root_->setFrame({0, 0, 100, 100});
        sublayer_->setFrame({0, 0, 10, 10});
        root_->addSublayer(sublayer_);
        Transaction::flush();  // the layers are committed: their changes animate from now on
    }

    // Fresh layers; `SetUp` gives them frames and commits them.
    std::shared_ptr<Layer> root_ = Layer::create();
    std::shared_ptr<Layer> sublayer_ = Layer::create();
    Journal journal_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>(journal_);
};

}  // namespace

TEST_F(TransactionTest, CompletionWaitsForTheLongestAnimation) {
    Transaction::begin();
    Transaction::setCompletionBlock([this] { journal_.note("complete"); });
    sublayer_->addAnimation(*fade("short", 0.5, recorder_), "a");
    sublayer_->addAnimation(*fade("long", 1.0, recorder_), "b");
    Transaction::commit();
    // Callbacks come only from run loop passes, never from inside the calls that schedule them.
    EXPECT_TRUE(journal_.events.empty()) << "nothing runs inside commit or addAnimation";

    // Stops 1 ms short of the long animation's end, so the completion block must still be waiting.
    runFor(0.999);
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"start short@0", "start long@0", "done short@500"}));
    runFor(0.001);
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"start short@0", "start long@0", "done short@500",
                                                         "done long@1000", "complete@1000"}));
    EXPECT_TRUE(sublayer_->animationKeys().empty()) << "finished animations leave the layer";
}

TEST_F(TransactionTest, RemovalAndReplacementStopWithoutFinishing) {
    Transaction::begin();
    Transaction::setCompletionBlock([this] { journal_.note("complete"); });
    sublayer_->addAnimation(*fade("first", 1.0, recorder_), "a");
    sublayer_->addAnimation(*fade("other", 1.0, recorder_), "b");
    Transaction::commit();
    runFor(0.2);
    // The same key "a" cuts "first"; the cut and the removal below are both reported at the next
    // pass, stamped 200.
    sublayer_->addAnimation(*fade("second", 1.0, recorder_), "a");  // replaces "first"
    sublayer_->removeAnimation("b");
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"start first@0", "start other@0"}));
    runFor(0.001);
    // "complete" fires at 200 although "second" is running, because "second" was added outside the
    // committed transaction.
    EXPECT_EQ(journal_.events,
              (std::vector<std::string>{"start first@0", "start other@0", "cut first@200", "cut other@200",
                                        "start second@200", "complete@200"}));
}

TEST_F(TransactionTest, CompletionWithoutAnimationsComesAtTheNextPass) {
    Transaction::begin();
    // With actions off the opacity change makes no animation, so the completion has nothing to
    // wait for.
    Transaction::setDisableActions(true);
    Transaction::setCompletionBlock([this] { journal_.note("complete"); });
    sublayer_->setOpacity(0.5f);
    Transaction::commit();
    EXPECT_TRUE(sublayer_->animationKeys().empty()) << "actions disabled";
    EXPECT_TRUE(journal_.events.empty());
    // One pass with a deadline of now, enough to deliver the pending completion.
    RunLoop::main().runOnce(RunLoop::kDefaultMode, platform::Clock::now());
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"complete@0"}));
}

TEST_F(TransactionTest, DelegatesWaitForTheRunLoopEvenPastTheirEnd) {
    sublayer_->addAnimation(*fade("x", 0.5, recorder_), "x");
    Transaction::flush();
    const double t0 = mediaTime();
    // Rendering at 2 s past `t0`, beyond the 0.5 s end, calls no delegate; the callbacks below
    // still arrive at the animation's own times.
    render(*root_, t0 + 2, 1);
    EXPECT_TRUE(journal_.events.empty());
    runFor(1);
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"start x@0", "done x@500"}));
}

TEST_F(TransactionTest, LaterBeginTimesStartOnTime) {
    auto late = fade("late", 0.5, recorder_);
    // Starts 250 ms from now, so it ends at 250 + 500 = 750.
    late->setBeginTime(mediaTime() + 0.25);
    sublayer_->addAnimation(*late, "late");
    runFor(1);
    EXPECT_EQ(journal_.events, (std::vector<std::string>{"start late@250", "done late@750"}));
}

TEST_F(TransactionTest, ImplicitAnimationsOnSublayersNotOnViews) {
    auto view = View::create({0, 0, 50, 50});
    root_->addSublayer(view->layer());
    auto fresh = Layer::create();
    root_->addSublayer(fresh);
    // `fresh` was never committed, so this value applies without an animation; its position change
    // after the flush does animate.
    fresh->setOpacity(0.5f);  // made in this pass: shows at once
    Transaction::flush();

    // These three changes fall into the implicit transaction with the default 0.25 s duration; the
    // nested explicit one sets 1 s for the background colour.
    sublayer_->setOpacity(0.5f);
    view->setAlpha(0.5f);
    fresh->setPosition({20, 20});
    Transaction::begin();
    Transaction::setAnimationDuration(1);
    sublayer_->setBackgroundColor(Color::rgba(1, 0, 0));
    Transaction::begin();
    // Only the inner transaction disables actions, so the corner radius gets no animation and the
    // outer colour change still does.
    Transaction::setDisableActions(true);
    sublayer_->setCornerRadius(3);
    Transaction::commit();
    Transaction::commit();

    // Keys follow the order of the changes.
    EXPECT_EQ(sublayer_->animationKeys(), (std::vector<std::string>{"opacity", "backgroundColor"}));
    EXPECT_TRUE(view->layer()->animationKeys().empty()) << "a view's own layer does not animate implicitly";
    EXPECT_EQ(fresh->animationKeys(), (std::vector<std::string>{"position"}));
    EXPECT_EQ(sublayer_->animationForKey("backgroundColor")->duration(), 1);
    EXPECT_EQ(sublayer_->animationForKey("opacity")->duration(), 0.25);

    // The implicit transaction commits at the end of the pass; its animations begin then.
    runFor(0.1);
    const double committedAt = sublayer_->animationForKey("opacity")->beginTime();
    // `runFor(0.1)` ran the pass that committed, so the begin time sits 0.1 s behind now.
    EXPECT_NEAR(committedAt, mediaTime() - 0.1, 1e-9);
    const double eased = TimingFunction::defaultCurve().evaluate(0.5);
    // 0.125 s is halfway through 0.25 s: opacity runs from 1 toward 0.5, giving 1 - 0.5 × eased.
    EXPECT_NEAR(sublayer_->presentationState(committedAt + 0.125).opacity, 1 - 0.5 * eased, 1e-6);
    // Past the end the presentation shows the model value.
    EXPECT_EQ(sublayer_->presentationState(committedAt + 0.3).opacity, 0.5f);
}

TEST_F(TransactionTest, FrameSetsPositionAndBoundsAndIgnoresTheTransform) {
    sublayer_->setTransform(LayerTransform::scaleBy(2, 2));
    sublayer_->setFrame({10, 20, 30, 40});
    EXPECT_EQ(sublayer_->frame(), Rect(10, 20, 30, 40));
    // With the default centre anchor, position = origin + half size: (10 + 15, 20 + 20). The 2x
    // scale leaves the bounds at 30 x 40.
    EXPECT_EQ(sublayer_->position(), Point(25, 40));
    EXPECT_EQ(sublayer_->bounds(), Rect(0, 0, 30, 40));
    sublayer_->setAnchorPoint({0, 0});
    // Moving the anchor keeps the position, so the frame's origin moves to (25, 40).
    EXPECT_EQ(sublayer_->frame(), Rect(25, 40, 30, 40));
    // The anchor point is absent from the keys: its change starts no animation.
    EXPECT_EQ(sublayer_->animationKeys(), (std::vector<std::string>{"transform", "position", "bounds"}));
}

TEST_F(TransactionTest, LayoutAndDisplayHappenOnceAtTheCommit) {
    struct Counting : View {
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto view = std::make_shared<Counting>();
    // Consumes the layout the new view asked for, so the count below starts clean.
    Transaction::flush();
    view->layouts = 0;
    view->setNeedsLayout();
    // Both requests are merged into the single layout at the next flush.
    view->setFrame({0, 0, 20, 20});  // a new size asks for layout too
    EXPECT_EQ(view->layouts, 0);
    Transaction::flush();
    EXPECT_EQ(view->layouts, 1);

    struct Drawing : LayerDelegate {
        int draws = 0;
        bool drawLayer(Layer&, ImageContext& ctx) override {
            ++draws;
            ctx.setFillColor(Color::rgba(0, 0, 1));
            ctx.fillRect({0, 0, 10, 10});
            return true;
        }
    } drawing;
    sublayer_->setDelegate(&drawing);
    sublayer_->setNeedsDisplay();
    // Repeated requests draw once.
    sublayer_->setNeedsDisplay();
    Transaction::flush();
    EXPECT_EQ(drawing.draws, 1);
    ASSERT_TRUE(sublayer_->contents());
    // (5, 5) lies inside the filled 10 x 10 rectangle, painted pure blue.
    EXPECT_EQ(sublayer_->contents()->pixel(5, 5), (Rgba{0, 0, 255, 255}));
    // `drawing` is a local that dies before the fixture's sublayer, so the raw delegate pointer is
    // cleared first.
    sublayer_->setDelegate(nullptr);
}

TEST_F(TransactionTest, CommitWithoutBeginIsAnError) {
    // A commit with no open `begin` fails the assertion.
    EXPECT_THROW(Transaction::commit(), platform::AssertionFailure);
}

TEST_F(TransactionTest, DisplayLinkFollowsVirtualTime) {
    int frames = 0;
    double last = 0;
    auto link = DisplayLink::create([&](DisplayLink& l) {
        ++frames;
        last = l.timestamp();
    });
    link->addToRunLoop(RunLoop::main());
    runFor(1);
    // One frame per 1/60 s of time advanced.
    EXPECT_EQ(frames, 60);
    EXPECT_NEAR(last, mediaTime(), 1e-6);
    // A zero interval leaves the interval at 1; an interval of 2 gives 30 more frames, 60 + 30 =
    // 90.
    link->setFrameInterval(0);  // ignored
    link->setFrameInterval(2);
    runFor(1);
    EXPECT_EQ(frames, 90);
    link->invalidate();
    // After invalidation no more callbacks come.
    runFor(1);
    EXPECT_EQ(frames, 90);
}

// A layer set again to what it shows (a view following a sensor that keeps still) has no change for
// a window to draw, and starts no animation; a new value is a change.
TEST_F(TransactionTest, SettingWhatIsThereIsNoChange) {
    auto root = Layer::create();
    auto shape = ShapeLayer::create();
    root->addSublayer(shape);
    shape->setFrame({10, 10, 40, 40});
    shape->setPath(PathBuilder().moveTo({0, 0}).lineTo({20, 30}).close().build());
    shape->setFillColor(Color::rgba(1, 0, 0));
    auto text = TextLayer::create();
    root->addSublayer(text);
    text->setString("Still");
    Transaction::flush();
    // Lets the commit of the new layers settle before the cases run.
    runFor(1);
    struct Case {
        const char* what;
        std::function<void()> set;
        bool changes;
    };
    const Case cases[] = {
        {"frame", [&] { shape->setFrame(shape->frame()); }, false},
        {"path",
         [&] {
             shape->setPath(PathBuilder().moveTo({0, 0}).lineTo({20, 30}).close().build());
         },
         false},
        {"fill", [&] { shape->setFillColor(Color::rgba(1, 0, 0)); }, false},
        {"hidden", [&] { shape->setHidden(false); }, false},
        {"shadow", [&] { shape->setShadowOpacity(0); }, false},
        {"string", [&] { text->setString("Still"); }, false},
        {"new path",
         [&] {
             shape->setPath(PathBuilder().moveTo({0, 0}).lineTo({30, 30}).close().build());
         },
         true},
        {"new opacity", [&] { shape->setOpacity(0.5f); }, true},
        {"new string", [&] { text->setString("Moved"); }, true},
    };
    for (const Case& c : cases) {
        // The look generation is compared across each flush to see whether anything visible
        // changed.
        const auto before = detail::lookGeneration();
        c.set();
        Transaction::flush();
        EXPECT_EQ(detail::lookGeneration() != before, c.changes) << c.what;
        // Only the new opacity animates; a new path or string changes the look without an
        // animation.
        EXPECT_EQ(!shape->animationKeys().empty(), std::string_view(c.what) == "new opacity") << c.what;
        // Lets any animation finish so the next case starts with none.
        runFor(1);
    }
}
