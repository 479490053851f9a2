// A keyframe animation whose values sample an evaluator (QVAnimationEvaluator.h) between a start and
// an end value: n interstitial steps give n + 2 values at x = 0, 1/(n+1), …, 1. The spring evaluator's
// last value is start + f(1) · (end − start), not exactly the end.
#pragma once

#include "toolkit/animation/QVAnimationEvaluator.h"
#include "ui/Animation.h"

#include <memory>
#include <string>
#include <vector>

class QVKeyframeAnimation : public platform::ui::KeyframeAnimation {
public:
    explicit QVKeyframeAnimation(std::string keyPath = {}) : KeyframeAnimation(std::move(keyPath)) {}
    std::shared_ptr<platform::ui::Animation> clone() const override {
        return std::make_shared<QVKeyframeAnimation>(*this);
    }

    // An animation of keyPath through the sampled values.
    static QVKeyframeAnimation animationWithKeyPath(std::string keyPath, double startValue, double endValue,
                                                    const QVAnimationEvaluator& evaluator,
                                                    unsigned interstitialSteps);
    // Sets this animation's values to the sampled ones.
    void computeKeyFramesWithEvaluator(const QVAnimationEvaluator& evaluator, double startValue,
                                       double endValue, unsigned interstitialSteps);
    static std::vector<double> getKeyFramesWithEvaluator(const QVAnimationEvaluator& evaluator,
                                                         double startValue, double endValue,
                                                         unsigned interstitialSteps);
};
