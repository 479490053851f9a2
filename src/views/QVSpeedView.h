// The speed category's picture: a speedometer whose needle, a plain dark bar, turns over 165 degrees,
// from -85 (0 %) to 80 (100 %), with a damped spring. The dial's pivot sits low in the picture; touches
// below it (beyond -105 or 100 degrees) are ignored. A tap sends the needle there, a pan that grabs the
// needle drags it; the speed sound plays at the end of each move, higher for higher speeds.
#pragma once

#include "views/QVDialGaugeView.h"

class QVSpeedView : public QVDialGaugeView {
public:
    explicit QVSpeedView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeSpeed; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    void moveToLocation(Point location, bool continuous);
    // The speed sound at a pitch for ratio 0 to 1.
    static void soundWithRatio(float ratio);

    const std::shared_ptr<Layer>& speedBaseLayer() const { return baseLayer_; }
    const std::shared_ptr<Layer>& speedOverLayer() const { return overLayer_; }
    const std::shared_ptr<Layer>& speedometerNeedleLayer() const { return needle_; }

private:
    std::shared_ptr<Layer> baseLayer_;  // "speed-base", the dial
    std::shared_ptr<Layer> overLayer_;  // "speed-over", the hub and the glass
};
