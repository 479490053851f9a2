// The radioactivity category's picture: particles streaming from the middle of a round window between
// a base picture and an overlay; the higher the percentage, the faster they fly. Dragging or pinching
// changes the percentage. The effect and the category's sound run from the first layout until the
// animations stop (menu shown, view replaced, background), and start again with a new layout.
#pragma once

#include "toolkit/particles/QVParticleLayer.h"
#include "views/QVBaseConversionView.h"

class QVRadioActivityView : public QVBaseConversionView {
public:
    explicit QVRadioActivityView(const Rect& frame = {});
    ~QVRadioActivityView() override;

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeRadioactivity; }
    void sizeFrameAndLayersToOrientation() override;
    void startAnimation() override;
    void stopAnimation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;
    void handlePinch(platform::ui::PinchGestureRecognizer& recognizer) override;
    void soundOnOffDidUpdate(const platform::Notification& notification) override;

    // The particles' speed for the current percentage.
    void animateParticleLayer();
    void moveToLocation(Point location);

    const std::shared_ptr<QVParticleLayer>& particleLayer() const { return particleLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;  // "radioactivity-base"
    std::shared_ptr<Layer> overLayer_;  // "radioactivity-overlay", clear in the round window
    std::shared_ptr<QVParticleLayer> particleLayer_;
    bool particlesTried_ = false;  // an effect that cannot be made is not asked for again
};
