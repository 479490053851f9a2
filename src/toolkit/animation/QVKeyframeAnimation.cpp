/*
 * Samples an evaluator into keyframe values. The static sampler turns n interstitial steps into n
 * + 2 values between startValue and endValue. computeKeyFramesWithEvaluator stores those values as
 * this animation's layer values, and animationWithKeyPath builds a new animation and fills it in
 * one call.
 */
#include "toolkit/animation/QVKeyframeAnimation.h"

using platform::ui::LayerValue;

QVKeyframeAnimation QVKeyframeAnimation::animationWithKeyPath(std::string keyPath, double startValue,
                                                              double endValue,
                                                              const QVAnimationEvaluator& evaluator,
                                                              unsigned interstitialSteps) {
    QVKeyframeAnimation animation(std::move(keyPath));
    animation.computeKeyFramesWithEvaluator(evaluator, startValue, endValue, interstitialSteps);
    return animation;
}

void QVKeyframeAnimation::computeKeyFramesWithEvaluator(const QVAnimationEvaluator& evaluator,
                                                        double startValue, double endValue,
                                                        unsigned interstitialSteps) {
    const auto frames = getKeyFramesWithEvaluator(evaluator, startValue, endValue, interstitialSteps);
    setValues(std::vector<LayerValue>(frames.begin(), frames.end()));
}

std::vector<double> QVKeyframeAnimation::getKeyFramesWithEvaluator(const QVAnimationEvaluator& evaluator,
                                                                   double startValue, double endValue,
                                                                   unsigned interstitialSteps) {
    // Both ends are included: n = 3 gives 5 frames, at x = 0, 0.25, 0.5, 0.75 and 1 with the step
    // below.
    const size_t count = static_cast<size_t>(interstitialSteps) + 2;
    std::vector<double> frames;
    frames.reserve(count);
    // With n = 0 the step is 1, so only the start (x = 0) and the end (x = 1) are sampled.
    const double step = 1.0 / (static_cast<double>(interstitialSteps) + 1);
    // x is a running sum, as the animation's keyframes have always been computed: the last x is 1 up
    // to rounding.
    double x = 0.0;
    for (size_t i = 0; i < count; ++i) {
        // The evaluator's output scales the whole span, so an output above 1 goes past endValue.
        frames.push_back(startValue + evaluator.evaluateAt(x) * (endValue - startValue));
        x += step;
    }
    return frames;
}
