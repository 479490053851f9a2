// The evaluators' curves and the keyframes sampled from them.
#include "platform/Assert.h"
#include "support/ui/UiTestSupport.h"
#include "toolkit/animation/QVAnimationEvaluator.h"
#include "toolkit/animation/QVKeyframeAnimation.h"
#include "ui/Layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(AnimationEvaluators, CurvesStartAtZeroAndReachTheirEnds) {
    const QVAnimationEvaluator still;
    const QVAnimationBezierEvaluator bezier(0.2, 0.8);
    const QVAnimationExponentialDecayEvaluator decay(2);
    const QVAnimationSecondOrderResponseEvaluator spring(10, 0.5);

    // The base evaluator is flat: 0 at any x.
    EXPECT_EQ(still.evaluateAt(0.7), 0.0);
    EXPECT_DOUBLE_EQ(bezier.evaluateAt(0), 0);
    EXPECT_DOUBLE_EQ(bezier.evaluateAt(0.5), 0.5);  // 0.375 × (c1 + c2) + 0.125
    EXPECT_DOUBLE_EQ(bezier.evaluateAt(1), 1);
    // The decay is shifted by e^-2 and stretched by 1 / (1 - e^-2) so that it runs from 0 at x = 0
    // to 1 at x = 1.
    EXPECT_DOUBLE_EQ(decay.offset(), std::exp(-2.0));
    EXPECT_DOUBLE_EQ(decay.scale(), 1 / (1 - std::exp(-2.0)));
    EXPECT_NEAR(decay.evaluateAt(0), 0, 1e-12);
    EXPECT_NEAR(decay.evaluateAt(1), 1, 1e-12);
    EXPECT_GT(decay.evaluateAt(0.5), 0.5);  // fast first
    EXPECT_NEAR(spring.evaluateAt(0), 0, 1e-12);
    // Unlike the Bezier and decay curves, the spring is not rescaled to end at exactly 1.
    EXPECT_NE(spring.evaluateAt(1), 1.0);  // not forced to its end
}

TEST(AnimationEvaluators, SpringRefusesParametersOutsideItsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first parameter must be positive and the second strictly between 0 and 1; NaN is refused
    // in either place.
    const double bad[][2] = {{0, 0.5},  {-1, 0.5},  {10, 0},    {10, 1},
                             {10, 1.5}, {10, -0.5}, {nan, 0.5}, {10, nan}};
    for (const auto& p : bad) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        EXPECT_THROW(QVAnimationSecondOrderResponseEvaluator(p[0], p[1]), platform::AssertionFailure);
    }
}

TEST(KeyframeAnimation, SampledValues) {
    const QVAnimationEvaluator still;
    const QVAnimationBezierEvaluator bezier(0.2, 0.8);
    const QVAnimationSecondOrderResponseEvaluator spring(10, 0.5);
    struct Case {
        const char* name;
        const QVAnimationEvaluator& evaluator;
        double start, end;
        unsigned steps;
        std::vector<double> expected;
    };
    // A call gives steps + 2 values: the start, one value per step and the end. With one Bezier
    // step the middle is x = 0.5, which gives 0.5, so 50.
    const Case cases[] = {
        {"no step: the two ends", bezier, 10, 20, 0, {10, 20}},
        {"base evaluator: the start throughout", still, 5, 9, 3, {5, 5, 5, 5, 5}},
        {"start equal to end", spring, 7, 7, 4, {7, 7, 7, 7, 7, 7}},
        {"Bezier, one step", bezier, 0, 100, 1, {0, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames =
            QVKeyframeAnimation::getKeyFramesWithEvaluator(c.evaluator, c.start, c.end, c.steps);
        ASSERT_EQ(frames.size(), c.expected.size());
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i], c.expected[i], 1e-9) << i;
    }
}

TEST(KeyframeAnimation, SpringOvershootsBeforeItsLastFrameWhichIsNotTheEnd) {
    const QVAnimationSecondOrderResponseEvaluator spring(10, 0.5);
    const auto frames = QVKeyframeAnimation::getKeyFramesWithEvaluator(spring, 0, 1, 20);
    // 20 steps give 22 frames spaced 1/21 apart in x.
    ASSERT_EQ(frames.size(), 22u);
    EXPECT_EQ(frames.front(), 0);
    const auto peak = std::max_element(frames.begin(), frames.end());
    EXPECT_GT(*peak, 1);
    // The maximum lies above 1 and at an index below 21, so the overshoot comes before the last
    // frame.
    EXPECT_LT(peak - frames.begin(), 21);
    // The last x is an accumulated sum of 1/21: 1 up to rounding.
    EXPECT_NEAR(frames.back(), spring.evaluateAt(1), 1e-9);
    EXPECT_NE(frames.back(), 1.0);
}

class KeyframeAnimationOnLayer : public uitest::UiTest {};

TEST_F(KeyframeAnimationOnLayer, AnimationCarriesTheSampledValuesOnItsKeyPath) {
    const QVAnimationBezierEvaluator bezier(0.2, 0.8);
    // One step gives three values: the Bezier's middle, 0.5 of the range 0 to 2, is 1.
    auto animation = QVKeyframeAnimation::animationWithKeyPath("transform.rotation.z", 0, 2, bezier, 1);
    EXPECT_EQ(animation.keyPath(), "transform.rotation.z");
    EXPECT_EQ(animation.values(), (std::vector<platform::ui::LayerValue>{0.0, 1.0, 2.0}));
    animation.setDuration(1);

    auto layer = platform::ui::Layer::create();
    layer->addAnimation(animation, "turn");
    platform::ui::Transaction::flush();
    const double t0 = platform::ui::mediaTime();
    // The layer keeps the animation as a QVKeyframeAnimation, not just the base type.
    EXPECT_TRUE(std::dynamic_pointer_cast<const QVKeyframeAnimation>(layer->animationForKey("turn")));
    // The three values are evenly spaced over 1 s, so 0.25 s is half of the first interval:
    // half-way from 0 to 1, 0.5.
    EXPECT_NEAR(std::get<double>(layer->presentationValue("transform.rotation.z", t0 + 0.25)), 0.5, 1e-6);
}

}  // namespace
