// The illuminance category's picture: a lamp whose lit layer grows more opaque with the percentage. A
// tap or a vertical drag sets the percentage from the touch's height (top 100).
#pragma once

#include "views/QVBaseConversionView.h"

class QVIlluminanceView : public QVBaseConversionView {
public:
    explicit QVIlluminanceView(const Rect& frame = {});

    QVConversionUnitType conversionType() const override { return QVConversionUnitTypeIlluminance; }
    void sizeFrameAndLayersToOrientation() override;
    void updateAnimationToPercentage(float percentage) override;
    void handleTap(platform::ui::GestureRecognizer& recognizer) override;
    void handlePan(platform::ui::GestureRecognizer& recognizer) override;

    // The lit layer's opacity to the current percentage.
    void animateValueLayer();
    void moveToLocation(Point location);

    const std::shared_ptr<Layer>& valueLayer() const { return valueLayer_; }

private:
    std::shared_ptr<Layer> baseLayer_;     // "illuminance-base"
    std::shared_ptr<Layer> valueLayer_;    // "illuminance-value", the light
    std::shared_ptr<Layer> overlayLayer_;  // "illuminance-overlay"
};
