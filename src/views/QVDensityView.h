// The density category's picture: a cloud of particles in a vessel whose particle size follows the
// percentage (5 points at 0 %, 15 at 100 %). Drag, tap and pinch change it; each move plays the
// density sound pitched by the percentage. A new layout makes a fresh cloud.
#pragma once

#include "toolkit/particles/QVParticleLayer.h"
#include "views/QVBaseConversionView.h"

class QVDensityView : public QVBaseConversionView {
public:
    explicit QVDensityView(const Rect& frame = {});
    ~QVDensityView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeDensity; }
    void sizeFrameAndLayersToOrientation() override;
    void stopAnimation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer) override;

    // The particles' size for the current percentage.
    void animateParticleLayer();
    void soundWithRatio(float ratio);
    void moveToLocation(Point location);

    const std::shared_ptr<QVParticleLayer>& particleLayer() const { return particleLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;  // "density-base"
    std::shared_ptr<Layer> overLayer_;  // "density-overlay", clear inside the vessel
    std::shared_ptr<QVParticleLayer> particleLayer_;
};
