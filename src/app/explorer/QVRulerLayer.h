// One ruler beside a category view: a graduated scale and a triangle that points at the value's place
// between the view's bounds (0 at the bottom, 100 at the top). The explorer has one on each side.
#pragma once

#include "ui/Image.h"
#include "ui/Layer.h"

#include <memory>

class QVRulerLayer : public platform::ui::Layer, private platform::ui::LayerDelegate {
public:
    // side: 0 the left ruler (the source value), 1 the right one (the target value).
    explicit QVRulerLayer(int side = 0);

    // Frames the ruler and its two sublayers, starts the indicator's pulse and puts the indicator back
    // at the current percentage (the scale moves with the height).
    void setFrame(const platform::ui::Rect& frame);
    void animateIndicatorPercentage(float percentage);
    void translateIndicatorToPosition(float position);
    int rulerOrientation() const { return rulerOrientation_; }
    void setRulerOrientation(int side) { rulerOrientation_ = side; }
    float indicatorPosition() const { return indicatorPosition_; }
    float currentIndicatorPercentage() const { return currentIndicatorPercentage_; }

    // The scale for the current device and orientation: n ticks, g points apart, L points long from top.
    struct Scale {
        int ticks;
        int gap;
        float length() const { return static_cast<float>(ticks + (ticks - 1) * gap); }
    };
    static Scale currentScale();
    float scaleTop() const;
    // Length of tick i on a graduation of the given width.
    static float tickLength(int index, float width);

    const std::shared_ptr<platform::ui::Layer>& graduationLayer() const { return graduationLayer_; }
    const std::shared_ptr<platform::ui::Layer>& indicatorLayer() const { return indicatorLayer_; }

private:
    bool drawLayer(platform::ui::Layer& layer, platform::ui::ImageContext& ctx) override;
    void drawGraduationInContext(platform::ui::ImageContext& ctx);
    void drawIndicatorInContext(platform::ui::ImageContext& ctx);

    int rulerOrientation_ = 0;
    std::shared_ptr<platform::ui::Layer> graduationLayer_, indicatorLayer_;
    float indicatorPosition_ = 0;  // vertical centre of the indicator, points
    float currentIndicatorPercentage_ = 0;
};
