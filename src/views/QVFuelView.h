// The fuel category's picture: a fuel gauge whose needle, pivoting on the right, swings from empty
// (below) to full (above) with a damped spring that rests against E and F rather than swinging past.
// A tap on the dial's ring sets it; a drag must grab the needle and stops following once the finger
// leaves the ring or the dial's range.
#pragma once

#include "views/QVBaseConversionView.h"

class QVFuelView : public QVBaseConversionView {
public:
    explicit QVFuelView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeFuel; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    // A drag is taken only when it starts within 10 degrees of the needle, on the ring.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                            const platform::ui::Touch& touch) override;

    // Degrees of a point about the pivot: 0 level with it on the left, positive above, negative below.
    float touchAngle(Point location) const;
    void moveToLocation(Point location, bool continuous);

    float minRadius() const { return minRadius_; }
    bool canAnimate() const { return canAnimate_; }
    const std::shared_ptr<Layer>& fuelNeedleLayer() const { return fuelNeedleLayer_; }

private:
    bool onRing(Point location) const;
    // Swings the needle to angle (degrees, within the scale) on its spring.
    void turnNeedle(float angle, bool continuous);

    std::shared_ptr<Layer> fuelBaseLayer_;    // "fuel-base"
    std::shared_ptr<Layer> overlayLayer_;     // "fuel-overlay"
    std::shared_ptr<Layer> fuelNeedleLayer_;  // "fuel-needle", turning about the middle of its right edge
    float minRadius_ = 0;                     // inner limit of the touch ring
    bool canAnimate_ = true;                  // the drag still moves the needle
};
