// The mass category's picture: a scale whose indicator slides down as the percentage grows. A tap or
// a vertical drag sets the percentage from the touch's height (top 0, bottom 100).
#pragma once

#include "views/QVBaseConversionView.h"

class QVMassView : public QVBaseConversionView {
public:
    explicit QVMassView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeMass; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // Where the indicator stands at a percentage.
    Rect indicatorRectForPercent(float percentage) const;
    // The indicator slides to the current percentage's place.
    void animateIndicatorLayer();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& baseLayer() const { return baseLayer_; }
    const std::shared_ptr<Layer>& indicatorLayer() const { return indicatorLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;       // "mass-base"
    std::shared_ptr<Layer> indicatorLayer_;  // "mass-indicator"
};
