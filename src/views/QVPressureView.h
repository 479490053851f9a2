// The pressure category's picture: a manometer whose needle turns over 280 degrees, from -140 (0 %) to
// 140 (100 %), with a damped spring. A tap on the dial's ring sends the needle there; a pan that grabs
// the needle drags it. Each tap and the start of each pan play the pressure sound.
#pragma once

#include "views/QVDialGaugeView.h"

class QVPressureView : public QVDialGaugeView {
public:
    explicit QVPressureView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypePressure; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    void moveToLocation(Point location, bool continuous) { moveNeedleToLocation(location, continuous); }

private:
    std::shared_ptr<Layer> baseLayer_;   // "pressure-base", the dial
    std::shared_ptr<Layer> overLayer_;   // "pressure-overlay", the glass
    std::shared_ptr<Layer> screwLayer_;  // "pressure-screw", the needle's hub
};
