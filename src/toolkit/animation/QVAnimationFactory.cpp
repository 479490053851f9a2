/*
 * Every builder here ends in animationWithKey or basicAnimationWithKey, which apply
 * applyLoopingRule before setting values. That one helper decides repeat count, reversal, removal
 * and fill for looping and one-shot animations. The "add" builders take a layer, set its model
 * value for the key path where they do so, then add the built animation under that same key path
 * string. The path and rotation builders ignore the looping flag and always pass false.
 */
#include "toolkit/animation/QVAnimationFactory.h"

#include <limits>

using platform::ui::Animation;
using platform::ui::FillMode;
using platform::ui::Layer;
using platform::ui::LayerValue;
using platform::ui::Path;

namespace {

// Each key path string serves both as the animation's key path and as the key passed to
// Layer::setValue and Layer::addAnimation, so the model value and the animation always name the
// same property.
constexpr const char* kOpacity = "opacity";
constexpr const char* kPath = "path";
constexpr const char* kRotation = "transform.rotation.z";
constexpr const char* kPositionX = "position.x";
constexpr const char* kPositionY = "position.y";

void applyLoopingRule(Animation& animation, float duration, bool looping) {
    // A looping animation repeats without end; a one-shot runs exactly once.
    animation.setRepeatCount(looping ? std::numeric_limits<double>::infinity() : 1);
    // Only a looping animation is removed on completion: a one-shot must stay attached so that its
    // forwards fill keeps showing the last value.
    animation.setRemovedOnCompletion(looping);
    animation.setAutoreverses(looping);
    // Fill mode and cumulative are set only for one-shots; a looping animation keeps whatever the
    // Animation already holds for them.
    if (!looping) {
        // Held at its end even where no model value was set.
        animation.setFillMode(FillMode::Forwards);
        animation.setCumulative(false);
    }
    animation.setDuration(duration);
}

// Widens the two floats to double keyframe values; for example, numbers(0.2f, 1.0f) gives a
// two-element list, from first and then to.
QVAnimationFactory::Values numbers(float from, float to) {
    return {static_cast<double>(from), static_cast<double>(to)};
}

}  // namespace

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::animationWithKey(std::string keyPath, Values values,
                                                                           float duration, bool looping) {
    // The looping rule is applied before the values are set; the key path and values are moved in,
    // so callers lose their copies.
    KeyframeAnimation animation(std::move(keyPath));
    applyLoopingRule(animation, duration, looping);
    animation.setValues(std::move(values));
    return animation;
}

QVAnimationFactory::BasicAnimation QVAnimationFactory::basicAnimationWithKey(std::string keyPath,
                                                                             LayerValue fromValue,
                                                                             LayerValue toValue,
                                                                             float duration, bool looping) {
    // Same rule as the keyframe builder, but with a from and a to value in place of a list.
    BasicAnimation animation(std::move(keyPath));
    applyLoopingRule(animation, duration, looping);
    animation.setFromValue(std::move(fromValue));
    animation.setToValue(std::move(toValue));
    return animation;
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::opacityAnimationWithValues(Values values,
                                                                                     float duration,
                                                                                     bool looping) {
    return animationWithKey(kOpacity, std::move(values), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::opacityAnimationFrom(float from, float to,
                                                                               float duration, bool looping) {
    // Two keyframes only, from and then to, through the opacity keyframe builder.
    return opacityAnimationWithValues(numbers(from, to), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::pathAnimationWithValues(
    const std::vector<Path>& paths, float duration, bool looping) {
    // One keyframe value per path, in the given order.
    return animationWithKey(kPath, Values(paths.begin(), paths.end()), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::pathAnimationWithPath(const Path& path,
                                                                                float duration,
                                                                                bool /*looping*/) {
    // A single keyframe, so the path does not change over the duration; looping is forced off, and
    // the animation therefore runs once and stays attached.
    return animationWithKey(kPath, {path}, duration, false);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::scaleXAnimationWithValues(Values values,
                                                                                    float duration,
                                                                                    bool looping) {
    // These two key paths are literals here, with no named constant like the others.
    return animationWithKey("transform.scale.x", std::move(values), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::scaleYAnimationWithValues(Values values,
                                                                                    float duration,
                                                                                    bool looping) {
    return animationWithKey("transform.scale.y", std::move(values), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::rotateAnimationWithValues(Values values,
                                                                                    float duration,
                                                                                    bool looping) {
    return animationWithKey(kRotation, std::move(values), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::translateXAnimationWithValues(Values values,
                                                                                        float duration,
                                                                                        bool looping) {
    return animationWithKey(kPositionX, std::move(values), duration, looping);
}

QVAnimationFactory::KeyframeAnimation QVAnimationFactory::translateYAnimationWithValues(Values values,
                                                                                        float duration,
                                                                                        bool looping) {
    return animationWithKey(kPositionY, std::move(values), duration, looping);
}

QVAnimationFactory::BasicAnimation QVAnimationFactory::translateYBasicAnimationFromValue(float fromValue,
                                                                                         float toValue,
                                                                                         float duration,
                                                                                         bool looping) {
    // Both floats are widened to double before they become LayerValues.
    return basicAnimationWithKey(kPositionY, static_cast<double>(fromValue), static_cast<double>(toValue),
                                 duration, looping);
}

void QVAnimationFactory::addOpacityAnimationForLayerFromTo(Layer& layer, float from, float to, float duration,
                                                           bool looping) {
    // No model value is set for opacity, so once a one-shot ends, the layer shows to only through
    // the animation that stays attached.
    layer.addAnimation(opacityAnimationFrom(from, to, duration, looping), kOpacity);
}

void QVAnimationFactory::addOpacityAnimationForLayerWithValues(Layer& layer, Values values, float duration,
                                                               bool looping) {
    layer.addAnimation(opacityAnimationWithValues(std::move(values), duration, looping), kOpacity);
}

void QVAnimationFactory::addPathAnimationForLayer(Layer& layer, const Path& path, float duration,
                                                  bool looping) {
    // The model path is set first, so the layer still holds path if the animation is later taken
    // off.
    layer.setValue(kPath, path);
    layer.addAnimation(pathAnimationWithPath(path, duration, looping), kPath);
}

void QVAnimationFactory::addRotationAnimationForLayerFromTo(Layer& layer, float from, float to,
                                                            float duration, bool /*looping*/) {
    // The model rotation becomes to before the animation is added; the flag is ignored and false
    // is passed, so the turn runs once.
    layer.setValue(kRotation, static_cast<double>(to));
    layer.addAnimation(rotateAnimationWithValues(numbers(from, to), duration, false), kRotation);
}

void QVAnimationFactory::addRotationAnimationForLayerTo(Layer& layer, float to, float duration,
                                                        bool /*looping*/) {
    layer.setValue(kRotation, static_cast<double>(to));
    // Only the end angle is given as a keyframe, and this call supplies no start angle.
    layer.addAnimation(rotateAnimationWithValues({static_cast<double>(to)}, duration, false), kRotation);
}

void QVAnimationFactory::addTranslationXAnimationForLayer(Layer& layer, float from, float to, float duration,
                                                          bool looping) {
    // The flag is passed on: when looping, the model value is to while the animation swings
    // between from and to without end.
    layer.setValue(kPositionX, static_cast<double>(to));
    layer.addAnimation(translateXAnimationWithValues(numbers(from, to), duration, looping), kPositionX);
}

void QVAnimationFactory::addTranslationYAnimationForLayer(Layer& layer, float from, float to, float duration,
                                                          bool looping) {
    // Builds a keyframe animation, not the basic one from translateYBasicAnimationFromValue, with
    // the model position.y set to to first.
    layer.setValue(kPositionY, static_cast<double>(to));
    layer.addAnimation(translateYAnimationWithValues(numbers(from, to), duration, looping), kPositionY);
}
