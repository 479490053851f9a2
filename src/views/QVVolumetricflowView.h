// The volumetric-flow category's picture: a stream of particles rising from the bottom of the view,
// faster for a higher percentage, with a looping sound whose pitch follows the percentage. The stream
// and its sound stop with the animations (menu shown, view replaced, background) and come back with
// startAnimation.
#pragma once

#include "toolkit/particles/QVParticleLayer.h"
#include "views/QVBaseConversionView.h"

class QVVolumetricflowView : public QVBaseConversionView {
public:
    explicit QVVolumetricflowView(const Rect& frame = {});
    ~QVVolumetricflowView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeVolumetricFlow; }
    void sizeFrameAndLayersToOrientation() override;
    void stopAnimation() override;
    void startAnimation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void soundOnOffDidUpdate(const platform::Notification& notification) override;

    // The stream's speed for the current percentage.
    void animateParticleLayer();
    // The looping flow sound at the pitch of ratio (0.5 for 0, 1 for 1).
    void soundWithRatio(float ratio);
    // A touch's height as a ratio, 1 at the top, 0 at the picture's side below it or lower.
    float ratioWithLocation(Point location) const;
    void moveToLocation(Point location);

    const std::shared_ptr<QVParticleLayer>& particleLayer() const { return particleLayer_; }

private:
    // Adds the stream to the view, fitted to it, and starts it.
    void showParticleLayer();

    std::shared_ptr<QVParticleLayer> particleLayer_;
    bool particlesTried_ = false;  // an effect that cannot be made is not asked for again
};
