// The energy category's picture: a battery whose charge is a fluid that tilts with the device, green
// when full, through yellow to red when nearly empty. A touch sets the level under the finger; an
// empty battery shows no fluid.
#pragma once

#include "views/QVBaseConversionView.h"
#include "views/QVFluidLayer.h"

class QVEnergyView : public QVBaseConversionView {
public:
    explicit QVEnergyView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeEnergy; }
    void sizeFrameAndLayersToOrientation() override;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) override;
    float accelerationUpdateInterval() const override { return 0.08f; }
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // Colours the fluid for the current percentage and draws it.
    void animateEnergyLayer();
    void moveToLocation(Point location);

    float currentAngle() const { return currentAngle_; }
    float currentZAcceleration() const { return currentZAcceleration_; }
    const std::shared_ptr<QVFluidLayer>& fluidLayer() const { return fluidLayer_; }
    const std::shared_ptr<Layer>& overlayLayer() const { return overlayLayer_; }

private:
    void drawFluid();

    std::shared_ptr<Layer> baseLayer_;     // "battery_base"
    std::shared_ptr<Layer> overlayLayer_;  // "battery_overlay", clear where the charge shows
    std::shared_ptr<QVFluidLayer> fluidLayer_;
    float currentAngle_ = 0;          // degrees, smoothed
    float currentZAcceleration_ = 0;  // smoothed
};
