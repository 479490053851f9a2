// Animating views: changes made to views inside an animation block (the begin/commit form or the
// block form) animate explicitly from what was shown to the new values: frame, centre, bounds,
// alpha and transform of a view's own layer, which otherwise never animates implicitly (View.h).
// A block has a duration, a delay, a curve and a completion, run from the main loop once its
// animations have ended; a duration of 0 changes at once and completes at the next pass. A block may
// also flip a view (its old look turning away, its new look turning in, Transition.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class View;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class ViewTransition { None = 0, FlipFromLeft = 1, FlipFromRight = 2 };

class ViewAnimation {
public:
    // --- The begin/commit form. Blocks nest; the settings apply to the innermost one.
    static void beginAnimations(std::string name = {});
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    // Told when the block's animations have ended (finished is false when they were removed early).
    static void setAnimationDidStop(std::function<void(const std::string& name, bool finished)> didStop);
    // Flips view when the block commits: what it showed at the block's start turns away and what it
    // shows at the commit turns in. cache draws the old look once (the drawing is the same either way).
    static void setAnimationTransition(ViewTransition transition, View& view, bool cache);
    static void commitAnimations();

    // --- The block form.
    static void animate(double duration, double delay, AnimationCurve curve,
                        const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {}) {
        animate(duration, 0, AnimationCurve::EaseInOut, changes, std::move(completion));
    }
};

}  // namespace platform::ui
