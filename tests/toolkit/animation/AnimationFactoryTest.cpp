// The looping rule of every builder, and what the "add" builders leave on a layer: its model value
// and what it shows while and after the animation runs (virtual time).
#include "support/ui/UiTestSupport.h"
#include "toolkit/animation/QVAnimationFactory.h"
#include "ui/Animation.h"
#include "ui/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using platform::ui::Animation;
using platform::ui::FillMode;
using platform::ui::KeyframeAnimation;
using platform::ui::Layer;
using platform::ui::LayerValue;
using platform::ui::Path;
using platform::ui::PathBuilder;
using platform::ui::ShapeLayer;
using F = QVAnimationFactory;

// A two-point path shared by the path builders; only its being a path matters here.
const Path kLine = PathBuilder().moveTo({0, 0}).lineTo({10, 10}).build();

// Looping means repeating for ever, autoreversing, being removed when done and filling nothing;
// once means one repeat, staying attached and holding the end value (Forwards). Neither is
// cumulative.
void expectLoopingRule(const Animation& a, bool loops, double duration) {
    EXPECT_EQ(a.repeatCount(), loops ? std::numeric_limits<double>::infinity() : 1);
    EXPECT_EQ(a.isRemovedOnCompletion(), loops);
    EXPECT_EQ(a.autoreverses(), loops);
    EXPECT_EQ(a.fillMode(), loops ? FillMode::Removed : FillMode::Forwards);
    EXPECT_FALSE(a.isCumulative());
    EXPECT_EQ(a.duration(), duration);
}

TEST(AnimationFactory, EveryBuilderFollowsTheLoopingRule) {
    struct Builder {
        const char* name;
        const char* keyPath;
        // False for the builder that ignores the looping flag: asked to loop, it must still follow
        // the once rule (looping && canLoop).
        bool canLoop;
        // Each builder returns an animation by value; clone() gives the shared pointer the table
        // and expectLoopingRule use.
        std::function<std::shared_ptr<Animation>(bool looping)> make;
    };
    const F::Values values = {0.0, 0.5, 1.0};
    const Builder builders[] = {
        {"animationWithKey", "bounds", true,
         [&](bool l) { return F::animationWithKey("bounds", values, 2, l).clone(); }},
        {"basicAnimationWithKey", "opacity", true,
         [](bool l) { return F::basicAnimationWithKey("opacity", 0.0, 1.0, 2, l).clone(); }},
        {"opacityAnimationWithValues", "opacity", true,
         [&](bool l) { return F::opacityAnimationWithValues(values, 2, l).clone(); }},
        {"opacityAnimationFrom", "opacity", true,
         [](bool l) { return F::opacityAnimationFrom(0, 1, 2, l).clone(); }},
        {"pathAnimationWithValues", "path", true,
         [](bool l) {
             return F::pathAnimationWithValues({kLine, kLine}, 2, l).clone();
         }},
        {"pathAnimationWithPath", "path", false,
         [](bool l) { return F::pathAnimationWithPath(kLine, 2, l).clone(); }},
        {"scaleXAnimationWithValues", "transform.scale.x", true,
         [&](bool l) { return F::scaleXAnimationWithValues(values, 2, l).clone(); }},
        {"scaleYAnimationWithValues", "transform.scale.y", true,
         [&](bool l) { return F::scaleYAnimationWithValues(values, 2, l).clone(); }},
        {"rotateAnimationWithValues", "transform.rotation.z", true,
         [&](bool l) { return F::rotateAnimationWithValues(values, 2, l).clone(); }},
        {"translateXAnimationWithValues", "position.x", true,
         [&](bool l) { return F::translateXAnimationWithValues(values, 2, l).clone(); }},
        {"translateYAnimationWithValues", "position.y", true,
         [&](bool l) { return F::translateYAnimationWithValues(values, 2, l).clone(); }},
        {"translateYBasicAnimationFromValue", "position.y", true,
         [](bool l) { return F::translateYBasicAnimationFromValue(3, 4, 2, l).clone(); }},
    };
    for (const Builder& b : builders) {
        for (bool looping : {false, true}) {
            SCOPED_TRACE(std::string(b.name) + (looping ? ", looping" : ", once"));
            const auto animation = b.make(looping);
            EXPECT_EQ(animation->keyPath(), b.keyPath);
            // Every builder is given duration 2, so the rule check also confirms the duration is
            // passed on.
            expectLoopingRule(*animation, looping && b.canLoop, 2);
        }
    }
    const auto opacity = F::opacityAnimationFrom(0.25f, 0.75f, 1, false);
    // 0.25f and 0.75f are exact in binary, so their widening to double can be compared exactly.
    EXPECT_EQ(opacity.values(), (F::Values{0.25, 0.75}));
    const auto basic = F::translateYBasicAnimationFromValue(3, 4, 1, false);
    EXPECT_EQ(basic.fromValue(), LayerValue(3.0));
    EXPECT_EQ(basic.toValue(), LayerValue(4.0));
}

class AddBuilders : public uitest::UiTest {
protected:
    // Commits what was added; the animations begin now.
    double commit() {
        // Flushing commits the added animations and gives them their begin time; mediaTime read
        // just after is t0, so t0 + x is x seconds in.
        platform::ui::Transaction::flush();
        return platform::ui::mediaTime();
    }
    // std::get throws if the value isn't a double, which fails the test rather than reading a
    // wrong type.
    static double number(const LayerValue& v) { return std::get<double>(v); }

    std::shared_ptr<ShapeLayer> layer_ = ShapeLayer::create();
};

TEST_F(AddBuilders, OneShotOpacityShowsItsEndWhileTheModelKeepsItsOpacity) {
    F::addOpacityAnimationForLayerFromTo(*layer_, 0.2f, 0.8f, 1, false);
    const double t0 = commit();
    // The model keeps its opacity of 1; only the presentation runs from 0.2 to 0.8, so half-way is
    // 0.2 + 0.5 × 0.6 = 0.5.
    EXPECT_EQ(layer_->opacity(), 1.0f);
    EXPECT_NEAR(number(layer_->presentationValue("opacity", t0 + 0.5)), 0.5, 1e-6);
    // Long after the end, fill Forwards still shows 0.8 and the animation stays attached.
    EXPECT_NEAR(number(layer_->presentationValue("opacity", t0 + 30)), 0.8, 1e-6);
    ASSERT_TRUE(layer_->animationForKey("opacity"));
}

TEST_F(AddBuilders, LoopingOpacitySwingsBackAndForthForEver) {
    F::addOpacityAnimationForLayerWithValues(*layer_, {0.0, 1.0}, 1, true);
    const double t0 = commit();
    // One second up, one second back: 0.25 s in gives 0.25, 1.25 s is 0.25 s into the way back so
    // 0.75, and 100.25 s is 50 whole 2-second cycles plus 0.25.
    EXPECT_NEAR(number(layer_->presentationValue("opacity", t0 + 0.25)), 0.25, 1e-6);
    EXPECT_NEAR(number(layer_->presentationValue("opacity", t0 + 1.25)), 0.75, 1e-6);  // on its way back
    EXPECT_NEAR(number(layer_->presentationValue("opacity", t0 + 100.25)), 0.25, 1e-6);
}

TEST_F(AddBuilders, RotationRunsOnceEvenWhenAskedToLoopAndKeepsTheEndAngle) {
    // The looping flag is ignored: the animation runs once, and the model is set to the end angle
    // 1.5, so half-way shows 0.75 and after the end 1.5.
    F::addRotationAnimationForLayerFromTo(*layer_, 0, 1.5f, 1, true);
    const double t0 = commit();
    EXPECT_NEAR(number(layer_->value("transform.rotation.z")), 1.5, 1e-6);
    const auto animation = layer_->animationForKey("transform.rotation.z");
    ASSERT_TRUE(animation);
    expectLoopingRule(*animation, false, 1);
    EXPECT_NEAR(number(layer_->presentationValue("transform.rotation.z", t0 + 0.5)), 0.75, 1e-6);
    EXPECT_NEAR(number(layer_->presentationValue("transform.rotation.z", t0 + 3)), 1.5, 1e-6);

    // The "To" variant sets the model to -0.5; 0.1 s in, the shown angle is already -0.5, not a
    // value between 1.5 and -0.5.
    F::addRotationAnimationForLayerTo(*layer_, -0.5f, 1, true);
    const double t1 = commit();
    EXPECT_NEAR(number(layer_->value("transform.rotation.z")), -0.5, 1e-6);
    EXPECT_NEAR(number(layer_->presentationValue("transform.rotation.z", t1 + 0.1)), -0.5, 1e-6);
}

TEST_F(AddBuilders, PathJumpsToTheNewPathAndHoldsIt) {
    const Path square = PathBuilder().rect({0, 0, 20, 20}).build();
    // Asked to loop, the path still runs once; the layer shows the square at 0 s and at every time
    // after.
    F::addPathAnimationForLayer(*layer_, square, 2, true);
    const double t0 = commit();
    EXPECT_EQ(layer_->path(), square);
    expectLoopingRule(*layer_->animationForKey("path"), false, 2);
    for (double t : {0.0, 1.0, 1.99, 5.0}) {
        EXPECT_EQ(std::get<Path>(layer_->presentationValue("path", t0 + t)), square) << t;
    }
}

TEST_F(AddBuilders, TranslationsSetTheModelAndPassTheFlagOn) {
    layer_->setPosition({5, 5});
    // x loops and y runs once; both set the model to their end values, replacing the position (5,
    // 5).
    F::addTranslationXAnimationForLayer(*layer_, 0, 100, 1, true);
    F::addTranslationYAnimationForLayer(*layer_, 10, 20, 1, false);
    const double t0 = commit();
    EXPECT_EQ(layer_->position(), (platform::ui::Point{100, 20}));
    expectLoopingRule(*layer_->animationForKey("position.x"), true, 1);
    expectLoopingRule(*layer_->animationForKey("position.y"), false, 1);
    const auto shown = layer_->presentationState(t0 + 0.5).position;
    // At 0.5 s x is 0 + 0.5 × 100 = 50 and y is 10 + 0.5 × 10 = 15.
    EXPECT_NEAR(shown.x, 50, 1e-4);
    EXPECT_NEAR(shown.y, 15, 1e-4);
}

}  // namespace
