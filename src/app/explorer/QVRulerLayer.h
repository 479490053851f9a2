// One ruler beside a category view: a graduated scale and a triangle that points at the value's place
// between the view's bounds (0 at the bottom, 100 at the top). The explorer has one on each side.
#pragma once

#include "ui/Layer.h"

#include <memory>

class QVRulerLayer : public platform::ui::Layer {
public:
    // side: 0 the left ruler (the source value), 1 the right one (the target value).
    explicit QVRulerLayer(int side = 0);

    void animateIndicatorPercentage(float percentage);
    void translateIndicatorToPosition(float position);
    int rulerOrientation() const { return rulerOrientation_; }
    void setRulerOrientation(int side) { rulerOrientation_ = side; }
    float indicatorPosition() const { return indicatorPosition_; }
    float currentIndicatorPercentage() const { return currentIndicatorPercentage_; }

private:
    int rulerOrientation_ = 0;
    float indicatorPosition_ = 0;  // vertical centre of the indicator, points
    float currentIndicatorPercentage_ = 0;
};
