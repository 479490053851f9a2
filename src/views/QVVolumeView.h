// The volume category's picture: a glass whose fluid fills to the percentage and tilts with the
// device. A nearly empty glass still shows a thin layer; an empty one (a touch at the very bottom, or a
// value at the lower bound) none. A tap or a drag sets the level and plays a sound pitched by its height.
#pragma once

#include "views/QVBaseConversionView.h"
#include "views/QVFluidLayer.h"

class QVVolumeView : public QVBaseConversionView {
public:
    explicit QVVolumeView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeVolume; }
    void sizeFrameAndLayersToOrientation() override;
    void didAccelerate(const platform::ui::Acceleration& acceleration, int orientation) override;
    float accelerationUpdateInterval() const override { return 0.08f; }
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // Draws the fluid at the current percentage, 6 % at least.
    void animateVolumeLayer();
    void moveToLocation(Point location);
    void soundToLocation(Point location);

    float currentAngle() const { return currentAngle_; }
    const std::shared_ptr<QVFluidLayer>& fluidLayer() const { return fluidLayer_; }

private:
    void drawFluid(float fill);

    std::shared_ptr<QVFluidLayer> fluidLayer_;
    std::shared_ptr<Layer> baseLayer_;  // "volume-base"
    std::shared_ptr<Layer> overLayer_;  // "volume-overlay", clear inside the glass
    float currentAngle_ = 0;            // degrees, smoothed
    float currentZAcceleration_ = 0;    // smoothed
};
