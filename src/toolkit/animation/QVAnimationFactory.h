// The animations of the whole interface, built from a key path, values, a duration and a looping
// flag. Every builder ends in one of the two common ones, which fix the one rule: a looping animation
// swings back and forth for ever (autoreverses, repeats without end, removed when taken off), a
// one-shot animation runs once and holds its last value (fill forwards, kept after its end). The
// "add" builders also set the layer's model value first, so the layer keeps the end value.
// Class methods only. QVKeyframeAnimation.h samples spring-like curves into keyframes.
#pragma once

#include "ui/Animation.h"
#include "ui/Layer.h"
#include "ui/Path.h"

#include <string>
#include <vector>

class QVAnimationFactory {
public:
    using KeyframeAnimation = platform::ui::KeyframeAnimation;
    using BasicAnimation = platform::ui::BasicAnimation;
    using Values = std::vector<platform::ui::LayerValue>;

    QVAnimationFactory() = delete;

    // --- The common builders.
    static KeyframeAnimation animationWithKey(std::string keyPath, Values values, float duration,
                                              bool looping);
    static BasicAnimation basicAnimationWithKey(std::string keyPath, platform::ui::LayerValue fromValue,
                                                platform::ui::LayerValue toValue, float duration,
                                                bool looping);

    // --- Builders of one key path each.
    static KeyframeAnimation opacityAnimationWithValues(Values values, float duration, bool looping);
    static KeyframeAnimation opacityAnimationFrom(float from, float to, float duration, bool looping);
    static KeyframeAnimation pathAnimationWithValues(const std::vector<platform::ui::Path>& paths,
                                                     float duration, bool looping);
    // One path, held for the duration; never loops, whatever the flag.
    static KeyframeAnimation pathAnimationWithPath(const platform::ui::Path& path, float duration,
                                                   bool looping);
    static KeyframeAnimation scaleXAnimationWithValues(Values values, float duration, bool looping);
    static KeyframeAnimation scaleYAnimationWithValues(Values values, float duration, bool looping);
    // Angles in radians.
    static KeyframeAnimation rotateAnimationWithValues(Values values, float duration, bool looping);
    static KeyframeAnimation translateXAnimationWithValues(Values values, float duration, bool looping);
    static KeyframeAnimation translateYAnimationWithValues(Values values, float duration, bool looping);
    static BasicAnimation translateYBasicAnimationFromValue(float fromValue, float toValue, float duration,
                                                            bool looping);

    // --- Builders that add the animation to the layer (which must be owned by a std::shared_ptr),
    // under the key path as key.
    // Opacity: the model opacity is left as it is.
    static void addOpacityAnimationForLayerFromTo(platform::ui::Layer& layer, float from, float to,
                                                  float duration, bool looping);
    static void addOpacityAnimationForLayerWithValues(platform::ui::Layer& layer, Values values,
                                                      float duration, bool looping);
    // The model path becomes path, which the animation shows at once and holds; never loops.
    static void addPathAnimationForLayer(platform::ui::Layer& layer, const platform::ui::Path& path,
                                         float duration, bool looping);
    // The model rotation becomes to (radians); the turn runs once whatever the flag.
    static void addRotationAnimationForLayerFromTo(platform::ui::Layer& layer, float from, float to,
                                                   float duration, bool looping);
    static void addRotationAnimationForLayerTo(platform::ui::Layer& layer, float to, float duration,
                                               bool looping);
    // The model position.x (position.y) becomes to; the flag is passed on.
    static void addTranslationXAnimationForLayer(platform::ui::Layer& layer, float from, float to,
                                                 float duration, bool looping);
    static void addTranslationYAnimationForLayer(platform::ui::Layer& layer, float from, float to,
                                                 float duration, bool looping);
};
