// A label with a moving highlight: a clear window 15 points wide sweeps across it while the rest is
// shaded, then rests at the far end for the second half of each cycle. Made as the side labels of the
// speed slider (QVCustomSliderView.h).
#pragma once

#include "ui/Layer.h"
#include "ui/controls/Label.h"

#include <memory>

class QVHighlightedLabel : public platform::ui::Label {
public:
    static constexpr const char* kAnimationKey = "HIGHLIGHT_ANIMATION_KEY";
    static constexpr float kWindowWidth = 15;

    static std::shared_ptr<QVHighlightedLabel> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVHighlightedLabel>(frame);
    }
    explicit QVHighlightedLabel(const platform::ui::Rect& frame = {});

    void layoutSubviews() override;

    // Shows the window and the shades and sweeps them, for ever, from the left edge (or the right).
    void startAnimationFromLeft(bool fromLeft);
    void startAnimationFromLeft() { startAnimationFromLeft(true); }
    void startAnimationFromRight() { startAnimationFromLeft(false); }
    void stopAnimation();

    // Seconds per cycle; 2 by default.
    float animationDuration() const { return animationDuration_; }
    void setAnimationDuration(float seconds) { animationDuration_ = seconds; }

    const platform::ui::Layer& centerLayer() const { return *centerLayer_; }
    const platform::ui::Layer& leftLayer() const { return *leftLayer_; }
    const platform::ui::Layer& rightLayer() const { return *rightLayer_; }

private:
    // Each layer's x is its left edge (anchor point (0, 0.5)).
    std::shared_ptr<platform::ui::Layer> centerLayer_;  // the clear window
    std::shared_ptr<platform::ui::Layer> leftLayer_;    // the shade left of the window
    std::shared_ptr<platform::ui::Layer> rightLayer_;   // the shade right of it
    float animationDuration_ = 2.0f;
};
