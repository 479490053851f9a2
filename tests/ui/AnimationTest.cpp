/*
 * Checks how animations compute values over time: basic from/to/by animations under fill modes,
 * repeats, autoreverse, cumulation and timing curves, keyframe animations in linear and discrete
 * modes, and path keyframes. Each case is sampled with valueAt against a model value of -1, where
 * an empty result means the animation has no effect at that time. The layer test shows that
 * animations take effect only after Transaction::flush, which stamps their begin time, and how
 * several animations on related key paths combine in the presentation state.
 */
#include "support/ui/UiTestSupport.h"
#include "ui/Animation.h"
#include "ui/Layer.h"

#include <cmath>
#include <numbers>
#include <optional>

using namespace platform::ui;

namespace {

// Every timed case starts at 10 s so that times before the begin can be sampled without going
// negative.
constexpr double kBegin = 10;

// 0 → 10 over 2 s from t = 10, then adjusted by the case.
struct TimingCase {
    const char* name;
    std::function<void(BasicAnimation&)> adjust;
    double time;
    // When set, the value is compared within 1e-9 after the case's adjustment is applied to
    // zeroToTen().
    std::optional<double> expected;  // empty: no effect
};

std::optional<double> sample(const Animation& animation, double time) {
    // The -1 model value is what from-only animations run towards, so such cases can be told apart
    // from 0.
    const auto value = animation.valueAt(time, LayerValue(-1.0));
    if (!value) return std::nullopt;
    return std::get<double>(*value);
}

// A fresh animation per case keeps one case's adjustments out of the next.
BasicAnimation zeroToTen() {
    BasicAnimation a("opacity");
    a.setFromValue(0.0);
    a.setToValue(10.0);
    a.setDuration(2);
    a.setBeginTime(kBegin);
    return a;
}

// Holding the end needs both settings; forwards fill alone still removes the animation once it
// completes.
void holdEnd(BasicAnimation& a) {
    a.setFillMode(FillMode::Forwards);
    a.setRemovedOnCompletion(false);
}

}  // namespace

TEST(Animation, ValuesAtSampleTimes) {
    // The plain run covers 10 ≤ t < 12, so 12 already has no effect. Repeats and autoreverse
    // extend it by whole durations: with autoreverse, 12 is the turn (10) and 13 is halfway back
    // (5).
    const TimingCase cases[] = {
        {"before the begin", [](auto&) {}, 9, std::nullopt},
        {"backwards fill before the begin", [](auto& a) { a.setFillMode(FillMode::Backwards); }, 9, 0},
        {"begin", [](auto&) {}, 10, 0},
        {"middle", [](auto&) {}, 11, 5},
        {"three quarters", [](auto&) {}, 11.5, 7.5},
        {"after the end, removed", [](auto&) {}, 12, std::nullopt},
        {"after the end, held", holdEnd, 30, 10},
        {"forwards fill but removed on completion", [](auto& a) { a.setFillMode(FillMode::Forwards); }, 13,
         std::nullopt},
        {"second repeat", [](auto& a) { a.setRepeatCount(2); }, 13, 5},
        {"after two repeats", [](auto& a) { a.setRepeatCount(2); }, 14.01, std::nullopt},
        {"autoreverse on the way back", [](auto& a) { a.setAutoreverses(true); }, 13, 5},
        {"autoreverse at its turn", [](auto& a) { a.setAutoreverses(true); }, 12, 10},
        {"autoreverse held ends at the start",
         [](auto& a) {
             a.setAutoreverses(true);
             holdEnd(a);
         },
         20, 0},
        {"cumulative second pass",
         [](auto& a) {
             // With cumulation each pass adds the previous end value: the second pass starts at
             // 10, so halfway through is 15, and three passes held end at 30.
             a.setRepeatCount(3);
             a.setCumulative(true);
         },
         13, 15},
        {"cumulative held end",
         [](auto& a) {
             a.setRepeatCount(3);
             a.setCumulative(true);
             holdEnd(a);
         },
         40, 30},
        {"fractional repeat ends part way",
         [](auto& a) {
             // 1.5 repeats end at 13, halfway through the second pass, so the held value is 5.
             a.setRepeatCount(1.5);
             holdEnd(a);
         },
         20, 5},
        {"infinite repeat far on", [](auto& a) { a.setRepeatCount(INFINITY); }, 1011, 5},
        {"duration 0 means a quarter second", [](auto& a) { a.setDuration(0); }, 10.125, 5},
        {"from and by",
         [](auto& a) {
             a.setFromValue(2.0);
             a.setToValue(std::nullopt);
             a.setByValue(3.0);
         },
         11, 3.5},
        {"by and to",
         [](auto& a) {
             // From = to − by = 6, running to 10, so halfway is 8.
             a.setFromValue(std::nullopt);
             a.setByValue(4.0);
         },
         11, 8},
        {"from alone runs to the model value", [](auto& a) { a.setToValue(std::nullopt); }, 11, -0.5},
        {"ease in lags", [](auto& a) { a.setTimingFunction(TimingFunction::easeIn()); }, 11,
         10 * TimingFunction::easeIn().evaluate(0.5)},
    };
    // Checks presence first so a missing value cannot be dereferenced in the comparison.
    for (const auto& c : cases) {
        BasicAnimation a = zeroToTen();
        c.adjust(a);
        const auto value = sample(a, c.time);
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.name;
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-9) << c.name;
        }
    }
}

TEST(Animation, TimingCurves) {
    EXPECT_NEAR(TimingFunction::linear().evaluate(0.3), 0.3, 1e-6);
    // The ease-in-ease-out curve is symmetric, so its midpoint is exact; only the end points of
    // the default curve are pinned.
    EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-6);
    EXPECT_LT(TimingFunction::easeIn().evaluate(0.5), 0.5);
    EXPECT_GT(TimingFunction::easeOut().evaluate(0.5), 0.5);
    EXPECT_EQ(TimingFunction::defaultCurve().evaluate(0), 0);
    EXPECT_EQ(TimingFunction::defaultCurve().evaluate(1), 1);
}

TEST(Animation, KeyframesLinearTimedAndDiscrete) {
    struct Case {
        const char* name;
        KeyframeAnimation::CalculationMode mode;
        std::vector<double> keyTimes;
        double time;
        double expected;
    };
    using Mode = KeyframeAnimation::CalculationMode;
    // Values 0, 10, 4 over 2 s; without key times each segment lasts 1 s. Key times {0, 0.25, 1}
    // put 10 at 10.5, and 11.25 is fraction 0.625, halfway along the 0.25..1 segment, giving 7.
    // Two key times for three values are ignored. Discrete mode holds each value for an equal
    // share, and with key times 10.3 (fraction 0.15) falls in the second.
    const Case cases[] = {
        {"linear, even", Mode::Linear, {}, 10.5, 5},
        {"linear, at the second value", Mode::Linear, {}, 11, 10},
        {"linear, second segment", Mode::Linear, {}, 11.5, 7},
        {"linear, key times", Mode::Linear, {0, 0.25, 1}, 10.5, 10},
        {"linear, key times, second segment", Mode::Linear, {0, 0.25, 1}, 11.25, 7},
        {"linear, mismatched key times are even", Mode::Linear, {0, 1}, 10.5, 5},
        {"discrete holds the first", Mode::Discrete, {}, 10.5, 0},
        {"discrete, second third", Mode::Discrete, {}, 11, 10},
        {"discrete, last third", Mode::Discrete, {}, 11.5, 4},
        {"discrete, key times", Mode::Discrete, {0, 0.1, 0.9}, 10.3, 10},
    };
    for (const auto& c : cases) {
        KeyframeAnimation a("opacity");
        a.setValues({0.0, 10.0, 4.0});
        a.setKeyTimes(c.keyTimes);
        a.setCalculationMode(c.mode);
        a.setDuration(2);
        a.setBeginTime(kBegin);
        const auto value = a.valueAt(c.time, LayerValue(-1.0));
        ASSERT_TRUE(value) << c.name;
        EXPECT_NEAR(std::get<double>(*value), c.expected, 1e-9) << c.name;
    }

    // One value with no duration set gives that value at the begin time.
    KeyframeAnimation single("opacity");
    single.setValues({0.7});
    single.setBeginTime(kBegin);
    EXPECT_EQ(std::get<double>(*single.valueAt(kBegin, LayerValue(0.0))), 0.7);
}

TEST(Animation, PathsMovePointByPointOrSwitchAtTheKeyframe) {
    const Path a = PathBuilder().moveTo({0, 0}).lineTo({10, 0}).build();
    const Path b = PathBuilder().moveTo({0, 10}).lineTo({30, 10}).build();
    const Path unlike = PathBuilder().moveTo({0, 0}).lineTo({5, 5}).lineTo({9, 0}).build();
    KeyframeAnimation animation("path");
    animation.setDuration(1);
    animation.setBeginTime(kBegin);
    animation.setFillMode(FillMode::Forwards);
    animation.setRemovedOnCompletion(false);

    // Paths with the same elements move point by point: halfway between a and b each point is the
    // midpoint.
    animation.setValues({a, b});
    const Path half = std::get<Path>(*animation.valueAt(10.5, LayerValue(Path{})));
    EXPECT_EQ(half, PathBuilder().moveTo({0, 5}).lineTo({20, 5}).build());

    // A path with a different element count cannot be blended, so a stays until the end and the
    // held fill then shows the other path.
    animation.setValues({a, unlike});
    EXPECT_EQ(std::get<Path>(*animation.valueAt(10.99, LayerValue(Path{}))), a);
    EXPECT_EQ(std::get<Path>(*animation.valueAt(11.5, LayerValue(Path{}))), unlike);
}

TEST(Animation, BagAndCopies) {
    BasicAnimation a("opacity");
    a.setValue("name", std::string("fade"));
    // The clone keeps the bag's values as they were, so the later change to the original does not
    // reach it; an absent key gives an empty value.
    auto copy = a.clone();
    a.setValue("name", std::string("changed"));
    EXPECT_EQ(copy->value("name"), LayerValue(std::string("fade")));
    EXPECT_EQ(copy->value("missing"), LayerValue());
}

class LayerAnimationTest : public uitest::UiTest {};

TEST_F(LayerAnimationTest, PresentationOfAnimatedKeyPaths) {
    auto layer = Layer::create();
    layer->setFrame({0, 0, 10, 10});
    layer->setOpacity(0.2f);
    // Commits the model opacity so the fade below starts from 0.2.
    Transaction::flush();

    BasicAnimation turn("transform.rotation.z");
    turn.setFromValue(0.0);
    turn.setToValue(2 * std::numbers::pi);
    turn.setDuration(1);
    layer->addAnimation(turn, "turn");
    BasicAnimation toOne("opacity");  // from what shows (0.2) to 1
    toOne.setToValue(1.0);
    toOne.setDuration(1);
    layer->addAnimation(toOne, "fade");
    // A point value on a scalar key path is ignored rather than applied.
    BasicAnimation wrongKind("opacity");  // values that do not suit the key path do nothing
    wrongKind.setFromValue(Point{1, 1});
    wrongKind.setToValue(Point{2, 2});
    layer->addAnimation(wrongKind, "odd");
    BasicAnimation notAnimatable("frame.origin.y");
    notAnimatable.setFromValue(0.0);
    notAnimatable.setToValue(100.0);
    layer->addAnimation(notAnimatable, "frame");
    // moveY is added after move and has no duration set.
    BasicAnimation moveY("position.y");  // after a "position" animation, y wins
    moveY.setFromValue(100.0);
    moveY.setToValue(200.0);
    BasicAnimation move("position");
    move.setFromValue(Point{0, 0});
    move.setToValue(Point{50, 50});
    move.setDuration(1);
    layer->addAnimation(move, "move");
    layer->addAnimation(moveY, "moveY");

    const double before = mediaTime();
    // Before the flush none of the added animations apply, and the model shows.
    EXPECT_EQ(layer->presentationState(before).opacity, 0.2f) << "not committed yet: no effect";
    Transaction::flush();
    const double t0 = mediaTime();
    // The flush sets each animation's begin time to the media time of the commit.
    EXPECT_EQ(layer->animationForKey("turn")->beginTime(), t0);

    const LayerState half = layer->presentationState(t0 + 0.5);
    EXPECT_NEAR(half.transform.rotation, std::numbers::pi, 1e-9) << "a 2π turn spins through π";
    EXPECT_NEAR(half.opacity, 0.6, 1e-6);
    EXPECT_EQ(half.position.x, 25);  // the "position.y" animation keeps the x of the one before
    const LayerState quarterSecond = layer->presentationState(t0 + 0.125);
    // 150 is moveY's midpoint, which fits the quarter-second run that a duration of 0 gives in the
    // timing cases; it overrides the y from move.
    EXPECT_EQ(quarterSecond.position.y, 150);
    // The frame.origin.y animation leaves the bounds as the model has them.
    EXPECT_EQ(layer->presentationState(t0 + 0.5).bounds, layer->bounds());
    EXPECT_EQ(layer->presentationState(t0 + 2).opacity, 0.2f) << "ended and removed: the model shows";
}
